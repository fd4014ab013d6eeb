#pragma once
// Tick series of the floating chart: one line per symbol through two kinds of
// points, live ticks (each incoming Bid at its own time) and ticks made from
// the one-minute bars of the history database. Where both kinds cover the
// same minute the live ticks win; elsewhere the history fills the holes.
//
// TTickSeries is a hidden store of points in ascending time, each tagged with
// its minute of the day (the minute it ends in). TTickLineSeries holds two such
// stores and the visible line derived from them: rebuilt by RefillTicks, and
// extended point by point in between.
//
// Times are date-times in days. Minute arithmetic runs in whole milliseconds,
// rounded once, so a point at an exact minute never drifts into the next one.

#include <QString>
#include <cstdint>
#include <vector>

constexpr double kOneMinute = 1.0 / 1440.0;
constexpr double kOneSecond = 1.0 / 86400.0;
constexpr double kOneMs = 1.0 / 86400000.0;
// Live ticks older than this (counted back from the newest live tick) are
// dropped: the history covers the same span.
constexpr double kLiveTicksKeepDays = 14.0;

// x with seconds and milliseconds dropped; with up, one minute is added when
// they were not both 0. 0 on failure.
double RoundMinute(bool up, double x);
// |a - b| <= one minute + one millisecond and the minute-of-hour fields agree.
bool SameMinute(double a, double b);

// Minute serial of x rounded up to the minute (the minute x ends in), counted
// from 1899-12-30; the key under which live ticks hide history ticks.
int64_t MinuteUpKey(double x);
// Minute of the day of x rounded up to the minute (0 ... 1439).
int MinuteTag(double x);

// A store of points in ascending X (structure of arrays: X, Y, minute tag).
// Prices are kept as 32-bit floats, as quotes carry them.
class TTickSeries {
public:
    // Adds a point in time order (a late point is inserted at its place) and
    // returns its index.
    int AddXY(double x, double y);
    void Clear();
    void Reserve(size_t n);
    int Count() const { return int(x_.size()); }
    bool Empty() const { return x_.empty(); }
    double X(int i) const { return x_[size_t(i)]; }
    double Y(int i) const { return y_[size_t(i)]; }
    int Tag(int i) const { return tag_[size_t(i)]; }
    const std::vector<double>& XValues() const { return x_; }
    const std::vector<float>& YValues() const { return y_; }
    // Removes every point with X < limit; returns how many went.
    int DropBefore(double limit);
    size_t MemoryBytes() const;

private:
    std::vector<double> x_;
    std::vector<float> y_;
    std::vector<uint16_t> tag_;
};

// The visible line of one symbol with its two stores.
class TTickLineSeries {
public:
    TTickLineSeries();

    TTickSeries RTTicks;  // live ticks, in time order
    TTickSeries DBTicks;  // ticks made from history bars, in time order

    // Symbol name in upper case, shown in the title.
    QString Title;
    uint32_t Color = 0xFF0000;  // 0xRRGGBB
    bool Active = false;

    void Clear();
    // Adds a live tick (and to the line when addToChart); index in RTTicks.
    // Live ticks more than kLiveTicksKeepDays older than the newest one are
    // dropped from the store and the line (counted in PrunedTicks).
    int AddRTTick(double fRealDT, double fQuote, bool fAddToChart);
    // One minute bar ending at fRealDT as four ticks inside its minute:
    // Open, then Low and High (rising bar) or High and Low (falling bar),
    // then Close. A bar with Open < 0.0001 adds nothing (result 0). Result:
    // index of the last added point in DBTicks.
    int AddDBTick(double fRealDT, double fOpen, double fHigh, double fLow, double fClose, bool fAddToChart);
    void ClearRTTicks(bool fRefillTicks);
    void ClearDBTicks(bool fRefillTicks);
    // Rebuilds the line: every live tick, and every history tick except those
    // whose minute holds live ticks. Linear in the number of points.
    void RefillTicks();

    // The visible line, X ascending.
    const std::vector<double>& LineX() const { return lineX_; }
    const std::vector<float>& LineY() const { return lineY_; }
    int Count() const { return int(lineX_.size()); }
    bool Empty() const { return lineX_.empty(); }

    // Live ticks dropped for age since the series was made.
    int64_t PrunedTicks() const { return pruned_; }
    size_t MemoryBytes() const;

private:
    void AddToLine(double x, double y);
    void PruneOld();

    std::vector<double> lineX_;
    std::vector<float> lineY_;
    int64_t pruned_ = 0;
};
