#pragma once
// The working week: the quotes run from Sunday 23:00 to Friday 23:00 of the
// reference zone. The program keeps the week in local weekdays and times of
// day, and checks every main tick whether the week is in progress.

#include <functional>

struct TWorkWeekDays {
    int WeekStart = 6;  // 0 Monday .. 6 Sunday
    int WeekEnd = 4;
    double WeekStartTime = 23.0 / 24.0;  // local time of day
    double WeekEndTime = 23.0 / 24.0;
};

// Derives the local week from the reference week Sunday 23:00 - Friday 23:00,
// given DeltaGmt1 (reference zone minus local time, in days). A conversion
// that crosses midnight moves the weekday by as many days, wrapping in 0..6.
TWorkWeekDays DeriveWorkWeek(double deltaGmt1);

// Whether the local moment `now` lies inside the week.
bool WorkWeekActiveAt(const TWorkWeekDays& week, double now);

// InitWorkWeek: with "ConfAutoWeek" on, or on the first run ("WorkWeekGMT"
// not yet set), derives the week, writes it to "Main" and to Config.
void InitWorkWeek();

// The check of every main tick. The first check only records the state; a
// later change calls onChange(active). WorkWeekActive is set after every
// successful check, so that its readers run throughout the week and the weekend.
class TWorkWeekCheck {
public:
    std::function<void(bool active)> onChange;
    void Check(double nowLocal);
    bool Known() const { return known_; }
    bool Active() const { return active_; }

private:
    bool known_ = false;
    bool active_ = false;
};
