#pragma once
// TSrMtText ("Texter"): follows a text file that a trading terminal's script
// keeps appending quotes to, turns every complete line into a quote, and
// keeps the file short by deleting it every 20 minutes. The line format is in
// sr_MtTextLine.h and docs/texter.md.

#include "core/sr_Object.h"
#include "sources/sr_MtTextLine.h"

#include <QHash>
#include <QString>
#include <cstdint>

class TSrMtText : public TService {
public:
    ~TSrMtText() override;
    // Settings.
    QString SrcFile;
    float ProtoDelta = 0;   // minutes added to the file's time to give GMT
    float ExpDelta = 0.1f;  // seconds a line may lag behind the newest line read
    QString LPref, RPref;
    bool AddZodezura = false;
    bool MakeSet = false;
    bool SkipCross = true;
    bool FltMinChange = false;
    float MinChange = 0.3f;  // points
    float NoQuote = 3;       // seconds

    // Runtime state.
    int64_t fPos = 0;
    QString fStrLast;
    double LastDel = 0;  // local time of the last 20-minute deletion
    int64_t LastFS = 0, LastFSAlert = 0;  // monotonic ms

    // Counters shown in the comment.
    int64_t LinesRead = 0, QuotesPosted = 0, LinesInvalid = 0, LinesSkipped = 0, LinesFiltered = 0;

    void Create() override;
    void Start() override;
    void Stop() override;
    void Apply() override;
    void Timer() override;

    // The file as a path of this computer (a Windows path of the terminal is
    // looked up inside the Wine prefix; a relative one is below the program's
    // folder).
    QString FilePath() const;
    // The line being assembled.
    QString PendingLine() const { return QString::fromLatin1(asm_.Pending()); }
    // Whether a symbol takes part ("Symbol" + id, true by default).
    bool SymbolEnabled(int id) const { return !disabled_.contains(id); }
    void SetSymbolEnabled(int id, bool on);
    // Writes "KV.Set" beside the file: the names the script should write.
    bool WriteSymbolSet(QString* error);
    // Turns one complete line into a quote (or counts why not).
    void ProcessStr(const QString& line, bool tooLong);

    // The default file of the terminal ("По умолчанию").
    static QString DefaultTerminalFile();

private:
    void readNew();
    void readOpen();
    void closeFile();
    void resetLine();
    void deleteEvery20Minutes();
    void checkFreeSpace();
    void invalid(const QString& line, const QString& reason);
    void showCounters();
    void loadSwitches();

    TTexterAssembler asm_;
    int fd_ = -1;               // the file being followed
    bool deletedByUs_ = false;  // the 20-minute deletion removed it
    double newestFileTime_ = 0;
    QHash<int, bool> disabled_;
    struct Filter {
        double Bid = 0, Ask = 0;
        int64_t SentMs = 0;  // monotonic
    };
    QHash<int, Filter> filter_;
    int invalidLogged_ = 0;
    int64_t filterLogMs_ = 0;
    QString shownComment_;
};

void RegisterTexterClass();
