#pragma once
// The text formats of the ASCII Maker: file names, the MetaStock and
// TradeStation bar lines, the reading of TradeStation lines back, the stamp
// conventions, the period rule of the start trimming, and the plans that
// decide how an existing TradeStation file is trimmed at its start and cleaned
// at its end. Everything here is pure: no service, no history engine, so the
// readers of files that outside programs may have changed can be fuzzed.
//
// Stamps are handled in whole minutes (int64, minutes since 1899-12-30) once
// a bar's date-time has been rounded.

#include <QByteArray>
#include <QString>
#include <cstdint>

class QIODevice;

namespace ascii {

constexpr int64_t kMinPerDay = 1440;

// Date-time <-> whole minutes, rounded once.
int64_t ToMinutes(double dt);
double FromMinutes(int64_t minutes);

// The interval part of a file name, from a fixed table that is never
// translated: "Daily", "Weekly", "Monthly" for -1, -2, -3, the number of
// minutes for n >= 1, empty for anything else.
QString IntervalFilePart(int interval);
// "5-min.txt", "60-min.txt", "Daily.txt" ...
QString MetaStockFileName(int interval);
// "EUR-60.txt", "EUR-Daily.txt" ...; empty when the name is refused.
QString TradeStationFileName(const QString& upperName, int interval);
// Whether a symbol name may become part of a file name: not empty, no
// folder separator ("/" or "\"), no "..", no control character.
bool SymbolNameIsSafe(const QString& upperName);

// Price text with a fixed number of decimals and "." as separator. The float's
// exact value is rounded to nearest; an exact tie is rounded away from zero
// (150.125 with 2 decimals gives "150.13").
void AppendPrice(QByteArray& out, float value, int decimals);
QByteArray PriceText(float value, int decimals);

QByteArray MetaStockHeader(bool minutes);
QByteArray TradeStationHeader(bool timeColumn);
// One bar line with its CR LF. `stamp` is the written stamp (after the
// conventions) in whole minutes.
void AppendMetaStockLine(QByteArray& out, const QByteArray& ticker, int interval, int64_t stamp, float o, float h, float l,
                         float c, int decimals);
void AppendTradeStationLine(QByteArray& out, bool timeColumn, int64_t stamp, float o, float h, float l, float c, int decimals);

// The stamp of a TradeStation bar line in whole minutes, 0 when the line is
// no bar line (16 characters or fewer, first "," not the 11th character, or
// digits that make no date or time). Without a time column the time is 23:58.
// With `adjust`, a time of 23:58 in a file of bars of 5 minutes or more is
// read as 00:00 of the next day (those bars are written 2 minutes early).
int64_t ReadTradeStationStamp(const char* line, int64_t length, bool timeColumn, int interval, bool adjust);
inline int64_t ReadTradeStationStamp(const QByteArray& line, bool timeColumn, int interval, bool adjust) {
    return ReadTradeStationStamp(line.constData(), line.size(), timeColumn, interval, adjust);
}

// The stamp conventions applied to a bar before it is written: a bar stamped
// exactly 00:00 moves back 2 minutes (MetaStock: day, week and month bars;
// TradeStation: those and minute bars of 5 minutes or more); a moved stamp
// on a Sunday is left out unless weekEnd is set; with timeType 0 the stamp is
// turned into local time. False: the bar is not written.
bool WrittenStamp(int64_t barStamp, bool metaStock, int interval, bool weekEnd, int timeType, int64_t& written);

// The period rule of the start trimming: the adjusted start P of P0 and the
// stamp E that ends the first required period, both in whole minutes.
void PeriodRule(double P0, int interval, int64_t& P, int64_t& E);

// The next multiple of `refreshMinutes` after midnight that is later than
// now (local date-times).
double NextStartAfter(double now, int refreshMinutes);

// ---- Start trimming of an existing TradeStation file ----
struct TTrimPlan {
    enum Kind {
        Nothing,    // no bar line, or the file begins exactly at the first required bar
        Delete,     // every bar is older than the first required one
        CopyFrom,   // keep the header and everything from `From` on
        CheckBase,  // the file begins after the first required bar: ask the database
    } kind = Nothing;
    QByteArray Header;  // the first line, trimmed
    int64_t From = 0;   // byte offset of the first kept line
    int64_t First = 0;  // stamp of the first bar line of the file (minutes)
    int64_t P = 0, E = 0;
    int64_t Dropped = 0;  // bar lines dropped before the first kept one
};
// Reads the file from its start until the decision is known. firstRequired
// (minutes, 0 = none) is the written stamp of the database's first bar after
// the period start; when it is earlier than the period rule's E it is the
// first required stamp (month bars are stamped at their last trading day).
TTrimPlan PlanTrim(QIODevice& file, double Dt, int interval, int64_t firstRequired = 0);

// ---- End cleaning of an existing TradeStation file ----
struct TTailPlan {
    bool NeedMore = false;   // the lines of `text` did not reach a decision
    bool TimeColumn = true;  // from the header
    bool Emptied = false;    // no resume line: the file starts anew
    int64_t Keep = 0;        // bytes of the file kept (up to and with the resume line)
    int64_t R = 0;           // stamp of the resume line (minutes), when not emptied
};
// `text` is the end of the file from byte `offset` on (offset 0: the whole
// file); `header` its first line. The last two lines go, then lines without a
// stamp and, with dt1Minutes > 0, lines at or after dt1; the first bar line
// left goes too, and the next one is the resume line that stays.
TTailPlan PlanTail(const QByteArray& header, const QByteArray& text, int64_t offset, int interval, int64_t dt1Minutes);

// The first line of a file (at most 255 bytes, without its line end).
QByteArray FirstLine(const QByteArray& head);

}  // namespace ascii
