// The portfolio window offscreen: the grids show the live tables, and the
// commands and cell edits reach the tables and the symbol file (adding,
// cancelling, a blank alias, clearing an alias, the protected tables,
// deleting with and without confirmation, refusals shown to the user, and
// the one restart of the internet quote service after an addition).

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/sr_Object.h"
#include "core/sr_ObjectTools.h"
#include "rv_test.h"
#include "windows/forms/fm_Portfolio.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>

namespace {

// Stands in for the internet quote service: counts its stops and starts.
class CountingService : public TService {
public:
    int stops = 0, starts = 0;
    void Start() override {
        ++starts;
        SetStatus(1);
    }
    void Stop() override {
        ++stops;
        SetStatus(0);
    }
};

class PortfolioWindowTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        InitSynonym();
        InitSymbol();
        TfrmPortfolio::Confirm = [this](QWidget*, const QString& q) {
            asked << q;
            return confirm;
        };
        TfrmPortfolio::Refused = [this](QWidget*, const QString& t) { refused << t; };
    }
    void TearDown() override {
        TfrmPortfolio::AskSymbolName = [](QWidget*) { return QString(); };
        TfrmPortfolio::Confirm = [](QWidget*, const QString&) { return false; };
        TfrmPortfolio::Refused = [](QWidget*, const QString&) {};
        InternetQuoteService = nullptr;
        WorkDirTest::TearDown();
    }
    int Row(QTableWidget* g, int col, const QString& text) {
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, col) && g->item(r, col)->text() == text) return r;
        return -1;
    }
    QString Line(int id) { return SymIni().ReadString("Symbol", QString::number(id), QString()); }
    QStringList asked, refused;
    bool confirm = true;
};

TEST_F(PortfolioWindowTest, GridsShowTheLiveTablesAndTheSelectedSymbolsAliases) {
    TfrmPortfolio w;
    int live = 0;
    for (TSymbol* s : SymbolList) live += s->Deleted ? 0 : 1;
    EXPECT_EQ(w.gridSymbols->rowCount(), live);
    EXPECT_GE(w.width(), 1160);
    const int eur = Row(w.gridSymbols, 0, "EUR");
    ASSERT_GE(eur, 0);
    w.gridSymbols->setCurrentCell(eur, 0);
    // A catalogue symbol shows the catalogue's description.
    EXPECT_EQ(w.gridSymbols->item(eur, 2)->text(), QStringLiteral("Евро / Доллар США"));
    const int zod = Row(w.gridSynonyms, 1, "ZODEZURA");
    ASSERT_GE(zod, 0);
    EXPECT_EQ(w.gridSynonyms->item(zod, 2)->text(), QStringLiteral("EURUSD"));
    EXPECT_TRUE(w.gridSynonyms->isColumnHidden(0));
    // Search orders by name and goes to the first name at or after the text.
    w.edSearch->setText(QStringLiteral("gc"));
    ASSERT_NE(w.CurrentSymbol(), nullptr);
    EXPECT_GE(w.CurrentSymbol()->UpperName, QStringLiteral("GC"));
    const int cur = w.gridSymbols->currentRow();
    ASSERT_GT(cur, 0);
    EXPECT_LT(w.gridSymbols->item(cur - 1, 0)->text().toUpper(), QStringLiteral("GC"));
}

