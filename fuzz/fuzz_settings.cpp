// The settings file reader on hostile files: any bytes (CP1251 or UTF-8,
// with or without BOM, CR LF or LF, duplicate sections and keys, very long
// lines). Every key listed can be read; a write of one new key keeps every
// value that was readable before and is itself read back.

#include "core/mn_IniFiles.h"
#include "fuzz_common.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <utility>

namespace {

QString g_file;

void WriteBytes(const uint8_t* data, size_t size) {
    QFile f(g_file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) fuzz::Fail("cannot write the input file");
    f.write(reinterpret_cast<const char*>(data), qint64(size));
}

using Values = std::map<std::pair<QString, QString>, QString>;

// Every section and key the reader lists, with the value it reads.
Values ReadAll(const TKVIniFile& ini) {
    Values out;
    for (const QString& s : ini.ReadSections()) {
        FUZZ_CHECK(ini.SectionExists(s));
        const QStringList keys = ini.ReadSection(s);
        const QStringList lines = ini.ReadSectionValues(s);
        FUZZ_CHECK(lines.size() >= keys.size());
        for (const QString& k : keys) {
            FUZZ_CHECK(ini.ValueExists(s, k));
            const QString v = ini.ReadString(s, k, QStringLiteral("\x01missing"));
            FUZZ_CHECK(v != QStringLiteral("\x01missing"));
            FUZZ_CHECK(v == v.trimmed());
            (void)ini.ReadInteger(s, k, 0);
            (void)ini.ReadInt64(s, k, 0);
            (void)ini.ReadFloat(s, k, 0);
            (void)ini.ReadBool(s, k, false);
            (void)ini.ReadDateTime(s, k, 0);
            out.emplace(std::make_pair(s.toCaseFolded(), k.toCaseFolded()), v);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    // A folder in memory when there is one: every input is written to a file.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/rv-fuzz-settings-XXXXXX")
                                                                         : QDir::tempPath() + QStringLiteral("/rv-fuzz-settings-XXXXXX"));
    if (!dir.isValid()) fuzz::Fail("no temporary folder");
    g_file = dir.filePath(QStringLiteral("Ravovazid.ini"));
    TKVIniFile::SetDurableWrites(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteBytes(data, size);
    Values before;
    {
        TKVIniFile ini(g_file);
        before = ReadAll(ini);
        try {
            ini.WriteString(QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey"), QStringLiteral("new value"));
        } catch (const std::exception& e) {
            fuzz::Fail(e.what());
        }
        FUZZ_CHECK(ini.ReadString(QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey"), QString()) == QStringLiteral("new value"));
    }
    TKVIniFile again(g_file);
    FUZZ_CHECK(again.ReadString(QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey"), QString()) == QStringLiteral("new value"));
    const Values after = ReadAll(again);
    for (const auto& [sk, v] : before) {
        if (sk.first == QStringLiteral("fuzzsection") && sk.second == QStringLiteral("fuzzkey")) continue;
        const auto it = after.find(sk);
        FUZZ_CHECK(it != after.end());
        FUZZ_CHECK(it->second == v);
    }
    return 0;
}
