#pragma once
// The pure readers of the TradeStation service: what the library hands the
// callbacks, the lines of the tick files, the version block of a Windows
// program and the Wine registry entry that names the platform. Kept free of
// the service so that they can be tested and fuzzed on their own.

#include "outputs/sr_TSSdk.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The four parts of the file version in a Windows program's fixed file
// information (signature FEEF04BD, structure version, then major.minor and
// build.private as two 32-bit numbers). False when no complete block is found.
bool TSParseFileVersion(const QByteArray& data, uint16_t version[4]);

// A line of a tick file: "date,time,price[,more]" with the time read as a
// local date-time. False for a line that is not a tick.
bool TSParseTickLine(const QByteArray& line, double& time, double& price);

// The Windows path of the platform's "OrPlat.exe" from the text of a Wine
// prefix's "system.reg": the folder of the default value of
// ORWAccountFut.Document\protocol\StdFileEditing\server. Empty when absent.
QString TSPlatformExeFromSystemReg(const QByteArray& body);

// The symbol text a callback receives: the bytes up to the first zero, at
// most 256; empty for a null pointer.
QByteArray TSCallbackSymbol(const char* symbol);

// How a history request is answered.
struct TTSHistoryPlan {
    bool Answer = false;   // false: the request is dropped (stop not a number)
    bool Ticks = false;    // from the tick files
    int Interval = 0;      // database interval of bar requests (0: none)
    double Start = 0;      // the request's start and stop, held within
    double Stop = 0;       // 1 January 1971 .. 30 December 9999
    QString What;          // the debug line
};
TTSHistoryPlan TSPlanHistory(const SHistoryRequest& req);

// The range of a bar request in the reference zone: start and stop each
// rounded up to a whole minute and then one minute later, and the estimated
// count of minutes (weekdays only unless `crypto`) for the size warning.
struct TTSBarRange {
    double From = 0, To = 0;
    double Minutes = 0;
};
TTSBarRange TSBarRange(double start, double stop, bool crypto);
// A count of minutes for the log: whole, without a cast that could overflow.
QString TSMinutesText(double minutes);