TEST_F(PortfolioWindowTest, AddingCancelledOrConfirmedAndTheQuoteServiceRestartedOnce) {
    CountingService net;
    net.SetStatus(1);
    InternetQuoteService = &net;
    TfrmPortfolio w;
    const int lastId = SymIni().ReadInteger("Main", "SymbolID", 0);
    TfrmPortfolio::AskSymbolName = [](QWidget*) { return QString(); };
    w.cmdSymAdd->click();
    EXPECT_EQ(SymIni().ReadInteger("Main", "SymbolID", 0), lastId) << "cancelled: nothing added";
    TfrmPortfolio::AskSymbolName = [](QWidget*) { return QStringLiteral("ABC"); };
    w.cmdSymAdd->click();
    TSymbolBasic* abc = w.CurrentSymbol();
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(abc->Name, QStringLiteral("ABC"));
    EXPECT_EQ(net.stops, 0) << "the restart waits for the next posting";
    // Its description typed in: posted, and the service restarted once.
    const int row = Row(w.gridSymbols, 0, "ABC");
    w.gridSymbols->item(row, 2)->setText(QStringLiteral("Test symbol"));
    EXPECT_EQ(abc->Comment, QStringLiteral("Test symbol"));
    EXPECT_EQ(Line(abc->ID), QStringLiteral("ABC^0^0^1^Test symbol^4^0^0^0^^1^ABC^2^ABC A0-FX"));
    EXPECT_EQ(net.stops, 1);
    EXPECT_EQ(net.starts, 1);
    w.gridSymbols->item(row, 1)->setText(QStringLiteral("2"));
    EXPECT_EQ(abc->Round(), 2);
    EXPECT_EQ(net.stops, 1) << "once only";
    // The same name again is refused with a message naming the clash.
    w.cmdSymAdd->click();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains(QStringLiteral("ABC")));
}

TEST_F(PortfolioWindowTest, AliasCellsBlankClearAndRefusal) {
    TfrmPortfolio w;
    TfrmPortfolio::AskSymbolName = [](QWidget*) { return QStringLiteral("ABC"); };
    w.cmdSymAdd->click();
    TSymbolBasic* abc = w.CurrentSymbol();
    ASSERT_NE(abc, nullptr);
    const int signal = Row(w.gridSynonyms, 1, "SIGNAL");
    const int zod = Row(w.gridSynonyms, 1, "ZODEZURA");
    ASSERT_GE(signal, 0);
    // A single blank becomes the symbol's own name.
    w.gridSynonyms->item(signal, 2)->setText(QStringLiteral(" "));
    EXPECT_EQ(w.gridSynonyms->item(signal, 2)->text(), QStringLiteral("ABC"));
    EXPECT_TRUE(Line(abc->ID).endsWith(QStringLiteral("^2^ABC")));
    // Clearing drops the pair.
    w.gridSynonyms->item(zod, 2)->setText(QString());
    EXPECT_EQ(Line(abc->ID), QStringLiteral("ABC^0^0^1^^4^0^0^0^^2^ABC"));
    // Another live symbol's alias: refused, the cell shows the stored value.
    w.gridSynonyms->item(zod, 2)->setText(QStringLiteral("EURUSD"));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains(QStringLiteral("EUR")));
    EXPECT_EQ(w.gridSynonyms->item(zod, 2)->text(), QString());
    // A new table typed into a new row.
    w.cmdSynAdd->click();
    const int last = w.gridSynonyms->rowCount() - 1;
    w.gridSynonyms->item(last, 1)->setText(QStringLiteral("MyFeed"));
    TSynonym* mine = nullptr;
    for (TSynonym* s : SynonymList)
        if (s->Name == "MyFeed") mine = s;
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(w.gridSynonyms->item(last, 0)->text(), QString::number(mine->ID));
}

TEST_F(PortfolioWindowTest, DeletionsAskFirstAndTheProtectedTablesStay) {
    TfrmPortfolio w;
    const int eur = Row(w.gridSymbols, 0, "EUR");
    w.gridSymbols->setCurrentCell(eur, 0);
    TSymbolBasic* sym = w.CurrentSymbol();
    confirm = false;
    w.cmdSymDelete->click();
    EXPECT_FALSE(sym->Deleted);
    ASSERT_EQ(asked.size(), 1);
    confirm = true;
    w.cmdSymDelete->click();
    EXPECT_TRUE(sym->Deleted);
    EXPECT_TRUE(Line(sym->ID).startsWith(QStringLiteral("*EUR^")));
    EXPECT_EQ(Row(w.gridSymbols, 0, "EUR"), -1);
    // ZODEZURA and SIGNAL: nothing asked, nothing changed.
    asked.clear();
    const int rows = w.gridSynonyms->rowCount();
    w.DeleteSynonymRow(Row(w.gridSynonyms, 1, "ZODEZURA"));
    w.DeleteSynonymRow(Row(w.gridSynonyms, 1, "SIGNAL"));
    EXPECT_EQ(w.gridSynonyms->rowCount(), rows);
    EXPECT_TRUE(asked.isEmpty());
}

}  // namespace
