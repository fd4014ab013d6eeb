#pragma once
// The trading calendar of the quote stream and the reading of dates from
// HTTP response headers. Times are in the database's zone (GMT+1 with
// European summer time) unless said otherwise. Weekdays here count
// Sunday = 1 ... Saturday = 7.

#include <QString>
#include <QStringList>
#include <cstdint>

// Day kinds of DayEndTime/DayEndHour.
constexpr int kDayEndByDate = 2;
constexpr int kDayEndByWeek = 3;

// Until this day the trading day ended at 22:00, from it on at 23:00
// (2016-03-04, a Friday).
constexpr int kDayEndSwitchDay = 42433;
// Origin of week numbers: 1965-09-17 22:00, a Friday.
constexpr int kWeekEpochDay = 24002;
constexpr int kWeekEpochHour = 22;
// Week number of the switch day.
int DayEndSwitchWeek();

// Sunday = 1 ... Saturday = 7.
int DayOfWeek(double dt);

// 22:00 or 23:00 (as a time of day) for a day kind and a time.
double DayEndTime(int kind, double dt);
int DayEndHour(int kind, double dt);

// Week number of a time; `way` tells which rule counted it (1..4), 0 for
// a time at or before the epoch (logged as a wrong call).
int WeekNum(double dt, int* way = nullptr);

// True when the time lies in the trading week (unchanged); otherwise moves it
// to the end of the week's Friday and returns false.
bool CutToWorkWeek(double& dt);

// Day number of the last complete trading day at a time (0 = now in the
// database's zone). 0 on failure.
int LastWorkDay(double dt = 0);

// Date of the "Date" (1) or "Last-Modified" (2) header of a response; 0 when
// absent or unreadable.
double HTTPHeaderGetDT(const QStringList& headers, int which);

// Reads a date text such as "Tue, 15 Nov 1994 08:12:31 GMT",
// "Sun Nov  6 08:49:37 1994" or "15-Nov-94 08:12"; the zone is ignored.
bool ParseDateText(QString& text, double& dt);

// Month 1..12 of a month name in any of the known languages; 0 when none.
int MonthOfName(const QString& name);
