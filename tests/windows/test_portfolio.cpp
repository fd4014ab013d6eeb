// Portfolio edits against the live tables and the symbol file: each command,
// the checks of names and aliases, a failed write that must leave both the
// file and the tables as they were, and the History Database finding a
// deleted symbol's history for its new twin while it runs.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseHistory.h"
#include "history/sr_QBaseObject.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "rv_testservice.h"
#include "windows/fm_PortfolioEdit.h"

#include <QFile>
#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace {

// Keeps the notifications the portfolio code sends to its host, in order of arrival, so a test can
// check the operation and the symbol. The pointers are only observed, not owned.
class RecordingHost : public THost {
public:
    std::vector<std::pair<TQuotesOperation, TSymbolBasic*>> ops;
    void QuotesOperations(TQuotesOperation op, TSymbolBasic* s) override { ops.emplace_back(op, s); }
};

class PortfolioTest : public WorkDirTest {
protected:
    // The alias tables are loaded before the symbols, because a symbol's line names its aliases by
    // table ID and loading it links them. The host is set last, so its record holds only what the
    // test itself causes.
    void SetUp() override {
        WorkDirTest::SetUp();
        InitSynonym();
        InitSymbol();
        SetHost(&host_);
    }
    void TearDown() override {
        // The host is a member of this fixture, so the global pointer to it must go before the
        // fixture does.
        SetHost(nullptr);
        WorkDirTest::TearDown();
    }
    // The stored line of a symbol, or an empty string if the file has no such key.
    QString Line(int id) const { return SymIni().ReadString(QStringLiteral("Symbol"), QString::number(id), QString()); }
    // Raw bytes rather than parsed values, so that even a reordered or reformatted line shows up
    // as a change.
    QByteArray FileBytes() const { return ReadFileBytes(SymIni().FileName()); }
    // Looks through deleted tables too, since only the ID is compared. IDs 1 and 2 are ZODEZURA
    // and SIGNAL.
    TSynonym* Table(int id) const {
        for (TSynonym* s : SynonymList)
            if (s->ID == id) return s;
        return nullptr;
    }
    RecordingHost host_;
};

