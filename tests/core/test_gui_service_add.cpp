// Adding a service through the dialog, the delete command with its questions
// and refusals, and the log-settings button of a service's window.

#include "core/forms/mn_ConfigForm.h"
#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/sr_ObjectForm.h"
#include "core/forms/sr_RndForm.h"
#include "core/forms/sr_ServiceAdd.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "support_service_window.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <deque>
#include <optional>

namespace {

// Counts the button refreshes that the program asks of its host. A test notes the counter before
// an action and compares it afterwards, so refreshes made while a dialog was being set up do not
// matter.
class CountingHost : public THost {
public:
    int refreshes = 0;
    void RefreshButtons() override { ++refreshes; }
};

class ServiceAddTest : public ServiceWindowTest {
protected:
    // The prompter and the host are members of this fixture and are installed by address, so
    // TearDown has to take both back before the fixture is destroyed.
    void SetUp() override {
        ServiceWindowTest::SetUp();
        SetPrompter(&prompter_);
        SetHost(&host_);
    }
    void TearDown() override {
        // Message forms opened by a command stay behind as top-level widgets and would be picked
        // up by the next messageTexts(). The loop runs over the list returned by the call, so
        // deleting a form does not disturb it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMessageForm*>(w)) delete w;
        SetPrompter(nullptr);
        SetHost(nullptr);
        // The hook is static and would otherwise outlive the test that installed it.
        TfrmObject::OpenLogSettings = nullptr;
        ServiceWindowTest::TearDown();
    }
    // Finds a type by its exact caption. The result points into ServiceTypeList, which keeps
    // ownership; an unknown caption gives null, and the tests here pass captions that they expect
    // to be listed.
    TmkService* type(const QString& caption) {
        for (auto& t : ServiceTypeList)
            if (t->ClName == caption) return t.get();
        return nullptr;
    }
    // A Random source with the next id, as the registry would create it.
    TService* random(const QString& caption) {
        TService* s = CreateService(QStringLiteral("TSrRND"), GetID(QStringLiteral("ServiceID")));
        s->Caption = caption;
        // Writing Class gives the service a non-empty section. The delete tests depend on that,
        // because they tell an erased section from a kept one by whether it has keys.
        MainIni().WriteString(s->Sini, QStringLiteral("Class"), s->ClassName);
        ServiceList.Append(s);
        ServiceList.Renumber();
        return s;
    }
    // Gathers the texts of the message forms open at this moment, read from the label whose object
    // name is "Message". A form without that label is skipped.
    static QStringList messageTexts() {
        QStringList out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<TMessageForm*>(w))
                if (auto* l = m->findChild<QLabel*>(QStringLiteral("Message"))) out << l->text();
        return out;
    }

    ScriptPrompter prompter_;
    CountingHost host_;
};

}  // namespace

TEST_F(ServiceAddTest, DialogListsTheTypesWithTheirWarnings) {
    TfrmService dlg;
    dlg.show();
    // An assertion rather than an expectation, because item(0) below would be null in an empty
    // list.
    ASSERT_EQ(dlg.slist->count(), 12);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Установка нового сервиса"));
    EXPECT_EQ(dlg.slist->currentRow(), 0) << "the first type is selected when shown";
    EXPECT_EQ(dlg.slist->item(0)->text(), QStringLiteral("VA-Roruriz"));
    EXPECT_TRUE(dlg.sn->toPlainText().startsWith(QStringLiteral("Cервис позволяет")));
    EXPECT_TRUE(dlg.sn->toPlainText().contains(QStringLiteral("\n\nДанные, пропущенные"))) << "two paragraphs";

    struct Case {
        const char* caption;
        bool ok;
        const char* warning;
    };
    for (const Case& c : {Case{"Portal Client", false, "Сервис добавляется автоматически."}, Case{"Random", true, ""}}) {
        // Changing the current row is all the test does; the dialog itself has to update the OK
        // button and the warning in response. Taking element [0] requires the caption to be in the
        // list.
        dlg.slist->setCurrentRow(dlg.slist->row(dlg.slist->findItems(QString::fromLatin1(c.caption), Qt::MatchExactly)[0]));
        EXPECT_EQ(dlg.cmdOk->isEnabled(), c.ok) << c.caption;
        EXPECT_EQ(dlg.Warning->text(), QString::fromUtf8(c.warning)) << c.caption;
    }
    // A type whose class this program does not build is listed, never offered.
    for (auto& t : ServiceTypeList) {
        if (ServiceClassAvailable(t->SClass.ClassName)) continue;
        dlg.slist->setCurrentRow(dlg.slist->row(dlg.slist->findItems(t->ClName, Qt::MatchExactly)[0]));
        EXPECT_FALSE(dlg.cmdOk->isEnabled()) << t->ClName.toStdString();
        EXPECT_FALSE(dlg.Warning->text().isEmpty());
    }
    // Portal Client is refused even where its class exists.
    TmkService pc = *type(QStringLiteral("Portal Client"));
    // The change is made to a local copy, so the shared entry in ServiceTypeList keeps its own
    // Make for the other tests.
    pc.SClass.Make = [] { return nullptr; };
    EXPECT_FALSE(ServiceTypeViewOf(pc, false).OkEnabled);
}

