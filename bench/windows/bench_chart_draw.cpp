// Drawing the floating chart: 1,000 x 300 pixels, a 5-day window over 5
// trading days of live ticks (100,000 a day, 500,000 points) with a weekend
// gap inside, on top of 14 days of minute-bar history. Target: under 4 ms per
// frame. Runs on the offscreen platform.

#include "core/mn_Time.h"
#include "windows/forms/fm_FlyChart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void BuildChart(TFlyChart& chart) {
    const double end = EncodeDate(2026, 12, 18) + EncodeTime(21, 0, 0);  // Friday evening
    TTickLineSeries* s = chart.MakeSeries(1, QStringLiteral("EURUSD"), 5);
    for (int i = 1; i <= 20160; ++i) {
        const double t = end - 14.0 + i * kOneMinute;
        if (WeekDay0(t) >= 5) continue;
        const double o = 1.1 + 0.002 * std::sin(i * 0.003);
        s->AddDBTick(t, o, o + 0.0002, o - 0.0002, o + 0.0001, false);
    }
    // Five weekdays of live ticks: Mon 14th ... Fri 18th.
    for (int day = 0; day < 5; ++day) {
        const double d0 = EncodeDate(2026, 12, 14) + day;
        for (int i = 0; i < 100000; ++i)
            s->AddRTTick(d0 + (i + 0.5) / 100000.0, 1.1 + 0.002 * std::sin(i * 0.0007 + day) + 1e-5 * (i % 13), false);
    }
    s->RefillTicks();
    chart.SetTitleText(QStringLiteral("EURUSD 1.10123 / 1.10135 | 20:59:59"));
    chart.SetDefWin(7200);
    chart.NowFunc = [end] { return end; };
    chart.ShowSeries(1, 5);
}

void BM_DrawChart5Days(benchmark::State& state) {
    TFlyChart chart;
    chart.resize(1000, 300);
    BuildChart(chart);
    QImage img(chart.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        chart.Render(p);
    }
    state.counters["line_points"] = double(chart.Series(1)->Count());
}
BENCHMARK(BM_DrawChart5Days)->Unit(benchmark::kMillisecond);

void BM_ShowSeries5Days(benchmark::State& state) {
    TFlyChart chart;
    chart.resize(1000, 300);
    BuildChart(chart);
    for (auto _ : state) chart.ShowSeries(1, 5);
}
BENCHMARK(BM_ShowSeries5Days)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
