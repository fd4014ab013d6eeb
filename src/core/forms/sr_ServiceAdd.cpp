/*
 * Adds services to the running program and deletes them, keeping ServiceList, the main ini and the
 * main window in step. The dialog shows the entries of ServiceTypeList, and ServiceTypeViewOf
 * turns the selected one into a description, a warning and the state of the OK button. AddService
 * repeats that check before it creates anything, so the rule does not depend on the dialog.
 * MarkOnlyOneTypes has to run before the check, because the check relies on the flags it sets.
 * Deletion asks, refuses protected services, stops and destroys the service, and then clears up
 * its file and ini section.
 */
#include "core/forms/sr_ServiceAdd.h"

#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/mn_TopForms.h"
#include "core/forms/sr_ObjectForm.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/sr_ObjectTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Must equal the context given to QT_TRANSLATE_NOOP below, because Qt looks a text up by context
// and source text together.
const char* const kContext = "TfrmService";

// The paragraphs of the registered descriptions, so that the translation
// files carry them; the dialog translates them one by one.
[[maybe_unused]] const char* const kDescriptionParagraphs[] = {
    QT_TRANSLATE_NOOP("TfrmService",
                      "Cервис позволяет получать через интернет с сервера компании Zodezura котировки основных "
                      "валют и кроссов, новости, прогнозы и аналитические статьи на русском языке."),
    QT_TRANSLATE_NOOP("TfrmService",
                      "Данные, пропущенные когда программа была отключена от сервера, докачиваются автоматически."),
    QT_TRANSLATE_NOOP("TfrmService",
                      "Сервис позволяет докачивать историю в форматах GlobalServer, MetaStock Ascii с сервера "
                      "компании Zodezura. Также сервис позволяет организовывать архивы истории, которые могут "
                      "быть использованы другими пользователями Ravovazid."),
    QT_TRANSLATE_NOOP("TfrmService",
                      "Сервис позволяет автоматически подключать для приема котировок и новостей такие программы "
                      "технического анализа как Signal, ProSuite, MetaStock и другие. Он автоматически "
                      "устанавливает сервис Portal Client, который и занимается обслуживанием программ "
                      "технического анализа."),
    QT_TRANSLATE_NOOP("TfrmService",
                      "Сервис занимается обслуживанием программ технического анализа. Он автоматически "
                      "устанавливается сервисом Portal Server и его лучше не устанавливать вручную. Для работы "
                      "сервисов этого типа у Вас должен быть установлен и запущен сервис Portal Server."),
    QT_TRANSLATE_NOOP("TfrmService", "Перенаправление MetaStock для получения данных с другого компьютера."),
    QT_TRANSLATE_NOOP("TfrmService", "Источник данных для TradeStation 9.x."),
    QT_TRANSLATE_NOOP("TfrmService", "Сервис позволяет передавать данные в Microsoft Excel по технологии RTD server."),
    QT_TRANSLATE_NOOP("TfrmService", "Сервис позволяет передавать тектстовые данные во внешнюю программу, поддерживающую DDE."),
    QT_TRANSLATE_NOOP("TfrmService", "База данных Ravovazid."),
    QT_TRANSLATE_NOOP("TfrmService", "Экспорт истории в текстовые файлы (ASCII)."),
    QT_TRANSLATE_NOOP("TfrmService", "Импорт котировок из текстового файла."),
    QT_TRANSLATE_NOOP("TfrmService", "Генератор случайных чисел."),
};

// Case is ignored, so "TSrQBase" and "TsrQBase" name the same class.
bool isClass(const TService* s, const char* name) { return s->ClassName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }

bool classOf(const TmkService& t, const char* name) {
    return t.SClass.ClassName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Carries the OnlyOne flag from installed services over to their types. A type is marked when at
// least one service of its class is in ServiceList and has the flag set.
void MarkOnlyOneTypes() {
    for (auto& t : ServiceTypeList) {
        // Reset first, so a type becomes available again once its single service has been deleted.
        t->OnlyOne = false;
        for (TService* s : ServiceList) {
            if (s->OnlyOne && s->ClassName.compare(t->SClass.ClassName, Qt::CaseInsensitive) == 0) {
                t->OnlyOne = true;
                break;
            }
        }
    }
}

// Builds what the dialog shows for a type. The warnings are tried in order and the first that
// applies wins, so a type that is both already installed and unavailable reports the former.
TServiceTypeView ServiceTypeViewOf(const TmkService& type, bool english) {
    TServiceTypeView v;
    if (english) {
        const QString sep = QStringLiteral("\r\n\r\n");
        // The translations are stored by paragraph, so the text is split, looked up piece by piece
        // and joined with the same separator. A paragraph without a translation comes back
        // unchanged, which means an edited description must also be edited in
        // kDescriptionParagraphs.
        QStringList parts = type.Comment.split(sep);
        for (QString& p : parts) p = QCoreApplication::translate(kContext, p.toUtf8().constData());
        v.Description = parts.join(sep);
    } else {
        v.Description = type.CommentRus;
    }
    if (type.OnlyOne) {
        v.Warning = TfrmService::tr("Только один сервис данного типа может быть установлен и он у Вас уже есть!");
    } else if (classOf(type, "TsrPortalClient")) {
        v.Warning = TfrmService::tr("Сервис добавляется автоматически.");
    } else if (!type.SClass.Available() || !ServiceClassAvailable(type.SClass.ClassName)) {
        v.Warning = TfrmService::tr("Сервисы этого типа в данной версии программы не поддерживаются.");
    }
    // The warning alone decides: any new reason to refuse a type needs a text here, or OK stays
    // enabled.
    v.OkEnabled = v.Warning.isEmpty();
    return v;
}

// Creates a service of the given type, enters it in the list and the ini, and opens its settings.
// Returns null when the type is null or refused, or when no id or object could be had.
TService* AddService(TmkService* type) {
    if (!type) return nullptr;
    TService* s = nullptr;
    try {
        // The language affects only the description, which is not used here, so false spares the
        // translation.
        if (!ServiceTypeViewOf(*type, false).OkEnabled) return nullptr;
        // Ids 0 and 1 are never given to a service the user adds.
        int id = 0;
        // Draws ids until one is 2 or more. If the calls gave 0, 1 and 2, the third would end the
        // loop; after 1000 tries the function gives up instead of looping forever.
        for (int tries = 0; id < 2 && tries < 1000; ++tries) id = GetID(QStringLiteral("ServiceID"));
        if (id < 2) return nullptr;
        s = CreateService(type->SClass.ClassName, id);
        if (!s) return nullptr;
        ServiceList.Append(s);
        TKVIniFile& ini = MainIni();
        {
            // Groups the three keys of the new section. The inner block ends the batch before the
            // settings window is opened.
            TKVIniFile::Batch batch(ini);
            ini.WriteString(s->Sini, QStringLiteral("Class"), s->ClassName);
            ini.WriteString(s->Sini, QStringLiteral("Name"), type->ClName);
            ini.WriteString(s->Sini, QStringLiteral("ServiceType"), type->ClName);
            batch.Commit();
        }
        // The object gets the same name that was just written, so memory and ini agree without
        // reading the section back.
        s->ServiceTypeName = type->ClName;
        s->Caption = type->ClName;
        ServiceList.Renumber();
        // Not modal, so the rows and buttons are refreshed while the settings window may still be
        // open.
        OpenServiceSettings(s, false);
        Host().RedrawServiceRow(s->SGR, -1);
        Host().RefreshButtons();
        return s;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Ok: ") + ExceptionText(e));
        // List membership decides the result: an exception after Append, for instance while
        // opening the window, still reports the service as added, while one thrown earlier gives
        // null.
        return ServiceList.IndexOf(s) >= 0 ? s : nullptr;
    }
}

// ---------------------------------------------------------------------------

TfrmService::TfrmService(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmService"));
    setWindowTitle(TfrmService::tr("Установка нового сервиса"));
    setWindowFlag(Qt::Tool, true);
    auto* root = new QVBoxLayout(this);
    auto* page = new QTabWidget(this);
    auto* tab = new QWidget;
    page->addTab(tab, TfrmService::tr("Сервисы"));
    root->addWidget(page);
    auto* l = new QHBoxLayout(tab);
    slist = new QListWidget(tab);
    slist->setObjectName(QStringLiteral("slist"));
    auto* right = new QVBoxLayout;
    sn = new QPlainTextEdit(tab);
    sn->setObjectName(QStringLiteral("sn"));
    sn->setReadOnly(true);
    Warning = new QLabel(tab);
    Warning->setObjectName(QStringLiteral("Warning"));
    Warning->setWordWrap(true);
    Warning->setStyleSheet(QStringLiteral("color: #b00000"));
    Warning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Warning->setMinimumHeight(Warning->fontMetrics().lineSpacing() * 3);  // room for a wrapped warning
    // Stretch 1 gives the spare height to the description, while the warning keeps to the room it
    // needs.
    right->addWidget(sn, 1);
    right->addWidget(Warning);
    l->addWidget(slist);
    l->addLayout(right, 1);
    cmdOk = new QPushButton(TfrmService::tr("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdCancel = new QPushButton(TfrmService::tr("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* bl = new QHBoxLayout;
    bl->addStretch(1);
    bl->addWidget(cmdOk);
    bl->addWidget(cmdCancel);
    root->addLayout(bl);
    resize(560, 320);
    connect(slist, &QListWidget::currentRowChanged, this, [this] { TypeClick(); });
    connect(cmdOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
    TopFormAdd(this);
}

TfrmService::~TfrmService() { TopFormRemove(this); }

void TfrmService::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    TopFormAdd(this);
    // The list is filled on the first show and kept on later ones, so the OnlyOne marks date from
    // that first show.
    if (!filled_) FillTypes();
}

void TfrmService::FillTypes() {
    filled_ = true;
    MarkOnlyOneTypes();
    // Signals are held back while the list is rebuilt, so TypeClick does not run on a half-filled
    // list. Items are added in the order of ServiceTypeList, which SelectedType depends on.
    slist->blockSignals(true);
    slist->clear();
    for (auto& t : ServiceTypeList) slist->addItem(t->ClName);
    slist->blockSignals(false);
    if (slist->currentRow() < 0 && slist->count() > 0) slist->setCurrentRow(0);
    // Called directly as well, because an empty list changes no row and sends no signal, yet the
    // texts must be cleared and OK disabled.
    TypeClick();
    slist->setFocus();
}

// The row number is used as the index into ServiceTypeList, so the list widget must not be sorted
// or filtered. Without a selection the row is -1 and the result is null. The type still belongs to
// ServiceTypeList.
TmkService* TfrmService::SelectedType() const {
    const int row = slist->currentRow();
    return row >= 0 && size_t(row) < ServiceTypeList.size() ? ServiceTypeList[size_t(row)].get() : nullptr;
}

void TfrmService::TypeClick() {
    try {
        TmkService* t = SelectedType();
        if (!t) {
            sn->clear();
            Warning->clear();
            cmdOk->setEnabled(false);
            return;
        }
        const TServiceTypeView v = ServiceTypeViewOf(*t, InterfaceLanguageEnglish());
        // replace() changes the string in place and v is const, so it works on a copy.
        sn->setPlainText(QString(v.Description).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        Warning->setText(v.Warning);
        cmdOk->setEnabled(v.OkEnabled);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SLC: ") + ExceptionText(e));
    }
}

void TfrmService::OkClick() {
    try {
        TmkService* t = SelectedType();
        if (!t || !cmdOk->isEnabled()) return;
        Added = AddService(t);
        // The dialog closes only after a service was added; otherwise it stays open and another
        // type can be chosen.
        if (Added) accept();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Ok: ") + ExceptionText(e));
    }
}

TService* AddServiceDialog(QWidget* parent) {
    TfrmService dlg(parent);
    dlg.exec();
    // The outcome is taken from Added, which OkClick sets, and not from the code exec() returns.
    return dlg.Added;
}

// ---------------------------------------------------------------------------

QString ServiceBaseFile(int id) {
    const QDir work(WorkDir());
    // The id is padded with zeros to three digits: 7 gives "Base007.kvb", while 1234 is not cut
    // and gives "Base1234.kvb".
    const QString wanted = QStringLiteral("Base%1.kvb").arg(id, 3, 10, QLatin1Char('0'));
    // Folder and file are found by listing and comparing without case, so "database/base007.KVB"
    // is found on a case-sensitive file system too.
    for (const QString& dir : work.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (dir.compare(QLatin1String("Database"), Qt::CaseInsensitive) != 0) continue;
        const QDir db(work.filePath(dir));
        for (const QFileInfo& fi : db.entryInfoList(QDir::Files | QDir::Hidden)) {
            // Symbolic links are passed over, so the path offered for deletion names a regular
            // file and not a link to one.
            if (fi.fileName().compare(wanted, Qt::CaseInsensitive) == 0 && !fi.isSymLink() && fi.isFile())
                return fi.absoluteFilePath();
        }
    }
    // An empty result means no such file, and the caller then skips its question.
    return QString();
}

bool DeleteServiceCommand(TService* s) {
    // Membership is checked before s is dereferenced, so a pointer that has already left the list
    // is turned down.
    if (!s || ServiceList.IndexOf(s) < 0) return false;
    try {
        // With ConfDelService off the question is skipped and deletion goes straight on to the
        // checks below.
        if (Config.ConfDelService && Prompter().Ask(TfrmService::tr("Вы действительно хотите удалить сервис?"), mtConfirmation,
                                                    mbYes | mbNo, mrNo) != mrYes)
            return false;
        const QString caption = QStringLiteral("Ravovazid");
        // These two classes are refused whatever their CanDelete says, so this test comes before
        // that one.
        if (isClass(s, "TSrQBase") || isClass(s, "TsrNetClientFX")) {
            MessageDlg2(
                TfrmService::tr("Сервис не может быть удален, т.к. необходим для полноценного функционирования программы."),
                mtWarning, mbOK, {}, false, caption);
            return false;
        }
        if (!s->CanDelete) {
            MessageDlg2(TfrmService::tr("Сервис не может быть удален, пока включена опция \"Сервис нельзя удалять\" в настройках "
                                        "сервиса на закладке Общие."),
                        mtWarning, mbOK, {}, false, caption);
            return false;
        }
        // The id and section are copied now because s must not be used after DestroyService, and
        // both are still needed for the file and the ini. With an empty Sini, id 12 gives
        // "Service_12".
        const int id = s->ID;
        const QString section = s->Sini.isEmpty() ? QStringLiteral("Service_") + QString::number(id) : s->Sini;
        if (s->Started()) {
            try {
                s->Stop();
            } catch (const std::exception& e) {
                // A failed stop is logged and the deletion goes on.
                LogError(s->Caption + QStringLiteral(".Stop: ") + ExceptionText(e));
            }
        }
        const QString name = s->Caption;
        try {
            DestroyService(s);
        } catch (const std::exception& e) {
            LogError(name + QStringLiteral(".Free: ") + ExceptionText(e));
            // When destruction throws, the entry is taken out here so that the list does not keep
            // the service.
            ServiceList.Remove(s);
        }
        // The file is offered only after the service has been destroyed. Answering No, or a failed
        // removal, keeps the file but does not hold up the rest of the deletion.
        const QString base = ServiceBaseFile(id);
        if (!base.isEmpty() &&
            Prompter().Ask(TfrmService::tr("Удалить файл базы котировок %1 ?").arg(QDir::toNativeSeparators(base)),
                           mtConfirmation, mbYes | mbNo, mrNo) == mrYes) {
            if (!QFile::remove(base))
                LogError(QStringLiteral("Service.Delete: ") + TfrmService::tr("Не могу удалить файл ") + base);
        }
        // Erased after the service is gone, under the section name saved above.
        MainIni().EraseSection(section);
        ServiceList.Renumber();
        Host().RefreshButtons();
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Service.Delete: ") + ExceptionText(e));
        return false;
    }
}