TEST_F(ServiceAddTest, AnOnlyOneTypeAlreadyPresentIsNotOffered) {
    TService* r = random(QStringLiteral("Random"));
    // The flag is set on the existing service, not on the type, and before the dialog is built, so
    // the dialog has to derive the refusal from the services present.
    r->OnlyOne = true;
    TfrmService dlg;
    dlg.show();
    dlg.slist->setCurrentRow(int(ServiceTypeList.size()) - 1);
    EXPECT_EQ(dlg.slist->currentItem()->text(), QStringLiteral("Random"));
    EXPECT_FALSE(dlg.cmdOk->isEnabled());
    EXPECT_EQ(dlg.Warning->text(), QStringLiteral("Только один сервис данного типа может быть установлен и он у Вас уже есть!"));
    // Qt ignores click() on a disabled button, so the list must still hold just the one service
    // made above.
    dlg.cmdOk->click();
    EXPECT_EQ(ServiceList.Count(), 1);

    r->OnlyOne = false;
    // Recomputes the marks after the service has dropped its flag; a mark left from the earlier
    // state would keep the type blocked.
    MarkOnlyOneTypes();
    EXPECT_FALSE(type(QStringLiteral("Random"))->OnlyOne) << "the mark follows the services present";
}

TEST_F(ServiceAddTest, OkAddsTheServiceWritesItsSectionAndOpensItsWindow) {
    random(QStringLiteral("Existing"));  // id 1
    TfrmService dlg;
    dlg.show();
    dlg.slist->setCurrentRow(int(ServiceTypeList.size()) - 1);
    // Taken after the dialog is shown, so that the final comparison covers the click alone. It
    // asks for more refreshes than before, not for an exact number.
    const int refreshes = host_.refreshes;
    dlg.cmdOk->click();
    TService* s = dlg.Added;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(s->ID, 2);
    EXPECT_EQ(ServiceList.Count(), 2);
    EXPECT_EQ(ServiceList[1], s);
    EXPECT_EQ(s->SGR, 2);
    EXPECT_EQ(s->Caption, QStringLiteral("Random"));
    EXPECT_EQ(s->ServiceTypeName, QStringLiteral("Random"));
    TKVIniFile& ini = MainIni();
    EXPECT_EQ(ini.ReadString(QStringLiteral("Service_2"), QStringLiteral("Class"), ""), QStringLiteral("TSrRND"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Service_2"), QStringLiteral("Name"), ""), QStringLiteral("Random"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Service_2"), QStringLiteral("ServiceType"), ""), QStringLiteral("Random"));
    // The service holds its window through a more general view pointer, hence the checked cast;
    // null would mean no window or one of another class.
    auto* form = dynamic_cast<TfrmObject*>(s->fm);
    ASSERT_NE(form, nullptr) << "the new service's settings window is open";
    EXPECT_TRUE(form->isVisible());
    EXPECT_GT(host_.refreshes, refreshes);
}

TEST_F(ServiceAddTest, NewIdsStartAtTwo) {
    // Calls AddService directly, without the dialog. The random() helper would take id 1 from an
    // empty counter, while this path must start at 2.
    TService* s = AddService(type(QStringLiteral("Random")));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ID, 2) << "id 1 is skipped on an empty counter";
    EXPECT_EQ(MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0), 2);
    // The automatically added type is refused here too, with a null result, so the rule does not
    // rest on the dialog's disabled button.
    EXPECT_EQ(AddService(type(QStringLiteral("Portal Client"))), nullptr);
}

TEST_F(ServiceAddTest, DeleteAsksStopsDestroysAndOffersTheBaseFile) {
    // With the counter at 6 the next id is 7, which gives the section Service_7 and, padded to
    // three digits, the file Base007.kvb.
    MainIni().WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 6);
    TService* other = random(QStringLiteral("Other"));  // id 7
    ASSERT_EQ(other->ID, 7);
    TService* keep = random(QStringLiteral("Keep"));
    // Puts Keep ahead of Other, so the service to be deleted is the second one and the survivor
    // must end up at position 1.
    ServiceList.Move(1, 0);
    ServiceList.Renumber();
    // The service is running when the command comes, so deletion has to cope with a started
    // service.
    other->Start();
    ASSERT_TRUE(other->Started());
    QDir(WorkDir()).mkdir(QStringLiteral("DataBase"));
    const QString base = WorkPath(QStringLiteral("DataBase/Base007.kvb"));
    // This name also begins with "Base007", so a deletion that matched by prefix would take it as
    // well.
    const QString near = WorkPath(QStringLiteral("DataBase/Base0070.kvb"));
    WriteFileBytes(base, "x");
    WriteFileBytes(near, "y");

    // The first answer confirms the deletion, the second agrees to remove the base file.
    prompter_.answers = {mrYes, mrYes};
    EXPECT_TRUE(DeleteServiceCommand(other));
    ASSERT_EQ(prompter_.asked.size(), 2);
    EXPECT_EQ(prompter_.asked[0], QStringLiteral("Вы действительно хотите удалить сервис?"));
    EXPECT_TRUE(prompter_.asked[1].startsWith(QStringLiteral("Удалить файл базы котировок ")));
    EXPECT_TRUE(prompter_.asked[1].endsWith(QStringLiteral("Base007.kvb ?"))) << prompter_.asked[1].toStdString();
    EXPECT_FALSE(QFileInfo::exists(base));
    EXPECT_TRUE(QFileInfo::exists(near)) << "only that exact file";
    EXPECT_TRUE(MainIni().ReadSection(QStringLiteral("Service_7")).isEmpty()) << "its section is erased";
    EXPECT_EQ(ServiceList.Count(), 1);
    EXPECT_EQ(ServiceList[0], keep);
    EXPECT_EQ(keep->SGR, 1);
}

