// The Texter: the line format as a table, bytes to lines, and the service
// following its file in virtual time (pieces of lines, prefixes, crosses,
// unknown and switched-off symbols, the minimal-change filter, stale lines,
// a recreated or shrunk file, the 20-minute deletion, invalid lines counted
// and logged a few times only, and the KV.Set list).

#include "support_texter.h"

#include "core/mn_Text.h"

#include <QDir>
#include <QFile>
#include <cmath>

namespace {

// Append mode creates a missing file, so the tests also use this to recreate a deleted one. The
// QFile closes on return, so the bytes are on disk before the next Tick. A failed ASSERT here
// leaves only this helper, and the calling test runs on.
void Append(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes);
}

TEST(TexterLine, FormatsAcceptedAndRefused) {
    // The rows mark the borders of the format: equal bid and ask pass (1.25 and 1.25) but a bid
    // above the ask does not (1.3 and 1.2). A trailing separator with nothing after it is
    // tolerated, while text in a fifth field refuses the line.
    struct Case {
        const char* line;
        bool ok;
        const char* symbol;
        double bid, ask;
        bool hasTime;
    } cases[] = {
        {"EURUSD;1.08245;1.08260;2026.03.04 10:00:05", true, "EURUSD", 1.08245, 1.08260, true},
        {"EURUSD;1.08245;1.08260;2026-03-04 10:00", true, "EURUSD", 1.08245, 1.08260, true},
        {"EURUSD;1.08245;1.08260", true, "EURUSD", 1.08245, 1.08260, false},
        {"EURUSD;1.08245;1.08260;", true, "EURUSD", 1.08245, 1.08260, false},
        {"EURUSD;1.08245;1.08260;2026.03.04 10:00:05;", true, "EURUSD", 1.08245, 1.08260, true},
        {"EURUSD\t1.1\t1.2", true, "EURUSD", 1.1, 1.2, false},
        {"EURUSD;1,1;1,2", true, "EURUSD", 1.1, 1.2, false},
        {"  GBPUSDm ; 1.25 ; 1.25 ", true, "GBPUSDm", 1.25, 1.25, false},
        {"", false, "", 0, 0, false},
        {"EURUSD;1.1", false, "", 0, 0, false},
        {"EURUSD;1.1;1.2;2026.03.04 10:00:05;x", false, "", 0, 0, false},
        {";1.1;1.2", false, "", 0, 0, false},
        {"EUR USD;1.1;1.2", false, "", 0, 0, false},
        {"EUR^USD;1.1;1.2", false, "", 0, 0, false},
        {"EURUSD;abc;1.2", false, "", 0, 0, false},
        {"EURUSD;1.1;-1.2", false, "", 0, 0, false},
        {"EURUSD;0;1.2", false, "", 0, 0, false},
        {"EURUSD;nan;1.2", false, "", 0, 0, false},
        {"EURUSD;inf;inf", false, "", 0, 0, false},
        {"EURUSD;1.3;1.2", false, "", 0, 0, false},
        {"EURUSD;1.1;1.2;2026.13.04 10:00:05", false, "", 0, 0, false},
        {"EURUSD;1.1;1.2;2026.02.30 10:00:05", false, "", 0, 0, false},
        {"EURUSD;1.1;1.2;2026.03.04 24:00:00", false, "", 0, 0, false},
        {"EURUSD;1.1;1.2;2026.03.04T10:00:05", false, "", 0, 0, false},
        {"EURUSD;1.1;1.2;1989.03.04 10:00:05", false, "", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TTexterLine l;
        // A null result means the line was accepted; otherwise the returned text is the reason,
        // printed if the expectation fails.
        const char* reason = ParseTexterLine(QString::fromLatin1(c.line), l);
        EXPECT_EQ(reason == nullptr, c.ok) << (reason ? reason : "");
        // Refused rows end here, so their empty symbol and zero prices are fillers that nothing
        // compares.
        if (!c.ok) continue;
        EXPECT_EQ(l.Symbol, QString::fromLatin1(c.symbol));
        EXPECT_DOUBLE_EQ(l.Bid, c.bid);
        EXPECT_DOUBLE_EQ(l.Ask, c.ask);
        EXPECT_EQ(l.HasTime, c.hasTime);
    }
    // The table checks only whether a time was found; its value is checked once here.
    TTexterLine l;
    ASSERT_EQ(ParseTexterLine(QStringLiteral("EURUSD;1.1;1.2;2026.03.04 10:00:05"), l), nullptr);
    EXPECT_DOUBLE_EQ(l.Time, EncodeDateTime(2026, 3, 4, 10, 0, 5));
}

TEST(TexterLine, BytesBecomeLinesAtCarriageReturns) {
    TTexterAssembler a;
    QStringList lines;
    std::vector<bool> cut;
    auto sink = [&](const QString& l, bool tooLong) {
        lines << l;
        cut.push_back(tooLong);
    };
    // Byte by byte, CR LF and a bare CR; a line feed alone ends nothing.
    const QByteArray in("A;1;2\r\nB;3;4\rC\n;5;6\r\nD");
    // One byte per call puts a call boundary at each possible place, including between CR and LF.
    // The LF left over from a pair must not start the next line, and the one inside "C\n;5;6" is
    // dropped, giving "C;5;6".
    for (char c : in) a.Feed(&c, 1, sink);
    EXPECT_EQ(lines, (QStringList{"A;1;2", "B;3;4", "C;5;6"}));
    // No carriage return has followed D, so it waits instead of being handed to the sink.
    EXPECT_EQ(a.Pending(), QByteArray("D"));
    // A line longer than the cap is cut and reported; the next one is whole.
    lines.clear();
    cut.clear();
    // Without the reset the pending D would become the first byte of the long line.
    a.Reset();
    const QByteArray big(TTexterAssembler::kMaxLine + 10, 'x');
    a.Feed(big.constData(), big.size(), sink);
    // The ten bytes over the cap are dropped while the line is still open, so input without a
    // carriage return cannot grow the buffer.
    EXPECT_EQ(a.Pending().size(), TTexterAssembler::kMaxLine);
    // The first CR ends the cut line, and only then does the sink get it with the flag set. The 7
    // counts both carriage returns.
    a.Feed("\rE;1;2\r", 7, sink);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), TTexterAssembler::kMaxLine);
    EXPECT_TRUE(cut[0]);
    EXPECT_EQ(lines[1], QStringLiteral("E;1;2"));
    EXPECT_FALSE(cut[1]);
}

