/*
 * Draws the tick line of one active symbol with its time and price axes. Times are doubles counted
 * in days; the geometry object holds the visible time window, the breaks cut out of the time axis
 * and the price range, and turns times and prices into pixels. ShowSeries rebuilds all of this for
 * a symbol, AddLiveTick appends a point and widens the range, and a timer moves the window on
 * between ticks. The window stays anchored at the last stored point until a live tick arrives,
 * then follows the clock. Painting first lays out the rectangles and then reads that state.
 */
#include "windows/forms/fm_FlyChart.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Time.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// A tolerance in days, about 8.6 ms, so that a time that misses a whole day number through
// rounding still counts as midnight.
constexpr double kMidnightEps = 0.0000001;
// Pixels along the right and bottom edges where a press resizes the window instead of moving it.
constexpr int kGripBand = 10;

QColor Rgb(TRgb c) { return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)); }

// Axis steps are worked out in whole milliseconds, because multiples of a step in fractional days
// would pick up rounding errors.
int64_t Ms(double t) { return std::llround(t * 86400000.0); }

// Integer division cuts towards zero, so rounding up and down needs a case for each sign: -7 by 5
// gives -1 here and -2 in FloorDivI. The divisor must be positive.
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
int64_t FloorDivI(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool ExactMidnight(double t) { return std::fabs(t - std::round(t)) < kMidnightEps; }

void LogFailure(const char* prefix, const std::exception& e) { LogError(QString::fromLatin1(prefix) + ExceptionText(e)); }

}  // namespace

// ---- axis styles ----

TTimeAxisStyle TimeAxisStyle(int defWin) {
    const QString hms = QStringLiteral("hh:nn:ss"), hm = QStringLiteral("hh:nn"), dm = QStringLiteral("dd.mmm");
    // The base label step in milliseconds and the label format for a window length in minutes. A
    // length of 60 gets 600000 ms, a label every ten minutes, hence about six across the window;
    // TimeLabels doubles the step where labels lack room.
    switch (defWin) {
        case 1: return {5000, hms};
        case 5: return {20000, hm};
        case 10: return {60000, hm};
        case 30: return {300000, hm};
        case 60: return {600000, hm};
        case 120: return {1800000, hm};
        case 240: return {3600000, hm};
        case 480: return {3600000, hm};
        case 960: return {7200000, hm};
        case 1440: return {14400000, hm};
        case 2880:
        case 4320:
        case 7200: return {86400000, dm};
        default: break;
    }
    // A length without a case gets an hourly step, with seconds in the label below 5 minutes and
    // dates above 1440.
    return {3600000, defWin < 5 ? hms : defWin <= 1440 ? hm : dm};
}

const std::vector<int>& ChartWindowLengths() {
    // These are the lengths that have a case in TimeAxisStyle. One added here without a case there
    // falls back to the hourly step.
    static const std::vector<int> lengths{1, 5, 10, 30, 60, 120, 240, 480, 960, 1440, 2880, 4320, 7200};
    return lengths;
}

QString ChartTimeLabel(const QString& format, double dt) {
    // Month names come from the translated table below, which must run from January to December;
    // other formats go straight to FormatDateTime.
    if (format == QLatin1String("dd.mmm")) {
        static const char* const months[12] = {
            QT_TRANSLATE_NOOP("TFlyChart", "янв"), QT_TRANSLATE_NOOP("TFlyChart", "фев"), QT_TRANSLATE_NOOP("TFlyChart", "мар"),
            QT_TRANSLATE_NOOP("TFlyChart", "апр"), QT_TRANSLATE_NOOP("TFlyChart", "май"), QT_TRANSLATE_NOOP("TFlyChart", "июн"),
            QT_TRANSLATE_NOOP("TFlyChart", "июл"), QT_TRANSLATE_NOOP("TFlyChart", "авг"), QT_TRANSLATE_NOOP("TFlyChart", "сен"),
            QT_TRANSLATE_NOOP("TFlyChart", "окт"), QT_TRANSLATE_NOOP("TFlyChart", "ноя"), QT_TRANSLATE_NOOP("TFlyChart", "дек")};
        const TDateTimeParts p = DecodeDateTime(dt);
        return FormatDateTime(QStringLiteral("dd"), dt) + QLatin1Char('.') +
               QCoreApplication::translate("TFlyChart", months[std::clamp(p.month, 1, 12) - 1]);
    }
    return FormatDateTime(format, dt);
}

