// The pure readers of the TradeStation service: the version block of a
// Windows program, tick-file lines, the Wine registry entry of the platform,
// the callbacks' symbol text and the answer chosen for a history request.

#include "core/mn_Time.h"
#include "history/sr_QBaseHistory.h"
#include "outputs/sr_TSParse.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

QByteArray VersionBlock(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    QByteArray blk = QByteArray::fromHex("bd04effe00000100");
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) blk.append(char(v >> (8 * i)));
    };
    put32(uint32_t(a) << 16 | b);
    put32(uint32_t(c) << 16 | d);
    return blk;
}

TEST(TSParse, FileVersionTakesTheFirstCompleteBlock) {
    uint16_t v[4] = {};
    EXPECT_FALSE(TSParseFileVersion(QByteArray(), v));
    // A signature too near the end is no block; a later complete one is.
    const QByteArray cut = VersionBlock(1, 2, 3, 4).left(15);
    EXPECT_FALSE(TSParseFileVersion(cut, v));
    ASSERT_TRUE(TSParseFileVersion("MZ junk" + VersionBlock(9, 1, 2, 3) + VersionBlock(7, 0, 0, 0), v));
    EXPECT_EQ(std::vector<uint16_t>(v, v + 4), (std::vector<uint16_t>{9, 1, 2, 3}));
    // The whole 16-bit range of each part.
    ASSERT_TRUE(TSParseFileVersion(VersionBlock(65535, 65534, 1, 0), v));
    EXPECT_EQ(std::vector<uint16_t>(v, v + 4), (std::vector<uint16_t>{65535, 65534, 1, 0}));
}

TEST(TSParse, TickLines) {
    struct Case {
        const char* line;
        bool ok;
        double price;
    } cases[] = {
        {"31.12.2025,23:59:40,1.05\n", true, 1.05},
        {"  31.12.2025,23:59:40,1.05,7,more\r\n", true, 1.05},
        {"Date,Time,Price", false, 0},
        {"31.12.2025,23:59:40", false, 0},
        {"31.12.2025,25:99:40,1.05", false, 0},
        {"31.12.2025,23:59:40,", false, 0},
        {"31.12.2025,23:59:40,1,05", true, 1},
        {"31.12.2025,23:59:40,nan", false, 0},
        {"31.12.2025,23:59:40,inf", false, 0},
        {"31.12.2025,23:59:40,-INF", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        double t = 0, p = 0;
        EXPECT_EQ(TSParseTickLine(c.line, t, p), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(p, c.price) << c.line;
        EXPECT_NEAR(t, EncodeDateTime(2025, 12, 31, 23, 59, 40), 1e-9) << c.line;
    }
}

TEST(TSParse, PlatformFromSystemReg) {
    const QByteArray key = "[Software\\\\Classes\\\\ORWAccountFut.Document\\\\protocol\\\\StdFileEditing\\\\server] 1700000000\r\n";
    struct Case {
        QByteArray body;
        QString exe;
    } cases[] = {
        {"WINE REGISTRY Version 2\n\n" + key + "#time=1\n@=\"C:\\\\TS\\\\Program\\\\ORPlat.exe\"\r\n\n[Other]\n",
         QStringLiteral("C:\\TS\\Program\\OrPlat.exe")},
        // The key in another case; the value after other lines of the key.
        {"[software\\\\classes\\\\orwaccountfut.document\\\\protocol\\\\stdfileediting\\\\server]\n\"x\"=\"y\"\n@=\"D:\\\\a\\\\b.exe\"",
         QStringLiteral("D:\\a\\OrPlat.exe")},
        // A default value of another key, a value without a folder, a cut value.
        {"[Other]\n@=\"C:\\\\x\\\\y.exe\"\n" + key + "\n", QString()},
        {key + "@=\"OrPlat.exe\"\n", QString()},
        {key + "@=\"\n", QString()},
        {key + "@=\"C:\\\\TS\\\\", QString()},
        {QByteArray(), QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(TSPlatformExeFromSystemReg(c.body), c.exe) << c.body.constData();
}

TEST(TSParse, CallbackSymbolStopsAtZeroOr256Bytes) {
    EXPECT_TRUE(TSCallbackSymbol(nullptr).isEmpty());
    EXPECT_EQ(TSCallbackSymbol("EURUSD\0junk"), QByteArray("EURUSD"));
    const QByteArray longName(300, 'A');
    EXPECT_EQ(TSCallbackSymbol(longName.constData()).size(), 256);
}

TEST(TSParse, HistoryPlans) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double y1971 = EncodeDate(1971, 1, 1), d = EncodeDate(2025, 3, 3);
    struct Case {
        uint16_t res;
        double start, stop;
        bool answer, ticks;
        int interval;
        double start2;
    } cases[] = {
        {kResTick, d, d + 1, true, true, 0, d},
        {kResMinute, d, d + 1, true, false, 1, d},
        {kResDay, 0, d, true, false, kIntervalDay, y1971},
        {kResWeek, nan, d, true, false, kIntervalWeek, y1971},
        {kResMonth, d, d, true, false, kIntervalMonth, d},
        {kResYear, d, d + 1, false, false, 0, d},
        {3, d, d + 1, false, false, 0, d},
        {kResMinute, d, nan, false, false, 1, d},
        {kResMinute, d, std::numeric_limits<double>::infinity(), false, false, 1, d},
        // Beyond the calendar: held within it.
        {kResMinute, 1e300, 1e300, true, false, 1, EncodeDate(9999, 12, 30)},
        {kResTick, d, -1e300, true, true, 0, d},
    };
    for (const Case& c : cases) {
        SHistoryRequest r{};
        r.resolnId = c.res;
        r.resolnQty = 60;
        r.start = c.start;
        r.stop = c.stop;
        const TTSHistoryPlan p = TSPlanHistory(r);
        EXPECT_EQ(p.Answer, c.answer) << c.res;
        EXPECT_EQ(p.Ticks, c.ticks) << c.res;
        EXPECT_EQ(p.Interval, c.interval) << c.res;
        EXPECT_EQ(p.Start, c.start2) << c.res;
        if (p.Answer) EXPECT_TRUE(p.Stop >= y1971 && p.Stop <= EncodeDate(9999, 12, 30)) << c.stop;
        EXPECT_FALSE(p.What.isEmpty());
    }
}

TEST(TSParse, BarRangeOfAnyRequestLogsAWholeMinuteCount) {
    // The widest range a request can give: the count is logged whole.
    const TTSBarRange r = TSBarRange(EncodeDate(1971, 1, 1), EncodeDate(9999, 12, 30), false);
    EXPECT_GT(r.Minutes, 2e9);
    EXPECT_EQ(TSMinutesText(r.Minutes), QString::number(std::floor(r.Minutes), 'f', 0));
    EXPECT_EQ(TSMinutesText(1e300).size(), 301);
    // One weekday week of a currency, two days of a crypto-currency.
    const double a = EncodeDateTime(2025, 3, 3, 10, 0, 30);
    EXPECT_NEAR(TSBarRange(a, a + 6, false).Minutes, 7 * 1440 * 5 / 7.0, 1e-6);
    EXPECT_NEAR(TSBarRange(a, a + 1, true).Minutes, 2 * 1440, 1e-6);
    EXPECT_EQ(TSMinutesText(1440.9), QStringLiteral("1440"));
}

}  // namespace