// The name has to be bare: EURJPYM fails by its seventh letter, so a broker suffix must be gone
// before this check. US500A has six characters but fails because of its digits.
TEST(TexterLine, CrossesAreSixLetterPairsWithoutUsd) {
    EXPECT_TRUE(IsCrossPair("EURJPY"));
    EXPECT_TRUE(IsCrossPair("GBPCHF"));
    EXPECT_FALSE(IsCrossPair("EURUSD"));
    EXPECT_FALSE(IsCrossPair("USDJPY"));
    EXPECT_FALSE(IsCrossPair("XAUUSD"));
    EXPECT_FALSE(IsCrossPair("EURJPYM"));
    EXPECT_FALSE(IsCrossPair("US500A"));
}

TEST_F(TexterTest, LinesInPiecesBecomeQuotesWithTheTimeOffset) {
    // ProtoDelta is in minutes and is added to the time in the file.
    StartTexter([](TSrMtText& t) { t.ProtoDelta = -120; });
    Append(File(), "EURUSD;1.08245;1.08260;2026.03.04 12:00:05\r\nGBPUSD;1.2");
    Tick(2);
    ASSERT_EQ(rec_->Got.size(), 1u);
    EXPECT_EQ(texter_->PendingLine(), QStringLiteral("GBPUSD;1.2"));
    // This completes the waiting piece to "GBPUSD;1.25;1.2502". Parsed alone, "GBPUSD;1.2" would
    // have been refused for having too few fields.
    Append(File(), "5;1.2502\r\n");
    Tick(2);
    ASSERT_EQ(rec_->Got.size(), 2u);
    const TQuote& q = rec_->Got[0];
    ASSERT_NE(q.Symbol, nullptr);
    EXPECT_EQ(q.Symbol->FXName, QStringLiteral("EURUSD"));
    EXPECT_FLOAT_EQ(q.Value1, 1.08245f);
    EXPECT_FLOAT_EQ(q.Value2, 1.08260f);
    EXPECT_NEAR(q.DT, EncodeDateTime(2026, 3, 4, 10, 0, 5), 1e-9) << "12:00:05 in the file, two hours behind is GMT";
    EXPECT_FLOAT_EQ(rec_->Got[1].Value1, 1.25f);
    EXPECT_NEAR(rec_->Got[1].DT, NowGmt(), 1.0 / 86400) << "no time in the line: now";
    EXPECT_EQ(texter_->QuotesPosted, 2);
}

