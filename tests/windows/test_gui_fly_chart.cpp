// The tick chart inside the floating window: live quotes reach the shown
// series and its title, the window lengths and keypad keys, the template
// command with a damaged file, the chart keys in the settings, and the
// clearing of live ticks after a fresh history download.

#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "history/sr_QBaseHistory.h"
#include "rv_test.h"
#include "support_fly.h"
#include "windows/fm_FlyBoard.h"
#include "windows/forms/fm_Fly.h"
#include "windows/forms/fm_FlyChart.h"
#include "windows/forms/fm_FlyChartCalls.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <memory>

namespace {

class FlyChartTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        FlySymbols.clear();
        eur = AddTestSymbol(1, "EURUSD", 5);
        jpy = AddTestSymbol(2, "USDJPY", 3);
        TKVIniFile& ini = MainIni();
        ini.WriteInteger(fly::kSecBoard, "Count", 2);
        ini.WriteInteger(fly::kSecBoard, "0", 1);
        ini.WriteInteger(fly::kSecBoard, "1", 2);
        ini.WriteInteger(fly::kSecFly, "Win", 60);
        fly = std::make_unique<TfrmFly>();
        ASSERT_NE(fly->ChartPart, nullptr);
        chart = fly->ChartPart->Chart;
        ASSERT_NE(chart, nullptr);
    }
    void TearDown() override {
        fly.reset();
        FlySymbols.clear();
        TFlyChartPart::ChooseTemplateFile = nullptr;
        WorkDirTest::TearDown();
    }
    void Quote(TSymbol* s, double dt, float bid, float ask) {
        s->DayDT = dt;
        s->DayBid = bid;
        s->DayAsk = ask;
        fly->ChartValue(s);
    }
    QAction* Action(const char* name) { return fly->findChild<QAction*>(QLatin1String(name)); }

    TSymbol *eur = nullptr, *jpy = nullptr;
    std::unique_ptr<TfrmFly> fly;
    TFlyChart* chart = nullptr;
};

}  // namespace

TEST_F(FlyChartTest, ChartSitsInTheChartAreaAndTakesLiveQuotes) {
    EXPECT_EQ(chart->parentWidget(), fly->ChartArea);
    EXPECT_EQ(chart->DefWin(), 60);
    fly->show();
    fly->SelectRow(1);
    const double now = NowLocal();
    Quote(eur, now, 1.10123f, 1.10135f);
    Quote(jpy, now, 151.234f, 151.25f);
    ASSERT_NE(chart->Series(1), nullptr);
    ASSERT_NE(chart->Series(2), nullptr);
    EXPECT_EQ(chart->Series(1)->RTTicks.Count(), 1);
    EXPECT_EQ(chart->Series(2)->RTTicks.Count(), 1);  // hidden series keep their data
    EXPECT_EQ(chart->ActiveId(), 1);
    EXPECT_TRUE(chart->Series(1)->Active);
    EXPECT_FALSE(chart->Series(2)->Active);
    EXPECT_EQ(chart->TitleText(), "EURUSD 1.10123 / 1.10135 | " + FormatDateTime("hh:nn:ss", now));
    Quote(eur, now - 3, 1.1f, 1.2f);
    EXPECT_TRUE(chart->TitleText().contains(FormatDateTime("dd.mm.yy hh:nn:ss", now - 3))) << chart->TitleText().toStdString();

    // Another row: its series becomes the shown one.
    fly->SelectRow(2);
    EXPECT_EQ(chart->ActiveId(), 2);
    EXPECT_TRUE(chart->TitleText().startsWith("USDJPY 151.234 / 151.250"));
    // A symbol off the board loses its series.
    fly->ChartRemoveSymbol(eur);
    EXPECT_EQ(chart->Series(1), nullptr);
}

TEST_F(FlyChartTest, WindowLengthsFromTheMenuAndTheKeypad) {
    QMenu* menu = fly->findChild<QMenu*>("mnuChartMenu");
    ASSERT_NE(menu, nullptr);
    for (const char* name : {"mnuChart", "mnuChartTemplate", "mnuCFont", "mnuChartBGColor", "mnuCColor"})
        EXPECT_NE(Action(name), nullptr) << name;
    EXPECT_FALSE(Action("mnuTimeAxis")->isVisible());
    ASSERT_EQ(fly->ChartPart->mnuWin.size(), ChartWindowLengths().size());
    EXPECT_TRUE(Action("mnuWin60")->isChecked());

    Action("mnuWin960")->trigger();
    EXPECT_EQ(fly->DefWin, 960);
    EXPECT_EQ(chart->DefWin(), 960);
    QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::KeypadModifier);
    QApplication::sendEvent(fly.get(), &minus);
    EXPECT_EQ(fly->DefWin, 1440);
    int checked = 0;
    for (QAction* a : fly->ChartPart->mnuWin) checked += a->isChecked();
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(Action("mnuWin1440")->isChecked());
    EXPECT_EQ(MainIni().ReadInteger(fly::kSecFly, "Win", 0), 1440);

    // Nothing beyond either end.
    Action("mnuWin1")->trigger();
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
    QApplication::sendEvent(fly.get(), &plus);
    EXPECT_EQ(fly->DefWin, 1);
    Action("mnuWin7200")->trigger();
    QApplication::sendEvent(fly.get(), &minus);
    EXPECT_EQ(fly->DefWin, 7200);
}

