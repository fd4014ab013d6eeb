// Pictures of the quote board on a real X server: the test starts Xvfb on a
// private display and runs its own program there (the FlyOnX11 cases), which
// shows a board of three symbols, grabs the screen and checks the rows, the
// glyphs, hiding and showing a column, and the opacity set on the window.
// The pictures are kept in <build>/screenshots.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "rv_test.h"
#include "support_fly.h"
#include "windows/forms/fm_Fly.h"
#include "windows/forms/fm_Select.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QWindow>

namespace {

// This variable gives the one program two roles. While it is unset the FlyOnX11 cases skip
// themselves and the parent test does the work; in the child it is "1" and the roles swap. An
// empty value counts as unset.
const char* kChildVar = "RV_FLY_XVFB_CHILD";

// Parent and child are the same binary, so both get the same folder. The parent relies on this
// when it looks for the picture the child saved.
QString shotDir() { return QString(RV_BINARY_DIR) + "/screenshots"; }

// Kinds of pixel the checks look for.
bool isGreen(QRgb c) { return qGreen(c) > 120 && qRed(c) < 80 && qBlue(c) < 80; }
// No pixel can be both green and red: each test needs its own channel high and the other two below
// 80.
bool isRed(QRgb c) { return qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80; }
// qGray weighs the channels, so a strong colour can be dark too: pure red (255, 0, 0) gives 87.
// The name and time checks therefore look only at text cells, not at the glyph column.
bool isDark(QRgb c) { return qGray(c) < 110; }
// Channels within 20 of each other mean no visible hue, and the limit of 200 keeps a white
// background (255) from being counted.
bool isGrey(QRgb c) { return qGray(c) < 200 && std::abs(qRed(c) - qGreen(c)) < 20 && std::abs(qGreen(c) - qBlue(c)) < 20; }

// Counts the pixels of r that satisfy pred. The rectangle is clipped to the picture first, so a
// cell reaching past its edge is never read out of range, and one wholly outside gives 0. QRect's
// right and bottom are the last pixels inside, hence the <= in both loops.
int countIn(const QImage& img, const QRect& r, bool (*pred)(QRgb)) {
    int n = 0;
    const QRect a = r.intersected(img.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x) n += pred(img.pixel(x, y));
    return n;
}

class FlyOnX11 : public WorkDirTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp here, so no work directory is made for a skipped case.
        // TearDown still runs after a skip and has to test the variable again.
        if (qEnvironmentVariableIsEmpty(kChildVar)) GTEST_SKIP() << "runs inside the X server test only";
        WorkDirTest::SetUp();
        FlySymbols.clear();
    }
    void TearDown() override {
        // The window is destroyed before the symbol list is cleared and the work directory is torn
        // down, so it never outlives what it displays.
        fly_.reset();
        FlySymbols.clear();
        // ExecSelectDialog is global. Without this reset the answers scripted in the test would
        // stay in force for later dialogs.
        ExecSelectDialog = [](QDialog* d) { return d->exec(); };
        if (!qEnvironmentVariableIsEmpty(kChildVar)) WorkDirTest::TearDown();
    }
    // Fills the day's fields around one bid. The glyph follows from last against bid: 1.1000 then
    // 1.1012 rises, equal values are unchanged. The fraction in DayDT is 14:30:15, that is 52215 /
    // 86400 = 0.6043 of a day.
    static void quote(TSymbolBasic* s, float last, float bid) {
        s->DayLastBid = last;
        s->DayBid = bid;
        s->DayAsk = bid + 0.0003f;
        s->DayO = bid - 0.001f;
        s->DayH = bid + 0.002f;
        s->DayL = bid - 0.002f;
        s->DayDT = 46005 + (14 * 3600 + 30 * 60 + 15) / 86400.0;
        s->Status = 3;
    }
    // Lets the X server draw what is pending.
    static void settle() {
        QElapsedTimer t;
        t.start();
        // A single processEvents call would not do, because the X server is another process and
        // its events arrive later. The loop keeps handling them for 300 ms.
        while (t.elapsed() < 300) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
    }
    QImage grab(const QString& name) {
        settle();
        // Window 0 is the whole screen, so this takes what the server really shows, cut to the
        // window's rectangle. Pixel (0, 0) of the result is the window's corner.
        QImage img = QGuiApplication::primaryScreen()->grabWindow(0, fly_->x(), fly_->y(), fly_->width(), fly_->height()).toImage();
        QDir().mkpath(shotDir());
        img.save(shotDir() + "/" + name + ".png");
        return img;
    }
    std::unique_ptr<TfrmFly> fly_;
};

