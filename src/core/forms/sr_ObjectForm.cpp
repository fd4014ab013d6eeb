/*
 * Implements the settings window of one service: it builds the pages in code, ties controls to the
 * service's property list by object name and carries values both ways. Showing the window binds
 * and fills the controls; Apply copies them back into the service's variables, lets the service
 * store itself and then writes what the window keeps on its own. The link between the two is the
 * Control pointer of each property, which has to be cleared before the window is destroyed.
 * Closing goes through FormClose, which either keeps the hidden window for the next show or
 * detaches and deletes it. A null Sr marks a window that has let go of its service.
 */
#include "core/forms/sr_ObjectForm.h"

#include "core/forms/mn_Layout.h"
#include "core/forms/mn_TopForms.h"
#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_FileOperations.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectTools.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <cmath>

// Assigned from outside this class; while it is empty the log settings button does nothing.
std::function<void()> TfrmObject::OpenLogSettings;

namespace {
// The map is a local static, so it exists as soon as the first form registers, even during static
// initialisation.
QHash<QString, TFormMaker>& formMakers() {
    static QHash<QString, TFormMaker> m;
    return m;
}

// Uses floor, so a negative number still gives a fraction from 0 up to 1: -0.25 becomes 0.75.
double frac(double x) { return x - std::floor(x); }
// Converts the time part of a day number and drops the date. 0.25 gives 21600000 ms, which is
// 06:00. The modulo handles a fraction so close to 1 that it rounds to 86400000, a value QTime
// does not accept; it becomes midnight.
QTime timeOf(double dayFraction) {
    const int64_t ms = std::llround(frac(dayFraction) * 86400000.0) % 86400000;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}
// The reverse of timeOf: 18:00 is 64800000 ms and gives 0.75.
double fractionOf(const QTime& t) { return t.msecsSinceStartOfDay() / 86400000.0; }

// The text a path control stores: relative to the program folder, without
// quotation marks, question marks, asterisks and apostrophes.
QString StoredPathText(const QString& text) { return CheckRelativPath_write(text, 0); }

// Controls that bind a setting: edit, check, combo and spin boxes (date and
// time pickers are not bound; the window stores them itself).
bool isEditingKind(QWidget* w) {
    // QDateEdit and QTimeEdit both derive from QDateTimeEdit, so one cast rules out both.
    if (qobject_cast<QDateTimeEdit*>(w)) return false;
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QSpinBox*>(w) || qobject_cast<QDoubleSpinBox*>(w);
}

// Every control of a page, depth first in creation order; a page control is
// walked page by page.
void collect(QWidget* root, QList<QWidget*>& out) {
    // Pages are taken in tab order, so a page inserted by AddPage comes before the log page
    // although it was created later. Walking the children would also run into the tab bar and the
    // page stack.
    if (auto* tabs = qobject_cast<QTabWidget*>(root)) {
        for (int i = 0; i < tabs->count(); ++i) collect(tabs->widget(i), out);
        return;
    }
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) continue;
        if (isEditingKind(w)) {
            out.append(w);
            // A combo box's own line edit is not a control of its own.
            continue;
        }
        collect(w, out);
    }
}

// The spin box clamps what it is given to 0..max. A stored -5 is therefore shown as 0, and the
// next Apply puts 0 into the property.
QSpinBox* spin(QWidget* parent, const char* name, int max) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(0, max);
    s->setMinimumWidth(80);
    return s;
}
constexpr auto check = &NamedCheck;
QLabel* label(QWidget* parent, const QString& text, const char* name = nullptr) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QLatin1String(name));
    return l;
}
QTimeEdit* timeEdit(QWidget* parent, const char* name) {
    auto* t = new QTimeEdit(parent);
    t->setObjectName(QLatin1String(name));
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    return t;
}
}  // namespace

// Registering the same class name again replaces the earlier maker.
void RegisterServiceForm(const QString& formClass, TFormMaker make) { formMakers().insert(formClass, std::move(make)); }

// Connects the service side to the windows: a service asks the factory for a view by class name.
// The map is searched at that moment, so forms registered after this call are found as well.
void InstallServiceForms() {
    RegisterServiceForm(QStringLiteral("TfrmObject"), [](TService* s) { return new TfrmObject(s); });
    SetServiceViewFactory([](const QString& formClass, TService* service) -> TServiceView* {
        // A class name without a maker of its own gets the plain TfrmObject window.
        const TFormMaker make = formMakers().value(formClass, formMakers().value(QStringLiteral("TfrmObject")));
        return make ? make(service) : nullptr;
    });
}

// Returns null when there is no service or its view is not a TfrmObject. With modal the call comes
// back only after the window has closed; if MustClose was set meanwhile, the returned window is
// already queued for deletion and must not be kept.
TfrmObject* OpenServiceSettings(TService* service, bool modal) {
    if (!service) return nullptr;
    service->MakeForm();
    // fm holds only the view interface, so reaching the dialog behind it takes a dynamic cast.
    auto* form = dynamic_cast<TfrmObject*>(service->fm);
    if (!form) return nullptr;
    form->LayoutPages();
    if (modal) form->exec();
    else form->show();
    return form;
}

// ---------------------------------------------------------------------------

TfrmObject::TfrmObject(TService* service, QWidget* parent) : QDialog(parent), Sr(service) {
    setObjectName(QStringLiteral("frmObject"));
    // Closing only hides the window, which lets the same object be shown again. FormClose deletes
    // it once the service has set MustClose.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Stands outside the try block: a failure here reaches the caller, while failures below are
    // only reported, since the controls exist by then.
    buildPages();
    try {
        // While this is false LayoutPages does not store the geometry, so sizing done before the
        // first show cannot overwrite the saved position.
        FormLoaded = false;
        TranslateForm();
        // Names the settings section for the reads and writes below, so it has to be set before
        // them.
        sini = Sr->Sini;
        setWindowTitle(Sr->Caption);
        Page->setCurrentWidget(TabMain);
        pnLogHidden->hide();
        QFont f(Config.MainFont, Config.MainFontSize);
        setFont(f);
        TKVIniFile& ini = MainIni();
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1280, 1024);
        const int defLeft = (screen.width() - 550) / 2, defTop = (screen.height() - 600) / 2;
        // A stored true means the reset has been done. The first time a section is opened, any
        // older position gives way to a centred 550 x 600 window; on an available area of 1920 x
        // 1080 that is left 685, top 240. Later openings keep what the user chose.
        if (!ini.ReadBool(sini, QStringLiteral("ResetFormSize"), false)) {
            TKVIniFile::Batch batch(ini);
            ini.WriteBool(sini, QStringLiteral("ResetFormSize"), true);
            ini.WriteInteger(sini, QStringLiteral("SW_Left"), defLeft);
            ini.WriteInteger(sini, QStringLiteral("SW_Top"), defTop);
            ini.WriteInteger(sini, QStringLiteral("SW_Width"), 550);
            ini.WriteInteger(sini, QStringLiteral("SW_Height"), 600);
            batch.Commit();
        }
        setGeometry(ini.ReadInteger(sini, QStringLiteral("SW_Left"), defLeft), ini.ReadInteger(sini, QStringLiteral("SW_Top"), defTop),
                    ini.ReadInteger(sini, QStringLiteral("SW_Width"), 550), ini.ReadInteger(sini, QStringLiteral("SW_Height"), 600));
        SetStatusButton(Sr->Started());
    } catch (const std::exception& e) {
        eo(QStringLiteral(".Create "), e);
    }
}

