// The settings window of the history download service, continued: the
// re-import switch decides whether a cached file is imported again, the
// interval panels report progress and can be stopped, and every field of
// the server page has its caption.

#include "../core/test_sr_support.h"
#include "sources/forms/sr_HistoryServerForm.h"
#include "sources/sr_HistNames.h"
#include "sources/sr_HistoryServer.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Runs the history download service and its settings window on a virtual clock, with files planted
// in the cache folder taking the place of a server. The first two tests build a service with
// MakeService, open a form on it, set switches and press Apply, then start the service and let
// Tick move events and time on. The results are read back from the service's fields, the INI, the
// log and the panel's text. The third test needs no running service: it lays out the pages and
// compares labels with their fields.
class HistoryServerPanels : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The fixed date keeps every day used below in the past: 3 March is yesterday, and the
        // interval of 24 to 26 February is over.
        Clock().setDateTime(EncodeDateTime(2026, 3, 4, 10, 0, 0));
        src_ = Make<TestSource>(QStringLiteral("KV-Server"));
        InternetQuoteService = src_;
    }
    void TearDown() override {
        SetHistoryDownloader(nullptr);
        ServiceTest::TearDown();
    }
    TsrHistoryServer* MakeService(bool trade) {
        // The flag picks the one kind that is written as enabled: true gives HistTrade, false
        // gives HistText. The other key is left to its default.
        return Make<TsrHistoryServer>(QStringLiteral("VA-Roruriz"), [trade](TKVIniFile& ini, const QString& sec) {
            ini.WriteBool(sec, trade ? QStringLiteral("HistTrade") : QStringLiteral("HistText"), true);
            ini.WriteBool(sec, QStringLiteral("Send2Global"), false);
            // Nothing listens there: whatever is not cached stays pending.
            ini.WriteString(sec, QStringLiteral("HistHost"), QStringLiteral("127.0.0.1:9"));
            ini.WriteString(sec, QStringLiteral("HistServer"), QStringLiteral("127.0.0.1:9"));
        });
    }
    // Replaces an existing file, so a loop can plant the same bytes again. The data is on disk at
    // return, because the QFile closes as it goes out of scope. A failed open ends only this
    // function, not the calling test.
    static void Put(const QString& path, const QByteArray& data) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Virtual seconds with the events between them.
    void Tick(int seconds) {
        // Events run before each advance, so no event pass follows the last second.
        for (int i = 0; i < seconds; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            Clock().advance(1000);
        }
    }
    TestSource* src_ = nullptr;
};

TEST_F(HistoryServerPanels, ReImportSwitchDecidesWhetherACachedFileIsImportedAgain) {
    const int day = int(DaysFromCivil(2026, 3, 3));
    struct Case {
        bool reImport;
        bool copiedForImport;  // and imported
    } cases[] = {{false, false}, {true, true}};
    // One service and one window serve both cases, so dates, files and log lines of the first pass
    // are still there in the second.
    TsrHistoryServer* s = MakeService(false);
    TfrmHistoryServer f(s);
    ASSERT_TRUE(f.BindControls().isEmpty());
    const QString log = WorkPath(QStringLiteral("Log/")) + s->LogFileName;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reImport ? "re-import on" : "re-import off");
        f.chReloadTXT->setChecked(false);
        f.chReImport->setChecked(c.reImport);
        f.ApplyClick();
        EXPECT_EQ(s->ReImport, c.reImport);
        // The default is the opposite of the expected value, so a missing entry fails the check.
        EXPECT_EQ(MainIni().ReadBool(s->Sini, QStringLiteral("ReImport"), !c.reImport), c.reImport);
        const QString name = DailyFileName(day, hkText);
        Put(s->DownloadDir() + QLatin1Char('/') + name, QByteArray("7z\xBC\xAF\x27\x1C", 6) + "cached");
        // A copy left in the import folder by an earlier pass would blur what this pass does, so
        // it goes first.
        QFile::remove(s->ImportDir() + QLatin1Char('/') + name);
        // The pass with re-import off leaves the text date beyond 3 March. Without setting it
        // back, the next pass would start after the cached day.
        s->SetHistDT(hkText, EncodeDateTime(2026, 3, 3, 0, 0, 0));
        s->Start();
        Tick(2);
        const QByteArray lines = ReadFileBytes(log);
        EXPECT_EQ(lines.count("Файл есть в кэше, копируем: "), c.copiedForImport ? 1 : 0) << lines.toStdString();
        // The count is 1 in both passes because the log is read whole: the first pass writes the
        // line, and the second must add none.
        EXPECT_EQ(lines.count("Файл есть в кэше, повторный импорт отключен: "), 1) << lines.toStdString();
        if (c.copiedForImport) {
            EXPECT_TRUE(lines.contains("Импорт текста: " + name.toUtf8())) << lines.toStdString();
        }
        if (!c.reImport) {
            // Counted as done: the text date passed the cached day.
            EXPECT_GE(s->HistTextDT(), Gmt1ToLocal(day + 1) - 1e-6);
            EXPECT_EQ(s->Imported, 0);
        }
        s->Stop();
    }
}

