// Inputs found by fuzzing the history imports (fuzz/fuzz_import.cpp), each
// the smallest that showed its fault. The undefined behaviour among them is
// reported by the sanitizer build of the test command.

#include "history/sr_QBaseImport.h"

#include <gtest/gtest.h>

namespace {

struct Parsed {
    TImportReport Report;
    std::vector<RImportRun> Runs;
};

Parsed Parse(TImportFormat format, const QByteArray& text) {
    Parsed p;
    TImportParseOptions options;
    options.Format = format;
    ParseImportText(text, options, p.Report, [&](std::vector<RImportRun>&& runs) {
        for (RImportRun& r : runs) p.Runs.push_back(std::move(r));
    });
    return p;
}

// A TradeStation file has no ticker column: the second bar compared its
// empty ticker with memcmp on a null pointer.
TEST(ImportFuzzRegressions, TradeStationBarsWithoutTickerFormOneRun) {
    const Parsed p = Parse(TImportFormat::TradeStation, "\n1/1/2020,1000,1,1,1,1\n1/1/2020,1001,1,1,1,1");
    EXPECT_EQ(p.Report.Rejected, 0) << p.Report.Summary().toStdString();
    ASSERT_EQ(p.Runs.size(), 1u);
    EXPECT_EQ(p.Runs[0].Ticker, QString());
    EXPECT_EQ(p.Runs[0].Bars.size(), 2u);
}

}  // namespace