// Also covers a window destroyed without passing through FormClose. If FormClose has already
// detached it, Sr is null and nothing is left to release.
TfrmObject::~TfrmObject() {
    TopFormRemove(this);
    detachFromService();
}

// Ends the tie to the service: stores the open tabs, clears the Control pointers so that the
// properties do not point at destroyed widgets, and gives up fm. Exceptions stop here because the
// destructor calls this, and Sr becomes null in either case.
void TfrmObject::detachFromService() {
    try {
        // If fm names another view, the Control pointers may belong to that view and are left
        // alone. A null fm means the service let go first, and this window still has to clean up.
        if (Sr && (Sr->fm == this || Sr->fm == nullptr)) {
            if (SettingsOpen() && MainIni().SectionExists(sini)) {
                SavePageIndex(Page);
                SavePageIndex(PageMainData);
            }
            for (auto& p : Sr->PropList) p->Control = nullptr;
            if (Sr->fm == this) Sr->fm = nullptr;
        }
    } catch (...) {
    }
    Sr = nullptr;
}

// Runs from the dialog's finished signal and directly from CloseView. closing_ blocks a nested
// call and is reset only when the window stays for reuse, so one that is queued for deletion
// cannot be closed a second time.
void TfrmObject::FormClose() {
    if (closing_ || !Sr) return;
    closing_ = true;
    try {
        // A deleted service's section is not brought back by its window.
        if (SettingsOpen() && MainIni().SectionExists(sini)) StoreGeometry();
    } catch (const std::exception& ex) {
        eo(QStringLiteral(".FormClose "), ex);
    }
    TopFormRemove(this);
    // The window is destroyed only if the service asked for it and still regards this window as
    // its view. Otherwise it stays bound and merely hidden.
    if (Sr->MustClose && Sr->fm == this) {
        detachFromService();
        hide();
        // Deferred because this can run inside the dialog's own finished signal; a direct delete
        // would destroy the object while its methods are still on the stack.
        deleteLater();
    } else {
        // The other branch stores the tabs through detachFromService; a window that stays has to
        // do it here.
        if (SettingsOpen() && MainIni().SectionExists(sini)) {
            SavePageIndex(Page);
            SavePageIndex(PageMainData);
        }
        closing_ = false;
    }
}

// Reports to the service, with the window title and the handler's name in front of the message. It
// is called from catch blocks, so a failure while reporting must not escape, and once the window
// is detached there is nobody to report to.
void TfrmObject::eo(const QString& handler, const std::exception& e) {
    try {
        if (Sr) Sr->Eo(windowTitle() + handler + ExceptionText(e));
    } catch (...) {
    }
}