TEST_F(HistoryServerPanels, IntervalPanelShowsProgressAndStops) {
    TsrHistoryServer* s = MakeService(true);
    TfrmHistoryServer f(s);
    ASSERT_TRUE(f.BindControls().isEmpty());
    f.chReloadXPO->setChecked(false);
    // Started with no kind enabled, so that only the interval is queued.
    f.chHistTrade->setChecked(false);
    f.ApplyClick();
    s->Start();
    ASSERT_TRUE(s->List.empty());
    // The kind has to be on again before the click, since the panel refuses an interval when no
    // history type is chosen.
    f.chHistTrade->setChecked(true);
    f.ApplyClick();
    ASSERT_TRUE(s->HistTrade);
    // Tuesday to Thursday; the first two days are in the cache.
    const int d1 = int(DaysFromCivil(2026, 2, 24));
    // The length 14 is needed because the bytes hold zeros: without it the array would end at the
    // first one, which is the very first byte.
    const QByteArray xpo = QByteArray("x") + QByteArray("\x00\x30\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
    for (int d : {d1, d1 + 1}) Put(s->DownloadDir() + QLatin1Char('/') + DailyFileName(d, hkTrade), xpo);
    f.dtFrom[0]->setDate(QDate(2026, 2, 24));
    f.dtTo[0]->setDate(QDate(2026, 2, 26));
    EXPECT_EQ(f.cmdInterval[0]->text(), QStringLiteral("Загрузить"));
    f.cmdInterval[0]->click();
    const QString started = f.mmInterval[0]->toPlainText();
    EXPECT_TRUE(started.contains(QStringLiteral("Загрузка начата."))) << started.toStdString();
    // The total is announced before anything is loaded and is not taken from the planted files,
    // which are 15 bytes each. It comes to 0.3 for each of the three days.
    EXPECT_TRUE(started.contains(QStringLiteral("всего 0.9 Мб"))) << started.toStdString();
    EXPECT_EQ(f.cmdInterval[0]->text(), QStringLiteral("Остановить"));
    Tick(5);
    const QString progress = f.mmInterval[0]->toPlainText();
    // The word begins with the digit 3, not a Cyrillic letter, so retyping it normally would break
    // the match.
    EXPECT_TRUE(progress.contains(QStringLiteral("3aгpyжeно 1/3, 33% из 0.9 Мб")))
        << progress.toStdString() << ReadFileBytes(WorkPath(QStringLiteral("Log/")) + s->LogFileName).toStdString();
    // Two of three is 66.7 percent and shows as 66: the fraction is cut off, not rounded.
    EXPECT_TRUE(progress.contains(QStringLiteral("3aгpyжeно 2/3, 66% из 0.9 Мб"))) << progress.toStdString();
    EXPECT_FALSE(progress.contains(QStringLiteral("Загрузка завершена.")));
    // The third day is not on the (absent) server: stop the rest.
    f.cmdInterval[0]->click();
    const QString stopped = f.mmInterval[0]->toPlainText();
    EXPECT_TRUE(stopped.contains(QStringLiteral("Загрузка остановлена.\nЗагружено 66%, 2/3."))) << stopped.toStdString();
    EXPECT_EQ(f.cmdInterval[0]->text(), QStringLiteral("Загрузить"));
    for (const TFileGet& e : s->List) EXPECT_NE(e.MakeListMode, hmInterval) << e.FileName.toStdString();
    EXPECT_FALSE(s->IntervalXpo.Running);
    // Three more seconds would bring out a late progress line; the text must stay as it was at the
    // stop.
    Tick(3);
    EXPECT_EQ(f.mmInterval[0]->toPlainText(), stopped);
    s->Stop();
}

TEST_F(HistoryServerPanels, EveryServerFieldHasItsCaption) {
    TsrHistoryServer* s = MakeService(false);
    TfrmHistoryServer f(s);
    // The window is never shown, so the pages are laid out by hand before any geometry is read.
    f.LayoutPages();
    QList<QWidget*> fields{f.edHistHost, f.edHistServer, f.edControlUrl, f.edExtraCaFile, f.edMaxFileMB, f.edNoDataTime,
                           f.edArhDays,  f.edProxyHost,  f.edProxyPort,  f.edProxyUser,   f.edProxyPass};
    const QList<QLabel*> labels = f.TabHistServer->findChildren<QLabel*>();
    for (QWidget* w : fields) {
        const QLabel* l = nullptr;
        // A caption is tied to its field through the label's buddy, so a label that merely stands
        // beside the field does not count.
        for (const QLabel* x : labels)
            if (x->buddy() == w) l = x;
        ASSERT_NE(l, nullptr) << w->objectName().toStdString();
        EXPECT_FALSE(l->text().isEmpty()) << w->objectName().toStdString();
        // Side by side, not on top of each other.
        EXPECT_LE(l->geometry().right(), w->geometry().left()) << w->objectName().toStdString();
        EXPECT_EQ(l->geometry().top(), w->geometry().top()) << w->objectName().toStdString();
    }
}

}  // namespace
