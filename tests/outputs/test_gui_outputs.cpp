// The settings windows of the spreadsheet outputs: every setting has its
// control, the help pages carry their texts, and "Открыть пример" puts the
// example spreadsheet into the work folder and hands it to the desktop.

#include "../core/support_service_window.h"
#include "core/forms/mn_OpenUrl.h"
#include "outputs/forms/sr_OutputForms.h"
#include "outputs/sr_DDEServer.h"
#include "outputs/sr_RTDServer.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// Builds an output service with its settings window and works the window as a user would. A test
// first calls make(), which creates the service for a form class name and appends it to
// ServiceList, then open(), which has the service build its form and shows it. The result comes
// back as the common base, so each test casts it to the concrete window before using its controls.
class OutputWindowTest : public ServiceWindowTest {
protected:
    void SetUp() override {
        ServiceWindowTest::SetUp();
        RegisterOutputServiceClasses();
        RegisterOutputServiceForms();
    }
    template <class T>
    T* make(const QString& formClass) {
        // The constructor takes no arguments, so the new ID and the form class are handed over
        // before it runs.
        TService::PrepareCreate(GetID("ServiceID"), formClass);
        auto* s = new T;
        s->Create();
        s->Caption = formClass;
        ServiceList.Append(s);
        return s;
    }
    static TfrmObject* open(TService* s) {
        s->MakeForm();
        auto* f = dynamic_cast<TfrmObject*>(s->fm);
        f->show();
        return f;
    }
    static QStringList tabs(TfrmObject* f) {
        QStringList out;
        for (int i = 0; i < f->Page->count(); ++i) out << f->Page->tabText(i);
        return out;
    }
};

TEST_F(OutputWindowTest, DDEServerWindowBindsItsSettingsAndShowsHelp) {
    auto* s = make<TSrDDEServer>("TfrmDDEServer");
    EXPECT_TRUE(s->OnlyOne);
    auto* f = dynamic_cast<TfrmDDEServer*>(open(s));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->BindControls(), QStringList());
    EXPECT_TRUE(tabs(f).contains(QStringLiteral("Помощь")));
    EXPECT_EQ(f->Http.edHttpPort->value(), 2190);
    const QString help = f->mmHelp->toPlainText();
    EXPECT_TRUE(f->mmHelp->isReadOnly());
    EXPECT_TRUE(help.startsWith(QStringLiteral("Краткое описание параметров DDE.\n\n")));
    EXPECT_TRUE(help.contains(QStringLiteral("передачи данных в Excel необходимо использовать сервис \"Excel RTD\".\n")));
    EXPECT_TRUE(help.endsWith(QStringLiteral("значения Item.")));
    // The edit must have reached the service once ApplyClick returns: HttpPort becomes 8080.
    f->Http.edHttpPort->setValue(8080);
    f->ApplyClick();
    EXPECT_EQ(s->HttpPort, 8080);
}

TEST_F(OutputWindowTest, RTDWindowOpensTheExampleWithTheDefaultProgram) {
    auto* s = make<TSrRTDServer>("TfrmRTDServer");
    auto* f = dynamic_cast<TfrmRTDServer*>(open(s));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->BindControls(), QStringList());
    const QString help = f->mmHelp->toPlainText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Краткое описание.\n\n")));
    EXPECT_TRUE(help.endsWith(QStringLiteral("Готовый файл с примером находится здесь:\n") + RTDExamplePath())) << help.toStdString();
    QList<QUrl> opened;
    // Stands in for the desktop's opener, so the click launches no program and the URL is
    // recorded; true reports success.
    ExternalUrlOpener = [&](const QUrl& u) {
        opened << u;
        return true;
    };
    f->cmdOpenExample->click();
    // The lambda holds a reference to the local list, so it must not outlive this test.
    ExternalUrlOpener = nullptr;
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toLocalFile(), RTDExamplePath());
    QFile ods(RTDExamplePath());
    ASSERT_TRUE(ods.open(QIODevice::ReadOnly));
    const QByteArray head = ods.read(200);
    // An OpenDocument file is a ZIP whose first entry, mimetype, is stored uncompressed without an
    // extra field, so name and content adjoin: 30 header bytes, 8 of name and 46 of content end at
    // byte 84, within the 200 read.
    EXPECT_TRUE(head.startsWith("PK") && head.contains("mimetypeapplication/vnd.oasis.opendocument.spreadsheet"));
}

}  // namespace
