// Inputs found by fuzzing the symbol and settings files (fuzz/), each the
// smallest that showed its fault.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "rv_test.h"

namespace {

class SymbolFileFuzzRegressions : public WorkDirTest {};

// The counters of the symbol file are read from a file users edit by hand:
// a huge count made loading walk through every id up to it (a hang at
// start-up). Loading now costs what the file holds.
TEST_F(SymbolFileFuzzRegressions, HugeCountersLoadOnlyTheLinesPresent) {
    WriteFileBytes(Path("Ravovazid.sym"),
                   "[Main]\nSymbolID=2147483647\nSynonymID=2147483647\n"
                   "[Synonym]\n2147483647=Last^^1\n3=Feed^^1\n"
                   "[Symbol]\n4000000=LAST^0^0^1^^2^0^0^0^^3^L1\n01=NOTANID^0\n5=FIVE^0^0^1^^2\n");
    Reopen();
    InitSynonym();
    InitSymbol();
    QStringList names;
    for (TSymbol* s : SymbolList) names << s->Name;
    EXPECT_EQ(names, (QStringList{"FIVE", "LAST"}));
    EXPECT_EQ(GetSymbolByID(4000000), SymbolList.FindUpper("LAST"));
    TSynonym* feed = nullptr;
    ASSERT_TRUE(FindSynonym(feed, 3));
    ASSERT_EQ(feed->SymList().size(), 1u);
    EXPECT_EQ(feed->SymList()[0].Name, "L1");
    TSynonym* last = nullptr;
    EXPECT_TRUE(FindSynonym(last, 2147483647));
}

}  // namespace

namespace {

// An id above the id table's limit: the symbol was listed (and its aliases
// linked) although no lookup by id could find it.
TEST_F(SymbolFileFuzzRegressions, SymbolWithAnIdBeyondTheTableIsNotLoaded) {
    WriteFileBytes(Path("Ravovazid.sym"),
                   "[Main]\nSymbolID=4000001\nSynonymID=3\n[Synonym]\n3=Feed^^1\n"
                   "[Symbol]\n4000001=HUGE^0^0^1^^2^0^0^0^^3^H1\n5=FIVE^0^0^1^^2^0^0^0^^3^F1\n");
    Reopen();
    InitSynonym();
    InitSymbol();
    ASSERT_EQ(SymbolList.Count(), 1);
    EXPECT_EQ(SymbolList[0]->Name, "FIVE");
    EXPECT_EQ(SymbolList.FindUpper("HUGE"), nullptr);
    TSynonym* feed = nullptr;
    ASSERT_TRUE(FindSynonym(feed, 3));
    ASSERT_EQ(feed->SymList().size(), 1u);
    EXPECT_EQ(feed->SymList()[0].Name, "F1");
}

}  // namespace

namespace {

// An old working directory keeps its symbols in the settings file; moving
// them into the symbol file walked every id up to the settings file's
// counter (a hang at start-up with a huge one). Only the lines there are
// moved, the day-data lines ("F" + id) with them.
TEST_F(SymbolFileFuzzRegressions, HugeCountersOfAnOldSettingsFileMoveOnlyTheLinesPresent) {
    WriteFileBytes(Path("Ravovazid.ini"),
                   "[Main]\nSymbolID=2147483647\nSynonymID=2147483647\n"
                   "[Synonym]\n3=Feed^^1\n"
                   "[Symbol]\n5=FIVE^0^0^1^^2^0^0^0^^3^F1\nF5=1.25^1.26\n7=SEVEN^0^0^1^^2\n");
    Reopen();
    InitSynonym();
    InitSymbol();
    QStringList names;
    for (TSymbol* s : SymbolList) names << s->Name;
    EXPECT_EQ(names, (QStringList{"FIVE", "SEVEN"}));
    TSynonym* feed = nullptr;
    ASSERT_TRUE(FindSynonym(feed, 3));
    ASSERT_EQ(feed->SymList().size(), 1u);
    EXPECT_EQ(feed->SymList()[0].Name, "F1");
    const QByteArray symFile = ReadFileBytes(Path("Ravovazid.sym"));
    EXPECT_TRUE(symFile.contains("F5=1.25^1.26")) << symFile.toStdString();
}

}  // namespace