// Groups the integer digits by commas, working left from the decimal point: 1234567.5 with two
// decimals becomes 1,234,567.50. The sign is put back after the grouping, since counting it as a
// digit would turn -123 into "-,123".
QString ChartPriceText(double v, int decimals) {
    const bool neg = v < 0;
    QString s = QString::number(std::fabs(v), 'f', std::clamp(decimals, 0, 10));
    int dot = int(s.indexOf(QLatin1Char('.')));
    if (dot < 0) dot = int(s.size());
    for (int i = dot - 3; i > 0; i -= 3) s.insert(i, QLatin1Char(','));
    return neg ? QLatin1Char('-') + s : s;
}

double PriceIncrement(double aMin, double aMax, int decimals) {
    const double step = std::pow(10.0, -decimals);
    // Rounded at a millionth of a step, so a span of exactly 500 steps is 500.
    const double r = std::round((aMax - aMin) / step * 1e6) / 1e6;
    double n = 1;
    if (r >= 500) n = 100;
    else if (r >= 100) n = 50;
    else if (r >= 50) n = 20;
    else if (r >= 20) n = 5;
    return n * step;
}

// ---- geometry ----

std::vector<TAxisBreak> TFlyChartGeometry::BreaksFromPoints(const std::vector<double>& x) {
    std::vector<TAxisBreak> out;
    // Needs ascending times. A gap of a full day or more becomes a break from the last point
    // before it to the first point after it; a ten-hour night stays on the axis.
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i] - x[i - 1] >= 1.0) out.push_back({x[i - 1], x[i]});
    return out;
}

// Sets the window to ccWin days of visible time before base plus 2% of room on the right. Each
// break reached moves the left edge back by its length. With base Monday 09:30, a one-hour window
// and a break from Friday 18:00 to Monday 09:00, the left edge goes from Monday 08:30 to Friday
// 17:30, which leaves half an hour on either side.
void TFlyChartGeometry::SetWindow(double base, double ccWin) {
    ccMax = base + 0.02 * ccWin;
    ccMin = base - ccWin;
    // Newest break first: the left edge must already include the newer breaks before it is
    // compared with an older one.
    for (auto it = Breaks.rbegin(); it != Breaks.rend(); ++it)
        if (it->End >= ccMin) ccMin -= it->End - it->Start;
}

// Takes the breaks out of a time. With a break from 10 to 12, time 9 stays 9, 11 falls on 10 and
// 13 becomes 11. The breaks must be ascending and must not overlap, because the loop stops at the
// first one that starts at or after t.
double TFlyChartGeometry::Compressed(double t) const {
    double c = t;
    for (const auto& b : Breaks) {
        if (t >= b.End) c -= b.End - b.Start;
        else if (t > b.Start) c -= t - b.Start;
        else break;
    }
    return c;
}

double TFlyChartGeometry::XOf(double t, double left, double right) const {
    const double c0 = Compressed(ccMin), c1 = Compressed(ccMax);
    // An empty window would divide by zero below; the negated test also catches values that are
    // not numbers.
    if (!(c1 > c0)) return left;
    return left + (Compressed(t) - c0) / (c1 - c0) * (right - left);
}

// Fits the price range to the points from the left edge of the window to the end of the series.
// Without such a point it returns false and leaves the old range and increment in place. Both
// vectors must have the same length.
bool TFlyChartGeometry::FitPrices(const std::vector<double>& x, const std::vector<float>& y) {
    const auto first = size_t(std::lower_bound(x.begin(), x.end(), ccMin) - x.begin());
    if (first >= x.size()) return false;
    float fmx = y[first], fmn = y[first];
    for (size_t i = first + 1; i < y.size(); ++i) {
        fmx = std::max(fmx, y[i]);
        fmn = std::min(fmn, y[i]);
    }
    const double mx = fmx, mn = fmn;
    const double step = std::pow(10.0, -Decimals);
    // Half a price step as the limit treats tiny float differences as a flat line.
    if (mx - mn < step / 2) {
        // A flat line: one price step above and below, so it is drawn in the
        // middle instead of on a zero-height axis.
        AMax = mx + step;
        AMin = mn - step;
    } else {
        // The lower margin is taken from the span that already includes the upper one: prices from
        // 100 to 110 give a top of 110.5 and a bottom of 99.475.
        AMax = mx + 0.05 * (mx - mn);
        AMin = mn - 0.05 * (AMax - mn);
    }
    Increment = PriceIncrement(AMin, AMax, Decimals);
    return true;
}

