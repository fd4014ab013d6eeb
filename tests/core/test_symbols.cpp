// Symbols, alias tables, the catalogue and the symbol file.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "rv_test.h"

namespace {

// Checks the symbol catalogue, the symbol and quote types, and the loading and saving of the
// symbol file. The file cases write a file into a fresh working directory, reopen the settings and
// load the tables, then compare the global lists with what was written. Those lists outlive a
// load, so a case that plays a second start clears them with ResetSymbolTables first. Refused
// lines are looked for in the program log.
class SymbolFileTest : public WorkDirTest {
protected:
    // Alias tables come before symbols, because the symbol lines refer to them by id; day data
    // comes last, as it is filled into symbols already loaded.
    void load() {
        InitSynonym();
        InitSymbol();
        LoadDayData();
    }
    // Without the reopening, the settings already open would not show the text just written to
    // disk.
    void writeSym(const QByteArray& text) {
        WriteFileBytes(Path("Ravovazid.sym"), text);
        Reopen();
    }
    QStringList names() const {
        QStringList n;
        for (TSymbol* s : SymbolList) n << s->Name;
        return n;
    }
    QString programLog() const { return QString::fromUtf8(ReadFileBytes(Path("Log/Ravovazid.log"))); }
};

// A symbol line holds name, category, exchange, deletable flag, comment and decimals, and from the
// eleventh field on pairs of alias table id and alias. MYSYM is thus MY.Z in table 1 and MYFEED1
// in table 3. A leading star marks a deleted symbol, and AAA names a table 9 that does not exist.
const QByteArray kSmallFile =
    "[Main]\n"
    "SymbolID=6\n"
    "SynonymID=3\n"
    "[Synonym]\n"
    "1=whatever^^1\n"
    "3=MyFeed^desc^1\n"
    "[Symbol]\n"
    "1=MYSYM^3^4^1^user symbol^3^0^0^0^^1^MY.Z^3^MYFEED1\n"
    "2=GBP^0^0^1^Pound^4^0^0^0^^1^GBPUSD^2^GBP A0-FX\n"
    "3=*OLDUSER^0^0^1^^4^0^0^0^^\n"
    "4=*EUR^0^0^1^^4^0^0^0^^1^EURUSD\n"
    "5=\n"
    "6=AAA^0^0^1^^2^0^0^0^^9^NOTABLE^3^AAA.F\n";

}  // namespace

TEST(Catalogue, HasTheFiftySixRecordsInOrder) {
    // Stops at a wrong count, since the lines below use fixed positions up to 55.
    ASSERT_EQ(kBuiltInCount, 56);
    EXPECT_STREQ(BuiltInSymbols[0].Code, "EUR");
    EXPECT_STREQ(BuiltInSymbols[0].PairName, "EURUSD");
    EXPECT_EQ(BuiltInSymbols[0].HistoryStart, EncodeDate(2001, 1, 3));
    EXPECT_FLOAT_EQ(BuiltInSymbols[0].MaxPrice, 1.6036f);
    EXPECT_STREQ(BuiltInSymbols[27].Code, "NIY");
    EXPECT_FLOAT_EQ(BuiltInSymbols[27].MaxPrice, 1e6f);
    EXPECT_STREQ(BuiltInSymbols[32].Code, "BTC-BN");
    EXPECT_STREQ(BuiltInSymbols[32].PairName, "BT0USD");
    EXPECT_EQ(BuiltInSymbols[21].Decimals, 0);  // SPX
    EXPECT_STREQ(BuiltInSymbols[55].Code, "CADJPY");
    EXPECT_EQ(QString::fromUtf8(BuiltInSymbols[55].DescriptionRu), QStringLiteral("Канадский доллар / Японская иена"));
    EXPECT_EQ(BuiltInSymbols[55].HistoryStart, EncodeDate(2001, 2, 19));
    EXPECT_EQ(BuiltInSymbols[55].Rank, 2566);
    // The set drops duplicates, so a size of 56 proves that the codes are unique.
    QSet<QString> codes;
    for (const TBuiltInSymbol& b : BuiltInSymbols) codes.insert(b.Code);
    EXPECT_EQ(codes.size(), 56);
    EXPECT_EQ(BuiltInIndexOfCode("CHF"), 3);
    EXPECT_EQ(BuiltInIndexOfCode("chf"), -1);
    EXPECT_EQ(BuiltInIndex(nullptr), -1);
}

