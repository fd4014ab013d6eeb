/*
 * Turns the reference-zone week into local weekdays and times of day, stores it, and tests local
 * moments against it. InitWorkWeek reads DeltaGmt1, so InitTime has to run before it.
 * TWorkWeekCheck::Check takes the week from Config on each call, so a change there acts at the
 * next check.
 */
#include "core/mn_WorkWeek.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"

#include <cmath>

namespace {
// Moves a weekday and time of day by an offset in days.
void shift(int& weekday, double& timeOfDay, double offset) {
    const int64_t ms = std::llround((timeOfDay + offset) * 86400000.0);
    // The division rounds towards minus infinity, so a time before midnight lands on the previous
    // day. Sunday 23:00 plus two hours is 90000000 ms, one day on: weekday (6 + 1) % 7 = 0, at
    // 01:00. A sum of -3600000 ms gives day -1 and 23:00.
    const int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    weekday = int(((weekday + days) % 7 + 7) % 7);
    timeOfDay = double(ms - days * 86400000) / 86400000.0;
}
}  // namespace

TWorkWeekDays DeriveWorkWeek(double deltaGmt1) {
    TWorkWeekDays w;
    w.WeekStart = 6;
    w.WeekStartTime = 23.0 / 24.0;
    w.WeekEnd = 4;
    w.WeekEndTime = 23.0 / 24.0;
    shift(w.WeekStart, w.WeekStartTime, -deltaGmt1);
    shift(w.WeekEnd, w.WeekEndTime, -deltaGmt1);
    return w;
}

bool WorkWeekActiveAt(const TWorkWeekDays& week, double now) {
    const double d = std::floor(now);
    const int w = WeekDay0(now);
    double start = d + week.WeekStart - w + week.WeekStartTime;
    const double end = d + week.WeekEnd - w + week.WeekEndTime;
    // On a Wednesday the default start is the coming Sunday, after Friday's end, so it moves back
    // a week. On Sunday at 23:30 that interval has passed, and the one seven days later matches.
    if (start > end) start -= 7;
    return (now >= start && now <= end) || (now >= start + 7 && now <= end + 7);
}

void InitWorkWeek() {
    try {
        TKVIniFile& ini = MainIni();
        const QString m = QStringLiteral("Main");
        if (!Config.ConfAutoWeek && ini.ValueExists(m, QStringLiteral("WorkWeekGMT"))) return;
        const TWorkWeekDays w = DeriveWorkWeek(DeltaGmt1);
        TKVIniFile::Batch batch(ini);
        ini.WriteBool(m, QStringLiteral("WorkWeekGMT"), true);
        ini.WriteInteger(m, QStringLiteral("WeekStart"), w.WeekStart);
        ini.WriteInteger(m, QStringLiteral("WeekEnd"), w.WeekEnd);
        ini.WriteTime(m, QStringLiteral("WeekStartTime"), w.WeekStartTime);
        ini.WriteTime(m, QStringLiteral("WeekEndTime"), w.WeekEndTime);
        batch.Commit();
        // Config changes after Commit has returned, so an exception on the way leaves the running
        // week as it was.
        Config.WeekStart = w.WeekStart;
        Config.WeekEnd = w.WeekEnd;
        Config.WeekStartTime = w.WeekStartTime;
        Config.WeekEndTime = w.WeekEndTime;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitWorkWeek: ") + ExceptionText(e));
    }
}

void TWorkWeekCheck::Check(double nowLocal) {
    try {
        const TWorkWeekDays week{Config.WeekStart, Config.WeekEnd, Config.WeekStartTime, Config.WeekEndTime};
        const bool active = WorkWeekActiveAt(week, nowLocal);
        const bool changed = known_ && active != active_;
        known_ = true;
        active_ = active;
        // A failure below leaves the flag at the computed state until the next tick.
        WorkWeekActive = active;
        if (changed && onChange) onChange(active);
        // The readers (service watchdogs and others) run through the weekend
        // too: crypto symbols trade on Saturdays and Sundays.
        WorkWeekActive = true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("WorkWeekCheck: ") + ExceptionText(e));
    }
}