// Pixel rows grow downwards, so AMin lies on bottom and AMax on top. An empty range puts the value
// in the middle.
double TFlyChartGeometry::YOf(double v, double top, double bottom) const {
    if (!(AMax > AMin)) return (top + bottom) / 2;
    return bottom - (v - AMin) / (AMax - AMin) * (bottom - top);
}

// Collects candidate labels at whole multiples of the step, thins them until the texts have room,
// and returns the time, pixel position and text of those left. The caller supplies the text
// measuring, so no font is needed here.
std::vector<TAxisLabel> TFlyChartGeometry::TimeLabels(int defWin, double left, double right,
                                                      const std::function<double(const QString&)>& textWidth,
                                                      double minTextX) const {
    std::vector<TAxisLabel> out;
    if (!(ccMax > ccMin) || !(right > left)) return out;
    const TTimeAxisStyle style = TimeAxisStyle(defWin);
    int64_t step = style.StepMs;
    // Never more candidates than there are pixels.
    while ((Ms(ccMax) - Ms(ccMin)) / step > int64_t(right - left) + 1) step *= 2;
    struct Cand {
        int64_t n;
        double x, w;
        QString text;
    };
    std::vector<Cand> cands;
    auto addSegment = [&](double s, double e) {
        if (!(e >= s)) return;
        // Counting n from time zero puts labels on round times wherever the window starts: a
        // ten-minute step between 09:03 and 09:25 gives 09:10 and 09:20.
        for (int64_t n = CeilDiv(Ms(s), step), last = FloorDivI(Ms(e), step); n <= last; ++n) {
            const double t = double(n * step) / 86400000.0;
            const double x = XOf(t, left, right);
            if (x < left || x > right) continue;
            const QString text = ChartTimeLabel(style.Format, t);
            cands.push_back({n, x, textWidth(text), text});
        }
    };
    double cur = ccMin;
    // Walks the stretches between the breaks. Multiples inside a break are left out, as they would
    // pile up on the one pixel it collapses to.
    for (const auto& b : Breaks) {
        if (b.End <= ccMin) continue;
        if (b.Start >= ccMax) break;
        addSegment(cur, std::min(b.Start, ccMax));
        cur = std::max(cur, b.End);
    }
    addSegment(cur, ccMax);
    // Double the step until neighbouring labels of one run do not overlap.
    int64_t every = 1;
    for (; every < (int64_t(1) << 40); every *= 2) {
        bool fits = true;
        const Cand* prev = nullptr;
        for (const auto& c : cands) {
            // Thinning by the multiple itself keeps round times: with ten-minute steps and every
            // at 2, the labels at :00, :20 and :40 stay.
            if (c.n % every != 0) continue;
            // Labels are centred on their position, so two of them need half of both widths plus 6
            // pixels: texts 30 wide must be 36 apart.
            if (prev && c.x - prev->x < (prev->w + c.w) / 2 + 6) {
                fits = false;
                break;
            }
            prev = &c;
        }
        if (fits) break;
    }
    // Labels meeting across a collapsed gap may still collide: the later one goes.
    double lastRight = -1e300;
    for (const auto& c : cands) {
        if (c.n % every != 0) continue;
        if (c.x - c.w / 2 < lastRight + 4) continue;
        if (c.x - c.w / 2 < minTextX) continue;  // would be cut at the chart's left edge
        out.push_back({double(c.n * step) / 86400000.0, c.x, c.text});
        lastRight = c.x + c.w / 2;
    }
    return out;
}

std::vector<TAxisLabel> TFlyChartGeometry::PriceLabels(double top, double bottom, double textHeight) const {
    std::vector<TAxisLabel> out;
    if (!(AMax > AMin) || !(bottom > top) || !(Increment > 0)) return out;
    double inc = Increment;
    const double pxPerUnit = (bottom - top) / (AMax - AMin);
    // Doubles the increment until the lines are a text height plus 2 pixels apart. At 5000 pixels
    // per unit, 0.002 is 10 pixels; a text of 14 needs 16, so it becomes 0.004. The count of 60
    // bounds the loop should the sizes be extreme.
    for (int i = 0; i < 60 && inc * pxPerUnit < textHeight + 2; ++i) inc *= 2;
    // The small tolerance keeps a line lying exactly on the edge of the range when the division
    // comes out slightly off.
    const double first = std::ceil(AMin / inc - 1e-9), last = std::floor(AMax / inc + 1e-9);
    if (last - first > 1000) return out;
    for (double n = first; n <= last; n += 1) {
        const double v = n * inc;
        out.push_back({v, YOf(v, top, bottom), ChartPriceText(v, Decimals)});
    }
    return out;
}