// Writing past the end grows the array and fills the gap with nulls: index 10 gives a count of 11.
// Reads outside the range return null, and a write at a negative index is ignored.
TEST(SymbolModel, TArGrowthAndLimits) {
    TAr ar;
    int a = 1, b = 2;
    ar.Put(10, &a);
    EXPECT_EQ(ar.Count(), 11);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ar.Get(i), nullptr);
    EXPECT_EQ(ar.Get(10), &a);
    EXPECT_EQ(ar.Get(-1), nullptr);
    EXPECT_EQ(ar.Get(11), nullptr);
    ar.Put(-3, &b);
    EXPECT_EQ(ar.Count(), 11);
    ar.Put(4, &b);
    EXPECT_EQ(ar.Count(), 11);
    EXPECT_EQ(ar.Get(4), &b);
    try {
        // One above the highest index accepted below; the refusal must leave the count as it was.
        ar.Put(4000001, &b);
        FAIL() << "no limit error";
    } catch (const EError& e) {
        EXPECT_TRUE(e.Message().startsWith("TAR.PUT: TAR.PUT: Index=4000001 memory limit/Index=4000001 @")) << e.what();
    }
    EXPECT_EQ(ar.Count(), 11);
    ar.Put(4000000, &a);
    EXPECT_EQ(ar.Count(), 4000001);
}

TEST(SymbolModel, RoundPricesAndStreams) {
    TSymbol s;
    s.SetRound(5);
    EXPECT_EQ(s.TextFormat, "#,##0.00000");
    EXPECT_FLOAT_EQ(s.OnePoint, 0.00001f);
    s.SetRound(0);
    EXPECT_EQ(s.TextFormat, "#,##0");
    EXPECT_FLOAT_EQ(s.OnePoint, 0.00001f);  // unchanged below one decimal
    s.SetBid(1.5f);
    // The second price pushes the first into LastBID.
    s.SetBid(1.6f);
    EXPECT_FLOAT_EQ(s.Bid(), 1.6f);
    EXPECT_FLOAT_EQ(s.LastBID, 1.5f);
    EXPECT_THROW(s.SetAsk(-0.1f), EError);
    // The refused negative price has not replaced the earlier value.
    EXPECT_FLOAT_EQ(s.Ask(), 0.0f);

    TQuote q(0.0);
    // The text after the caret becomes the expiry, and the text before it the stream name.
    q.SetStream("FX^2026-12");
    EXPECT_EQ(q.Stream(), "FX");
    EXPECT_EQ(q.Expire, "2026-12");
    q.SetStream("PLAIN");
    EXPECT_EQ(q.Stream(), "PLAIN");
}

TEST(SymbolModel, NamesThatBreakTheFilesAreRefused) {
    // CheckName returns the reason for a refusal, and an empty text means the name is fine. A star
    // or semicolon is refused at the start of a name but allowed inside it, as the next list
    // shows.
    for (const char* bad : {"A^B", "A=B", "[A", "A]", "A\nB", "*A", ";A", "", "  "})
        EXPECT_FALSE(CheckName(QString::fromUtf8(bad)).isEmpty()) << bad;
    for (const char* good : {"EUR", "BTC-BN", "A*B", "A;B", "Евро"}) EXPECT_TRUE(CheckName(QString::fromUtf8(good)).isEmpty()) << good;
}