TEST_F(PortfolioTest, AddingASymbolWritesItsLineAndFeedsTheLiveTables) {
    ASSERT_GT(SymbolList.Count(), 0);
    // SymbolID holds the last number given out; the next symbol gets one more and the counter
    // moves with it.
    const int before = SymIni().ReadInteger("Main", "SymbolID", 0);
    std::vector<TSymbolBasic*> notified;
    const int listener = AddSymbolAddedListener([&](TSymbolBasic* s) { notified.push_back(s); });
    QString error;
    TSymbol* s = portfolio::AddSymbol(QStringLiteral("ABC"), &error);
    // The listener writes to a local vector, so it is removed before anything can leave the
    // function.
    RemoveSymbolAddedListener(listener);
    ASSERT_NE(s, nullptr) << error.toStdString();
    EXPECT_EQ(s->ID, before + 1);
    EXPECT_EQ(SymIni().ReadInteger("Main", "SymbolID", 0), before + 1);
    // A line has ten fixed fields and then pairs of table ID and alias. The fifth field is the
    // description, here empty, and the sixth the decimals, here 4. A new symbol starts with two
    // pairs: its name in table 1 and the name plus " A0-FX" in table 2.
    EXPECT_EQ(Line(s->ID), QStringLiteral("ABC^0^0^1^^4^0^0^0^^1^ABC^2^ABC A0-FX"));
    EXPECT_EQ(GetSymbolByID(s->ID), s);
    EXPECT_EQ(SymbolList.FindLiveUpper(QStringLiteral("ABC")), s);
    EXPECT_EQ(Table(1)->FindLiveByUpperName(QStringLiteral("ABC")), s);
    EXPECT_EQ(Table(2)->FindLiveByUpperName(QStringLiteral("ABC A0-FX")), s);
    EXPECT_EQ(s->Round(), 4);
    EXPECT_EQ(notified, std::vector<TSymbolBasic*>{s});
    // The file as a restart reads it gives the same symbol.
    Reopen();
    // The tables are filled again from the reopened file, so the symbol is compared by ID and not
    // by its old pointer.
    InitSynonym();
    InitSymbol();
    TSymbol* again = SymbolList.FindLiveUpper(QStringLiteral("ABC"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ID, before + 1);
}

TEST_F(PortfolioTest, NamesThatWouldBreakTheSymbolFileAreRefused) {
    const QByteArray file = FileBytes();
    const int count = SymbolList.Count();
    const uint64_t version = SymbolTablesVersion;
    // Each name would damage the file in its own way: "^" separates fields, "=" ends a key,
    // brackets mark a section, line breaks split the entry, a leading "*" marks a deleted line and
    // a leading ";" a comment. Blank names and one of 33 letters are refused as well.
    const QString names[] = {QString(), QStringLiteral("   "), QStringLiteral("A^B"), QStringLiteral("A=B"), QStringLiteral("[X"),
                             QStringLiteral("X]"), QStringLiteral("A\rB"), QStringLiteral("A\nB"), QStringLiteral("*X"),
                             QStringLiteral(";X"), QString(33, QLatin1Char('Q'))};
    for (const QString& name : names) {
        QString error;
        EXPECT_EQ(portfolio::AddSymbol(name, &error), nullptr) << name.toStdString();
        EXPECT_FALSE(error.isEmpty()) << name.toStdString();
        EXPECT_EQ(portfolio::AddSynonym(name, QString(), &error), nullptr) << name.toStdString();
    }
    TSymbol* eur = SymbolList.FindLiveUpper(QStringLiteral("EUR"));
    ASSERT_NE(eur, nullptr);
    // Aliases share the symbol's line and so obey the same rules. Empty and blank ones are not in
    // this list because they have a meaning: clear the alias, or use the symbol's own name.
    for (const QString& alias : {QStringLiteral("A^B"), QStringLiteral("*X"), QStringLiteral("A\nB")}) {
        QString error;
        EXPECT_FALSE(portfolio::SetAlias(eur, Table(1), alias, &error)) << alias.toStdString();
    }
    QString error;
    // One bad value per call, so each refusal has a single cause: the name, then the description,
    // then 9 decimals.
    EXPECT_FALSE(portfolio::SaveSymbol(eur, QStringLiteral("EU^R"), 4, QString(), &error));
    EXPECT_FALSE(portfolio::SaveSymbol(eur, QStringLiteral("EUR"), 4, QStringLiteral("a^b"), &error));
    EXPECT_FALSE(portfolio::SaveSymbol(eur, QStringLiteral("EUR"), 9, QString(), &error));
    // A refusal must come before any change: the file keeps every byte, no symbol is added, and
    // the version stays so that name lookups cached by services remain valid.
    EXPECT_EQ(FileBytes(), file);
    EXPECT_EQ(SymbolList.Count(), count);
    EXPECT_EQ(SymbolTablesVersion, version);
}

TEST_F(PortfolioTest, ClashesAreRefusedNamingTheOtherSymbol) {
    QString error;
    // Names are compared without regard to case, so "eur" meets the existing EUR.
    EXPECT_EQ(portfolio::AddSymbol(QStringLiteral("eur"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("EUR"))) << error.toStdString();
    // "EURUSD" is the alias of EUR in table 1: the new symbol would take it.
    error.clear();
    // No symbol is called EURUSD, but a new symbol also takes its name as alias in table 1, where
    // EUR already holds it. Both the name and the aliases to be given must be free.
    EXPECT_EQ(portfolio::AddSymbol(QStringLiteral("eurusd"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral(" EUR"))) << error.toStdString();
    TSymbol* abc = portfolio::AddSymbol(QStringLiteral("ABC"), &error);
    ASSERT_NE(abc, nullptr);
    error.clear();
    // Renaming goes through the same check as adding, against the other live symbols.
    EXPECT_FALSE(portfolio::SaveSymbol(abc, QStringLiteral("gbp"), 4, QString(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("GBP"))) << error.toStdString();
    error.clear();
    EXPECT_FALSE(portfolio::SetAlias(abc, Table(1), QStringLiteral("EURUSD"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral(" EUR"))) << error.toStdString();
    EXPECT_FALSE(portfolio::AddSynonym(QStringLiteral("signal"), QString(), &error));
}

TEST_F(PortfolioTest, AliasesAreSetRenamedAndClearedInTheTableAndTheLine) {
    QString error;
    TSymbol* abc = portfolio::AddSymbol(QStringLiteral("ABC"), &error);
    ASSERT_NE(abc, nullptr);
    TSynonym* mine = portfolio::AddSynonym(QStringLiteral("MyFeed"), QString(), &error);
    ASSERT_NE(mine, nullptr) << error.toStdString();
    EXPECT_EQ(SymIni().ReadString("Synonym", QString::number(mine->ID), QString()), QStringLiteral("MyFeed^^1"));
    // Read after the additions, so the increase below can come only from SetAlias.
    const uint64_t version = SymbolTablesVersion;
    // A single blank stands for the symbol's own name.
    ASSERT_TRUE(portfolio::SetAlias(abc, mine, QStringLiteral(" "), &error)) << error.toStdString();
    EXPECT_GT(SymbolTablesVersion, version) << "services' cached name lookups are invalidated";
    EXPECT_EQ(mine->FindLiveByUpperName(QStringLiteral("ABC")), abc);
    // The new pair goes to the end of the line. The table's ID is filled in because it is given
    // out at run time.
    EXPECT_EQ(Line(abc->ID), QStringLiteral("ABC^0^0^1^^4^0^0^0^^1^ABC^2^ABC A0-FX^%1^ABC").arg(mine->ID));
    // A second SetAlias replaces the first: the old key leaves the lookup and the line still has
    // one pair for this table. The file keeps the case as typed, "abc.x", while the lookup uses
    // ABC.X.
    ASSERT_TRUE(portfolio::SetAlias(abc, mine, QStringLiteral("abc.x"), &error));
    EXPECT_EQ(mine->FindLiveByUpperName(QStringLiteral("ABC")), nullptr);
    EXPECT_EQ(mine->FindLiveByUpperName(QStringLiteral("ABC.X")), abc);
    EXPECT_TRUE(Line(abc->ID).endsWith(QStringLiteral("^%1^abc.x").arg(mine->ID)));
    // Clearing removes the link and the pair.
    ASSERT_TRUE(portfolio::SetAlias(abc, Table(2), QString(), &error));
    EXPECT_EQ(Table(2)->FindLiveByUpperName(QStringLiteral("ABC A0-FX")), nullptr);
    // The pair of table 2 stood in the middle; it is cut out whole, so the following pair still
    // starts with its table ID.
    EXPECT_EQ(Line(abc->ID), QStringLiteral("ABC^0^0^1^^4^0^0^0^^1^ABC^%1^abc.x").arg(mine->ID));
    // Decimals and description.
    ASSERT_TRUE(portfolio::SaveSymbol(abc, QStringLiteral("ABC"), 2, QStringLiteral("Тест"), &error));
    EXPECT_EQ(abc->Round(), 2);
    // Only the fifth and sixth fields change, to the description and 2; the alias pairs after them
    // must survive a save.
    EXPECT_EQ(Line(abc->ID), QStringLiteral("ABC^0^0^1^Тест^2^0^0^0^^1^ABC^%1^abc.x").arg(mine->ID));
}

TEST_F(PortfolioTest, DeletingMarksTheLineAndKeepsTheObjects) {
    QString error;
    TSymbol* eur = SymbolList.FindLiveUpper(QStringLiteral("EUR"));
    ASSERT_NE(eur, nullptr);
    const QString line = Line(eur->ID);
    ASSERT_TRUE(portfolio::DeleteSymbol(eur, &error));
    // Deleting only puts "*" before the line. The rest stays as it was, so the ID is not given to
    // another symbol's line.
    EXPECT_EQ(Line(eur->ID), QStringLiteral("*") + line);
    EXPECT_TRUE(eur->Deleted);
    // The two lookups differ on purpose: by ID the deleted symbol is still found, so pointers and
    // IDs held elsewhere keep working, while the search among live names no longer sees it.
    EXPECT_EQ(GetSymbolByID(eur->ID), eur) << "the object stays";
    EXPECT_EQ(SymbolList.FindLiveUpper(QStringLiteral("EUR")), nullptr);
    ASSERT_EQ(host_.ops.size(), 1u);
    EXPECT_EQ(host_.ops[0].first, TQuotesOperation::otSymAfterDel_DelSym);
    EXPECT_EQ(host_.ops[0].second, eur);
    // The name is free again, and the new twin takes the aliases at once.
    TSymbol* twin = portfolio::AddSymbol(QStringLiteral("EUR"), &error);
    ASSERT_NE(twin, nullptr) << error.toStdString();
    // The old symbol held aliases in this table too. The lookup has to pass over the deleted one
    // and return the twin.
    EXPECT_EQ(Table(1)->FindLiveByUpperName(QStringLiteral("EUR")), twin);
    EXPECT_EQ(SymbolList.FindLiveUpper(QStringLiteral("EUR")), twin);
    // ZODEZURA and SIGNAL stay; another table is marked.
    EXPECT_FALSE(portfolio::DeleteSynonym(Table(1), &error));
    EXPECT_FALSE(portfolio::DeleteSynonym(Table(2), &error));
    // The first letter is still that of the name and not the "*" of a deleted table.
    EXPECT_EQ(SymIni().ReadString("Synonym", "1", QString()).left(1), QStringLiteral("Z"));
    TSynonym* mine = portfolio::AddSynonym(QStringLiteral("MyFeed"), QString(), &error);
    ASSERT_TRUE(portfolio::DeleteSynonym(mine, &error));
    EXPECT_EQ(SymIni().ReadString("Synonym", QString::number(mine->ID), QString()), QStringLiteral("*MyFeed^^1"));
    EXPECT_TRUE(mine->Deleted);
}

// The replaced file cannot be written (a file-size limit that applies to
// every user): the edit is refused with the reason, and the file, the
// settings in memory and the live tables stay as they were.
TEST_F(PortfolioTest, AFailedWriteLeavesFileAndTablesUnchanged) {
    const QByteArray file = FileBytes();
    const int count = SymbolList.Count();
    const int lastId = SymIni().ReadInteger("Main", "SymbolID", 0);
    TSymbol* eur = SymbolList.FindLiveUpper(QStringLiteral("EUR"));
    const int round = eur->Round();
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write fails with an error instead, and the code under test can report it.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Half the present size, so a rewrite of the whole file cannot fit: a file of 10000 bytes
    // would be stopped at 5000. Only the soft limit is lowered, which lets the old value be
    // restored without privileges.
    small.rlim_cur = rlim_t(file.size() / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The three results are kept and checked later, since the limit applies to every file the
    // process writes, a redirected test log included. It is lifted before the first check.
    QString addError, saveError, deleteError;
    TSymbol* added = portfolio::AddSymbol(QStringLiteral("ABC"), &addError);
    const bool saved = portfolio::SaveSymbol(eur, QStringLiteral("EUR"), round + 1, QString(), &saveError);
    const bool deleted = portfolio::DeleteSymbol(eur, &deleteError);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(added, nullptr);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(addError.isEmpty());
    EXPECT_FALSE(saveError.isEmpty());
    EXPECT_EQ(FileBytes(), file);
    EXPECT_EQ(SymbolList.Count(), count);
    EXPECT_EQ(eur->Round(), round);
    EXPECT_FALSE(eur->Deleted);
    EXPECT_EQ(SymIni().ReadInteger("Main", "SymbolID", 0), lastId);
    // The key the failed addition would have used must be gone from the settings in memory as
    // well, not just absent from the file.
    EXPECT_TRUE(SymIni().ReadString("Symbol", QString::number(lastId + 1), QString()).isEmpty());
    // The next edit writes only its own change.
    QString error;
    // Had the failed edits stayed in memory, this successful save would write them out too. ABC
    // must not appear, and EUR's line must start with its name and not with the mark of a
    // deletion.
    ASSERT_NE(portfolio::AddSymbol(QStringLiteral("XYZ"), &error), nullptr) << error.toStdString();
    EXPECT_EQ(SymbolList.FindLiveUpper(QStringLiteral("ABC")), nullptr);
    EXPECT_EQ(Line(eur->ID).left(4), QStringLiteral("EUR^"));
}

TEST_F(PortfolioTest, ALongAliasLineLoadsEveryPair) {
    // Many tables and one alias in each, on one line: every pair is kept.
    QString error;
    std::vector<TSynonym*> tables;
    for (int i = 0; i < 60; ++i) {
        TSynonym* t = portfolio::AddSynonym(QStringLiteral("Feed%1").arg(i), QString(), &error);
        ASSERT_NE(t, nullptr) << error.toStdString();
        tables.push_back(t);
    }
    // The ten fixed fields in the order of a stored line; the 60 pairs that follow bring it to 130
    // fields.
    QStringList f = {"LONG", "0", "0", "1", "", "4", "0", "0", "0", ""};
    for (size_t i = 0; i < tables.size(); ++i) f << QString::number(tables[i]->ID) << QStringLiteral("L%1").arg(i);
    SymIni().WriteString("Symbol", "4000", f.join(QLatin1Char('^')));
    // This symbol is loaded on its own and never enters SymbolList, so the test owns it.
    auto s = std::make_unique<TSymbol>();
    s->ID = 4000;
    s->Load();
    EXPECT_EQ(s->Name, QStringLiteral("LONG"));
    for (size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(tables[i]->AliasOf(s.get()), QStringLiteral("L%1").arg(i)) << i;
    // Loading linked the symbol into all 60 tables. The links are removed before s is freed, or
    // the tables would keep pointers to a dead object.
    for (TSynonym* t : tables) t->RemoveLinks(s.get());
}

// ---- With the Random source and the History Database running ----

class PortfolioLiveTest : public PortfolioTest {
protected:
    void SetUp() override {
        // The virtual clock starts first, so the tables and services set up below already see its
        // time: a Wednesday at 10:00, with the time zone fixed to UTC by tz_.
        clock_.emplace(DateTimeToUnixMs(EncodeDateTime(2026, 3, 4, 10, 0, 0)));
        PortfolioTest::SetUp();
        WorkWeekActive = true;
        RegisterCoreServiceClasses();
        RegisterHistoryServiceClasses();
        ResetRandomWalk(3);
    }
    void TearDown() override {
        // The services go first, while the tables and the clock still exist, and the clock goes
        // last.
        ServiceList.Clear();
        HistoryDatabaseService = nullptr;
        PortfolioTest::TearDown();
        clock_.reset();
    }
    template <class T>
    T* Make() {
        return MakeTestService<T>();
    }
    // Days of stored history the engine holds for a symbol.
    int Days(TSrQBase* hd, TSymbolBasic* s) {
        // Counts the days in the symbol's own list that carry its ID. A day listed here under
        // another ID is not counted, so a twin that merely shared the old symbol's day objects
        // would show 0.
        int n = 0;
        for (int d = 0; d < s->DayList.Count(); ++d) {
            PldDay day = static_cast<PldDay>(s->DayList.Get(d));
            if (day && day->LocalID == s->ID) ++n;
        }
        (void)hd;
        return n;
    }
    // Declared before clock_, so it is built ahead of SetUp and destroyed after the clock.
    ScopedTZ tz_{"UTC"};
    std::optional<pf::ScopedVirtualClock> clock_;
};

TEST_F(PortfolioLiveTest, ANewSymbolGetsQuotesThroughItsAliasAndATwinFindsTheOldHistory) {
    auto* rnd = Make<TSrRND>();
    auto* hd = Make<TSrQBase>();
    // Quotes go from the Random source to the database. The link is made and the database running
    // before the source starts, so the first quotes already have a receiver.
    TService::LinkQuoteClient(rnd, hd);
    hd->Start();
    ASSERT_TRUE(hd->Running());
    rnd->Start();
    QString error;
    // EUR goes; MYEUR takes its Random name EURUSD as its alias in ZODEZURA.
    TSymbol* eur = SymbolList.FindLiveUpper(QStringLiteral("EUR"));
    // The deletion has to come first: while EUR is live it holds the alias EURUSD, and SetAlias
    // would refuse it to MYEUR.
    ASSERT_TRUE(portfolio::DeleteSymbol(eur, &error));
    TSymbol* mine = portfolio::AddSymbol(QStringLiteral("MYEUR"), &error);
    ASSERT_NE(mine, nullptr) << error.toStdString();
    ASSERT_TRUE(portfolio::SetAlias(mine, Table(1), QStringLiteral("EURUSD"), &error)) << error.toStdString();
    (*clock_)->advance(5 * 60000);
    ASSERT_GE(Days(hd, mine), 1) << "the Random source's EURUSD quotes are stored as MYEUR's bars";
    EXPECT_GT(mine->QBaseMax, 0);
    // The reference for the rest of the test; every later twin or renamed symbol must show this
    // same number of days.
    const int days = Days(hd, mine);
    // MYEUR goes and comes back: the new twin has the old history at once.
    ASSERT_TRUE(portfolio::DeleteSymbol(mine, &error));
    TSymbol* twin = portfolio::AddSymbol(QStringLiteral("MYEUR"), &error);
    ASSERT_NE(twin, nullptr) << error.toStdString();
    // The twin has a new ID, yet the database must lead both IDs to one base number. This is how
    // the history follows the name and not the ID.
    ASSERT_NE(twin->ID, mine->ID);
    EXPECT_EQ(Days(hd, twin), days);
    EXPECT_EQ(hd->QBase->BaseNumberOf(twin->ID), hd->QBase->BaseNumberOf(mine->ID));
    double last = 0;
    THistList* list = nullptr;
    const double now = NowGmt();
    // The range is one day either side of the virtual now, which covers the bars just made. The
    // list comes back through the first argument and the caller must release it with FreeHistory.
    ASSERT_TRUE(hd->GetHistory(list, 1, twin->ID, last, now - 1, now + 1, false));
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->size(), 0u);
    FreeHistory(list);
    rnd->Stop();
    // After a restart the deleted symbol is not loaded at all; a twin added
    // then reads the name's days from the index.
    ASSERT_TRUE(portfolio::DeleteSymbol(twin, &error));
    // The database is stopped before the tables are reset, because it works with the symbol
    // objects. After the reset the earlier pointers, mine and twin among them, are not used again.
    hd->Stop();
    ResetSymbolTables();
    InitSynonym();
    InitSymbol();
    // FindUpper is asked here and not FindLiveUpper, so the null shows that no deleted MYEUR is in
    // memory either. The third twin therefore cannot borrow days from an old object and depends on
    // what is stored on disk.
    ASSERT_EQ(SymbolList.FindUpper(QStringLiteral("MYEUR")), nullptr);
    hd->Start();
    ASSERT_TRUE(hd->Running());
    TSymbol* third = portfolio::AddSymbol(QStringLiteral("MYEUR"), &error);
    ASSERT_NE(third, nullptr) << error.toStdString();
    EXPECT_EQ(Days(hd, third), days);
    // Cleared because the earlier list has been freed and the pointer would otherwise still hold
    // its address.
    list = nullptr;
    ASSERT_TRUE(hd->GetHistory(list, 1, third->ID, last, now - 1, now + 1, false));
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->size(), 0u);
    FreeHistory(list);
    // Renamed while the database runs, and again while it is stopped: the
    // next start finds the history under the last name.
    ASSERT_TRUE(portfolio::SaveSymbol(third, QStringLiteral("MYEUR2"), 4, QString(), &error)) << error.toStdString();
    // With the database stopped, nothing follows the second rename as it happens. The next start
    // has to match the stored history to a name it has not seen before.
    hd->Stop();
    ASSERT_TRUE(portfolio::SaveSymbol(third, QStringLiteral("MYEUR3"), 4, QString(), &error)) << error.toStdString();
    ResetSymbolTables();
    InitSynonym();
    InitSymbol();
    hd->Start();
    ASSERT_TRUE(hd->Running());
    TSymbol* renamed = SymbolList.FindLiveUpper(QStringLiteral("MYEUR3"));
    ASSERT_NE(renamed, nullptr);
    // The same count after two renames and a restart shows that no day was lost or left behind
    // under MYEUR or MYEUR2.
    EXPECT_EQ(Days(hd, renamed), days);
    hd->Stop();
}

}  // namespace
