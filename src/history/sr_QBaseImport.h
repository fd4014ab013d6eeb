#pragma once
// Text imports of minute history: MetaStock ASCII, TradeStation ASCII,
// HyperTools ASCII and the program's own format.
//
// An import has two halves. The parser reads the text and turns it into runs
// of bars per ticker; it touches neither the engine nor the symbol tables, so
// it may run on a worker thread. The store resolves the tickers and writes the
// bars into the engine on the main thread. Both halves count what they read,
// store and reject, with the reason of every rejection.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class TQBase;
class TSymbolBasic;
class TSynonym;

enum class TImportFormat { MetaStock = 0, TradeStation = 1, HyperTools = 2, Ravovazid = 3 };

// One bar read from a file: its time in the database's zone and prices.
struct RImportBar {
    double DT = 0;
    float O = 0, H = 0, L = 0, C = 0;
};
// Consecutive bars of one ticker ("" for a file of one symbol).
struct RImportRun {
    QString Ticker;
    std::vector<RImportBar> Bars;
};

// What happened to a file.
struct TImportReport {
    QString FileName;
    int64_t LinesRead = 0;  // every line, headers and empty lines included
    int64_t Stored = 0;     // bars written into the engine
    int64_t Rejected = 0;   // data lines not stored
    int64_t Cleared = 0;    // minutes zeroed by the clearing of a period
    std::map<QString, int64_t> Reasons;  // rejection reason -> lines
    QStringList Samples;                 // the first rejected lines with their reason
    double MinDT = 0, MaxDT = 0;         // smallest and largest stored bar time
    QStringList DateForms;               // forms of the dates read (HyperTools)
    bool Cancelled = false;
    QString Error;  // a failure that ended the file
    // One line: "read N, stored N, rejected N (reason: n, ...)".
    QString Summary() const;
    void Reject(const QString& reason, int64_t lineNo, const QString& line);
};

// Reasons of rejection.
namespace ImportReason {
inline const char* const Format = "bad line format";
inline const char* const Date = "bad date";
inline const char* const Time = "bad time";
inline const char* const Price = "bad price";
inline const char* const Bounds = "field out of bounds";
inline const char* const InvalidBar = "invalid bar";
inline const char* const UnknownTicker = "unknown ticker";
inline const char* const Weekend = "weekend";
inline const char* const NoSymbol = "no symbol";
inline const char* const NotChosen = "symbol not chosen";
}  // namespace ImportReason

// Options of the parser.
struct TImportParseOptions {
    TImportFormat Format = TImportFormat::MetaStock;
    // Called with the bytes read so far every 200 lines; returns false to stop.
    std::function<bool(int64_t bytesRead)> Progress;
    // Receives the parsed runs in chunks of about this many bars.
    size_t ChunkBars = 65536;
    // The user's short date format (QLocale), tried first for HyperTools
    // dates; empty: the fixed forms only.
    QString LocaleDateFormat;
};

// Parses a whole text. `sink` receives chunks of runs in file order; the
// report receives the lines read and the lines the parser rejected. For the
// program's own format, `listNames` receives the names of the first line.
void ParseImportText(const QByteArray& text, const TImportParseOptions& options, TImportReport& report,
                     const std::function<void(std::vector<RImportRun>&&)>& sink, QStringList* listNames = nullptr);

// Reads a decimal number with "." or "," as separator (commaOk) or "." only.
bool ParseImportPrice(const char* b, const char* e, bool commaOk, float& out);

// The period a MetaStock file name asks to clear before each ticker is
// stored: "DDMMYY.ext" the whole day (00:01 to 24:00), "DDMMYY-HHMM-HHMM.ext"
// the minutes between the two times. False when the name asks nothing.
bool MetaStockClearPeriod(const QString& fileName, double& first, double& last);

// The symbol of a MetaStock or HyperTools ticker: the upper-case name or the
// company name (FXName) of a symbol; null when unknown.
TSymbolBasic* FindImportSymbol(const QString& ticker);
// The symbol a TradeStation file's name gives: the text before the first
// "-", in the alias table first, then among the symbol names.
TSymbolBasic* SymbolOfFileName(const QString& fileName, const TSynonym* syn);

// The main-thread half: writes the runs into the engine.
class TImportStore {
public:
    TImportStore(TQBase& base, TImportReport& report) : base_(base), report_(report) {}
    // A fixed symbol for every run (TradeStation files).
    void SetSymbol(TSymbolBasic* symbol) { fixed_ = symbol; }
    // Only these upper-case tickers are stored (the ticked ones); empty = all.
    void SetAllowed(const QStringList& upperNames);
    // Clears [first, last] of each ticker before its first bar is stored.
    void SetClearPeriod(double first, double last);
    // Stores one run; returns the bars stored.
    void Store(const RImportRun& run);
    void Store(const std::vector<RImportRun>& runs) {
        for (const RImportRun& r : runs) Store(r);
    }

private:
    TSymbolBasic* resolve(const QString& ticker);
    void clear(int symbolID);
    TQBase& base_;
    TImportReport& report_;
    TSymbolBasic* fixed_ = nullptr;
    QStringList allowed_;
    bool clearOn_ = false;
    double clearFirst_ = 0, clearLast_ = 0;
    QString lastTicker_;
    TSymbolBasic* lastSymbol_ = nullptr;
    bool lastKnown_ = false;
    std::vector<int> cleared_;
};
