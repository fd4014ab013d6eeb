// Chart geometry on fixed data: axis breaks over gaps, the time window that
// reaches back over them, the price axis, label thinning, day separators and
// the per-pixel decimation of the line.

#include "core/mn_Time.h"
#include "windows/forms/fm_FlyChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const double kFri = EncodeDate(2026, 12, 11);  // a Friday
const double kMon = EncodeDate(2026, 12, 14);

double W6(const QString& s) { return 6.0 * s.size(); }

bool ExactMidnightForTest(double t) { return std::fabs(t - std::round(t)) < 1e-7; }

}  // namespace

TEST(ChartGeometryTest, WeekendBecomesOneBreakAndTakesNoWidth) {
    // Friday 20:00 ... 21:00 every minute, then Monday 08:00 ... 09:00.
    std::vector<double> x;
    for (int i = 0; i <= 60; ++i) x.push_back(kFri + EncodeTime(20, 0, 0) + i * kOneMinute);
    for (int i = 0; i <= 60; ++i) x.push_back(kMon + EncodeTime(8, 0, 0) + i * kOneMinute);
    TFlyChartGeometry g;
    g.Breaks = TFlyChartGeometry::BreaksFromPoints(x);
    ASSERT_EQ(g.Breaks.size(), 1u);
    EXPECT_DOUBLE_EQ(g.Breaks[0].Start, kFri + EncodeTime(21, 0, 0));
    EXPECT_DOUBLE_EQ(g.Breaks[0].End, kMon + EncodeTime(8, 0, 0));

    // A 2-hour window ending at the last point shows Friday's last hour
    // next to Monday's first.
    g.SetWindow(x.back(), 120 / 1440.0);
    EXPECT_NEAR(g.ccMin, x.back() - 120 * kOneMinute - (g.Breaks[0].End - g.Breaks[0].Start), 1e-9);
    const double l = 0, r = 1000;
    const double xFri = g.XOf(g.Breaks[0].Start, l, r), xMon = g.XOf(g.Breaks[0].End, l, r);
    EXPECT_NEAR(xFri, xMon, 1e-6);
    EXPECT_GT(xFri, 400);
    EXPECT_LT(xFri, 600);
    // A time inside the gap sits on the joint.
    EXPECT_NEAR(g.XOf(kFri + 1.5, l, r), xFri, 1e-6);

    // No gap of a day: no break.
    EXPECT_TRUE(TFlyChartGeometry::BreaksFromPoints({kMon, kMon + 0.999}).empty());
    EXPECT_EQ(TFlyChartGeometry::BreaksFromPoints({kMon, kMon + 1.0}).size(), 1u);
}

TEST(ChartGeometryTest, TwoDayWindowReachesBackOverWeekend) {
    TFlyChartGeometry g;
    g.Breaks = {{kFri + EncodeTime(22, 0, 0), kMon + EncodeTime(0, 5, 0)}};
    const double base = kMon + EncodeTime(22, 0, 0);
    g.SetWindow(base, 2.0);
    const double len = g.Breaks[0].End - g.Breaks[0].Start;
    EXPECT_NEAR(g.ccMin, base - 2.0 - len, 1e-9);
    EXPECT_NEAR(g.ccMax, base + 0.04, 1e-9);
    // Two trading days visible: Friday morning is inside.
    EXPECT_LT(g.ccMin, kFri + EncodeTime(1, 0, 0));
    // A break before the window does not move it.
    g.Breaks = {{kFri - 7, kFri - 5}};
    g.SetWindow(base, 2.0);
    EXPECT_NEAR(g.ccMin, base - 2.0, 1e-9);
}