// Creates the controls and connects them; sizes and values come later. Object names matter:
// BindControls drops the first two letters and lower-cases the rest, so edNewsHist serves the
// property newshist. Renaming a control changes what it is bound to.
void TfrmObject::buildPages() {
    Page = new QTabWidget(this);
    Page->setObjectName(QStringLiteral("Page"));
    cmdStartStop = new QPushButton(tr("Старт"), this);
    cmdStartStop->setObjectName(QStringLiteral("cmdStartStop"));
    cmdOk = new QPushButton(tr("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdCancel = new QPushButton(tr("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdApply = new QPushButton(tr("&Применить"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    // A focused auto-default button would take Enter as its own click. Without that, the key
    // travels on to keyPressEvent, where it means OK.
    for (QPushButton* b : {cmdStartStop, cmdOk, cmdCancel, cmdApply}) b->setAutoDefault(false);
    connect(cmdOk, &QPushButton::clicked, this, &TfrmObject::OkClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdApply, &QPushButton::clicked, this, &TfrmObject::ApplyClick);
    connect(cmdStartStop, &QPushButton::clicked, this, &TfrmObject::StartStopClick);
    // OK, Cancel, the close button and Escape all end in done(): one close path.
    connect(this, &QDialog::finished, this, [this] { FormClose(); });

    // General.
    TabMain = new QWidget;
    TabMain->setObjectName(QStringLiteral("TabMain"));
    Page->addTab(TabMain, tr("Общие"));
    lbName = label(TabMain, tr("Название сервиса:"));
    edName = new QLineEdit(TabMain);
    edName->setObjectName(QStringLiteral("edName"));
    lbServiceType = label(TabMain, tr("Тип сервиса:"));
    edServiceType = new QLineEdit(TabMain);
    edServiceType->setObjectName(QStringLiteral("edServiceType"));
    edServiceType->setReadOnly(true);
    grParams = new QGroupBox(tr("Параметры"), TabMain);
    // Checked means the opposite of Sr->CanDelete, so ShowService and ApplyClick both negate it.
    chCanDelete = check(grParams, "chCanDelete", tr("Сервис нельзя удалять"));
    chAutoStart = check(grParams, "chAutoStart", tr("Запускать сервис сразу после запуска программы"));
    mnlbStream = label(TabMain, tr("Кодовое название потока данных:"), "mnlbStream");
    edStreamName = new QLineEdit(TabMain);
    edStreamName->setObjectName(QStringLiteral("edStreamName"));

    // Watchdog.
    TabControl = new QWidget;
    TabControl->setObjectName(QStringLiteral("TabControl"));
    Page->addTab(TabControl, tr("Контроль"));
    grConnect = new QGroupBox(tr("Подключение"), TabControl);
    chCNTConnect = check(grConnect, "chCNTConnect", tr("Не смогли подключиться к серверу:"));
    // The limit of 86400 seconds is one full day.
    edcntCTime = spin(grConnect, "edcntCTime", 86400);
    lbCTimeSec = label(grConnect, tr("сек."));
    lbCTimeAlt = label(grConnect, tr("Выдавать алерт через:"));
    edcntCTimeAlt = spin(grConnect, "edcntCTimeAlt", 86400);
    grData = new QGroupBox(tr("Данные"), TabControl);
    chCNTData = check(grData, "chCNTData", tr("От источника нет данных:"));
    lbRestart = label(grData, tr("Рестарт:"));
    lbAlert = label(grData, tr("Алерт:"));
    edCNTTime1 = timeEdit(grData, "edCNTTime1");
    edCNTTime2 = timeEdit(grData, "edCNTTime2");
    edCNTTime1->setToolTip(tr("Дневной интервал"));
    edCNTTime2->setToolTip(tr("Дневной интервал"));
    edCNTDelta1 = spin(grData, "edCNTDelta1", 86400);
    edCNTDelta1alt = spin(grData, "edCNTDelta1alt", 86400);
    edCNTTime1n = timeEdit(grData, "edCNTTime1n");
    edCNTTime2n = timeEdit(grData, "edCNTTime2n");
    // The night times follow from the day times through showNightWindow, so the user may look at
    // them but not edit them.
    edCNTTime1n->setEnabled(false);
    edCNTTime2n->setEnabled(false);
    edCNTTime1n->setToolTip(tr("Ночной интервал"));
    edCNTTime2n->setToolTip(tr("Ночной интервал"));
    edCNTDelta2 = spin(grData, "edCNTDelta2", 86400);
    edCNTDelta2alt = spin(grData, "edCNTDelta2alt", 86400);
    grMeasures = new QGroupBox(tr("Меры"), TabControl);
    chCNTSound = check(grMeasures, "chCNTSound", tr("Выдавать звуковой сигнал"));
    chCNTAlert = check(grMeasures, "chCNTAlert", tr("Выводить предупреждение в протокол"));
    chcntService = check(grMeasures, "chcntService", tr("Запускать резервный сервис"));
    lbCntServiceID = new QComboBox(grMeasures);
    lbCntServiceID->setObjectName(QStringLiteral("lbCntServiceID"));
    // These have no caption because ShowService hides them. Hidden controls still take part in
    // binding: a property with a matching name is filled into them and read back on Apply.
    chCNTUseAlt = check(grMeasures, "chCNTUseAlt", QString());
    chCNTEquStream = check(grMeasures, "chCNTEquStream", QString());
    chReserv = check(grMeasures, "chReserv", QString());
    chCNTUp = check(grMeasures, "chCNTUp", QString());
    chCNTSms = check(grMeasures, "chCNTSms", QString());
    chCNTWinpopup = check(grMeasures, "chCNTWinpopup", QString());
    cmdControlDefault = new QPushButton(tr("По умолчанию"), TabControl);
    cmdControlDefault->setObjectName(QStringLiteral("cmdControlDefault"));
    cmdControlDefault->setAutoDefault(false);
    connect(cmdControlDefault, &QPushButton::clicked, this, &TfrmObject::ControlDefaults);
    // Uses editingFinished and not timeChanged, so that the times are not swapped while the user
    // is still typing one of them.
    connect(edCNTTime1, &QTimeEdit::editingFinished, this, &TfrmObject::DayWindowRule);
    connect(edCNTTime2, &QTimeEdit::editingFinished, this, &TfrmObject::DayWindowRule);

    // Data.
    TabMainSource = new QWidget;
    TabMainSource->setObjectName(QStringLiteral("TabMainSource"));
    Page->addTab(TabMainSource, tr("Данные"));
    PageMainData = new QTabWidget(TabMainSource);
    PageMainData->setObjectName(QStringLiteral("PageMainData"));
    pmdSource = new QWidget;
    pmdSource->setObjectName(QStringLiteral("pmdSource"));
    PageMainData->addTab(pmdSource, tr("Источник(и)"));
    // Gets its text in ShowService, when NeedData is 1.
    mnlb4 = label(pmdSource, QString(), "mnlb4");
    SBox = new QListWidget(pmdSource);
    SBox->setObjectName(QStringLiteral("SBox"));
    SBox->setToolTip(tr("Сервисы, предоставляющие котировки и новости."));
    mnlbSynonym = label(pmdSource, tr("Использовать синоним для определения имени символа:"), "mnlbSynonym");
    lbSynonymID = new QComboBox(pmdSource);
    lbSynonymID->setObjectName(QStringLiteral("lbSynonymID"));
    pmdNews = new QWidget;
    pmdNews->setObjectName(QStringLiteral("pmdNews"));
    PageMainData->addTab(pmdNews, tr("Новости"));
    chNeedNews = check(pmdNews, "chNeedNews", tr("Получать новости"));
    label(pmdNews, tr("Запрашивать новости за:"));
    edNewsHist = spin(pmdNews, "edNewsHist", 3650);
    label(pmdNews, tr("(дней)"));
    label(pmdNews, tr("Сохранять новости за:"));
    edNewsLive = spin(pmdNews, "edNewsLive", 3650);
    label(pmdNews, tr("(дней)"));
    label(pmdNews, tr("Запрашивать новости с:"));
    // Date and time together form the single setting NewsDT, which ShowService reads and
    // ApplyClick writes.
    nwDate = new QDateEdit(pmdNews);
    nwDate->setObjectName(QStringLiteral("nwDate"));
    nwDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    nwTime = timeEdit(pmdNews, "nwTime");
    chNewsTop = check(pmdNews, "chNewsTop", tr("Всплывать и открывать раздел новостей"));
    chNewsLast = check(pmdNews, "chNewsLast", tr("Показывать последнюю новость "));
    chNewsPlay = check(pmdNews, "chNewsPlay", tr("Звуковой сигнал по приходу новостей"));

    // Log.
    TabLog = new QWidget;
    TabLog->setObjectName(QStringLiteral("TabLog"));
    Page->addTab(TabLog, tr("Протокол"));
    Log = new QPlainTextEdit(TabLog);
    Log->setObjectName(QStringLiteral("Log"));
    Log->setReadOnly(true);
    // Mouse events of a scrolling text edit arrive at its viewport, so a filter on Log itself
    // would miss the clicks.
    Log->viewport()->installEventFilter(this);
    cmdLogClearClient = new QPushButton(tr("Очистить протокол"), TabLog);
    cmdLogClearClient->setObjectName(QStringLiteral("cmdLogClearClient"));
    cmdLogSettingsOpen = new QPushButton(tr("Настройки протоколирования"), TabLog);
    cmdLogSettingsOpen->setObjectName(QStringLiteral("cmdLogSettingsOpen"));
    for (QPushButton* b : {cmdLogClearClient, cmdLogSettingsOpen}) b->setAutoDefault(false);
    connect(cmdLogClearClient, &QPushButton::clicked, Log, &QPlainTextEdit::clear);
    connect(cmdLogSettingsOpen, &QPushButton::clicked, this, [this] {
        try {
            if (OpenLogSettings) OpenLogSettings();
        } catch (const std::exception& e) {
            eo(QStringLiteral(".#cmdLogSettingsOpenClick "), e);
        }
    });
    // Hidden by the constructor, yet part of the log page, so the controls on it are still found
    // and bound by name.
    pnLogHidden = new QWidget(TabLog);
    chLogEnable = check(pnLogHidden, "chLogEnable", QString());
    chLogSave = check(pnLogHidden, "chLogSave", QString());
    // The type matters: WriteBoundControls recognises a TPathEdit and stores its text relative to
    // the program folder.
    edLogFile = new TPathEdit(pnLogHidden);
    edLogFile->setObjectName(QStringLiteral("edLogFile"));
}

// Inserts before the log page, which therefore stays last. The tab widget takes ownership of the
// new page. Controls placed on it are bound only if they exist, with their object names set, when
// BindControls runs.
QWidget* TfrmObject::AddPage(const QString& objectName, const QString& caption) {
    auto* w = new QWidget;
    w->setObjectName(objectName);
    Page->insertTab(Page->indexOf(TabLog), w, caption);
    return w;
}

// ---- TServiceView ----

void TfrmObject::AppendLog(const QString& text, bool keepSelection) {
    // Copied before the text changes, so that a selection made by the user can be put back after
    // appending and trimming.
    const QTextCursor keep = Log->textCursor();
    Log->appendPlainText(text);
    // Nothing is cut until the limit is passed, and then the log goes down to kLogKeepLines in one
    // step instead of losing a line at each append.
    if (Log->blockCount() > kLogMaxLines) {
        // Keep the last kLogKeepLines lines.
        QTextCursor c(Log->document());
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, Log->blockCount() - kLogKeepLines);
        c.removeSelectedText();
    }
    // A copied cursor follows the edits of its document.
    if (keepSelection) Log->setTextCursor(keep);
}

// The caption names what a click will do, so a running service shows the word for stop.
void TfrmObject::SetStatusButton(bool started) { cmdStartStop->setText(started ? tr("Стоп") : tr("Старт")); }

// The service is going away: the window closes through its close path and
// is destroyed, whether it was shown or kept hidden.
void TfrmObject::CloseView() {
    if (!Sr) return;
    // Has to be set before done(), because FormClose, run by the finished signal, chooses between
    // keeping and deleting the window by this flag.
    Sr->MustClose = true;
    // Without this FormClose would take the window for one that is no longer the service's view
    // and keep it alive.
    if (Sr->fm == nullptr) Sr->fm = this;  // the service let go of it first
    // done() also ends a modal exec(). It normally leads to FormClose, which clears Sr and makes
    // the next line do nothing; for a hidden window done() is skipped, so FormClose is called
    // directly.
    if (isVisible()) done(QDialog::Rejected);
    if (Sr) FormClose();
}

// ---- Binding ----

QStringList TfrmObject::BindControls() {
    QStringList missing;
    // Holds the properties that have no control yet. Each match takes its entry out, so if two
    // controls share a key, only the first one in page order is bound.
    std::vector<RProp*> work;
    for (auto& p : Sr->PropList) {
        // Pointers from an earlier binding are dropped first; a property that finds no control
        // this time must not keep the old one.
        p->Control = nullptr;
        work.push_back(p.get());
    }
    QList<QWidget*> controls;
    collect(Page, controls);
    for (QWidget* w : controls) {
        // The first two letters are the kind prefix: chCanDelete gives candelete. Only the
        // control's side is lower-cased, so a property can match only if its name is in lower case
        // already. Names of two letters or fewer leave an empty key and are skipped.
        const QString key = w->objectName().mid(2).toLower();
        if (key.isEmpty()) continue;
        auto it = std::find_if(work.begin(), work.end(), [&](RProp* p) { return p->Name == key; });
        if (it == work.end()) continue;
        (*it)->Control = w;
        work.erase(it);
    }
    // A property without a control is not fatal: it is logged and returned to the caller, and
    // WriteBoundControls later leaves its value alone.
    for (RProp* p : work) {
        missing << p->Name;
        Sr->Eo(Sr->Caption + QStringLiteral(". ") + tr("Не найден элемент: ") + p->Name);
    }
    for (auto& p : Sr->PropList) {
        if (p->Control) fillControl(p.get());
    }
    return missing;
}

// PropType alone says what the untyped Value points to: bool, int32_t, QString or float. A
// property declared with the wrong type would be read as foreign memory. A control of a kind that
// the type does not expect is left as it is.
void TfrmObject::fillControl(RProp* p) {
    auto* w = static_cast<QWidget*>(p->Control);
    switch (p->PropType) {
        case ptBool:
            if (auto* c = qobject_cast<QCheckBox*>(w)) c->setChecked(*static_cast<bool*>(p->Value));
            return;
        case ptInt: {
            const int v = *static_cast<int32_t*>(p->Value);
            if (auto* s = qobject_cast<QSpinBox*>(w)) s->setValue(v);
            else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(QString::number(v));
            return;
        }
        case ptStr:
        // A secret is shown like an ordinary string; the two differ only when they are stored.
        case ptSecret: {
            const QString& v = *static_cast<QString*>(p->Value);
            // On a combo box that cannot be edited, a text missing from its list leaves the
            // selection unchanged.
            if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(v);
            else if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentText(v);
            return;
        }
        case ptFloat: {
            const float v = *static_cast<float*>(p->Value);
            if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) d->setValue(v);
            else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(f2s(2, v));
            return;
        }
        case ptIndex: {
            auto* c = qobject_cast<QComboBox*>(w);
            if (!c) return;
            const int v = *static_cast<int32_t*>(p->Value);
            // With Flag the property holds an item's data, not its position: if the third item
            // carries data 7, the value 7 selects index 2, and unknown data changes nothing.
            // Without Flag the value is the position itself, and one outside the list falls back
            // to 0.
            if (p->Flag) {
                const int i = c->findData(v);
                if (i >= 0) c->setCurrentIndex(i);
            } else if (c->count() > 0) {
                c->setCurrentIndex(v < 0 || v >= c->count() ? 0 : v);
            }
            return;
        }
        default:
            Sr->Eo(Sr->Caption + QStringLiteral(".#Show: ") + tr("Тип свойства неверный."));
    }
}

void TfrmObject::WriteBoundControls() {
    TKVIniFile& ini = MainIni();
    TKVIniFile::Batch batch(ini);
    // Collected during the loop but written only after Apply, since Value has to keep the text as
    // typed while the service applies it.
    std::vector<std::pair<QString, QString>> pathValues;
    for (auto& pp : Sr->PropList) {
        RProp* p = pp.get();
        auto* w = static_cast<QWidget*>(p->Control);
        // A property that found no control keeps its current value.
        if (!w) continue;
        switch (p->PropType) {
            case ptBool:
                if (auto* c = qobject_cast<QCheckBox*>(w)) *static_cast<bool*>(p->Value) = c->isChecked();
                break;
            case ptInt:
                if (auto* s = qobject_cast<QSpinBox*>(w)) *static_cast<int32_t*>(p->Value) = s->value();
                else if (auto* e = qobject_cast<QLineEdit*>(w)) *static_cast<int32_t*>(p->Value) = SafeStrToInt(e->text());
                break;
            case ptFloat:
                if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) *static_cast<float*>(p->Value) = float(d->value());
                else if (auto* e = qobject_cast<QLineEdit*>(w)) *static_cast<float*>(p->Value) = s2f(e->text());
                break;
            case ptIndex: {
                auto* c = qobject_cast<QComboBox*>(w);
                // An empty list offers no choice, so the stored value is kept instead of being
                // replaced with 0.
                if (!c || c->count() == 0) break;
                // An index of -1, meaning nothing is selected, counts as the first item. With Flag
                // the item's data is stored, otherwise its position, which mirrors fillControl.
                const int pos = std::max(0, c->currentIndex());
                *static_cast<int32_t*>(p->Value) = p->Flag ? c->itemData(pos).toInt() : pos;
                break;
            }
            case ptStr: {
                QString text;
                if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
                else if (auto* c = qobject_cast<QComboBox*>(w)) text = c->currentText();
                *static_cast<QString*>(p->Value) = text;
                // histpath is the exception among path controls: whatever Apply stores for it
                // stays.
                if (qobject_cast<TPathEdit*>(w) && p->Name != QLatin1String("histpath")) pathValues.emplace_back(p->Name, StoredPathText(text));
                break;
            }
            case ptSecret:
                // Stored by the service in the secret store, never in the section.
                if (auto* e = qobject_cast<QLineEdit*>(w)) *static_cast<QString*>(p->Value) = e->text();
                break;
            default:
                Sr->Eo(Sr->Caption + QStringLiteral(".#Apply: ") + tr("Тип свойства неверный."));
        }
    }
    // The service writes its settings (and does its own work on Apply); path
    // controls then store their text relative to the program folder, while
    // the running service keeps the text as typed.
    Sr->Apply();
    // In the reverse order, a service that writes the same keys in Apply would replace the
    // relative paths.
    for (const auto& [key, value] : pathValues) ini.WriteString(sini, key, value);
    batch.Commit();
}

// ---- Show ----

void TfrmObject::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    TopFormAdd(this);
    // A window that was hidden and is shown again picks up the service's current values here;
    // edits that were not applied are dropped.
    ShowService();
}