// Reduces the points to at most four per pixel column (first, the two extremes, last), so the cost
// of drawing depends on the chart's width and spikes still show. Times must be ascending and both
// vectors equally long.
QPolygonF TFlyChartGeometry::Decimate(const std::vector<double>& x, const std::vector<float>& y, double left,
                                      double right, double top, double bottom) const {
    QPolygonF out;
    if (x.empty()) return out;
    auto lo = std::lower_bound(x.begin(), x.end(), ccMin);
    auto hi = std::upper_bound(x.begin(), x.end(), ccMax);
    size_t i0 = size_t(lo - x.begin());
    // One point before the window is kept, and i1 below likewise reaches one point past it where
    // there is one, so the line runs on to both edges of the plot instead of starting at the first
    // visible point.
    if (i0 > 0) --i0;
    size_t i1 = size_t(hi - x.begin());
    if (i1 >= x.size()) i1 = x.size() - 1;
    if (i0 > i1) return out;
    const double c0 = Compressed(ccMin), c1 = Compressed(ccMax);
    const double scale = c1 > c0 ? (right - left) / (c1 - c0) : 0;
    // Compressed time, walking the breaks once along the ascending points.
    size_t b = 0;
    double cut = 0;
    // Gives the same result as XOf but remembers the breaks already passed in b and cut. It must
    // therefore be called with times that do not go back, which the loop below does: first point
    // of a column, its last point, then the next column.
    auto px = [&](double t) {
        while (b < Breaks.size() && t >= Breaks[b].End) cut += Breaks[b].End - Breaks[b].Start, ++b;
        double c = t - cut;
        if (b < Breaks.size() && t > Breaks[b].Start) c -= t - Breaks[b].Start;
        return left + (c - c0) * scale;
    };
    out.reserve(int(std::min<size_t>(i1 - i0 + 1, size_t(4 * (right - left) + 16))));
    // Time where a compressed coordinate lies (the inverse of Compressed),
    // walking the breaks once along ascending values.
    size_t ib = 0;
    double icut = 0;
    // With a break from 10 to 12, the coordinate 10 gives 10 and 10.5 gives 12.5. Like px it keeps
    // its place, so coordinates must not decrease.
    auto timeOf = [&](double c) {
        while (ib < Breaks.size() && c + icut > Breaks[ib].Start) icut += Breaks[ib].End - Breaks[ib].Start, ++ib;
        return c + icut;
    };
    // One pixel column at a time: the first point fixes the column, the
    // column's right edge is turned into a time once, and the points up to
    // it are only compared and folded into the column's min and max.
    size_t i = i0;
    while (i <= i1) {
        const double fx = px(x[i]);
        const double k = std::floor(fx);
        // With no scale there is a single column, and the huge edge lets it take all remaining
        // points.
        const double edge = scale > 0 ? timeOf(c0 + (k + 1 - left) / scale) : 1e300;
        float mn = y[i], mx = y[i];
        // Starting j behind i means a column takes at least one point, so the outer loop advances
        // even if rounding puts the edge on the point itself.
        size_t imn = i, imx = i, j = i + 1;
        for (; j <= i1 && x[j] < edge; ++j) {
            const float v = y[j];
            if (v < mn) mn = v, imn = j;
            if (v > mx) mx = v, imx = j;
        }
        const size_t last = j - 1;
        out.append(QPointF(fx, YOf(y[i], top, bottom)));
        if (last > i) {
            const double lx = px(x[last]);
            if (last > i + 1) {
                // The extremes are drawn in the order they occurred, in the middle between first
                // and last. A column with 5, 9, 2, 6 gives exactly that sequence; min before max
                // would draw a move that did not happen.
                const double cx = (fx + lx) / 2;
                const double a = imn < imx ? mn : mx, b = imn < imx ? mx : mn;
                out.append(QPointF(cx, YOf(a, top, bottom)));
                out.append(QPointF(cx, YOf(b, top, bottom)));
            }
            out.append(QPointF(lx, YOf(y[last], top, bottom)));
        }
        i = j;
    }
    return out;
}