TEST_F(SymbolFileTest, NewWorkingDirectoryGetsTheCatalogue) {
    load();
    ASSERT_EQ(SymbolList.Count(), 56);
    ASSERT_EQ(SynonymList.Count(), 2);
    for (int i = 0; i < 56; ++i) {
        TSymbol* s = SymbolList[i];
        // Ids follow the catalogue order and start at 1, so index 0 gets id 1.
        EXPECT_EQ(s->ID, i + 1);
        EXPECT_EQ(s->Name, BuiltInSymbols[i].Code);
        EXPECT_EQ(s->Round(), BuiltInSymbols[i].Decimals);
        EXPECT_EQ(s->Comment, QString::fromUtf8(BuiltInSymbols[i].DescriptionRu));
        EXPECT_EQ(s->FXName, BuiltInSymbols[i].PairName);
        EXPECT_EQ(s->CanDelete, 0);
        EXPECT_EQ(GetSymbolByID(i + 1), s);
    }
    TSynonym* signal = nullptr;
    ASSERT_TRUE(FindSynonym(signal, 2));
    TSymbolBasic* found = nullptr;
    ASSERT_TRUE(FindSymbol(signal, found, "BTC-BN A0-FX"));
    EXPECT_EQ(found->Name, "BTC-BN");
    EXPECT_EQ(GetSymbolName(signal, found), "BTC-BN A0-FX");
    // The first load also writes the catalogue to the symbol file, with the pair name as alias in
    // table 1 and the A0-FX name in table 2.
    EXPECT_EQ(SymIni().ReadString("Symbol", "1", ""), QStringLiteral("EUR^0^0^0^Евро / Доллар США^4^0^0^0^^1^EURUSD^2^EUR A0-FX"));
}

TEST_F(SymbolFileTest, LoadsDeletedLinesAliasesAndOrder) {
    writeSym(kSmallFile);
    // EUR has id 4 and GBP id 2, yet EUR leads because it comes first in the catalogue; MYSYM and
    // AAA follow with ids 1 and 6.
    load();
    // Catalogue symbols first (GBP, then the restored EUR in catalogue order), the rest by id.
    EXPECT_EQ(names(), (QStringList{"EUR", "GBP", "MYSYM", "AAA"}));
    EXPECT_EQ(SymIni().ReadString("Symbol", "4", ""), "EUR^0^0^1^^4^0^0^0^^1^EURUSD") << "the star is removed in the file";
    EXPECT_TRUE(SymIni().ReadString("Symbol", "3", "").startsWith("*OLDUSER")) << "a deleted user symbol stays deleted";

    TSymbolBasic* eur = GetSymbolByID(4);
    ASSERT_NE(eur, nullptr);
    EXPECT_EQ(eur->CanDelete, 0);
    EXPECT_EQ(eur->FXName, "EURUSD");
    TSymbolBasic* mine = GetSymbolByID(1);
    EXPECT_EQ(mine->CategoryID, 3);
    EXPECT_EQ(mine->ExchangeID, 4);
    EXPECT_EQ(mine->CanDelete, 1);
    EXPECT_EQ(mine->Comment, "user symbol");
    EXPECT_EQ(mine->FXName, "MY.Z");
    EXPECT_EQ(GetSymbolByID(2)->CanDelete, 0) << "catalogue symbols can never be deleted";

    // Tables: 1 is always ZODEZURA, 2 (missing in the file) is appended.
    ASSERT_EQ(SynonymList.Count(), 3);
    // The file calls table 1 "whatever" and marks it deletable; neither is taken over.
    EXPECT_EQ(SynonymList[0]->Name, "ZODEZURA");
    EXPECT_EQ(SynonymList[0]->CanDelete, 0);
    EXPECT_EQ(SynonymList[1]->Name, "MyFeed");
    EXPECT_EQ(SynonymList[1]->UpperName, "MYFEED");
    EXPECT_EQ(SynonymList[2]->ID, 2);
    EXPECT_EQ(SynonymList[2]->Name, "SIGNAL");
    TSymbolBasic* found = nullptr;
    EXPECT_TRUE(FindSymbol(SynonymList[1], found, "AAA.F"));
    EXPECT_EQ(found, GetSymbolByID(6));
    EXPECT_FALSE(FindSymbol(SynonymList[1], found, "NOTABLE")) << "a pair naming no table is ignored";
    // With no table given, the search goes by the symbol's own name.
    EXPECT_TRUE(FindSymbol(nullptr, found, "MYSYM"));
    // AAA has no alias in table 2, which gives an empty name and no error.
    EXPECT_EQ(GetSymbolName(SynonymList[2], GetSymbolByID(6)), "");
}

