// The settings window of the history download service: every setting has
// its control, the proxy password stays out of the INI file, a moved text
// date queues text files, and the interval panel refuses what it cannot do.

#include "../core/test_sr_support.h"
#include "sources/forms/sr_HistoryServerForm.h"
#include "sources/sr_HistoryServer.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

class HistoryServerForm : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        src_ = Make<TestSource>(QStringLiteral("KV-Server"));
        InternetQuoteService = src_;
    }
    void TearDown() override {
        SetHistoryDownloader(nullptr);
        ServiceTest::TearDown();
    }
    TestSource* src_ = nullptr;
};

TEST_F(HistoryServerForm, BindsEverySettingKeepsThePasswordSecretAndQueuesAfterADateEdit) {
    auto* s = Make<TsrHistoryServer>(QStringLiteral("VA-Roruriz"), [](TKVIniFile& ini, const QString& sec) {
        ini.WriteBool(sec, QStringLiteral("HistText"), true);
        ini.WriteString(sec, QStringLiteral("HistHost"), QStringLiteral("127.0.0.1:9"));
    });
    TfrmHistoryServer f(s);
    EXPECT_TRUE(f.BindControls().isEmpty());
    EXPECT_TRUE(f.chHistText->isChecked());
    f.edProxyPass->setText(QStringLiteral("secret"));
    f.ApplyClick();
    EXPECT_EQ(s->ProxyPass, QStringLiteral("secret"));
    EXPECT_FALSE(MainIni().ReadSectionValues(s->Sini).join(QLatin1Char('\n')).contains(QStringLiteral("secret")));

    s->SetHistDT(hkText, NowLocal());
    s->Start();
    s->List.clear();
    s->f = nullptr;
    f.ShowDates();
    f.dtHistTextDT->setDateTime(f.dtHistTextDT->dateTime().addDays(-2));
    f.ApplyClick();
    // Two days back: two daily files and last.txt.
    EXPECT_EQ(s->List.size(), 3u);
    EXPECT_LT(s->HistTextDT(), NowLocal() - 1.9);

    // The text panel refuses without the History Database service.
    f.cmdInterval[1]->click();
    EXPECT_TRUE(f.mmInterval[1]->toPlainText().contains(QStringLiteral("History Database")));
    s->HistBID = s->HistTrade = false;
    f.cmdInterval[0]->click();
    EXPECT_TRUE(f.mmInterval[0]->toPlainText().contains(QStringLiteral("не выбран тип истории")));
    s->Stop();
}

}  // namespace