TEST_F(FlyChartTest, TemplatesAreSavedAndADamagedOneChangesNothing) {
    // Creation wrote the default template; the settings save writes the custom one.
    EXPECT_TRUE(QFile::exists(TFlyChartPart::DefaultTemplatePath()));
    fly->SaveSettings();
    ASSERT_TRUE(QFile::exists(TFlyChartPart::CustomTemplatePath()));
    EXPECT_TRUE(MainIni().ReadBool(fly::kSecFly, "Time", false));

    const TChartLook before = chart->Look();
    const QString bad = Path("Chart/bad.kvc");
    WriteFileBytes(bad, "{\"format\": \"ravovazid-chart\", \"version\": 1, \"border\": 3}");
    TFlyChartPart::ChooseTemplateFile = [&](QWidget*, const QString&) { return bad; };
    Action("mnuChartTemplate")->trigger();
    EXPECT_EQ(chart->Look(), before);

    // A good one is applied; quotes in the chosen name are dropped.
    TChartLook look = FlyChartCustomLook();
    look.SeriesColor = 0x0000FF;
    QString error;
    ASSERT_TRUE(SaveChartTemplate(Path("Chart/good.kvc"), look, error));
    TFlyChartPart::ChooseTemplateFile = [&](QWidget*, const QString&) { return "\"" + Path("Chart/good.kvc") + "\""; };
    Action("mnuChartTemplate")->trigger();
    EXPECT_EQ(chart->Look(), look);
    // And it became the custom template.
    TChartLook saved;
    ASSERT_TRUE(LoadChartTemplate(TFlyChartPart::CustomTemplatePath(), saved, error));
    EXPECT_EQ(saved, look);
}

TEST_F(FlyChartTest, FreshDownloadClearsLiveTicksOnlyWhenItShould) {
    const double now = NowLocal();
    Quote(eur, now, 1.1f, 1.2f);
    struct Case {
        const char* name;
        int listMode;
        double fileDate;
        bool cache;
        bool cleared;
    } cases[] = {
        {"from the cache", 3, std::floor(now), true, false},
        {"other list mode", 2, std::floor(now), false, false},
        {"older than 14 days", 3, std::floor(now) - 15, false, false},
        {"fresh", 3, std::floor(now) - 14, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fly->ClearRTTicks(c.listMode, c.fileDate, c.cache), c.cleared) << c.name;
        EXPECT_EQ(chart->Series(1)->RTTicks.Count(), c.cleared ? 0 : 1) << c.name;
    }
}

// History bars into a series: database time turned into local time, the bar
// of the running minute left out (it is still being built), bars with no
// open price skipped, and live ticks of the same minutes still winning.
TEST(FlyChartHistoryTest, BarsBecomeTicksUpToTheRunningMinute) {
    struct ZoneAgain {
        ~ZoneAgain() {  // after the zone is back: the offsets of the other tests
            ResetLocalZoneCache();
            InitTime(0, false);
        }
    } zoneAgain;
    ScopedTZ tz("Europe/Moscow");  // GMT+3 all year: local = database time + 2 h in winter
    ResetLocalZoneCache();
    InitTime(0, false);
    const double day = EncodeDate(2026, 12, 14);
    auto bar = [&](int h, int m, float o) {
        RHistBar b;
        b.DT = day + EncodeTime(h, m, 0);
        b.O = o, b.H = o + 0.001f, b.L = o - 0.001f, b.C = o;
        return b;
    };
    const std::vector<RHistBar> bars = {bar(9, 58, 1.1f), bar(9, 59, 0.0f), bar(10, 0, 1.2f), bar(10, 1, 1.3f), bar(10, 2, 1.4f)};
    TTickLineSeries s;
    s.AddRTTick(Gmt1ToLocal(day + EncodeTime(9, 59, 30)), 9.0, false);  // a live tick of the minute ending 10:00
    const int taken = LoadBarsIntoSeries(s, bars, day + EncodeTime(10, 0, 20));  // running minute ends 10:01
    EXPECT_EQ(taken, 3);                  // stops at the 10:01 bar
    ASSERT_EQ(s.DBTicks.Count(), 2 * 4);  // the open-0 bar adds nothing
    EXPECT_NEAR(s.DBTicks.X(0), Gmt1ToLocal(day + EncodeTime(9, 57, 1)), 1e-9);
    EXPECT_NEAR(s.DBTicks.X(0) - (day + EncodeTime(9, 57, 1)), 2.0 / 24, 1e-9);  // two hours ahead of the database
    // The line: the 09:58 bar, then the live tick instead of the 10:00 bar.
    ASSERT_EQ(s.Count(), 4 + 1);
    EXPECT_EQ(s.LineY().back(), 9.0f);
    // Loading again replaces the history instead of adding to it.
    LoadBarsIntoSeries(s, bars, day + EncodeTime(10, 0, 20));
    EXPECT_EQ(s.DBTicks.Count(), 8);
}

// "Без фона" on a window system that shows translucent windows: the chart
// paints no background (the desktop shows through) but still draws its line
// and texts; switched off, the background is opaque again.
TEST_F(FlyChartTest, NoBackgroundLeavesTheChartSeeThrough) {
    fly->setAttribute(Qt::WA_TranslucentBackground);
    fly->show();
    fly->SelectRow(1);
    Quote(eur, NowLocal(), 1.10123f, 1.10135f);
    chart->resize(400, 200);
    auto render = [&] {
        QImage img(chart->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        chart->Render(p);
        return img;
    };
    auto opaquePixels = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) == 255;
        return n;
    };
    const int all = 400 * 200;
    EXPECT_EQ(opaquePixels(render()), all);
    fly->mnuTransparentBC->trigger();
    EXPECT_TRUE(chart->SeeThrough());
    const int drawn = opaquePixels(render());
    EXPECT_GT(drawn, 0) << "title, axes and line are still drawn";
    EXPECT_LT(drawn, all / 4) << "the background is see-through";
    fly->mnuTransparentBC->trigger();
    EXPECT_FALSE(chart->SeeThrough());
    EXPECT_EQ(opaquePixels(render()), all);
}