TEST_F(FlyOnX11, BoardWithThreeSymbols) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TSymbol* eur = AddTestSymbol(1, "EURUSD");
    TSymbol* jpy = AddTestSymbol(2, "USDJPY", 2);
    TSymbol* chf = AddTestSymbol(3, "USDCHF");
    quote(eur, 1.1000f, 1.1012f);  // up
    quote(jpy, 151.20f, 151.05f);  // down
    quote(chf, 0.8800f, 0.8800f);  // unchanged
    // All settings are written before the form is created, so they are in place when it loads. Key
    // "0" holds ID 1, and so on up to key "2" with ID 3.
    TKVIniFile& ini = MainIni();
    ini.WriteInteger("QGridFly", "Count", 3);
    for (int i = 0; i < 3; ++i) ini.WriteInteger("QGridFly", QString::number(i), i + 1);
    ini.WriteBool("Fly", "GridHeader", false);  // header shown
    ini.WriteBool("Fly", "FlyChart", true);
    ini.WriteInteger("Fly", "Left", 40);
    ini.WriteInteger("Fly", "Top", 30);
    // Deliberately too narrow for the columns, which gives the width check after show() something
    // to prove.
    ini.WriteInteger("Fly", "Width", 100);
    ini.WriteBool("Fly", "Chart", false);
    ini.WriteInteger("Fly", "Transparent", fly::AlphaForPercent(50));
    fly_ = std::make_unique<TfrmFly>();
    fly_->show();
    settle();
    // A window that is not yet exposed has nothing on the screen to grab, so the pixel checks
    // would fail for the wrong reason.
    ASSERT_TRUE(fly_->windowHandle() && fly_->windowHandle()->isExposed());
    TFlyGrid* g = fly_->qGrid;
    // Row 0 is the header, so three symbols make four rows and the quotes are in rows 1 to 3.
    ASSERT_EQ(g->RowCount, 4);
    EXPECT_GE(fly_->width(), g->TotalWidth()) << "the window widened to its columns";

    const QImage img = grab("fly_board");
    // Moves a cell from grid to window coordinates, which are those of the picture. The rectangle
    // is asked for at each call, so it follows the column widths after a column is hidden.
    auto cell = [&](int row, int col) { return g->CellRect(row, col).translated(g->pos()); };
    // Names in column 0 of each row; a glyph of its own colour in column 1.
    for (int r = 1; r <= 3; ++r) EXPECT_GT(countIn(img, cell(r, 0), isDark), 10) << "row " << r << " shows its name";
    EXPECT_GT(countIn(img, cell(1, 1), isGreen), 10) << "rising glyph";
    EXPECT_EQ(countIn(img, cell(1, 1), isRed), 0);
    EXPECT_GT(countIn(img, cell(2, 1), isRed), 10) << "falling glyph";
    EXPECT_EQ(countIn(img, cell(3, 1), isGreen) + countIn(img, cell(3, 1), isRed), 0) << "unchanged glyph is neither";
    // The cell is shrunk on all sides so that pixels along its edge cannot pass for the grey
    // glyph.
    EXPECT_GT(countIn(img, cell(3, 1).adjusted(1, 1, -2, -2), isGrey), 10) << "unchanged glyph is drawn";
    EXPECT_GT(countIn(img, cell(2, 7), isDark), 10) << "time of the last quote";

    // The glyph column hidden: no glyph anywhere; shown again: back.
    ExecSelectDialog = [](QDialog* dlg) {
        auto* d = static_cast<TfrmSelect*>(dlg);
        // List item i stands for column i; leaving out item 1 hides the glyph column.
        for (int i = 0; i < d->List->count(); ++i) d->SetChecked(i, i != 1);
        return int(QDialog::Accepted);
    };
    // The replaced ExecSelectDialog answers without a modal loop, so the new widths are already
    // set when trigger() returns.
    fly_->mnuColumns->trigger();
    EXPECT_EQ(g->Widths[1], 0);
    const QImage hidden = grab("fly_board_no_glyphs");
    // The whole window is searched, since a cell of zero width would give 0 whatever was drawn.
    EXPECT_EQ(countIn(hidden, hidden.rect(), isGreen), 0);
    EXPECT_EQ(countIn(hidden, hidden.rect(), isRed), 0);
    EXPECT_GT(countIn(hidden, cell(1, 0), isDark), 10);
    ExecSelectDialog = [](QDialog* dlg) {
        auto* d = static_cast<TfrmSelect*>(dlg);
        for (int i = 0; i < d->List->count(); ++i) d->SetChecked(i, true);
        return int(QDialog::Accepted);
    };
    fly_->mnuColumns->trigger();
    const QImage shown = grab("fly_board_glyphs_again");
    EXPECT_GT(countIn(shown, cell(1, 1), isGreen), 10);
    EXPECT_GT(countIn(shown, cell(2, 1), isRed), 10);

    // The opacity reaches the X window as its _NET_WM_WINDOW_OPACITY.
    QProcess xprop;
    xprop.start(QStandardPaths::findExecutable("xprop"), {"-id", QString::number(fly_->winId()), "_NET_WM_WINDOW_OPACITY"});
    ASSERT_TRUE(xprop.waitForFinished(10000));
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    // xprop prints the number after "=". It can exceed 0x7fffffff, so it is read as 64 bits. If
    // the property is missing there is no "=", the text is empty and the value 0 fails the check
    // below.
    const qint64 value = out.section('=', 1).trimmed().toLongLong();
    // Both sides are fractions of full opacity: the property counts to 0xffffffff, the form's
    // alpha to 255. The tolerance of 0.01 is about two and a half alpha steps.
    EXPECT_NEAR(double(value) / 0xffffffffu, fly::AlphaForPercent(50) / 255.0, 0.01) << out.toStdString();
    fly_->mnuTransparency.back()->trigger();  // 0 %: opaque again
    settle();
    xprop.start(QStandardPaths::findExecutable("xprop"), {"-id", QString::number(fly_->winId()), "_NET_WM_WINDOW_OPACITY"});
    ASSERT_TRUE(xprop.waitForFinished(10000));
    const QString opaque = QString::fromLatin1(xprop.readAllStandardOutput());
    // An opaque window may either have no such property or carry the full value; both are
    // accepted.
    EXPECT_TRUE(opaque.contains("not found") || opaque.section('=', 1).trimmed().toLongLong() == 0xffffffffLL) << opaque.toStdString();
}

