// Screenshots of the tick chart drawn by a real X server: the test starts
// Xvfb on a private display, runs this program again as a client of it, and
// checks pixel regions of what the server shows: the dotted day separator
// over a weekend gap with both trading days next to it, the line's extent,
// the left-aligned title, and a flat price range drawn in the middle.

#include "core/mn_Time.h"
#include "rv_test.h"
#include "windows/forms/fm_FlyChart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

namespace {

const char* kShotEnv = "RV_FLYCHART_SHOT_DIR";
constexpr TRgb kBg = 0xFFFFFF, kLine = 0xFF0000, kAxis = 0x404040;

TChartLook ShotLook() {
    TChartLook l = FlyChartDefaultLook(kBg);
    l.SeriesColor = kLine;
    l.AxisLineColor = kAxis;
    l.GridColor = 0xF0F0F0;
    l.TitleFont.Color = 0x000000;
    l.SeriesWidth = 1;
    return l;
}

// Shows the chart on the X server, grabs it from the screen and writes the
// picture and the geometry the parent checks it against.
void Shoot(TFlyChart& chart, const QString& dir, const QString& name, QJsonObject info) {
    chart.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    chart.setGeometry(20, 20, 600, 240);
    chart.show();
    QElapsedTimer t;
    t.start();
    while ((!chart.windowHandle() || !chart.windowHandle()->isExposed()) && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    chart.repaint();
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    const QPoint origin = chart.mapToGlobal(QPoint(0, 0));
    const QImage shot = chart.screen()->grabWindow(0, origin.x(), origin.y(), chart.width(), chart.height()).toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + "/" + name + ".png"));
    const QRectF plot = chart.PlotRect();
    const QRect title = chart.TitleRect();
    info["plotLeft"] = plot.left();
    info["plotRight"] = plot.right();
    info["plotTop"] = plot.top();
    info["plotBottom"] = plot.bottom();
    info["titleLeft"] = title.left();
    info["titleTop"] = title.top();
    info["titleBottom"] = title.bottom();
    info["titleRight"] = title.right();
    QFile f(dir + "/" + name + ".json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(info).toJson());
    chart.hide();
}

QJsonObject ReadInfo(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

bool IsLine(QRgb p) { return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80; }
bool IsAxis(QRgb p) { return std::abs(qRed(p) - 0x40) < 24 && std::abs(qGreen(p) - 0x40) < 24 && std::abs(qBlue(p) - 0x40) < 24; }
bool IsDark(QRgb p) { return qGray(p) < 128; }

// Starts Xvfb on a display it picks itself (-displayfd) and stops it at the end.
class XServer {
public:
    bool Start(QString& error) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            error = "Xvfb is not installed (scripts/deps.d/desktop.txt)";
            return false;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            error = "pipe failed";
            return false;
        }
        x_.start(xvfb, {"-displayfd", QString::number(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        ::close(fds[1]);
        if (!x_.waitForStarted(10000)) {
            ::close(fds[0]);
            error = "Xvfb did not start";
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            error = "Xvfb gave no display number";
            return false;
        }
        Display = ":" + QString::fromStdString(number);
        return true;
    }
    ~XServer() {
        if (x_.state() != QProcess::NotRunning) {
            x_.terminate();
            if (!x_.waitForFinished(5000)) x_.kill();
        }
    }
    QString Display;

private:
    QProcess x_;
};

}  // namespace

// The client half: runs only inside ChartScreenshotTest, on the X display.
TEST(ChartScreenshotClient, Draw) {
    const QString dir = qEnvironmentVariable(kShotEnv);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the X client of ChartScreenshotTest";
    const double fri = EncodeDate(2026, 12, 11), mon = EncodeDate(2026, 12, 14);
    {
        // Friday 19:00-21:00 history, Monday 08:00-09:00 live, a 4-hour window.
        TFlyChart chart;
        chart.SetLook(ShotLook());
        chart.NowFunc = [&] { return mon + EncodeTime(9, 0, 0); };
        TTickLineSeries* s = chart.MakeSeries(1, "EURUSD", 5);
        for (int i = 1; i <= 120; ++i)
            s->AddDBTick(fri + EncodeTime(19, 0, 0) + i * kOneMinute, 1.1000 + i * 1e-5, 1.1002 + i * 1e-5, 1.0999 + i * 1e-5, 1.1001 + i * 1e-5, false);
        s->RefillTicks();
        chart.SetDefWin(240);
        chart.ShowSeries(1, 5);
        for (int i = 0; i < 600; ++i) chart.AddLiveTick(1, mon + EncodeTime(8, 0, 0) + i * 6 * kOneSecond, 1.1030 - i * 2e-6);
        chart.SetTitleText("EURUSD 1.10180 / 1.10195 | 08:59:54");
        chart.resize(600, 240);
        QImage probe(chart.size(), QImage::Format_RGB32);
        {
            QPainter p(&probe);
            chart.Render(p);  // lays out the plot for the geometry below
        }
        const QRectF plot = chart.PlotRect();
        const auto seps = chart.Geometry().DaySeparators(s->LineX(), plot.left(), plot.right());
        ASSERT_EQ(seps.size(), 1u);
        QJsonObject info;
        info["separator"] = seps[0];
        info["lastX"] = chart.Geometry().XOf(s->LineX().back(), plot.left(), plot.right());
        info["firstVisibleX"] = chart.Geometry().XOf(std::max(chart.Geometry().ccMin, s->LineX().front()), plot.left(), plot.right());
        Shoot(chart, dir, "weekend", info);
    }
    {
        // One hour of a price that does not move.
        TFlyChart chart;
        chart.SetLook(ShotLook());
        chart.NowFunc = [&] { return mon + EncodeTime(11, 0, 0); };
        TTickLineSeries* s = chart.MakeSeries(2, "USDCHF", 4);
        for (int i = 0; i < 360; ++i) s->AddRTTick(mon + EncodeTime(10, 0, 0) + i * 10 * kOneSecond, 0.8765, true);
        chart.SetDefWin(60);
        chart.ShowSeries(2, 4);
        chart.SetTitleText("USDCHF 0.8765 / 0.8767 | 10:59:50");
        chart.resize(600, 240);
        QImage probe(chart.size(), QImage::Format_RGB32);
        {
            QPainter p(&probe);
            chart.Render(p);
        }
        const QRectF plot = chart.PlotRect();
        QJsonObject info;
        info["lineY"] = chart.Geometry().YOf(0.8765, plot.top(), plot.bottom());
        info["amin"] = chart.Geometry().AMin;
        info["amax"] = chart.Geometry().AMax;
        Shoot(chart, dir, "flat", info);
    }
}

TEST(ChartScreenshotTest, WeekendGapAndFlatRangeOnARealXServer) {
    XServer x;
    QString error;
    if (!x.Start(error)) GTEST_SKIP() << error.toStdString();
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", x.Display);
    env.insert(kShotEnv, dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ChartScreenshotClient.Draw"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString();

    // ---- weekend gap ----
    {
        const QImage img(dir.filePath("weekend.png"));
        ASSERT_FALSE(img.isNull()) << out.toStdString();
        const QJsonObject info = ReadInfo(dir.filePath("weekend.json"));
        const int sep = int(std::round(info["separator"].toDouble()));
        const int top = info["titleBottom"].toInt() + 3, bottom = int(info["plotBottom"].toDouble()) - 1;
        auto axisShare = [&](int x) {
            int n = 0;
            for (int y = top; y <= bottom; ++y) n += IsAxis(img.pixel(x, y));
            return double(n) / (bottom - top + 1);
        };
        // The dotted separator: a dot every few pixels of its column, from
        // under the title to the bottom of the plot; nothing like it beside.
        double best = 0;
        int bestX = -1;
        for (int xx = sep - 1; xx <= sep + 1; ++xx)
            if (axisShare(xx) > best) best = axisShare(xx), bestX = xx;
        EXPECT_GT(best, 0.12) << "separator near x=" << sep;
        EXPECT_LT(axisShare(bestX + 6), 0.03);
        EXPECT_LT(axisShare(bestX - 6), 0.03);
        // The line: red on both sides of the separator (Friday and Monday
        // next to each other), ending where the last tick is.
        int minX = img.width(), maxX = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int xx = 0; xx < img.width(); ++xx)
                if (IsLine(img.pixel(xx, y))) minX = std::min(minX, xx), maxX = std::max(maxX, xx);
        EXPECT_NEAR(maxX, info["lastX"].toDouble(), 2.5);
        EXPECT_NEAR(minX, info["firstVisibleX"].toDouble(), 2.5);
        EXPECT_LT(minX, sep - 50);
        EXPECT_GT(maxX, sep + 50);
        // The title: dark text at the left of its box, nothing at the right.
        const int tl = info["titleLeft"].toInt(), tr = info["titleRight"].toInt();
        int darkLeft = 0, darkRight = 0;
        for (int y = info["titleTop"].toInt(); y <= info["titleBottom"].toInt(); ++y) {
            for (int xx = tl; xx < tl + 40; ++xx) darkLeft += IsDark(img.pixel(xx, y));
            for (int xx = tr - 200; xx <= tr; ++xx) darkRight += IsDark(img.pixel(xx, y));
        }
        EXPECT_GT(darkLeft, 20);
        EXPECT_EQ(darkRight, 0);
    }
    // ---- flat range ----
    {
        const QImage img(dir.filePath("flat.png"));
        ASSERT_FALSE(img.isNull());
        const QJsonObject info = ReadInfo(dir.filePath("flat.json"));
        EXPECT_LT(info["amin"].toDouble(), 0.8765);
        EXPECT_GT(info["amax"].toDouble(), 0.8765);
        const double mid = (info["plotTop"].toDouble() + info["plotBottom"].toDouble()) / 2;
        EXPECT_NEAR(info["lineY"].toDouble(), mid, 1.0);
        int red = 0, off = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int xx = 0; xx < img.width(); ++xx)
                if (IsLine(img.pixel(xx, y))) {
                    ++red;
                    if (std::abs(y - info["lineY"].toDouble()) > 1.5) ++off;
                }
        EXPECT_GT(red, 300);  // a line across the hour, not a dot
        EXPECT_EQ(off, 0);
    }
}
