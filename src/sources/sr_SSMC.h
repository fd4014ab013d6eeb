#pragma once
// TSSMC: the check of the local history against the history server's
// control file "hstmntbr.bin". The file tells how many minute bars each
// standard symbol has on each day and which day parts the server corrected
// after the fact (spike blocks), with check sums over all of it. TSSMC keeps
// the last good copy, fetches a new one at most every quarter of an hour,
// verifies it before it replaces the good copy, and hands the corrected
// blocks the local database lacks to the history download service.
// Layout: docs/control-file.md.

#include "history/sr_QBaseFiles.h"
#include "platform/pf_Clock.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QFile;

constexpr int64_t kSSMCMinSize = 10222;
constexpr int64_t kSSMCMaxSize = 78825868;
constexpr int kSSMCHeaderSize = 60;
constexpr int kSSMCSymbols = 56;
constexpr int kSSMCMaxSymbolCount = 512;
constexpr int kSSMCMinMaxDate = 42643;  // 2016-09-30
// The current-day history files are cut every this many minutes: a corrected
// block of a running day part is covered by the next file ending on such a step.
constexpr int kHistFileStepMinutes = 30;

struct TSSMCHeader {
    int32_t Version = 4;
    int32_t SymbolCount = kSSMCSymbols;
    int32_t MaxDate = 0;
    int32_t SpikeCount = 0;
    int32_t EndBlockSize = 0;
    int64_t SymbolSum = 0, DateSum = 0, MinuteSum = 0, SpikeSum = 0, EndBlockSum = 0;
};
TSSMCHeader DecodeSSMCHeader(const uint8_t* p60);
void EncodeSSMCHeader(const TSSMCHeader& h, uint8_t* p60);

// The content of a verified control file.
struct TSSMCData {
    TSSMCHeader Header;
    // Per standard symbol (index 0..55): minute counts by day index 0..D.
    std::array<std::vector<uint16_t>, kSSMCSymbols> Counts;
    std::vector<RBlock> Spikes;
};

// Verifies and reads a whole control file; `log` receives the lines of
// "SSMC.log" (without their time stamps). False when the file is refused.
bool ParseControlFile(const QByteArray& data, TSSMCData& out, const std::function<void(const QString&)>& log);

// What TSSMC needs from the rest of the program; the main window fills it.
struct TSSMCLinks {
    // Whether the History Database and the download service run.
    std::function<bool()> HistoryRunning;
    std::function<bool()> DownloaderRunning;
    // The engine's corrected list (null while the engine is down).
    std::function<std::vector<RBlock>*()> CorrectedList;
    // Whether some standard symbol has a block of day `dayNumber` in the database.
    std::function<bool(int dayNumber)> HasDay;
    // Hands blocks to fetch to the download service.
    std::function<void(const std::vector<RBlock>&)> RequestBlocks;
    // The control-file URL, the extra CA file and the proxy of the download service.
    std::function<QString()> Url;
    std::function<QString()> ExtraCaFile;
    std::function<void(QNetworkAccessManager&)> ApplyProxy;
};

class TSSMC {
public:
    explicit TSSMC(TSSMCLinks links);
    ~TSSMC();

    TSSMCData Data;
    bool fContainData = false;
    bool Downloading = false, DownloadPaused = false;
    double DownloadStart = 0, DownloadFinish = 0;  // local times
    double ServerDT = 0;                          // Date header of the last response (GMT)
    double ServerLM = 0;                          // Last-Modified of the control file read
    bool SpikeDownloaded = false;
    int Requests = 0;  // requests sent (statistics, tests)
    std::unique_ptr<pf::Timer> Timer;

    // The control file and its archive in the database folder.
    static QString BinFile();
    static QString ZipFile();
    bool Read(const QString& fileName);
    void ResetTimer(bool fFirstTick = true);
    bool SpikeDownloadStart();
    void GetZipOnServerDT(const QString& fileName);
    void PutZipOnServerDT(const QString& fileName);
    void TimerEvent();
    void Log(const QString& text);
    // The latest lines of the log (at most 500), for the window and tests.
    QStringList LogLines;
    // Blocks handed over by the last comparison.
    std::vector<RBlock> LastRequested;

private:
    void reset();
    void send(bool head);
    void requestDone(bool head);
    void unpackAndRead();
    TSSMCLinks links_;
    std::unique_ptr<QNetworkAccessManager> nam_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QFile> body_;
    int64_t bodyBytes_ = 0;
    bool tooLarge_ = false;
    bool logFirst_ = true;
};

// The process's control-file check: created by the main window once the
// services are loaded (reads the local control file and the stored server
// time stamp), closed when the program closes (stores them). Links it to the
// History Database service and the history download service.
TSSMC* ControlFileCheck();
void CreateControlFileCheck();
void CloseControlFileCheck();

// Bytes of a control file with correct sums (mirrors, tests and benchmarks):
// `count(i, j)` gives the minutes of symbol i (1-based) on day index j.
QByteArray BuildControlFile(int symbolCount, int maxDate, const std::function<uint16_t(int i, int j)>& count, const std::vector<RBlock>& spikes,
                            int version = 4);
