// The symbol file reader on hostile files: the alias tables, the symbols and
// their day data are loaded from any bytes; every loaded symbol has a name
// that fits the files, a unique id and a slot in the id table; the day data
// is then saved and the file still loads.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "fuzz_common.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

void WriteBytes(const QString& path, const char* data, size_t size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) fuzz::Fail("cannot write the input file");
    f.write(data, qint64(size));
}

void Load() {
    InitSynonym();
    InitSymbol();
    LoadDayData();
    QSet<int> ids;
    for (TSymbol* s : SymbolList) {
        FUZZ_CHECK(CheckName(s->Name).isEmpty());
        FUZZ_CHECK(s->ID > 0 && !ids.contains(s->ID));
        ids.insert(s->ID);
        FUZZ_CHECK(SymbolByID.Get(s->ID) == s);
    }
    QSet<int> synIds;
    for (TSynonym* syn : SynonymList) {
        FUZZ_CHECK(!synIds.contains(syn->ID));
        synIds.insert(syn->ID);
        for (const TSymLink& l : syn->SymList()) FUZZ_CHECK(ids.contains(l.Symbol->ID));
    }
    FUZZ_CHECK(synIds.contains(1) && synIds.contains(2));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/rv-fuzz-symbols-XXXXXX")
                                                                         : QDir::tempPath() + QStringLiteral("/rv-fuzz-symbols-XXXXXX"));
    if (!dir.isValid()) fuzz::Fail("no temporary folder");
    SetWorkDir(dir.path());
    TKVIniFile::SetDurableWrites(false);
    // The program log stays closed: its lines are kept in a bounded list.
    SetProgramLogReady(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteBytes(WorkPath(QString::fromLatin1(kMainIniName)), "", 0);
    WriteBytes(WorkPath(QString::fromLatin1(kSymbolFileName)), reinterpret_cast<const char*>(data), size);
    OpenSettings();
    ResetSymbolTables();
    Load();
    SaveDayData();
    ResetSymbolTables();
    Load();
    ResetSymbolTables();
    CloseSettings();
    return 0;
}
