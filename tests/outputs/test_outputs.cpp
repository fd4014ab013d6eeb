// The spreadsheet outputs: the item texts of a quote, the DDE Server's topics
// and items as quotes arrive, and the Excel RTD service's registry values,
// written at most once a second and kept after a stop.

#include "core/mn_Text.h"
#include "outputs/sr_OutputTexts.h"
#include "platform/pf_RegistryStore.h"
#include "support_outputs.h"

#include <QFile>
#include <QLocale>
#include <QLocalSocket>

namespace {

// One row of the topic table. A null text does two jobs: there is no text to compare, and the
// topic must also report that it has no item of that kind. One row so checks the name, both item
// flags and both text functions.
struct TextCase {
    int Topic;
    const char* Symbol;  // the text of the symbol's item, null when the topic has none
    const char* All;     // the text of "ALL", null when the topic has none
};

TEST(OutputTexts, EveryTopicForAQuoteWhateverTheLocale) {
    ScopedLocale de("de_DE.UTF-8");  // a decimal comma where the system has the locale
    // A default-built QLocale takes the current default, so it must be made before setDefault. The
    // last line of the test puts it back, because the default holds for the whole process and
    // would reach later tests.
    const QLocale keep;
    QLocale::setDefault(QLocale(QLocale::German));
    TSymbol eur;
    eur.FXName = QStringLiteral("EURUSD");
    // Four decimals apply to the day's prices as well as the quote, so 1.12 must come out as
    // "1.1200" and 1.125 as "1.1250".
    eur.SetRound(4);
    eur.DayDT = EncodeDateTime(2024, 3, 5, 14, 30, 5);
    eur.DayO = 1.12f;
    eur.DayH = 1.125f;
    eur.DayL = 1.119f;
    TQuote q(0.0);
    q.Value1 = 1.1234f;
    q.Value2 = 1.1236f;
    const TQuoteTexts t = MakeQuoteTexts(q, eur);
    const TextCase cases[] = {
        {dtBID, "1.1234", "EURUSD 1.1234"},
        {dtASK, "1.1236", "EURUSD 1.1236"},
        {dtTIME, "14:30:05", nullptr},
        {dtDATE, "05.03.2024", nullptr},
        {dtOPEN, "1.1200", nullptr},
        {dtHIGH, "1.1250", nullptr},
        {dtLOW, "1.1190", nullptr},
        {dtPRICE, "1.1234/1.1236", "EURUSD 1.1234/1.1236"},
        {dtALL, nullptr, "EURUSD 1.1234 1.1236 05.03.2024 14:30:05 1.1200 1.1250 1.1190"},
    };
    // Indexed by the topic constant itself, so dtBID to dtALL must run from 0 in just this order.
    // A new or moved topic needs its place here as well as a row above.
    const char* names[] = {"TBID", "TASK", "TTIME", "TDATE", "TOPEN", "THIGH", "TLOW", "TPRICE", "TALL"};
    for (const TextCase& c : cases) {
        SCOPED_TRACE(names[c.Topic]);
        EXPECT_EQ(DDETopicName(c.Topic), QString::fromLatin1(names[c.Topic]));
        EXPECT_EQ(DDETopicHasSymbolItems(c.Topic), c.Symbol != nullptr);
        EXPECT_EQ(DDETopicHasAllItem(c.Topic), c.All != nullptr);
        if (c.Symbol) {
            EXPECT_EQ(DDESymbolText(c.Topic, t), QString::fromLatin1(c.Symbol));
        }
        if (c.All) {
            EXPECT_EQ(DDEAllText(c.Topic, t), QString::fromLatin1(c.All));
        }
    }
    // The same text as the "ALL" item of TALL without the leading symbol name.
    EXPECT_EQ(RTDValueText(t), QStringLiteral("1.1234 1.1236 05.03.2024 14:30:05 1.1200 1.1250 1.1190"));
    // Follows the RTD topic numbers, where date and time come last; in the joined text above they
    // stand right after the ask. Both arrays need at least kRTDTopicCount entries, or the loop
    // reads past their end.
    const char* rtd[] = {"1.1234", "1.1236", "1.1200", "1.1250", "1.1190", "05.03.2024", "14:30:05"};
    const char* rtdNames[] = {"BID", "ASK", "OPEN", "HIGH", "LOW", "DATE", "TIME"};
    for (int i = 0; i < kRTDTopicCount; ++i) {
        EXPECT_EQ(RTDTopicName(i), QString::fromLatin1(rtdNames[i]));
        EXPECT_EQ(RTDFieldText(i, t), QString::fromLatin1(rtd[i]));
    }
    // Two decimals, and a day before 10 o'clock keeps its leading zeros.
    TSymbol jpy;
    jpy.FXName = QStringLiteral("USDJPY");
    jpy.SetRound(2);
    jpy.DayDT = EncodeDateTime(2024, 1, 2, 3, 4, 5);
    jpy.DayO = jpy.DayH = jpy.DayL = 151.5f;
    q.Value1 = 151.5f;
    q.Value2 = 151.52f;
    EXPECT_EQ(DDEAllText(dtALL, MakeQuoteTexts(q, jpy)), QStringLiteral("USDJPY 151.50 151.52 02.01.2024 03:04:05 151.50 151.50 151.50"));
    QLocale::setDefault(keep);
}

TEST_F(OutputsTest, DDEItemsFollowTheQuotes) {
    auto* d = StartDDE();
    ASSERT_TRUE(d->Started());
    ASSERT_NE(SharedItemServer(), nullptr);
    EXPECT_EQ(SharedItemServer()->topics(),
              QStringList({"TBID", "TASK", "TTIME", "TDATE", "TOPEN", "THIGH", "TLOW", "TPRICE", "TALL"}));
    int symbols = 0;
    for (TSymbol* s : SymbolList) symbols += s->Deleted ? 0 : 1;
    // Eight topics have an item per symbol (all but TALL), and four have "ALL": TBID, TASK, TPRICE
    // and TALL. Ten symbols that are not deleted would give 8 * 10 + 4 = 84 items.
    EXPECT_EQ(int(d->DIList.size()), 8 * symbols + 4);
    EXPECT_EQ(Text("TBID", "EURUSD"), QString()) << "items start empty";
    Post("EURUSD", 1.1234f, 1.1236f);
    // Read after the Post, because the expected date, time and day prices must be those the symbol
    // holds once the quote has been taken.
    TSymbolBasic* eur = Sym("EUR");
    const QString date = FormatDateTime(QStringLiteral("dd.mm.yyyy"), eur->DayDT);
    const QString time = FormatDateTime(QStringLiteral("hh:nn:ss"), eur->DayDT);
    EXPECT_EQ(Text("TBID", "EURUSD"), QStringLiteral("1.1234"));
    EXPECT_EQ(Text("tbid", "eurusd"), QStringLiteral("1.1234")) << "names match as DDE matches them";
    EXPECT_EQ(Text("TASK", "EURUSD"), QStringLiteral("1.1236"));
    EXPECT_EQ(Text("TDATE", "EURUSD"), date);
    EXPECT_EQ(Text("TTIME", "EURUSD"), time);
    EXPECT_EQ(Text("TOPEN", "EURUSD"), f2s(4, eur->DayO));
    EXPECT_EQ(Text("THIGH", "EURUSD"), f2s(4, eur->DayH));
    EXPECT_EQ(Text("TLOW", "EURUSD"), f2s(4, eur->DayL));
    EXPECT_EQ(Text("TPRICE", "EURUSD"), QStringLiteral("1.1234/1.1236"));
    EXPECT_EQ(Text("TPRICE", "ALL"), QStringLiteral("EURUSD 1.1234/1.1236"));
    EXPECT_EQ(Text("TALL", "ALL"), QStringLiteral("EURUSD 1.1234 1.1236 ") + date + QLatin1Char(' ') + time + QLatin1Char(' ') +
                                       f2s(4, eur->DayO) + QLatin1Char(' ') + f2s(4, eur->DayH) + QLatin1Char(' ') + f2s(4, eur->DayL));
    EXPECT_EQ(Text("TBID", "USDJPY"), QString()) << "other symbols untouched";
    Post("USDJPY", 151.5f, 151.52f);
    // "ALL" holds just the latest quote of whichever symbol came last, so USDJPY replaces the
    // EURUSD text here while EURUSD's own item keeps its value.
    EXPECT_EQ(Text("TBID", "ALL"), QStringLiteral("USDJPY 151.50"));
    EXPECT_EQ(Text("TASK", "ALL"), QStringLiteral("USDJPY 151.52"));
    EXPECT_EQ(Text("TBID", "EURUSD"), QStringLiteral("1.1234"));
    // Stop and start rebuild everything empty.
    d->Stop();
    EXPECT_EQ(SharedItemServer(), nullptr);
    d->Start();
    EXPECT_EQ(Text("TBID", "EURUSD"), QString());
}

TEST_F(OutputsTest, BadAndRepeatedNamesAreSkippedAndTheStartGoesOn) {
    // Puts a symbol behind those the fixture already has. It must run before StartDDE, since the
    // items are built from SymbolList at the start.
    auto add = [](int id, const char* name) {
        auto s = std::make_unique<TSymbol>();
        s->ID = id;
        s->Name = s->FXName = QString::fromLatin1(name);
        s->UpperName = s->Name.toUpper();
        s->SetRound(2);
        SymbolList.Append(std::move(s));
    };
    add(9001, "EUR USD");
    add(9002, "eurusd");
    add(9003, "ZZZTEST");
    auto* d = StartDDE();
    EXPECT_TRUE(d->Started());
    // One is the name with a space. The other is "eurusd", which equals the fixture's EURUSD
    // because item names match without regard to case.
    EXPECT_EQ(d->SkippedSymbols, 2);
    EXPECT_EQ(Text("TBID", "ZZZTEST"), QString()) << "a symbol after the bad ones still gets its items";
    QFile log(d->LogFileName);
    if (log.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("EUR USD"))) << text.toStdString();
    }
    // The repeated name keeps the first symbol's item.
    Post("EURUSD", 1.2f, 1.3f);
    // Four decimals prove which symbol owns the item: the added "eurusd" was given two and would
    // have shown "1.20".
    EXPECT_EQ(Text("TBID", "EURUSD"), QStringLiteral("1.2000"));
}