TEST_F(TexterTest, PrefixesCrossesUnknownAndSwitchedOffSymbols) {
    StartTexter([](TSrMtText& t) {
        t.LPref = QStringLiteral("x.");
        t.RPref = QStringLiteral("m");
    });
    TSymbolBasic* gbp = SymbolList.FindLiveUpper(QStringLiteral("GBP"));
    ASSERT_NE(gbp, nullptr);
    texter_->SetSymbolEnabled(gbp->ID, false);
    Append(File(),
           "x.EURUSDm;1.1;1.1002\r\n"  // both prefixes go
           "EURJPYm;160.1;160.2\r\n"   // a cross: skipped
           "NOSUCHm;1;2\r\n"           // not in the table: skipped, logged
           "GBPUSD;1.25;1.2502\r\n"    // switched off
           "garbage\r\n");
    Tick(2);
    ASSERT_EQ(rec_->Got.size(), 1u);
    EXPECT_EQ(rec_->Got[0].Symbol->FXName, QStringLiteral("EURUSD"));
    // The cross, the unknown name and the switched-off symbol count as skipped; "garbage" does not
    // parse, so it counts as invalid instead.
    EXPECT_EQ(texter_->LinesSkipped, 3);
    EXPECT_EQ(texter_->LinesInvalid, 1);
    EXPECT_TRUE(texter_->Comment().contains(QStringLiteral("1"))) << texter_->Comment().toStdString();
    // With crosses allowed the cross passes.
    texter_->SkipCross = false;
    // The changed setting applies to the running service without a restart. The name also passes
    // without the suffix set in RPref.
    Append(File(), "EURJPY;160.1;160.2\r\n");
    Tick(2);
    ASSERT_EQ(rec_->Got.size(), 2u);
}

TEST_F(TexterTest, InvalidLinesAreCountedAndOnlyTheFirstFewLogged) {
    StartTexter();
    QByteArray bad;
    for (int i = 0; i < 25; ++i) bad += "EURUSD;x;1\r\n";
    Append(File(), bad);
    Tick(2);
    EXPECT_EQ(texter_->LinesInvalid, 25);
    const QString log = QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("Log/") + texter_->LogFileName)));
    // Each log entry quotes the refused line, so counting that text counts entries: ten are
    // written, while the counter and the comment go on to 25.
    EXPECT_EQ(log.count(QStringLiteral("EURUSD;x;1")), 10) << log.toStdString();
    EXPECT_TRUE(texter_->Comment().contains(QStringLiteral("25")));
}

