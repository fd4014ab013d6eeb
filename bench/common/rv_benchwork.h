#pragma once
// A working directory for a benchmark: settings open, durable writes off,
// the program log ready and the catalogue's symbols loaded. Made once per
// program and kept to its end.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"

#include <QTemporaryDir>

inline void OpenBenchWorkDir() {
    static QTemporaryDir* dir = nullptr;
    if (dir) return;
    dir = new QTemporaryDir;
    SetWorkDir(dir->path());
    TKVIniFile::SetDurableWrites(false);
    OpenSettings();
    InitConfig();
    SetProgramLogReady(true);
    InitSynonym();
    InitSymbol();
}