// The parent: a private X server and the cases above run on it.
TEST(FlyScreenshots, BoardOnAPrivateXServer) {
    if (!qEnvironmentVariableIsEmpty(kChildVar)) GTEST_SKIP();
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString xprop = QStandardPaths::findExecutable("xprop");
    if (xvfb.isEmpty() || xprop.isEmpty()) GTEST_SKIP() << "Xvfb or xprop is not installed";
    int display = 140;
    // Either the lock file or the socket marks a display as taken. With 140 in use the search goes
    // on to 141, and it ends at 200.
    while (display < 200 && (QFile::exists(QString("/tmp/.X%1-lock").arg(display)) || QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display))))
        ++display;
    const QString name = QString(":%1").arg(display);
    QProcess x;
    x.start(xvfb, {name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(x.waitForStarted(10000));
    // A started process is not yet a listening server. The socket file shows that clients can
    // connect, and the wait for it is limited to ten seconds.
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display)) && t.elapsed() < 10000) QThread::msleep(50);
    QProcess child;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "xcb");
    e.insert("DISPLAY", name);
    e.insert(kChildVar, "1");
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FlyOnX11.*"});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = child.waitForFinished(120000);
    const QString out = QString::fromUtf8(child.readAll());
    // The server is stopped before the results are asserted, because a failed ASSERT_TRUE leaves
    // the function at once.
    x.terminate();
    x.waitForFinished(5000);
    ASSERT_TRUE(finished) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // Skipped cases also give exit code 0, so the OK line is needed to prove that the case really
    // ran.
    EXPECT_TRUE(out.contains("[       OK ] FlyOnX11.BoardWithThreeSymbols")) << out.toStdString();
    EXPECT_TRUE(QFile::exists(shotDir() + "/fly_board.png"));
}

}  // namespace