TEST(ChartGeometryTest, PriceAxisFollowsVisiblePoints) {
    TFlyChartGeometry g;
    g.Decimals = 5;
    g.ccMin = 10, g.ccMax = 20;
    // The early outlier is outside the window and must not count.
    const std::vector<double> x{5, 11, 12, 13};
    const std::vector<float> y{2.0f, 1.10000f, 1.10100f, 1.10050f};
    ASSERT_TRUE(g.FitPrices(x, y));
    EXPECT_NEAR(g.AMax, 1.10105, 1e-6);
    EXPECT_NEAR(g.AMin, 1.10000 - 0.05 * (1.10105 - 1.10000), 1e-6);
    EXPECT_NEAR(g.Increment, 0.0005, 1e-12);
    // No visible point: the axis stays.
    g.ccMin = 30, g.ccMax = 40;
    EXPECT_FALSE(g.FitPrices(x, y));
    EXPECT_NEAR(g.AMax, 1.10105, 1e-6);
    // A flat line is padded by one price step.
    g.ccMin = 10, g.ccMax = 20;
    ASSERT_TRUE(g.FitPrices({11, 12}, {1.2345f, 1.2345f}));
    EXPECT_NEAR(g.AMin, 1.23449, 1e-6);
    EXPECT_NEAR(g.AMax, 1.23451, 1e-6);

    struct Case {
        double span;
        double steps;
    } cases[] = {{600, 100}, {500, 100}, {499, 50}, {100, 50}, {60, 20}, {20, 5}, {19, 1}, {0, 1}};
    for (const auto& c : cases)
        EXPECT_NEAR(PriceIncrement(1.0, 1.0 + c.span * 1e-4, 4), c.steps * 1e-4, 1e-12) << c.span;
}

TEST(ChartGeometryTest, TimeLabelsDoubleUntilTheyFit) {
    TFlyChartGeometry g;
    // One hour, 10-minute steps ("hh:nn", 30 px wide here).
    g.ccMin = kMon + EncodeTime(10, 0, 0);
    g.ccMax = kMon + EncodeTime(11, 0, 0);
    auto wide = g.TimeLabels(60, 20, 1020, W6);
    ASSERT_EQ(wide.size(), 7u);
    EXPECT_EQ(wide[0].Text, QStringLiteral("10:00"));
    EXPECT_EQ(wide[1].Text, QStringLiteral("10:10"));
    // 120 px: 20 px between 10-minute labels, 40 px between 20-minute ones.
    auto narrow = g.TimeLabels(60, 20, 140, W6);
    ASSERT_EQ(narrow.size(), 4u);
    EXPECT_EQ(narrow[1].Text, QStringLiteral("10:20"));
    for (size_t i = 1; i < narrow.size(); ++i) EXPECT_GE(narrow[i].Pos - narrow[i - 1].Pos, 30 + 6);
    // 60 px: every 40 minutes (multiples stay fixed in time, so the labels
    // do not jump while the window scrolls).
    auto tiny = g.TimeLabels(60, 20, 80, W6);
    ASSERT_EQ(tiny.size(), 2u);
    EXPECT_EQ(tiny[0].Text, QStringLiteral("10:00"));
    EXPECT_EQ(tiny[1].Text, QStringLiteral("10:40"));
    // A label that would be cut at the chart's left edge is left out.
    auto edge = g.TimeLabels(60, 0, 1000, W6, 0);
    ASSERT_EQ(edge.size(), 6u);
    EXPECT_EQ(edge[0].Text, QStringLiteral("10:10"));
}

TEST(ChartGeometryTest, NoTimeLabelInsideAGapAndNoneOverlap) {
    TFlyChartGeometry g;
    g.Breaks = {{kFri + EncodeTime(21, 0, 0), kMon + EncodeTime(8, 0, 0)}};
    g.SetWindow(kMon + EncodeTime(9, 0, 0), 2.0);
    const auto labels = g.TimeLabels(2880, 0, 1000, W6);
    // Daily labels at midnight: the weekend's midnights lie in the gap.
    for (const auto& lb : labels) {
        EXPECT_FALSE(lb.Value > g.Breaks[0].Start && lb.Value < g.Breaks[0].End) << lb.Text.toStdString();
        EXPECT_TRUE(ExactMidnightForTest(lb.Value));
    }
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back().Text.left(3), QStringLiteral("11."));
    // Hourly labels around the joint: the one after the gap that would
    // overlap the one before it is dropped.
    g.SetWindow(kMon + EncodeTime(9, 0, 0), 240 / 1440.0);
    const auto hourly = g.TimeLabels(240, 0, 300, W6);
    for (size_t i = 1; i < hourly.size(); ++i) EXPECT_GE(hourly[i].Pos - hourly[i - 1].Pos, 30 + 4);
}

