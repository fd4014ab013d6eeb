// The database check over four hostile files: the input is cut into the
// block headers of a base file (each 24 bytes become one block with empty
// bars, a trailing fragment is appended as it is), an index file, a BaseID
// file and a corrected file. Whatever the check answers, it never crashes;
// when it lets the engine open, the files agree with each other and the
// engine opens them.

#include "core/mn_Config.h"
#include "fuzz_common.h"
#include "history/sr_QBaseCheck.h"
#include "history/sr_QBaseObject.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class QuietOwner : public TQBaseOwner {
public:
    void lg(const QString&) override {}
    void lgd(const QString&) override {}
    void Eo(const QString&) override {}
};

void Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

QByteArray Take(const uint8_t*& p, size_t& left, size_t n) {
    n = std::min(n, left);
    QByteArray out(reinterpret_cast<const char*>(p), qsizetype(n));
    p += n;
    left -= n;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    Config.LogSave = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Four lengths (in bytes of input) first, then the four parts.
    const size_t lq = data[0] % 200, li = data[1] * 2, ls = data[2] * 2;
    const bool tail = data[3] & 1, noS1 = data[3] & 2, noC1 = data[3] & 4;
    const uint8_t* p = data + 4;
    size_t left = size - 4;
    const QByteArray heads = Take(p, left, lq);
    const QByteArray index = Take(p, left, li);
    const QByteArray s1 = Take(p, left, ls);
    const QByteArray c1 = Take(p, left, left);

    QByteArray base;
    for (qsizetype k = 0; k + 24 <= heads.size(); k += 24) base += heads.mid(k, 24) + QByteArray(28032, '\0');
    if (tail) base += heads.mid(heads.size() / 24 * 24);

    QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QString file = dir.path() + QStringLiteral("/Database.q1");
    Put(file, base);
    Put(dir.path() + QStringLiteral("/Database.i1"), index);
    if (!noS1) Put(dir.path() + QStringLiteral("/Database.s1"), s1);
    if (!noC1) Put(dir.path() + QStringLiteral("/Database.c1"), c1);

    const int code = QBaseCheck(file);
    FUZZ_CHECK(code >= qcrOk && code <= qcrFailed);
    if (code != qcrOk) return 0;
    const qint64 q = QFileInfo(file).size();
    const qint64 i = QFileInfo(dir.path() + QStringLiteral("/Database.i1")).size();
    FUZZ_CHECK(q % 28056 == 0);
    FUZZ_CHECK(i == q / 28056 * 32);
    FUZZ_CHECK(QFileInfo(dir.path() + QStringLiteral("/Database.c1")).size() >= 32);
    // No private folder of a repair is left behind.
    FUZZ_CHECK(QDir(dir.path()).entryList(QStringList{QStringLiteral("*.repair.*")}, QDir::Dirs | QDir::Hidden).isEmpty());
    QuietOwner owner;
    TQBase engine(file, &owner);
    FUZZ_CHECK(engine.Started());
    // A second check finds nothing more to repair.
    FUZZ_CHECK(QBaseCheck(file) == qcrOk);
    return 0;
}
