#pragma once
// Names and forms of the history server's files.
//
// Names that come from the server (the first line of "today/last.txt") are
// data, never paths: they are checked against a strict pattern, and every
// local path and URL is built from checked parts only.

#include <QByteArray>
#include <QString>
#include <cstdint>

// Kinds of history files.
enum THistKind : int { hkBid = 1, hkTrade = 2, hkText = 3 };
// Queue modes.
enum THistMode : int { hmNormal = 0, hmInterval = 1, hmChart = 2, hmBlock = 3 };

// "#Bid", "#Trade", "#Text" and "#Normal", "#Interval", "#Chart", "#Block".
QString HistKindText(int kind);
QString HistModeText(int mode);
// ".xpo" for the XPO kinds, ".7z" for text.
QString HistKindExt(int kind);

// Largest accepted "last.txt" body and its accepted size range.
constexpr int64_t kLastTxtMaxBody = 4096;
constexpr int kLastTxtMinSize = 4;
constexpr int kLastTxtMaxSize = 70;
constexpr int kHistNameMaxBytes = 32;

// Whether a base name (no extension) from the server is acceptable:
// "ddmmyy" or "ddmmyy-hhnn-[hhnn]" with at most 32 bytes.
bool ValidServerBaseName(const QByteArray& name);
// Reads a "last.txt" body: its first line, trimmed, as a checked base name.
// False (and `why` set) for a body of the wrong size or a bad name.
bool ParseLastTxt(const QByteArray& body, QString& baseName, QString* why = nullptr);

// Relative name of the daily file of a day number, with forward slashes:
// "yyyy/mm/ddmmyy" + extension (the local cache uses the same layout).
QString DailyFileName(int dayNumber, int kind);
// Relative name of a current-day file: "today/" + checked base name + extension.
QString TodayFileName(const QString& baseName, int kind);
// "ddmmyy" of a day number.
QString DayBaseName(int dayNumber);

// What a history file's base name ("ddmmyy[-hhnn-[hhnn]]") covers: the day,
// the day part (1 = 00:00-06:00, 2 = 06:00-19:00, 4 = 19:00-24:00, 8 = the
// whole day), the end time (date-time) and whether the file ends on its part's
// boundary. False for a name that is not such a file.
struct RHistFilePart {
    int DayNumber = 0;
    int Part = 8;
    double EndTime = 0;
    bool OnBoundary = true;
    bool Period = false;  // a file of a part of a day (a dash after the date)
};
bool DecodeHistBaseName(const QString& baseName, RHistFilePart& out);

// Form checks of downloaded bodies.
// A 7z archive starts with 37 7A BC AF 27 1C.
bool Has7zSignature(const QByteArray& head);
// An XPO file is at least 14 bytes long and ends with its fixed trailer.
bool HasXpoTrailer(const QByteArray& tail);