TEST(ChartGeometryTest, DaySeparatorsAroundMidnight) {
    TFlyChartGeometry g;
    const double d = kMon;
    struct Case {
        const char* name;
        std::vector<double> x;
        int expect;
        double between0, between1;  // expected separator midway between these
    } cases[] = {
        {"plain day change", {d - 0.01, d + 0.01}, 1, d - 0.01, d + 0.01},
        {"a point at 00:00 ends the previous day", {d - 0.01, d, d + kOneMinute}, 1, d, d + kOneMinute},
        {"same day", {d + 0.1, d + 0.2}, 0, 0, 0},
        {"weekend gap", {d - 2.9, d + 0.3}, 1, d - 2.9, d + 0.3},
    };
    for (const auto& c : cases) {
        g.ccMin = c.x.front() - 0.001, g.ccMax = c.x.back() + 0.001;
        g.Breaks = TFlyChartGeometry::BreaksFromPoints(c.x);
        const auto seps = g.DaySeparators(c.x, 0, 1000);
        ASSERT_EQ(int(seps.size()), c.expect) << c.name;
        if (c.expect) {
            EXPECT_NEAR(seps[0], (g.XOf(c.between0, 0, 1000) + g.XOf(c.between1, 0, 1000)) / 2, 1e-6) << c.name;
        }
    }
}

TEST(ChartGeometryTest, DecimationKeepsEveryColumnsExtremes) {
    TFlyChartGeometry g;
    g.ccMin = 0, g.ccMax = 1;
    g.AMin = -2, g.AMax = 2;
    std::vector<double> x;
    std::vector<float> y;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        x.push_back((i + 0.5) / n);
        y.push_back((i % 997 == 0) ? 1.5f : ((i % 1009 == 0) ? -1.5f : 0.01f * float(i % 7)));
    }
    const QPolygonF line = g.Decimate(x, y, 0, 1000, 0, 400);
    EXPECT_LE(line.size(), 4 * 1000 + 8);
    EXPECT_GE(line.size(), 1000);
    double top = 1e9, bottom = -1e9;
    for (const QPointF& p : line) top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
    EXPECT_NEAR(top, g.YOf(1.5, 0, 400), 1e-9);     // spikes survive
    EXPECT_NEAR(bottom, g.YOf(-1.5, 0, 400), 1e-9);
    for (int i = 1; i < line.size(); ++i) EXPECT_GE(line[i].x(), line[i - 1].x() - 1e-9);
    // Points outside the window contribute only their nearest neighbours.
    g.ccMin = 0.5;
    const QPolygonF half = g.Decimate(x, y, 0, 1000, 0, 400);
    EXPECT_LT(half.front().x(), 0.0);
    EXPECT_GT(half.front().x(), -1.0);
}

TEST(ChartGeometryTest, PriceTextsAndLabels) {
    EXPECT_EQ(ChartPriceText(15234.5, 2), QStringLiteral("15,234.50"));
    EXPECT_EQ(ChartPriceText(1.1, 5), QStringLiteral("1.10000"));
    EXPECT_EQ(ChartPriceText(-1234567.0, 0), QStringLiteral("-1,234,567"));
    TFlyChartGeometry g;
    g.Decimals = 4;
    g.AMin = 1.0, g.AMax = 1.01, g.Increment = 0.0005;
    // 200 px for 0.01: labels every 0.0005 would be 10 px apart; with 12-px
    // text they double to 0.001 (20 px).
    const auto labels = g.PriceLabels(0, 200, 12);
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[1].Text, QStringLiteral("1.0010"));
}