TEST_F(SymbolFileTest, BadLinesAreReportedAndTheOthersStillLoad) {
    writeSym("[Main]\nSymbolID=4\nSynonymID=3\n[Synonym]\n3=Bad=Name^^1\n[Symbol]\n"
             "1=GOOD^0^0^1^^2\n2=BAD=NAME^0^0^1^^2\n3=;X^0^0^1^^2^0^0^0^^1^XX\n4=FINE^0^0^1^^2\n"
             "[DayData]\nGOOD_Bid=oops\nGOOD_Ask=1.5\nFINE_Bid=2.25\nFINE_DTime=\n");
    load();
    EXPECT_EQ(names(), (QStringList{"GOOD", "FINE"}));
    EXPECT_EQ(SynonymList.Count(), 2);
    // The symbol refused for its leading semicolon carried the alias XX for this table.
    EXPECT_EQ(SynonymList[0]->SymList().size(), 0u) << "no alias left from a refused symbol";
    // The unreadable bid leaves zero, and the ask of the same symbol is still read.
    EXPECT_FLOAT_EQ(GetSymbolByID(1)->DayBid, 0.0f);
    EXPECT_FLOAT_EQ(GetSymbolByID(1)->DayAsk, 1.5f);
    EXPECT_FLOAT_EQ(GetSymbolByID(4)->DayBid, 2.25f);
    const QString log = programLog();
    EXPECT_TRUE(log.contains("ERROR: Portfolio1: name contains \"=\"")) << log.toStdString();
    EXPECT_TRUE(log.contains("ERROR: Portfolio1: name starts with \";\"")) << log.toStdString();
    EXPECT_TRUE(log.contains("ERROR: Main.Synonym name contains \"=\"")) << log.toStdString();
}

TEST_F(SymbolFileTest, DayDataRoundTripsThroughSaveAndLoad) {
    ScopedTZ tz("Europe/Moscow");
    load();
    TSymbolBasic* eur = GetSymbolByID(1);
    TSymbolBasic* jpy = GetSymbolByID(4);
    eur->DayBid = 1.0523f;
    eur->DayAsk = 1.0525f;
    eur->DayO = 1.0400f;
    eur->DayH = 1.0600f;
    eur->DayL = 1.0399f;
    eur->DayDT = EncodeDateTime(2026, 12, 14, 1, 30, 0, 250);  // 23:30 the day before in the reference zone
    jpy->DayBid = 151.25f;
    SaveDayData();
    EXPECT_EQ(SymIni().ReadString("DayData", "EUR_Bid", ""), "1.0523");
    // The text ends at whole seconds, yet the 250 ms are expected back after loading, so they have
    // to be kept apart from it.
    EXPECT_EQ(SymIni().ReadString("DayData", "EUR_DTime", ""), "14.12.2026 01:30:00");

    // Clearing the tables and reopening the files makes sure that the values below come from disk.
    // The old symbol pointers must be fetched again.
    ResetSymbolTables();
    Reopen();
    load();
    eur = GetSymbolByID(1);
    // Compared exactly, not within a tolerance: the short decimal text has to give back the same
    // float.
    EXPECT_EQ(eur->DayBid, 1.0523f);
    EXPECT_EQ(eur->DayAsk, 1.0525f);
    EXPECT_EQ(eur->DayO, 1.04f);
    EXPECT_EQ(eur->DayH, 1.06f);
    EXPECT_EQ(eur->DayL, 1.0399f);
    EXPECT_EQ(eur->DayDT, EncodeDateTime(2026, 12, 14, 1, 30, 0, 250));
    // The day is counted in the reference zone, where 01:30 on the 14th in Moscow is still the
    // 13th.
    EXPECT_EQ(eur->DayDT1, EncodeDate(2026, 12, 13));
    EXPECT_EQ(GetSymbolByID(4)->DayBid, 151.25f);
}

