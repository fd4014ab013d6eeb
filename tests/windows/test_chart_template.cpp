// Chart templates: a saved look loads back equal, the previous file is kept
// as ".bak", and a damaged or foreign file is refused whole, saying why.

#include "windows/fl_ChartTemplate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A failed ASSERT_TRUE leaves only this helper, not the test that called it. The file is closed on
// return, so the data is complete before it is loaded.
void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened reads as empty.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Covers fonts, colours, a width and a flag, so the round trip exercises each kind of value. The
// damaged cases search the saved text for some of these values, such as size 11, the series colour
// and the border, so a change here must be followed there.
TChartLook Unusual() {
    TChartLook l = FlyChartCustomLook();
    l.TitleFont = {QStringLiteral("DejaVu Serif"), 11, false, true, 0x123456};
    l.RightAxisFont.Size = 9;
    l.BottomAxisFont.Bold = true;
    l.GridColor = 0x010203;
    l.AxisLineColor = 0xABCDEF;
    l.SeriesColor = 0x00FF00;
    l.SeriesWidth = 2;
    l.Border = true;
    return l;
}

}  // namespace

TEST(ChartTemplateTest, RoundTripKeepsEveryKeyAndABackup) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Chart/FlyChartCustom.kvc"));
    QString error;
    const TChartLook first = Unusual();
    ASSERT_TRUE(SaveChartTemplate(path, first, error)) << error.toStdString();  // creates the folder
    TChartLook back;
    ASSERT_TRUE(LoadChartTemplate(path, back, error)) << error.toStdString();
    EXPECT_EQ(back, first);
    // The first save had no earlier file to keep.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bak")));

    // Taken before the second save, so the backup can be compared byte by byte with the file it
    // replaces.
    const QByteArray firstBytes = Read(path);
    TChartLook second = FlyChartDefaultLook(0xFFFFE1);
    ASSERT_TRUE(SaveChartTemplate(path, second, error));
    EXPECT_EQ(Read(path + QStringLiteral(".bak")), firstBytes);
    ASSERT_TRUE(LoadChartTemplate(path, back, error));
    EXPECT_EQ(back, second);
    // Also checks that the comparison can tell two looks apart; one that always said equal would
    // pass every check above.
    EXPECT_TRUE(back == second && !(back == first));

    // The default look's background colour command.
    SetFlyChartBGColor(second, 0x336699);
    EXPECT_FALSE(second.Gradient);
    EXPECT_EQ(second.GradientMiddle, 0x336699u);
}

TEST(ChartTemplateTest, DamagedFilesChangeNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.kvc"));
    QString error;
    const QByteArray good = ChartTemplateToJson(Unusual());
    auto replaced = [&](const char* from, const char* to) {
        QByteArray b = good;
        // Only the first occurrence is changed, in a copy, so each case has a single fault. If the
        // saved text no longer contains the searched part, the check below reports it.
        const qsizetype at = b.indexOf(from);
        EXPECT_GE(at, 0) << from;
        return b.replace(at, qsizetype(strlen(from)), to);
    };
    struct Case {
        const char* name;
        QByteArray data;
        // A piece the message must contain, so that it names the actual cause: the size, the
        // version found or the key concerned.
        const char* reasonHas;
    } cases[] = {
        {"14 bytes", QByteArray(14, ' '), "14"},
        {"truncated", good.left(good.size() / 2), "JSON"},
        {"not an object", QByteArray("[1, 2, 3, 4, 5, 6, 7, 8]"), "JSON"},
        {"foreign format", replaced("ravovazid-chart", "other-chart"), "format"},
        {"newer version", replaced("\"version\": 1", "\"version\": 2"), "2"},
        {"bad colour", replaced("#00ff00", "#00ff0g"), "series.color"},
        {"font size out of range", replaced("\"size\": 11", "\"size\": 500"), "title.font.size"},
        {"wrong type", replaced("\"border\": true", "\"border\": \"yes\""), "border"},
        {"missing key", replaced("\"gridColor\"", "\"gridColour\""), "gridColour"},
    };
    for (const auto& c : cases) {
        Write(path, c.data);
        TChartLook look = FlyChartDefaultLook();
        // Kept for comparison: a refused file must not leave a half-loaded look behind.
        const TChartLook before = look;
        // Cleared so that a reason found below comes from this load and not from the previous
        // case.
        error.clear();
        EXPECT_FALSE(LoadChartTemplate(path, look, error)) << c.name;
        EXPECT_EQ(look, before) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.reasonHas))) << c.name << ": " << error.toStdString();
    }
    // Over 10 MiB: refused by size before reading.
    {
        // resize sets the length without writing any data. The limit is 10485760 bytes, so the
        // message has to give 10485761. The block closes the file before the load.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kTemplateMaxBytes + 1));
    }
    TChartLook look;
    EXPECT_FALSE(LoadChartTemplate(path, look, error));
    EXPECT_TRUE(error.contains(QStringLiteral("10485761")));
    EXPECT_FALSE(LoadChartTemplate(dir.filePath(QStringLiteral("missing.kvc")), look, error));
}