TEST_F(OutputsTest, AnAdviseOnAllGetsOneUpdatePerQuote) {
    StartDDE();
    QLocalSocket c;
    c.connectToServer(ItemSocketPath());
    ASSERT_TRUE(WaitFor([&] { return c.state() == QLocalSocket::ConnectedState; })) << ItemSocketPath().toStdString();
    c.write("ADVISE TBID ALL\n");
    QList<QByteArray> lines;
    // Waits until n lines have come in total since the connection, not n new ones, as the list
    // keeps growing. canReadLine leaves a half-received line for the next try, and chopped(1)
    // drops the newline.
    auto read = [&](int n) {
        return WaitFor([&] {
            while (c.canReadLine()) lines << c.readLine().chopped(1);
            return lines.size() >= n;
        });
    };
    ASSERT_TRUE(read(1));
    // The advise is answered at once with the current text. That is still empty, hence the space
    // at the end.
    EXPECT_EQ(lines[0], "VALUE TBID ALL ");
    Post("EURUSD", 1.1f, 1.2f);
    Post("USDJPY", 150.0f, 150.1f);
    Post("EURUSD", 1.11f, 1.2f);
    ASSERT_TRUE(read(4));
    // Three quotes give three lines in order. The two EURUSD quotes are not merged, although the
    // second replaces the first in the item.
    EXPECT_EQ(lines.mid(1), QList<QByteArray>({"VALUE TBID ALL EURUSD 1.1000", "VALUE TBID ALL USDJPY 150.00", "VALUE TBID ALL EURUSD 1.1100"}));
}

