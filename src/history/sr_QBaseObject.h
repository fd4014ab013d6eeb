#pragma once
// TQBase: the history database engine. It keeps one-minute bars of every
// symbol, derives five-minute, hourly and daily bars from them on every
// write, and stores them in the four database files (sr_QBaseFiles.h).
//
// Days are described in memory by RldDay records held in each symbol's
// DayList; a day's bar block is loaded on first use and released again when
// it has not been used for a while (the access tick) and holds no unsaved
// changes.
//
// Crash safety: blocks and index records are written in place with pwrite;
// with synced writes the journal reaches the disk before the blocks it names,
// and the flush to the disk that follows a save pass runs in the background
// (sr_QBaseFlush.h), which clears the journal once the blocks are flushed;
// the corrected file is replaced atomically; a small journal names the blocks
// of a save pass in progress so the next opening can bring their index
// records in line; the corrected file records the sizes of the base and index
// files after every new day, so a day creation cut short is undone on the
// next opening. A lock file keeps a second process out.

#include "history/sr_QBaseFiles.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class TKVIniFile;
class TQBaseFlusher;
class TSymbolBasic;

// What the engine tells its owner (the History Database service): the plain
// service log, the minimum-level log, the error output, and the running
// minute of the bar builder.
struct RCachedBar {
    float Open = 0, High = 0, Low = 0, Close = 0;
    double LastTime = 0;  // GMT time of the latest quote
};

class TQBaseOwner {
public:
    virtual ~TQBaseOwner() = default;
    virtual QString Caption() const { return QStringLiteral("History Database"); }
    virtual void lg(const QString& text);
    virtual void lgd(const QString& text);
    virtual void Eo(const QString& text);
    // The unfinished minute of a symbol, when there is one.
    virtual bool CachedBar(int /*symbolID*/, RCachedBar& /*bar*/) { return false; }
};

struct RldDay {
    int64_t Addr = 0;
    int64_t LastAccess = 0;
    bool Change = false;
    RdbDay Day;
    RdbData* Data = nullptr;
    bool ReadOnly = false;
    int32_t LocalID = 0;
    // Engine bookkeeping.
    bool Queued = false;  // listed for the next save pass
    bool Listed = false;  // listed among the loaded days
};
using PldDay = RldDay*;

// The reading cursor.
struct QGet {
    int32_t SymbolID = 0;
    int32_t CurrDay = 0;
    uint16_t CurrMin = 0;
    int32_t d1 = 0, d2 = 0;
    uint16_t m1 = 0, m2 = 0;
    PldDay Day = nullptr;
    uint16_t BarType = 0;  // 1 minute, 2 five-minute, 3 hour, 4 daily bars
    float o = 0, h = 0, l = 0, c = 0;
    double BarDT = 0;
    // The stamp of the bar last returned in whole minutes since 1899-12-30.
    int64_t BarMinute = 0;
};

class TQBase {
public:
    // Runs the file check, opens the files and builds the in-memory index;
    // Started() tells whether that succeeded.
    TQBase(const QString& BaseFile, TQBaseOwner* pPar = nullptr);
    // Saves unsaved days, marks a clean close and frees everything.
    ~TQBase();
    TQBase(const TQBase&) = delete;
    TQBase& operator=(const TQBase&) = delete;

    bool Started() const { return Started_; }
    TQBaseOwner* Par() const { return Par_; }
    const QString& BaseFile() const { return baseFile_; }

    void Put(int SymbolID, double DT, float O, float H, float L, float C);
    void PutDay(PldDay& Day, double DT, float O, float H, float L, float C);
    bool FindDay(int SymbolID, double DT, bool flCreate, PldDay& ADay, bool fLoad, bool ReadOnly);
    PldDay CreateDay(int SymbolID, double DT);
    void LoadData(PldDay& Day, bool ReadOnly);
    void ClearDay(PldDay Day);
    int GetFreeID(const QString& SymbolName);
    void MinMax(PldDay Day);
    void SaveData(bool fSaveCorrected);
    void Unload();
    void BaseCheck();

    bool GetRequest(int SymbolID, double DT1, double DT2, uint16_t BarType, QGet& Sym);
    bool Get(QGet& Sym, bool ReadOnly);