TEST_F(ServiceAddTest, DeleteRefusalsAndAnswers) {
    enum Setup { Plain, HistoryDb, QuoteService, NoDelete, NoConfirm, ConfirmNo, KeepBase };
    struct Case {
        Setup setup;
        bool deleted;
        int questions;
        const char* message;
    };
    // The refused cases still count one question: the confirmation is asked first and the refusal
    // message follows a Yes. With confirmation off and no base file on disk nothing is asked;
    // KeepBase adds the file question to the confirmation, which makes two.
    const Case cases[] = {
        {HistoryDb, false, 1, "Сервис не может быть удален, т.к. необходим для полноценного функционирования программы."},
        {QuoteService, false, 1, "Сервис не может быть удален, т.к. необходим для полноценного функционирования программы."},
        {NoDelete, false, 1,
         "Сервис не может быть удален, пока включена опция \"Сервис нельзя удалять\" в настройках сервиса на закладке "
         "Общие."},
        {NoConfirm, true, 0, nullptr},
        {ConfirmNo, false, 1, nullptr},
        {KeepBase, true, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.setup));
        prompter_.asked.clear();
        TService* s = random(QStringLiteral("Victim"));
        // The section name and the file path are copied now, because s must not be dereferenced
        // once the command has deleted it.
        const QString section = s->Sini;
        const QString base = WorkPath(QStringLiteral("database/Base%1.kvb").arg(s->ID, 3, 10, QLatin1Char('0')));
        Config.ConfDelService = c.setup != NoConfirm;
        // Replaced in every round, so answers left unused by one case cannot reach the next. The
        // second one, No, serves the base file question of KeepBase.
        prompter_.answers = {c.setup == ConfirmNo ? mrNo : mrYes, mrNo};
        if (c.setup == HistoryDb) s->ClassName = QStringLiteral("TSRQBASE");
        // One class name is given in capitals and the other in small letters; both must be
        // recognised.
        if (c.setup == QuoteService) s->ClassName = QStringLiteral("tsrnetclientfx");
        if (c.setup == NoDelete) s->CanDelete = false;
        if (c.setup == KeepBase) {
            QDir(WorkDir()).mkdir(QStringLiteral("database"));
            WriteFileBytes(base, "x");
        }
        EXPECT_EQ(DeleteServiceCommand(s), c.deleted);
        EXPECT_EQ(prompter_.asked.size(), c.questions);
        EXPECT_EQ(ServiceList.IndexOf(s) < 0, c.deleted);
        EXPECT_EQ(MainIni().ReadSection(section).isEmpty(), c.deleted);
        if (c.message) {
            EXPECT_TRUE(messageTexts().contains(QString::fromUtf8(c.message))) << messageTexts().join("|").toStdString();
        }
        if (c.setup == KeepBase) {
            EXPECT_TRUE(QFileInfo::exists(base)) << "No keeps the base file";
        }
        // A refused service stays in the list during the later rounds, so the class name borrowed
        // for this case is put back.
        if (!c.deleted) s->ClassName = QStringLiteral("TSrRND");
        // Two cases expect the same text, so a form left open from the first would let the second
        // pass without showing its own.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMessageForm*>(w)) delete w;
    }
}

TEST_F(ServiceAddTest, LogSettingsButtonOpensTheProgramSettingsOnItsLogPage) {
    InstallProgramSettingsHooks();
    TService* s = random(QStringLiteral("Random"));
    TfrmObject* f = OpenServiceSettings(s, false);
    ASSERT_NE(f, nullptr);
    int page = -1;
    // Queued before the click because the click returns only after the settings window has been
    // dealt with. The timer fires in the event loop running inside it, notes the page and cancels;
    // otherwise the test would wait there. If no window is found, page stays -1.
    QTimer::singleShot(0, [&] {
        if (TfrmConfig* w = ProgramSettingsWindow()) {
            page = w->Page->currentIndex();
            w->cmdCancel->click();
        }
    });
    f->cmdLogSettingsOpen->click();
    EXPECT_EQ(page, TfrmConfig::pgLog);
    EXPECT_EQ(ProgramSettingsWindow(), nullptr);
}