void TfrmObject::ShowService() {
    try {
        // Synonym tables.
        lbSynonymID->clear();
        // Data 0 stands for no synonym, the same value ApplyClick stores in that case.
        lbSynonymID->addItem(tr("Нет"), 0);
        for (TSynonym* syn : SynonymList) lbSynonymID->addItem(syn->Name, syn->ID);
        // If the stored synonym is no longer in the list, findData gives -1 and the first entry is
        // selected.
        const int synIndex = lbSynonymID->findData(Sr->SynonymID);
        lbSynonymID->setCurrentIndex(synIndex >= 0 ? synIndex : 0);

        // Comes after the synonym list has been filled, since a bound combo box can only select an
        // item it already has.
        BindControls();
        chCanDelete->setChecked(!Sr->CanDelete);

        // The steps in this block run once per window; later shows keep the tab the user left
        // open.
        if (!flShow) {
            Page->tabBar()->setExpanding(false);
            // A new service opens on the general page, and the flag is used up by doing so;
            // otherwise the tab stored at the last close is restored.
            if (Sr->FirstRun) {
                Page->setCurrentWidget(TabMain);
                Sr->FirstRun = false;
            } else {
                LoadPageIndex(Page);
            }
            LoadPageIndex(PageMainData);
            // From here on LayoutPages stores the geometry, so a position corrected by the next
            // call is saved by the LayoutPages call further down.
            FormLoaded = true;
            CheckSizeAndPosition(this, 20);
            Page->setTabVisible(Page->indexOf(TabControl), Sr->MustData || Sr->MustConnect);
        }
        Page->setTabVisible(Page->indexOf(TabMainSource), Sr->NeedData != 0 || Sr->History);
        Host().RedrawServiceRow(Sr->SGR, -1);
        if (Sr->NeedData == 1) {
            LoadSBox();
            PageMainData->setTabText(PageMainData->indexOf(pmdSource), tr("Источники"));
            mnlb4->setText(tr("Запрашивать данные сервисов:"));
        } else if (Sr->NeedData == 0) {
            PageMainData->setTabText(PageMainData->indexOf(pmdSource), tr("Источник"));
        }
        // Always hidden: the stream name, the reserve and the unused watchdog controls.
        for (QWidget* w : std::initializer_list<QWidget*>{mnlbStream, edStreamName, chcntService, lbCntServiceID, chCNTUseAlt,
                                                           chCNTEquStream, chReserv, chCNTUp, chCNTSms, chCNTWinpopup})
            w->hide();
        if (Sr->MustConnect || Sr->MustData) {
            for (QWidget* w : std::initializer_list<QWidget*>{chCNTConnect, edcntCTime, lbCTimeSec}) w->setEnabled(Sr->MustConnect);
            // DayWindowRule returns at once while this is set, so it cannot judge a pair of times
            // of which only one is new.
            applyingRule_ = true;
            edCNTTime1->setTime(timeOf(Sr->cntTime1));
            edCNTTime2->setTime(timeOf(Sr->cntTime2));
            applyingRule_ = false;
            showNightWindow();
            lbCntServiceID->clear();
            lbCntServiceID->addItem(tr("Нет"), 0);
            for (TService* s : ServiceList) {
                // Offers the other services that have qServer set. The service itself is left out,
                // as it cannot stand in for itself.
                if (s != Sr && s->qServer) lbCntServiceID->addItem(s->Caption, s->ID);
            }
            const int r = lbCntServiceID->findData(Sr->cntServiceID);
            lbCntServiceID->setCurrentIndex(r >= 0 ? r : 0);
            for (QWidget* w : std::initializer_list<QWidget*>{chCNTData, edCNTTime1, edCNTTime2, edCNTDelta1, edCNTDelta2})
                w->setEnabled(Sr->MustData);
        }
        // Reached only if nothing above threw, so after a failure the one-time steps are tried
        // again on the next show.
        flShow = true;
        LayoutPages();
        PageMainData->setTabVisible(PageMainData->indexOf(pmdNews), Sr->NewsClient);

        // News start: NewsHist working days back, or the stored moment when later.
        const double today = std::floor(NowLocal());
        const double d0 = TradeDays(Sr->NewsHist, today);
        double v = 0;
        try {
            // An unreadable value counts as 0, which the next check replaces with the computed
            // start.
            v = MainIni().ReadFloat(sini, QStringLiteral("NewsDT"), d0);
        } catch (...) {
            v = 0;
        }
        // The later of the two moments wins as long as NewsHist is above 0: if d0 is day 100, a
        // stored 98.5 becomes 100 and a stored 101.25 stays. With NewsHist 0 the stored moment is
        // kept however old it is.
        if (v == 0) v = d0;
        else if (Sr->NewsHist > 0 && d0 > v) v = d0;
        const TDateTimeParts parts = DecodeDateTime(v);
        nwDate->setDate(QDate(parts.year, parts.month, parts.day));
        nwTime->setTime(timeOf(v));
    } catch (const std::exception& e) {
        eo(QStringLiteral(".Show "), e);
    }
}