TEST_F(SymbolFileTest, MigratesTheTablesFromTheMainSettingsFile) {
    WriteFileBytes(Path("Ravovazid.ini"),
                   "[Main]\nSymbolID=2\nSynonymID=3\n[Symbol]\n1=EUR^0^0^0^^4^0^0^0^^1^EURUSD\nF1=legacy\n"
                   "2=USR^0^0^1^^2^0^0^0^^3^U.X\n[Synonym]\n1=ZODEZURA^^0\n2=SIGNAL^^0\n3=Extra^^1\n");
    Reopen();
    load();
    EXPECT_EQ(SymIni().ReadString("Main", "SymbolID", ""), "2");
    // Keys that are not symbol ids move along with the tables.
    EXPECT_EQ(SymIni().ReadString("Symbol", "F1", ""), "legacy");
    EXPECT_EQ(SymIni().ReadString("Synonym", "3", ""), "Extra^^1");
    EXPECT_EQ(names(), (QStringList{"EUR", "USR"}));
    EXPECT_EQ(SynonymList.Count(), 3);
    TSymbolBasic* usr = nullptr;
    EXPECT_TRUE(FindSymbol(SynonymList[2], usr, "U.X"));
    // A second start reads the symbol file alone.
    MainIni().WriteString("Symbol", "2", "CHANGED^0^0^1^^2");
    ResetSymbolTables();
    Reopen();
    load();
    EXPECT_EQ(names(), (QStringList{"EUR", "USR"}));
}

TEST_F(SymbolFileTest, CadJpyRoundIsCorrectedOnce) {
    writeSym("[Main]\nSymbolID=1\nSynonymID=2\n[Symbol]\n1=CADJPY^0^0^0^^4\n");
    load();
    EXPECT_EQ(GetSymbolByID(1)->Round(), 2);
    EXPECT_TRUE(MainIni().ReadBool("Main", "CADJPYRoundCorrected", false));
    // The settings stay open, so the flag is still set. The second load then accepts the 4
    // decimals of the symbol line as they stand.
    ResetSymbolTables();
    load();
    EXPECT_EQ(GetSymbolByID(1)->Round(), 4) << "once corrected, the user's choice stands";
}

TEST_F(SymbolFileTest, CountersAndStoredOrder) {
    // The counter is raised, stored and returned, so the first id is 1 and the file holds the last
    // one given out.
    EXPECT_EQ(GetID("ServiceID"), 1);
    EXPECT_EQ(GetID("ServiceID"), 2);
    EXPECT_EQ(MainIni().ReadInteger("Main", "ServiceID", 0), 2);

    struct Item {
        int ID;
    };
    Item a{1}, b{2}, c{3}, d{4};
    std::vector<Item*> list{&a, &b, &c, &d};
    MainIni().WriteString("SlSort", "Count", "3");
    MainIni().WriteString("SlSort", "0", "3");
    MainIni().WriteString("SlSort", "1", "99");
    MainIni().WriteString("SlSort", "2", "1");
    // The stored order is 3, 99, 1. No item has id 99, so it is skipped; 2 and 4 are not listed
    // and follow at the end in their previous order, giving 3, 1, 2, 4.
    IDOrder(list, "SlSort");
    std::vector<int> ids;
    for (Item* i : list) ids.push_back(i->ID);
    EXPECT_EQ(ids, (std::vector<int>{3, 1, 2, 4}));
}
