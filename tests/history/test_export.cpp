// Export in the program's own text format and its round trip through the import.

#include "history/sr_QBase.h"
#include "history/sr_QBaseExport.h"
#include "support_history.h"

#include <QDir>
#include <QFile>

namespace {

// Drives the text export and import against a running database service in the test's own folder.
// Bars are put straight into the database, exported to a file, and the file is then compared byte
// for byte or imported again. The service has to run for the export, so each test starts from one
// that does, and one test stops it to see the refusal. The symbols decide how many decimals are
// written.
class ExportTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        eur_ = AddSymbol(1, QStringLiteral("EURUSD"));
        jpy_ = AddSymbol(2, QStringLiteral("usdjpy"));
        // Three decimals here, so 107.5 is written as 107.500, while EURUSD prices come out with
        // five.
        jpy_->SetRound(3);
        TService::PrepareCreate(7, QStringLiteral("TfrmQBase"));
        svc_ = std::make_unique<TSrQBase>();
        svc_->Create();
        svc_->Start();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test uses a database
        // that did not open.
        ASSERT_TRUE(svc_->Running());
    }
    void TearDown() override {
        // The service goes before the base fixture, the reverse of SetUp.
        svc_.reset();
        HistoryTest::TearDown();
    }
    std::unique_ptr<TSrQBase> svc_;
    TSymbol* eur_ = nullptr;
    TSymbol* jpy_ = nullptr;
};

}  // namespace

TEST_F(ExportTest, WritesTheOwnFormatWithDayLinesAndSymbolDecimals) {
    const double d = EncodeDate(2020, 6, 15), m = 1.0 / 1440;
    svc_->QBase->Put(1, d + 600 * m, 1.1f, 1.2f, 1.0f, 1.15f);
    // In the file this bar stands under D,43998 as minute 0, so the day lines follow the date of
    // the stamp.
    svc_->QBase->Put(1, d + 1 + 0 * m, 1.2f, 1.3f, 1.1f, 1.25f);  // 00:00 of the 16th: the last minute of the 15th
    svc_->QBase->Put(1, d + 1 + 5 * m, 1.2f, 1.3f, 1.1f, 1.25f);
    svc_->QBase->Put(2, d + 601 * m, 107.5f, 107.6f, 107.4f, 107.55f);
    TExportReport rep;
    const QString file = Path("History/out.txt");
    ASSERT_TRUE(ExportHistoryText(*svc_, file, {eur_, jpy_}, d, d + 2, false, rep)) << rep.Error.toStdString();
    EXPECT_EQ(rep.Bars, 4);
    EXPECT_EQ(rep.Symbols, 2);
    EXPECT_EQ(QString::fromLatin1(ReadFileBytes(file)),
              QStringLiteral("L,EURUSD,USDJPY\r\n"
                             "S,EURUSD\r\nD,43997\r\n600,1.10000,1.20000,1.00000,1.15000\r\n"
                             "D,43998\r\n0,1.20000,1.30000,1.10000,1.25000\r\n5,1.20000,1.30000,1.10000,1.25000\r\n"
                             "S,USDJPY\r\nD,43997\r\n601,107.500,107.600,107.400,107.550\r\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(Path("History")).entryList(QDir::Files), QStringList{"out.txt"});
}

TEST_F(ExportTest, RoundTripThroughTheImport) {
    const double d = EncodeDate(2020, 6, 15), m = 1.0 / 1440;
    std::vector<std::pair<double, Bar4>> bars;
    // Gives 429 bars, from 00:01 of the first day to minute 2997, which is 01:57 of the third, so
    // the export crosses two midnights.
    for (int i = 0; i < 3000; i += 7) {
        const float base = 1.1f + float(i) * 0.00001f;
        bars.push_back({d + (i + 1) * m, Bar4{base, base + 0.001f, base - 0.001f, base + 0.0005f}});
    }
    for (const auto& [t, b] : bars) svc_->QBase->Put(1, t, b[0], b[1], b[2], b[3]);
    TExportReport rep;
    const QString file = Path("History/rt.txt");
    ASSERT_TRUE(ExportHistoryText(*svc_, file, {eur_}, d, d + 3, false, rep));
    EXPECT_EQ(rep.Bars, int64_t(bars.size()));
    // Into a fresh database.
    svc_->Stop();
    // With the old files left in place, the bars read back below could be those of the first Put
    // and would prove nothing about the import.
    QDir(QBaseFolder()).removeRecursively();
    svc_->Start();
    ASSERT_TRUE(svc_->Running());
    const TImportReport imp = svc_->ImportKVZ(file, false, false, false);
    EXPECT_EQ(imp.Stored, int64_t(bars.size())) << imp.Summary().toStdString();
    EXPECT_EQ(imp.Rejected, 0);
    THistList* list = nullptr;
    double last = 0;
    ASSERT_TRUE(svc_->GetHistory(list, 1, 1, last, d, d + 3, false));
    ASSERT_EQ(list->size(), bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        EXPECT_NEAR((*list)[i].DT, bars[i].first, 1e-7);
        // Half a unit of the fifth decimal, the most that writing a price with five decimals can
        // change it.
        EXPECT_NEAR((*list)[i].O, bars[i].second[0], 5e-6);
        EXPECT_NEAR((*list)[i].C, bars[i].second[3], 5e-6);
    }
    FreeHistory(list);
}

TEST_F(ExportTest, FailureKeepsTheOldFileAndNeedsARunningDatabase) {
    const QString file = Path("History/keep.txt");
    QDir().mkpath(Path("History"));
    WriteFileBytes(file, "old");
    TExportReport rep;
    svc_->Stop();
    EXPECT_FALSE(ExportHistoryText(*svc_, file, {eur_}, 43997, 43999, false, rep));
    EXPECT_FALSE(rep.Error.isEmpty());
    EXPECT_EQ(ReadFileBytes(file), QByteArray("old"));
}