std::vector<double> TFlyChartGeometry::DaySeparators(const std::vector<double>& x, double left, double right) const {
    std::vector<double> out;
    const auto lo = size_t(std::lower_bound(x.begin(), x.end(), ccMin) - x.begin());
    const auto hi = size_t(std::upper_bound(x.begin(), x.end(), ccMax) - x.begin());
    // The day a point belongs to: a point at 00:00:00 ends the previous day.
    auto dayOf = [](double t) { return ExactMidnight(t) ? std::round(t) - 1 : std::floor(t); };
    // A separator goes between consecutive visible points of different days.
    // Days only grow along the points, so each change is found by a binary
    // search for the first point past the next midnight: a handful of
    // searches per window instead of a walk over every point.
    size_t i = lo;
    while (i + 1 < hi) {
        const double day = dayOf(x[i]);
        // Looks for the first point later than the next midnight plus the tolerance. For points at
        // 23:59:58, 00:00:00 and 00:00:03 that is the third, so the separator falls between the
        // second and the third.
        const auto j = size_t(std::upper_bound(x.begin() + ptrdiff_t(i) + 1, x.begin() + ptrdiff_t(hi), day + 1 + kMidnightEps) -
                              x.begin());
        if (j >= hi) break;
        const double px = (XOf(x[j - 1], left, right) + XOf(x[j], left, right)) / 2;
        // Separators less than a pixel apart are merged into one.
        if (out.empty() || std::fabs(out.back() - px) >= 1) out.push_back(px);
        i = j;
    }
    return out;
}

// ---- the widget ----

TFlyChart::TFlyChart(QWidget* parent) : QWidget(parent) {
    NowFunc = [] { return NowLocal(); };
    look_ = FlyChartDefaultLook();
    // Qt does not clear the background of such a widget, so Render has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events are needed without a pressed button too, for the cursor over the grips.
    setMouseTracking(true);
    setMinimumHeight(30);
    // The timer runs five times a second, but KeeperTick lets a second pass between its updates.
    keeper_.onTimeout = [this] { KeeperTick(); };
    keeper_.start(200);
}

TFlyChart::~TFlyChart() = default;

void TFlyChart::SetSeeThrough(bool on) {
    if (seeThrough_ == on) return;
    seeThrough_ = on;
    update();
}

// The map keeps ownership; the pointer is good until the series is removed or all are cleared.
TTickLineSeries* TFlyChart::Series(int symbolId) const {
    const auto it = series_.find(symbolId);
    return it == series_.end() ? nullptr : it->second.get();
}

// Returns the existing series unchanged if there is one, and null for an id of zero or less or
// after a failure. A new series stays inactive until ShowSeries selects it. Zero is kept free
// because activeId_ uses it for no symbol.
TTickLineSeries* TFlyChart::MakeSeries(int symbolId, const QString& name, int decimals) {
    try {
        if (symbolId <= 0) return nullptr;
        if (auto* s = Series(symbolId)) return s;
        auto s = std::make_unique<TTickLineSeries>();
        s->Title = name.toUpper();
        s->Color = look_.SeriesColor;
        s->Active = false;
        Q_UNUSED(decimals);
        auto* raw = s.get();
        series_.emplace(symbolId, std::move(s));
        return raw;
    } catch (const std::exception& e) {
        LogFailure("TfrmFly.ChartMake: ", e);
        return nullptr;
    }
}

void TFlyChart::ClearAllSeries() {
    series_.clear();
    activeId_ = 0;
    anchored_ = false;
    geo_.Breaks.clear();
    update();
}

void TFlyChart::RemoveSeries(int symbolId) {
    series_.erase(symbolId);
    if (activeId_ == symbolId) {
        activeId_ = 0;
        anchored_ = false;
    }
    update();
}

std::vector<int> TFlyChart::SeriesIds() const {
    std::vector<int> ids;
    for (const auto& [id, s] : series_) ids.push_back(id);
    return ids;
}

// Makes one symbol the shown one. An id without a series is allowed and leaves an unanchored chart
// without breaks. The decimals and breaks must be set before the window, and the window before
// ChartScroll, because each step reads the one before.
void TFlyChart::ShowSeries(int symbolId, int decimals) {
    try {
        activeId_ = symbolId;
        decimals_ = decimals;
        geo_.Decimals = decimals;
        for (auto& [id, s] : series_) s->Active = id == symbolId;
        TTickLineSeries* s = Series(symbolId);
        geo_.Breaks = s ? TFlyChartGeometry::BreaksFromPoints(s->LineX()) : std::vector<TAxisBreak>{};
        if (s && !s->Empty()) {
            lastPoint_ = s->LineX().back();
            anchored_ = true;
        } else {
            anchored_ = false;
        }
        lastWinMs_ = lastScrollMs_ = -1;
        ChartWin(NowFunc(), true);
        ChartScroll(true);
        update();
    } catch (const std::exception& e) {
        LogFailure("TfrmFly.ChartShow: ", e);
    }
}