class RTDTest : public OutputsTest {
protected:
    TSrRTDServer* StartRTD() {
        regFile_ = Path(QStringLiteral("user/registry.reg"));
        const QString file = regFile_;
        auto* r = Make<TSrRTDServer>(QStringLiteral("RTD"), [file](TKVIniFile& ini, const QString& sec) {
            ini.WriteInteger(sec, QStringLiteral("HttpPort"), 0);
            ini.WriteString(sec, QStringLiteral("RegistryFile"), file);
        });
        TService::LinkQuoteClient(src, r);
        src->Start();
        r->Start();
        return r;
    }
    // Loads the file anew on each call, so the tests see what has reached the disk and not what
    // the service holds in memory. An empty result means the value is not there; a missing file
    // fails the test, so the service must have written once before.
    std::optional<QString> Stored(const char* name) {
        pf::RegistryStore s(regFile_);
        EXPECT_TRUE(s.load());
        return s.value(QString::fromLatin1(kRTDRegistryKey), QString::fromLatin1(name));
    }
    QString regFile_;
};

TEST_F(RTDTest, ValuesAreWrittenAtMostOnceASecondAndSurviveAStop) {
    auto* r = StartRTD();
    QStringList names;
    for (TSymbol* s : SymbolList) names << s->FXName;
    EXPECT_EQ(Stored("Symbols").value_or(QString()), names.join(QLatin1Char(',')));
    EXPECT_EQ(r->RegistryWrites, 1);
    // The last round has i = 49, which gives 1.1000 + 0.0049 = 1.1049 and 150 + 0.49 = 150.49.
    // These are the values expected after the flush; the 98 quotes before them leave no trace.
    for (int i = 0; i < 50; ++i) {
        Post("EURUSD", 1.1000f + float(i) / 10000, 1.2f);
        Post("USDJPY", 150.0f + float(i) / 100, 150.5f);
    }
    EXPECT_EQ(r->RegistryWrites, 1) << "a second has not passed: nothing written yet";
    EXPECT_FALSE(Stored("EURUSD").has_value());
    Clock().advance(TSrRTDServer::kFlushMs);
    EXPECT_EQ(r->RegistryWrites, 2) << "one write with every changed value";
    const QString eur = Stored("EURUSD").value_or(QString());
    EXPECT_TRUE(eur.startsWith(QStringLiteral("1.1049 1.2000 "))) << eur.toStdString();
    // Seven parts: bid, ask, date, time, open, high and low.
    EXPECT_EQ(eur.split(QLatin1Char(' ')).size(), 7);
    EXPECT_TRUE(Stored("usdjpy").value_or(QString()).startsWith(QStringLiteral("150.49 150.50 ")));
    // A quote after the last write is not lost by a stop.
    Post("EURUSD", 1.3f, 1.4f);
    r->Stop();
    EXPECT_TRUE(Stored("EURUSD").value_or(QString()).startsWith(QStringLiteral("1.3000 1.4000 ")));
    // The next start serves the stored values before any quote arrives.
    r->Start();
    EXPECT_EQ(Text("BID", "EURUSD"), QStringLiteral("1.3000"));
    EXPECT_EQ(Text("ASK", "EURUSD"), QStringLiteral("1.4000"));
    EXPECT_TRUE(Stored("EURUSD").has_value());
}

TEST_F(RTDTest, BothServicesShareOneItemServer) {
    auto* r = StartRTD();
    auto* d = StartDDE();
    Post("EURUSD", 1.5f, 1.6f);
    EXPECT_EQ(Text("BID", "EURUSD"), QStringLiteral("1.5000"));
    EXPECT_EQ(Text("TBID", "EURUSD"), QStringLiteral("1.5000"));
    r->Stop();
    ASSERT_NE(SharedItemServer(), nullptr) << "the DDE Server still uses it";
    // "<no item>" is what the helper gives for an item that does not exist, unlike the empty text
    // of an item without a quote. The stop removes the RTD items from the shared server and leaves
    // the DDE ones.
    EXPECT_EQ(Text("BID", "EURUSD"), QStringLiteral("<no item>"));
    EXPECT_EQ(Text("TBID", "EURUSD"), QStringLiteral("1.5000"));
    d->Stop();
    EXPECT_EQ(SharedItemServer(), nullptr);
}

}  // namespace
