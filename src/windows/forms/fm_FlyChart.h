#pragma once
// TFlyChart: the tick chart under the quote board. A QPainter widget that
// draws the selected symbol's tick line with a time axis that jumps over gaps
// of a day or more (weekends, holidays), dotted day separators, a price axis
// that follows the visible part of the line, a left-aligned title, and the
// grips that resize the floating window.
//
// The geometry (axis breaks, time window, price axis, labels, decimation and
// separators) is computed by TFlyChartGeometry from plain data, so it can be
// checked without drawing.

#include "platform/pf_Clock.h"
#include "windows/fl_ChartTemplate.h"
#include "windows/fl_TickSeries.h"

#include <QFont>
#include <QPolygonF>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// One collapsed gap of the time axis: [Start, End] takes no width.
struct TAxisBreak {
    double Start = 0, End = 0;
};

// Bottom-axis step and label format of a window length (minutes).
struct TTimeAxisStyle {
    int64_t StepMs = 3600000;
    QString Format;  // "hh:nn:ss", "hh:nn" or "dd.mmm"
};
TTimeAxisStyle TimeAxisStyle(int defWin);
// Window lengths of the menu, in minutes, in menu order.
const std::vector<int>& ChartWindowLengths();
// "dd.mmm" (day and short month name), "hh:nn" or "hh:nn:ss" of a date-time.
QString ChartTimeLabel(const QString& format, double dt);

struct TAxisLabel {
    double Value = 0;  // time (bottom axis) or price (right axis)
    double Pos = 0;    // pixel x (bottom) or y (right)
    QString Text;
};

// Price-axis increment for a visible range, per the span in price steps.
double PriceIncrement(double aMin, double aMax, int decimals);

class TFlyChartGeometry {
public:
    // ---- time axis ----
    std::vector<TAxisBreak> Breaks;  // ascending, not overlapping
    double ccMin = 0, ccMax = 0;     // visible time range
    // Breaks between consecutive points one day or more apart.
    static std::vector<TAxisBreak> BreaksFromPoints(const std::vector<double>& x);
    // Window ending at base + 2 % of its length; its start reaches further
    // back by the length of every collapsed gap inside it.
    void SetWindow(double base, double ccWin);
    // Time with the collapsed gaps taken out (a time inside a gap maps to the
    // gap's start).
    double Compressed(double t) const;
    // Pixel x of a time within [left, right].
    double XOf(double t, double left, double right) const;

    // ---- price axis ----
    double AMin = 0, AMax = 1, Increment = 0.0001;
    int Decimals = 4;
    // Range of the visible points (t >= ccMin): 5 % margins; a flat range is
    // padded by one price step. False when no point is visible.
    bool FitPrices(const std::vector<double>& x, const std::vector<float>& y);
    double YOf(double v, double top, double bottom) const;

    // ---- labels ----
    // Time labels on exact multiples of the step (doubled until the texts
    // fit), none inside a collapsed gap, none overlapping another, none whose
    // text would start left of minTextX (the chart's edge).
    std::vector<TAxisLabel> TimeLabels(int defWin, double left, double right,
                                       const std::function<double(const QString&)>& textWidth,
                                       double minTextX = -1e300) const;
    // Price labels on multiples of the increment (doubled until they fit).
    std::vector<TAxisLabel> PriceLabels(double top, double bottom, double textHeight) const;

    // ---- drawing data ----
    // The visible part of a line, at most four points per pixel column
    // (first, min, max, last), plus the neighbours just outside the window.
    QPolygonF Decimate(const std::vector<double>& x, const std::vector<float>& y, double left, double right,
                       double top, double bottom) const;
    // Pixel x of every day separator between visible points.
    std::vector<double> DaySeparators(const std::vector<double>& x, double left, double right) const;
};

// Price text with thousands grouped by "," and "." as the decimal separator.
QString ChartPriceText(double v, int decimals);

class TFlyChart : public QWidget {
    Q_OBJECT
public:
    explicit TFlyChart(QWidget* parent = nullptr);
    ~TFlyChart() override;

    // ---- series, one per symbol id (the map lives here) ----
    TTickLineSeries* Series(int symbolId) const;
    // ChartMake: the symbol's series, created from the template look when new.
    TTickLineSeries* MakeSeries(int symbolId, const QString& name, int decimals);
    // Every series goes (a template load): they are made again on demand.
    void ClearAllSeries();
    // A symbol left the board: its series goes.
    void RemoveSeries(int symbolId);
    std::vector<int> SeriesIds() const;
    int ActiveId() const { return activeId_; }

    // ChartShow for a symbol (0: none shown): deactivates the others, rebuilds
    // the axis breaks, anchors the window at the last point, recomputes axes.
    void ShowSeries(int symbolId, int decimals);
    // ChartValue: a live tick of a symbol. The shown series leaves the anchor
    // with its first tick (adding a break over a gap of a day or more).
    void AddLiveTick(int symbolId, double dt, double bid);
    // Reloaded history of the shown series: breaks and axes again.
    void Refresh();

    void SetDefWin(int minutes);
    int DefWin() const { return defWin_; }
    // ChartWin / ChartScroll, throttled to once a second unless forced.
    void ChartWin(double now, bool force = false);
    void ChartScroll(bool force = false);

    void SetTitleText(const QString& text);
    QString TitleText() const { return title_; }

    const TChartLook& Look() const { return look_; }
    void SetLook(const TChartLook& look);
    // Paints no background (the window around shows through); lines and texts stay.
    void SetSeeThrough(bool on);
    bool SeeThrough() const { return seeThrough_; }
    void SetSeriesColor(int symbolId, TRgb color);
    void SetBottomAxisVisible(bool on);
    bool BottomAxisVisible() const { return bottomAxis_; }

    bool Anchored() const { return anchored_; }
    double LastPointTime() const { return lastPoint_; }
    const TFlyChartGeometry& Geometry() const { return geo_; }
    // Plot area and title box of the last layout.
    QRectF PlotRect() const;
    QRect TitleRect() const;

    // Draws the whole chart into a painter of the widget's size.
    void Render(QPainter& p);

    // False when the chart sits in the floating window, which moves and
    // resizes itself: mouse events then go on to the chart's parent (only
    // Ctrl + click stays here).
    bool HandleMouse = true;

    // The clock the window follows while not anchored (tests set it).
    std::function<double()> NowFunc;

signals:
    // Ctrl + left click: the chart editor.
    void EditRequested();
    // The user let go of the mouse after moving or resizing the window.
    void MouseReleased();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void Layout(QPainter* p);
    void KeeperTick();
    QFont MakeFont(const TChartFont& f) const;

    std::map<int, std::unique_ptr<TTickLineSeries>> series_;
    int activeId_ = 0;
    int decimals_ = 4;
    int defWin_ = 5;
    double lastPoint_ = 0;
    bool anchored_ = false;
    bool bottomAxis_ = true;
    QString title_;
    TChartLook look_;
    bool seeThrough_ = false;
    TFlyChartGeometry geo_;
    int64_t lastWinMs_ = -1, lastScrollMs_ = -1;
    int lastScrollId_ = -1, lastScrollWin_ = -1;
    pf::Timer keeper_;
    int64_t lastKeeperMs_ = 0;
    // layout of the last paint
    QRectF plot_;
    QRect titleRect_;
    // mouse
    enum class Drag { None, Move, Width, Height } drag_ = Drag::None;
    QPoint pressGlobal_;
    QRect pressWindow_;
};