// ShowSeries works the breaks out anew, so points that entered the shown series by another way
// than AddLiveTick reach the time axis through here.
void TFlyChart::Refresh() { ShowSeries(activeId_, decimals_); }

// Stores the tick in its series; for a symbol that is not shown that is all. For the shown one the
// first live tick ends the anchoring, and the window and price range are brought up to date.
void TFlyChart::AddLiveTick(int symbolId, double dt, double bid) {
    try {
        TTickLineSeries* s = Series(symbolId);
        if (!s) return;
        const bool shown = symbolId == activeId_;
        bool firstLive = false;
        if (shown && anchored_) {
            anchored_ = false;
            firstLive = true;
        }
        s->AddRTTick(dt, bid, true);
        if (!shown) return;
        // If a day or more lies between the last stored point and the first live tick, that gap
        // becomes a break. It must be added before ChartWin so that the window can reach back
        // across it, and the check on the last break keeps the list ascending.
        if (firstLive && lastPoint_ > 0 && dt - lastPoint_ >= 1.0 &&
            (geo_.Breaks.empty() || geo_.Breaks.back().End <= lastPoint_))
            geo_.Breaks.push_back({lastPoint_, dt});
        lastPoint_ = dt;
        ChartWin(NowFunc());
        // Widen the price axis to take the new price.
        const double m = bid + 0.05 * (bid - geo_.AMin);
        if (m > geo_.AMax) geo_.AMax = m;
        const double n = bid - 0.05 * (geo_.AMax - bid);
        if (n < geo_.AMin) geo_.AMin = n;
        update();
    } catch (const std::exception& e) {
        LogFailure("TfrmFly.ChartValue: ", e);
    }
}

void TFlyChart::SetDefWin(int minutes) {
    // At least one minute, since a zero length would give an empty window. The edges themselves
    // move when ChartWin next sets them.
    defWin_ = std::max(1, minutes);
    update();
}

// Places the time window, its length converted from minutes to days. Its end is the last stored
// point while anchored, otherwise the given time.
void TFlyChart::ChartWin(double now, bool force) {
    try {
        const double ccWin = defWin_ / 1440.0;
        const double base = anchored_ ? lastPoint_ : now;
        const double ccMax = base + 0.02 * ccWin;
        const int64_t mono = pf::CurrentClock().monotonicMs();
        // A right edge that does not lie before the current one is taken at once. One that does,
        // as after a change to a shorter length, can wait up to a second unless forced.
        if (force || lastWinMs_ < 0 || mono - lastWinMs_ >= 1000 || ccMax >= geo_.ccMax) {
            lastWinMs_ = mono;
            geo_.SetWindow(base, ccWin);
            update();
        }
    } catch (const std::exception& e) {
        LogFailure("TfrmFly.ChartWin: ", e);
    }
}

// Fits the price range again, which walks all points from the left edge on. It is therefore
// limited to once a second unless forced or unless the symbol or the window length has changed.
void TFlyChart::ChartScroll(bool force) {
    try {
        const int64_t mono = pf::CurrentClock().monotonicMs();
        if (!(force || lastScrollMs_ < 0 || mono - lastScrollMs_ >= 1000 || activeId_ != lastScrollId_ ||
              defWin_ != lastScrollWin_))
            return;
        lastScrollMs_ = mono;
        lastScrollId_ = activeId_;
        lastScrollWin_ = defWin_;
        if (const TTickLineSeries* s = Series(activeId_)) geo_.FitPrices(s->LineX(), s->LineY());
        update();
    } catch (const std::exception& e) {
        LogFailure("TfrmFly.ChartScroll: ", e);
    }
}

void TFlyChart::KeeperTick() {
    // While anchored, the window belongs to the last stored point and must not follow the clock.
    if (!isVisible() || anchored_) return;
    const int64_t mono = pf::CurrentClock().monotonicMs();
    if (mono - lastKeeperMs_ < 1000) return;
    lastKeeperMs_ = mono;
    ChartWin(NowFunc());
    ChartScroll();
}

void TFlyChart::SetTitleText(const QString& text) {
    if (title_ == text) return;
    title_ = text;
    update();
}

// Existing series keep their colour, as MakeSeries copies it from the look when it creates them;
// SetSeriesColor changes it afterwards.
void TFlyChart::SetLook(const TChartLook& look) {
    look_ = look;
    update();
}

void TFlyChart::SetSeriesColor(int symbolId, TRgb color) {
    if (auto* s = Series(symbolId)) s->Color = color & 0xFFFFFF;
    update();
}

