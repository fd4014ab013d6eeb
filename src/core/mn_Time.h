#pragma once
// Date-times and the program's clocks.
//
// A date-time is a double counting days since 1899-12-30, the time of day as
// the fraction. Three zones matter: GMT, the machine's local zone, and the
// reference zone of the quote servers and the history database: GMT+1 with
// European summer time (GMT+2 from the last Sunday of March to the last Sunday
// of October, switching at 01:00 GMT). Every conversion applies the rule of
// its zone to the timestamp it converts; nothing is cached from start-up.

#include <QString>
#include <cstdint>

// ---- Calendar arithmetic (proleptic Gregorian, integer based) ----
// Days since 1899-12-30 of a civil date.
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);
double EncodeDate(int year, int month, int day);
double EncodeTime(int hour, int minute, int second, int ms = 0);
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);
struct TDateTimeParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, ms = 0;
};
// Split at whole milliseconds (rounded once).
TDateTimeParts DecodeDateTime(double dt);
// Day of the week of a date-time: 0 Monday ... 6 Sunday.
int WeekDay0(double dt);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Milliseconds since 1970 GMT <-> date-time.
int64_t DateTimeToUnixMs(double dt);
double UnixMsToDateTime(int64_t ms);

// "dd.mm.yyyy hh:nn:ss.zzz" and friends: d, dd, m, mm, yy, yyyy, h, hh, n, nn,
// s, ss, z, zzz; any other character is copied.
QString FormatDateTime(const QString& format, double dt);
// Reads "dd.mm.yyyy[ hh:nn[:ss[.zzz]]]", "yyyy-mm-dd[ hh:nn[:ss[.zzz]]]" or
// "hh:nn[:ss[.zzz]]" (the time alone gives a date part of 0). False if invalid.
bool ParseDateTimeText(const QString& text, double& out);

// ---- Zones ----
// Offset of the reference zone from GMT at a GMT instant, in milliseconds.
int64_t RefZoneOffsetMs(int64_t gmtMs);
// Offset of the machine's local zone from GMT at a GMT instant (TZ rules).
int64_t LocalZoneOffsetMs(int64_t gmtMs);
// Forget cached local-zone answers (after TZ changed).
void ResetLocalZoneCache();

// Process-wide offsets for display: GMT - local, reference - local,
// reference - GMT, as day fractions, computed by InitTime.
extern double DeltaGmt;
extern double DeltaGmt1;
extern double DeltaGmt1Gmt;

double LocalToGmt(double x);
double GmtToLocal(double x);
double LocalToGmt1(double x);
double Gmt1ToLocal(double x);
double GmtToGmt1(double x);
double Gmt1ToGmt(double x);

// Now from the clock seam.
double NowGmt();
double NowLocal();
double NowGmt1();

// Computes the Delta values for the current moment. With a server GMT time
// greater than 24002 the reference offset is taken at that time. On failure
// the defaults are restored and the failure is logged (and shown when asked).
void InitTime(double dtServerGMT, bool fShowErrDlg);

// The whole day number of x.
double DayNumber(double x);
// x rounded up to the next whole minute when it has seconds or milliseconds;
// 0 for x of 0 or less.
double MinuteCeil(double x);
// Walks back from the date of x over n weekdays; n = 1 on a weekday is x's date.
double TradeDays(int n, double x);
// Reference-zone day number of a local calendar day as an interval bound.
double LocalToGmt1IntervaliDate(bool isStart, double x);
double Gmt1ToLocalIntervaliDate(double value, double localStart, double localEnd);