// ---- Apply ----

void TfrmObject::ApplyClick() {
    try {
        TKVIniFile& ini = MainIni();
        // WriteBoundControls, SaveSBox and StoreGeometry open a Batch of their own inside this
        // one, so Batch has to allow nesting.
        TKVIniFile::Batch batch(ini);
        // Goes first because the service writes its own settings in here; the lines below add or
        // replace the values that the window itself is responsible for.
        WriteBoundControls();
        Sr->CanDelete = !chCanDelete->isChecked();
        ini.WriteBool(sini, QStringLiteral("CanDelete"), Sr->CanDelete);
        if (Sr->NeedData != 0) SaveSBox();
        TSynonym* syn = nullptr;
        const int synId = lbSynonymID->currentIndex() >= 0 ? lbSynonymID->currentData().toInt() : 0;
        FindSynonym(syn, synId);
        Sr->NeedSyn = syn;
        // If no synonym was found for the chosen entry, 0 is stored, so the section does not refer
        // to one that is gone.
        Sr->SynonymID = syn ? syn->ID : 0;
        ini.WriteInteger(sini, QStringLiteral("SynonymID"), Sr->SynonymID);
        // The day window: local times of day, stored in GMT (taken at today's date).
        const double today = std::floor(NowLocal());
        // In memory the times stay local fractions of a day; only the stored copies are converted.
        Sr->cntTime1 = fractionOf(edCNTTime1->time());
        Sr->cntTime2 = fractionOf(edCNTTime2->time());
        // The date is added because the offset to GMT can differ through the year, and frac
        // removes it again. At three hours ahead of GMT, 09:00 is 0.375 in memory and 0.25 in the
        // section; 01:00 falls on the previous day in GMT, and frac leaves 22:00.
        ini.WriteDateTime(sini, QStringLiteral("cntTime1"), frac(LocalToGmt(today + Sr->cntTime1)));
        ini.WriteDateTime(sini, QStringLiteral("cntTime2"), frac(LocalToGmt(today + Sr->cntTime2)));
        Sr->CheckCNTTime();
        Host().RefreshButtons();
        Host().RedrawServiceRow(Sr->SGR, -1);
        const QDate d = nwDate->date();
        // A day number plus a fraction of a day, the same form ShowService takes apart.
        const double newsDT = EncodeDate(d.year(), d.month(), d.day()) + fractionOf(nwTime->time());
        ini.WriteString(sini, QStringLiteral("NewsDT"), FloatToText(newsDT));
        Sr->NewsStart = Sr->NewsLast;
        // Stored here too, because moving a window without resizing it does not pass through
        // LayoutPages.
        StoreGeometry();
        batch.Commit();
    } catch (const std::exception& e) {
        eo(QStringLiteral(".cmdApply "), e);
    }
}