void TFlyChart::SetBottomAxisVisible(bool on) {
    bottomAxis_ = on;
    update();
}

QFont TFlyChart::MakeFont(const TChartFont& f) const {
    QFont font(f.Family);
    // QFont does not accept a point size of zero or less.
    font.setPointSize(std::max(1, f.Size));
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    return font;
}

// Both rectangles are those of the last Layout call and mean nothing before it.
QRectF TFlyChart::PlotRect() const { return plot_; }
QRect TFlyChart::TitleRect() const { return titleRect_; }

void TFlyChart::Layout(QPainter* p) {
    Q_UNUSED(p);
    const QFontMetricsF tfm(MakeFont(look_.TitleFont), this);
    const QFontMetricsF rfm(MakeFont(look_.RightAxisFont), this);
    const QFontMetricsF bfm(MakeFont(look_.BottomAxisFont), this);
    const int th = int(std::ceil(tfm.height()));
    titleRect_ = QRect(3, 2, std::max(0, width() - 6), th);
    // The right margin follows the wider of the two end prices, plus 12 pixels for the tick mark
    // and the gap before the text.
    const double rightW = std::max(rfm.horizontalAdvance(ChartPriceText(geo_.AMax, decimals_)),
                                   rfm.horizontalAdvance(ChartPriceText(geo_.AMin, decimals_))) + 12;
    const double bottomH = bottomAxis_ ? bfm.height() + 4 : 0;
    // Half a text height is left free so that a price label at the top of the plot does not run
    // into the title.
    const double top = titleRect_.bottom() + 4 + rfm.height() / 2;
    // The minimum sizes keep the plot from turning negative in a very small widget.
    plot_ = QRectF(3, top, std::max(10.0, width() - 3 - rightW - 3), std::max(4.0, height() - top - bottomH - 4));
}

void TFlyChart::Render(QPainter& p) {
    try {
        Layout(&p);
        const QRect all = rect();
        if (seeThrough_) {
            // Source mode replaces the pixels; with the normal mode, filling with a transparent
            // colour would change nothing and the previous painting would remain.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(all, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else if (look_.Gradient) {
            QLinearGradient g(0, 0, 0, height());
            g.setColorAt(0, Rgb(look_.GradientStart));
            g.setColorAt(0.5, Rgb(look_.GradientMiddle));
            g.setColorAt(1, Rgb(look_.GradientEnd));
            p.fillRect(all, g);
        } else {
            p.fillRect(all, Rgb(look_.Background));
        }
        const QColor axisColor = Rgb(look_.AxisLineColor);
        // Top line: the edge between the board and the chart.
        p.setPen(QPen(axisColor, 1));
        p.drawLine(0, 0, width() - 1, 0);
        if (look_.Border) p.drawRect(all.adjusted(0, 0, -1, -1));

        // Title, left-aligned.
        p.setFont(MakeFont(look_.TitleFont));
        p.setPen(Rgb(look_.TitleFont.Color));
        p.drawText(titleRect_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);

        const TTickLineSeries* s = Series(activeId_);
        const double l = plot_.left(), r = plot_.right(), t = plot_.top(), b = plot_.bottom();
        const QFont rf = MakeFont(look_.RightAxisFont), bf = MakeFont(look_.BottomAxisFont);
        const QFontMetricsF rfm(rf, this), bfm(bf, this);

        // Grid and labels.
        QPen grid(Rgb(look_.GridColor), 1, Qt::DotLine);
        const auto priceLabels = geo_.PriceLabels(t, b, rfm.height());
        std::vector<TAxisLabel> timeLabels;
        if (bottomAxis_)
            timeLabels = geo_.TimeLabels(defWin_, l, r, [&](const QString& s2) { return bfm.horizontalAdvance(s2); }, 0);
        p.setPen(grid);
        for (const auto& lb : priceLabels) p.drawLine(QPointF(l, lb.Pos), QPointF(r, lb.Pos));
        for (const auto& lb : timeLabels) p.drawLine(QPointF(lb.Pos, t), QPointF(lb.Pos, b));

        if (s && s->Active && !s->Empty()) {
            // Day separators from just under the title to the bottom of the plot.
            QPen sepPen(axisColor, 1, Qt::DotLine);
            p.setPen(sepPen);
            const double sepTop = titleRect_.bottom() + 2;
            for (double x : geo_.DaySeparators(s->LineX(), l, r)) {
                const double xr = std::round(x) + 0.5;
                p.drawLine(QPointF(xr, sepTop), QPointF(xr, b));
            }
            p.save();
            // Decimate also returns neighbours outside the window, so the line has to be cut at
            // the plot. The clip lies between save and restore because the axis labels are drawn
            // outside it.
            p.setClipRect(plot_.adjusted(0, -1, 1, 1));
            p.setPen(QPen(Rgb(s->Color), look_.SeriesWidth));
            const QPolygonF line = geo_.Decimate(s->LineX(), s->LineY(), l, r, t, b);
            // A polyline of a single point draws nothing.
            if (line.size() == 1) p.drawPoint(line.front());
            else p.drawPolyline(line);
            p.restore();
        }

        // Right axis labels.
        p.setFont(rf);
        p.setPen(Rgb(look_.RightAxisFont.Color));
        for (const auto& lb : priceLabels) {
            p.setPen(axisColor);
            p.drawLine(QPointF(r, lb.Pos), QPointF(r + 2, lb.Pos));
            p.setPen(Rgb(look_.RightAxisFont.Color));
            p.drawText(QPointF(r + 7, lb.Pos + rfm.ascent() / 2 - 1), lb.Text);
        }
        // Bottom axis labels.
        if (bottomAxis_) {
            p.setFont(bf);
            p.setPen(Rgb(look_.BottomAxisFont.Color));
            for (const auto& lb : timeLabels) {
                const double w = bfm.horizontalAdvance(lb.Text);
                p.drawText(QPointF(lb.Pos - w / 2, b + 2 + bfm.ascent()), lb.Text);
            }
        }
        // Grips: right edge and bottom edge.
        p.setPen(Qt::NoPen);
        p.setBrush(axisColor);
        const int my = height() / 2, mx = width() / 2;
        // Three squares of 2 pixels, 4 pixels apart, centred on the right edge and on the bottom
        // edge.
        for (int k = -1; k <= 1; ++k) {
            p.drawRect(width() - 3, my + k * 4 - 1, 2, 2);
            p.drawRect(mx + k * 4 - 1, height() - 3, 2, 2);
        }
        p.setBrush(Qt::NoBrush);
    } catch (const std::exception& e) {
        LogFailure("TfrmFly.SeriesBeforeDrawValues: ", e);
    }
}

void TFlyChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Render(p);
}

void TFlyChart::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // Tested before HandleMouse, so a left click with Ctrl asks for editing in both modes.
    if (e->modifiers() & Qt::ControlModifier) {
        emit EditRequested();
        return;
    }
    // An ignored event goes on to the parent widget, which can then handle the mouse itself.
    if (!HandleMouse) {
        e->ignore();
        return;
    }
    const QPoint pos = e->position().toPoint();
    // In the corner where both bands meet, the width wins.
    if (pos.x() >= width() - kGripBand) drag_ = Drag::Width;
    else if (pos.y() >= height() - kGripBand) drag_ = Drag::Height;
    else drag_ = Drag::Move;
    // Global coordinates are needed because the widget moves along with the window during a drag,
    // which would distort local ones.
    pressGlobal_ = e->globalPosition().toPoint();
    pressWindow_ = window()->geometry();
}

void TFlyChart::mouseMoveEvent(QMouseEvent* e) {
    if (!HandleMouse) {
        e->ignore();
        return;
    }
    const QPoint pos = e->position().toPoint();
    if (drag_ == Drag::None) {
        if (pos.x() >= width() - kGripBand) setCursor(Qt::SizeHorCursor);
        else if (pos.y() >= height() - kGripBand) setCursor(Qt::SizeVerCursor);
        else unsetCursor();
        return;
    }
    const QPoint d = e->globalPosition().toPoint() - pressGlobal_;
    QWidget* w = window();
    switch (drag_) {
        // Position and size are worked out from the geometry at the press plus the whole distance
        // since, so errors do not add up over many move events. Resizing stops at 40 pixels.
        case Drag::Move: w->move(pressWindow_.topLeft() + d); break;
        case Drag::Width: w->resize(std::max(40, pressWindow_.width() + d.x()), w->height()); break;
        case Drag::Height: w->resize(w->width(), std::max(40, pressWindow_.height() + d.y())); break;
        case Drag::None: break;
    }
}

void TFlyChart::mouseReleaseEvent(QMouseEvent* e) {
    if (!HandleMouse) {
        e->ignore();
        return;
    }
    // Releasing another button does not end a drag. MouseReleased is sent after a left press
    // handled here, even if the mouse did not move.
    if (e->button() != Qt::LeftButton || drag_ == Drag::None) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    drag_ = Drag::None;
    emit MouseReleased();
}