TEST_F(TexterTest, MinimalChangeFilterAndStaleLines) {
    StartTexter([](TSrMtText& t) {
        t.FltMinChange = true;
        t.MinChange = 3;  // points: 0.0003 for four decimals
        t.NoQuote = 3;
    });
    // The second bid is one point from 1.1000 and is held back; the third is four points from it
    // and passes.
    Append(File(), "EURUSD;1.1000;1.1002\r\nEURUSD;1.1001;1.1003\r\nEURUSD;1.1004;1.1006\r\n");
    Tick(2);
    ASSERT_EQ(rec_->Got.size(), 2u) << "the second moved less than three points";
    EXPECT_EQ(texter_->LinesFiltered, 1);
    // After NoQuote seconds without a quote, a small move passes.
    (*clock_)->advance(3000);
    // One point from 1.1004, which the filter would hold back but for the three seconds of
    // silence.
    Append(File(), "EURUSD;1.1005;1.1007\r\n");
    Tick(2);
    EXPECT_EQ(rec_->Got.size(), 3u);
    // A line that goes back in the file's time by more than the expiry is stale.
    texter_->FltMinChange = false;
    Append(File(), "EURUSD;1.2;1.3;2026.03.04 10:00:10\r\nEURUSD;1.2;1.3;2026.03.04 10:00:09\r\nEURUSD;1.2;1.3;2026.03.04 10:00:10\r\n");
    Tick(2);
    // Both lines stamped 10:00:10 pass, since an equal time is not a step back; only 10:00:09 is
    // dropped, and it counts as skipped, not filtered.
    EXPECT_EQ(rec_->Got.size(), 5u);
    EXPECT_EQ(texter_->LinesSkipped, 1);
}

TEST_F(TexterTest, ARecreatedOrShrunkFileIsReadFromItsStart) {
    StartTexter();
    Append(File(), "EURUSD;1.1;1.2\r\nEURUSD;1.1;1.2\r\n");
    Tick(2);
    ASSERT_EQ(rec_->Got.size(), 2u);
    // Recreated with the same length: another file (inode) under the name.
    ASSERT_TRUE(QFile::remove(File()));
    // Both contents are 32 bytes long, so the size alone cannot reveal the new file; reading on
    // from the old position would find nothing.
    Append(File(), "EURUSD;1.3;1.4\r\nEURUSD;1.3;1.4\r\n");
    Tick(2);
    ASSERT_EQ(rec_->Got.size(), 4u);
    EXPECT_FLOAT_EQ(rec_->Got[2].Value1, 1.3f);
    // Shrunk in place.
    {
        QFile f(File());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Here the file stays the same one but falls from 32 to 16 bytes, below the position
        // already read.
        f.write("GBPUSD;1.5;1.6\r\n");
    }
    Tick(2);
    ASSERT_EQ(rec_->Got.size(), 5u);
    EXPECT_FLOAT_EQ(rec_->Got[4].Value1, 1.5f);
}

TEST_F(TexterTest, TheTwentyMinuteDeletionKeepsALineTheWriterHasBegun) {
    // No data for 20 minutes would restart the service: the watch is off here.
    StartTexter([](TSrMtText& t) { t.cntData = false; });
    Append(File(), "EURUSD;1.1;1.2\r\nEURUSD;1.1");
    Tick(2);
    ASSERT_EQ(rec_->Got.size(), 1u);
    (*clock_)->advance(20 * 60000);
    EXPECT_FALSE(QFile::exists(File()));
    // The file is new and holds only this tail. The pending "EURUSD;1.1" must outlive the deletion
    // to give "EURUSD;1.15;1.2"; were it cleared, the tail alone would be an invalid line.
    Append(File(), "5;1.2\r\n");
    Tick(2);
    ASSERT_EQ(rec_->Got.size(), 2u);
    EXPECT_FLOAT_EQ(rec_->Got[1].Value1, 1.15f) << "the line's two pieces, either side of the deletion";
}

TEST_F(TexterTest, StartDeletesTheFileAndKVSetListsTheTableNames) {
    // Written before the start on purpose: the service must find an old line waiting.
    Append(File(), "EURUSD;1.1;1.2\r\n");
    StartTexter([](TSrMtText& t) {
        t.MakeSet = true;
        t.RPref = QStringLiteral("m");
    });
    EXPECT_FALSE(QFile::exists(File())) << "old lines are not replayed";
    Tick(2);
    EXPECT_TRUE(rec_->Got.empty());
    const QByteArray set = ReadFileBytes(Path("KV.Set"));
    // RPref is appended to the table name here, the reverse of its removal from incoming lines.
    EXPECT_TRUE(set.contains("EURUSDm\r\n"));
    EXPECT_FALSE(set.contains("EURJPYm")) << "crosses are skipped";
    EXPECT_TRUE(set.endsWith("\r\n"));
}

}  // namespace