// ApplyClick reports its errors itself and does not pass them on, so the window closes even if
// storing failed.
void TfrmObject::OkClick() {
    ApplyClick();
    accept();
}

void TfrmObject::StartStopClick() {
    try {
        if (Sr->Started()) Sr->Stop();
        else Sr->Start();
        // Asks the service again instead of assuming that the click worked, so a start that did
        // not take effect still shows the start caption.
        SetStatusButton(Sr->Started());
        Host().RefreshButtons();
    } catch (const std::exception& e) {
        eo(QStringLiteral(".cmdStartStopClick: "), e);
    }
}

// ---- Sources list ----

void TfrmObject::LoadSBox() {
    try {
        SBox->clear();
        for (TService* s : ServiceList) {
            // A service cannot be its own source, and one with neither qServer nor nServer has
            // nothing to offer here.
            if (s == Sr || !(s->qServer || s->nServer)) continue;
            auto* item = new QListWidgetItem(s->Caption, SBox);
            // The item keeps the ID and not the pointer, as the service may be gone by the time
            // SaveSBox looks it up.
            item->setData(Qt::UserRole, s->ID);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // A link lives on the source's side: the source lists this service among its clients.
            const bool linked = std::find(s->qClientList.begin(), s->qClientList.end(), Sr) != s->qClientList.end();
            item->setCheckState(linked ? Qt::Checked : Qt::Unchecked);
        }
    } catch (const std::exception& e) {
        eo(QStringLiteral(".LoadSBox "), e);
    }
}