    // The corrected file's content.
    const TCorrectedHeader& CorrectedHeader() const { return CorrectedHeader_; }
    std::vector<RBlock>& CorrectedList() { return CorrectedList_; }
    // Marks the corrected list changed (written with the next save pass).
    void SetCorrectedChange() { CorrectedChange_ = true; }
    // Records that the corrected data of a downloaded history file has been
    // stored: the file covers day `dayNumber`, day part `part` (8 = the whole
    // day) up to `endTime`, and `onBoundary` is set when it ends exactly on
    // its part's boundary. The spike blocks of the server's list that the file
    // covers enter the corrected list. (The file-name decoding belongs to the
    // history download.)
    void CorrectedListUpdate(std::vector<RBlock>& SpikeList, int dayNumber, int part, double endTime, bool onBoundary);

    // Base number of a symbol (0 when it has none yet) and the symbol of a
    // base number (0 when unknown).
    int BaseNumberOf(int symbolID) const;
    int SymbolOfBaseNumber(int baseID) const;
    // A symbol added while the engine runs. When no live symbol holds the
    // history of its name (the name belonged to a deleted symbol), the new
    // symbol takes it over: the name's days are filed under it and its new
    // days go under the name's number.
    void AdoptSymbol(TSymbolBasic* symbol);
    // A symbol was renamed: the name's base numbers take the new name,
    // unless another live symbol keeps the old one.
    void RenameSymbol(TSymbolBasic* symbol, const QString& oldUpperName);
    // The same on the files of a database that is not open.
    static void RenameInFiles(const QString& baseFile, TSymbolBasic* symbol, const QString& oldUpperName);
    // Days whose bar blocks are in memory; days waiting for the next save.
    size_t LoadedCount() const { return loaded_.size(); }
    size_t UnsavedCount() const { return dirty_.size(); }

    // With sync on (the default), every save pass is followed by a flush of
    // the base, index and corrected files to the disk, on the flusher's
    // thread; the pass itself returns once everything is written.
    void SetSyncWrites(bool on) { sync_ = on; }
    // Waits for the flushes submitted so far (the close does it too).
    void WaitFlushed();
    // Flushes run by the background flusher so far.
    int64_t FlushesRun() const;

private:
    void open();
    void close();
    bool findDayNumber(int SymbolID, int dayNo, bool flCreate, PldDay& ADay, bool fLoad, bool ReadOnly);
    PldDay createDay(int SymbolID, int dayNo);
    void loadData(PldDay Day, bool ReadOnly);
    void putSlot(PldDay Day, TSymbolBasic* sym, int slot, float O, float H, float L, float C);
    void putDayMs(PldDay& Day, int64_t ms, float O, float H, float L, float C);
    void markChanged(PldDay Day);
    void freeData(PldDay Day);
    void savePass(bool fSaveCorrected);
    void writeCorrected(bool sync);
    int freeID(const QString& upperName);
    void recoverJournal();
    void reconcileSizes();
    // Reads the index; with `only`, just the records of those base numbers.
    void readIndex(const std::vector<bool>* only = nullptr);
    void readCorrected();
    int64_t today() const;
    void report(const QString& prefix, const QString& message) const;
    void reportFlushErrors();

    TQBaseOwner* Par_;
    TQBaseOwner defaultOwner_;
    QString baseFile_, indexFile_, baseIdFile_, correctedFile_, journalFile_, lockFile_;
    int fdQ_ = -1, fdI_ = -1, fdJ_ = -1, fdLock_ = -1;
    int64_t qSize_ = 0, iSize_ = 0;
    TCorrectedHeader CorrectedHeader_;
    bool CorrectedChange_ = false;
    bool SaveFlag_ = false;
    bool saveAgain_ = false;
    bool sync_ = true;
    std::vector<RBlock> CorrectedList_;
    std::vector<int32_t> BaseID_;   // base number -> symbol ID
    std::vector<int32_t> LocalID_;  // symbol ID -> base number
    std::unique_ptr<TKVIniFile> DecodeIni_;
    std::unique_ptr<TQBaseFlusher> flusher_;
    bool Started_ = false;
    std::deque<RldDay> days_;
    std::vector<PldDay> dirty_;
    std::vector<int64_t> unflushed_;  // blocks written since the last completed flush
    int64_t lastJournal_ = 0;          // number of the journal last written
    std::vector<PldDay> loaded_;
    std::vector<TSymbolBasic*> symbols_;  // symbols whose DayList holds our days
};