// Brings the live links in line with the check marks and stores the sources that remain. With
// sources 4 and 9 checked and 5 unchecked, the section gets Client1 = 4, Client2 = 9 and
// ClientCount = 2.
void TfrmObject::SaveSBox() {
    try {
        TKVIniFile& ini = MainIni();
        TKVIniFile::Batch batch(ini);
        int n = 0;
        for (int i = 0; i < SBox->count(); ++i) {
            QListWidgetItem* item = SBox->item(i);
            TService* source = FindService(item->data(Qt::UserRole).toInt());
            // The source was removed while the window was open; it is neither linked nor counted.
            if (!source) continue;
            const bool checked = item->checkState() == Qt::Checked;
            auto& clients = source->qClientList;
            const bool linked = std::find(clients.begin(), clients.end(), Sr) != clients.end();
            // Unchecking takes effect at once in the source's client list, and the source is then
            // not written.
            if (linked && !checked) {
                clients.erase(std::remove(clients.begin(), clients.end(), Sr), clients.end());
                continue;
            }
            if (!checked) continue;
            // A link that would close a cycle is refused and not stored.
            if (!linked && !TService::LinkQuoteClient(source, Sr)) {
                Sr->Eo(Sr->Caption + QStringLiteral(".SaveSBox ") + tr("Связь с сервисом отклонена: ") + source->Caption);
                item->setCheckState(Qt::Unchecked);
                continue;
            }
            // Counts only accepted sources, so the stored keys run from 1 without gaps. A link
            // that already existed gets here without being made again.
            ++n;
            ini.WriteInteger(sini, QStringLiteral("Client") + QString::number(n), source->ID);
        }
        // Client keys above n from an earlier save are not removed here, so whoever reads the list
        // has to stop at ClientCount.
        ini.WriteInteger(sini, QStringLiteral("ClientCount"), n);
        batch.Commit();
    } catch (const std::exception& e) {
        eo(QStringLiteral(".SaveSBox "), e);
    }
}

// ---- Pages and geometry ----

void TfrmObject::LoadPageIndex(QTabWidget* page) {
    try {
        // The key is the tab widget's object name, so renaming the widget loses the remembered
        // tab.
        const int i = MainIni().ReadInteger(sini, page->objectName(), 0);
        // A stored index that no longer fits, such as 5 with four pages, opens the first page.
        page->setCurrentIndex(i >= 0 && i < page->count() ? i : 0);
    } catch (...) {
    }
}

// Swallows its errors, since it also runs while the window is being destroyed.
void TfrmObject::SavePageIndex(QTabWidget* page) {
    try {
        MainIni().WriteInteger(sini, page->objectName(), page->currentIndex());
    } catch (...) {
    }
}

void TfrmObject::StoreGeometry() {
    TKVIniFile& ini = MainIni();
    TKVIniFile::Batch batch(ini);
    // geometry() leaves out the window frame, just as setGeometry in the constructor expects;
    // storing the frame position instead would shift the window a little at each opening.
    const QRect g = geometry();
    ini.WriteInteger(sini, QStringLiteral("SW_Left"), g.left());
    ini.WriteInteger(sini, QStringLiteral("SW_Top"), g.top());
    ini.WriteInteger(sini, QStringLiteral("SW_Width"), g.width());
    ini.WriteInteger(sini, QStringLiteral("SW_Height"), g.height());
    batch.Commit();
}

void TfrmObject::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // An activated window moves to the end of the top window list, so it is the last to be raised,
    // and thus on top, when the main window is restored.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isVisible()) TopFormAdd(this);
}

void TfrmObject::keyPressEvent(QKeyEvent* e) {
    // Enter acts as OK and Escape as Cancel.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // The key is consumed even if OK is disabled or hidden; QDialog would otherwise look for a
        // default button to press.
        if (cmdOk->isEnabled() && cmdOk->isVisible()) OkClick();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        // QDialog itself would reject on Escape whatever the state of Cancel, hence the check
        // here. reject() then leads to FormClose through the finished signal.
        if (cmdCancel->isEnabled() && cmdCancel->isVisible()) reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmObject::mouseDoubleClickEvent(QMouseEvent* e) { QDialog::mouseDoubleClickEvent(e); }

bool TfrmObject::eventFilter(QObject* o, QEvent* e) {
    if (o == Log->viewport()) {
        // A double click clears the log. Returning true keeps the text edit from handling the
        // click as a word selection.
        if (e->type() == QEvent::MouseButtonDblClick) {
            Log->clear();
            return true;
        }
        // Ctrl with a mouse press switches the log to a small Courier font. The event is passed
        // on, so the press still places the cursor as usual.
        if (e->type() == QEvent::MouseButtonPress && (static_cast<QMouseEvent*>(e)->modifiers() & Qt::ControlModifier)) {
            Log->setFont(QFont(QStringLiteral("Courier"), 8));
        }
    }
    return QDialog::eventFilter(o, e);
}

// ---- Watchdog page ----

void TfrmObject::DayWindowRule() {
    if (applyingRule_) return;
    try {
        applyingRule_ = true;
        // A day window chosen to start at or after its end is turned round:
        // the chosen end becomes the start, the chosen start plus one hour
        // the end (20:00 - 08:00 becomes 08:00 - 21:00).
        const QTime t1 = edCNTTime1->time(), t2 = edCNTTime2->time();
        // Equal times are turned round as well, which gives a window of one hour: 08:00 and 08:00
        // become 08:00 and 09:00.
        if (t1 >= t2) {
            edCNTTime1->setTime(t2);
            edCNTTime2->setTime(t1.addSecs(3600));
        }
        showNightWindow();
        applyingRule_ = false;
    } catch (const std::exception& e) {
        // Without this reset an exception would leave the rule switched off for as long as the
        // window lives.
        applyingRule_ = false;
        eo(QStringLiteral(".DayWindowRule "), e);
    }
}

// The night is what the day leaves over: a day from 08:00 to 21:00 gives a night from 21:00 to
// 08:00.
void TfrmObject::showNightWindow() {
    edCNTTime1n->setTime(edCNTTime2->time());
    edCNTTime2n->setTime(edCNTTime1->time());
}

void TfrmObject::ControlDefaults() {
    try {
        // Only the controls change here; the service and its section get the defaults when the
        // user applies them.
        edcntCTime->setValue(20);
        edcntCTimeAlt->setValue(60);
        edCNTDelta1->setValue(30);
        edCNTDelta1alt->setValue(180);
        edCNTDelta2->setValue(60);
        edCNTDelta2alt->setValue(360);
        // 06:00 to 19:00 of the reference zone, shown in local time (today's rules).
        const double today = std::floor(NowGmt1());
        applyingRule_ = true;
        // The conversion needs a full moment and not just a time of day, as the offset depends on
        // the date; timeOf drops the date again. If local time is two hours ahead of the reference
        // zone, 06:00 shows as 08:00 and 19:00 as 21:00.
        edCNTTime1->setTime(timeOf(Gmt1ToLocal(today + 6.0 / 24)));
        edCNTTime2->setTime(timeOf(Gmt1ToLocal(today + 19.0 / 24)));
        applyingRule_ = false;
        showNightWindow();
    } catch (const std::exception& e) {
        // Set back here too, so that a failed conversion does not leave DayWindowRule blocked.
        applyingRule_ = false;
        eo(QStringLiteral(".ShowControlSettings: "), e);
    }
}

// ---- Layout ----

void TfrmObject::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    LayoutPages();
}

void TfrmObject::LayoutPages() {
    try {
        // Enforces a minimum of 550 x 600. On a visible window resize() leads back here through
        // resizeEvent; the nested call finds the size sufficient, so it goes no deeper.
        if (width() < 550 || height() < 600) resize(std::max(width(), 550), std::max(height(), 600));
        const int bh = cmdOk->sizeHint().height();
        // Leaves room for the button row below. With a height of 600 and buttons of 25, the page
        // is 552 high and ends at 559, and the buttons start at 564.
        Page->setGeometry(0, 8, width(), height() - bh - 15 - 8);
        const int by = Page->geometry().bottom() + 5;
        // The three buttons on the right share the width that Apply's caption needs, at least 90,
        // and are placed from right to left.
        const int bw = std::max(cmdApply->sizeHint().width(), 90);
        cmdApply->setGeometry(Page->geometry().right() - bw - 4, by, bw, bh);
        cmdCancel->setGeometry(cmdApply->x() - 12 - bw, by, bw, bh);
        cmdOk->setGeometry(cmdCancel->x() - 12 - bw, by, bw, bh);
        cmdStartStop->setGeometry(4, by, std::max(cmdStartStop->sizeHint().width(), 90), bh);

        // The usable width inside a page: 538 in a window 550 wide, which lets the name field run
        // from 170 to 528.
        const int pw = Page->width() - 12;
        // Takes position and width as given; the height follows the control's size hint but is at
        // least 22 pixels.
        auto row = [](QWidget* w, int x, int y, int wdt) { w->setGeometry(x, y, wdt, std::max(w->sizeHint().height(), 22)); };
        // General.
        row(lbName, 8, 12, 160);
        row(edName, 170, 10, pw - 180);
        row(lbServiceType, 8, 42, 160);
        row(edServiceType, 170, 40, pw - 180);
        grParams->setGeometry(8, 76, pw - 16, 80);
        row(chCanDelete, 10, 24, grParams->width() - 20);
        row(chAutoStart, 10, 50, grParams->width() - 20);
        // The height of 80 given above was provisional; the box now ends just below its last
        // control, whatever the font size.
        Ach(chAutoStart, grParams);
        // Watchdog.
        grConnect->setGeometry(8, 8, pw - 16, 90);
        row(chCNTConnect, 10, 26, 260);
        row(edcntCTime, 280, 24, 80);
        row(lbCTimeSec, 364, 28, 40);
        row(lbCTimeAlt, 10, 56, 260);
        row(edcntCTimeAlt, 280, 54, 80);
        Ach(edcntCTimeAlt, grConnect);
        // Starts from the bottom of the box above, so that box must already have its final height
        // from Ach. The next box and the defaults button depend on this one in the same way.
        grData->setGeometry(8, grConnect->geometry().bottom() + 8, pw - 16, 120);
        row(chCNTData, 10, 24, 260);
        row(lbRestart, 250, 24, 80);
        row(lbAlert, 340, 24, 80);
        row(edCNTTime1, 10, 52, 70);
        row(edCNTTime2, 90, 52, 70);
        row(edCNTDelta1, 250, 52, 80);
        row(edCNTDelta1alt, 340, 52, 80);
        row(edCNTTime1n, 10, 82, 70);
        row(edCNTTime2n, 90, 82, 70);
        row(edCNTDelta2, 250, 82, 80);
        row(edCNTDelta2alt, 340, 82, 80);
        Ach(edCNTDelta2alt, grData);
        grMeasures->setGeometry(8, grData->geometry().bottom() + 8, pw - 16, 70);
        row(chCNTSound, 10, 24, grMeasures->width() - 20);
        row(chCNTAlert, 10, 48, grMeasures->width() - 20);
        Ach(chCNTAlert, grMeasures);
        cmdControlDefault->setGeometry(8, grMeasures->geometry().bottom() + 5, 140, bh);
        // Data.
        PageMainData->setGeometry(4, 4, pw, Page->height() - 40);
        // The synonym rows are placed from the bottom up and the list takes what is left, at least
        // 40 pixels. With ih 482 the label is at 422, the combo box at 448, and the list fills 382
        // pixels from 30 down.
        const int ih = PageMainData->height() - 30;
        row(mnlb4, 6, 6, pw - 20);
        row(mnlbSynonym, 6, ih - 60, pw - 20);
        row(lbSynonymID, 6, ih - 34, 220);
        SBox->setGeometry(6, 30, pw - 20, std::max(40, ih - 100));
        // Log.
        Log->setGeometry(4, 4, pw, Page->height() - bh - 50);
        cmdLogClearClient->setGeometry(4, Log->geometry().bottom() + 6, 160, bh);
        cmdLogSettingsOpen->setGeometry(170, Log->geometry().bottom() + 6, 220, bh);
        // Each layout after the first show stores the geometry, so a resize is remembered without
        // Apply.
        if (FormLoaded) StoreGeometry();
    } catch (const std::exception& e) {
        eo(QStringLiteral(".FormResize: "), e);
    }
}
