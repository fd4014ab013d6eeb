/*
 * Adds the trading platform's page to the common service window. The constructor creates the
 * controls and connects the buttons, LayoutPages places them, and ApplyClick lets the base class
 * apply before it enforces the portable mode where that is forced. The service is reached through
 * ts(), a checked cast that may give null. Registration also connects the service to the window
 * that asks before the platform is started.
 */
#include "outputs/forms/sr_TSForm.h"
#include "outputs/forms/sr_TSStartForm.h"

#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Config.h"
#include "outputs/sr_TS.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>

TfrmTS::TfrmTS(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    TabTS = AddPage(QStringLiteral("TabTS"), QStringLiteral("TradeStation"));
    // Makes a check box on TabTS, so it may only be called after AddPage has returned that page.
    auto check = [this](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, TabTS);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    chDataSrc = check("chDataSrc", tr("Выступать в качестве постоянного источника данных для TradeStation 9.1."));
    chRunTS = check("chRunTS", tr("Запускать TradeStation после докачки истории сервисом Zodezura History Server."));
    chRunTSReq = check("chRunTSReq", tr("Запрашивать разрешение перед запуском"));
    chPort = check("chPort", QStringLiteral("Portable TradeStation 9.1 build 12880"));
    lbTSParam = new QLabel(tr("Параметр запуска TradeStation:"), TabTS);
    edTSParam = new QLineEdit(TabTS);
    edTSParam->setObjectName(QStringLiteral("edTSParam"));
    edTSParam->setMaxLength(255);
    edTSParam->setToolTip(tr("Если указан параметр запуска, он передается в строке запуска OrPlat.exe. В качестве параметра можно "
                             "указать файл рабочего пространства или рабочего листа, чтобы они открывались при запуске TradeStation."));
    cmdTSParam = new QPushButton(QStringLiteral("..."), TabTS);
    cmdTSParam->setObjectName(QStringLiteral("cmdTSParam"));
    cmdStartTS = new QPushButton(QStringLiteral("Start TradeStation"), TabTS);
    cmdStartTS->setObjectName(QStringLiteral("cmdStartTS"));
    mmHelp = new QPlainTextEdit(TabTS);
    mmHelp->setObjectName(QStringLiteral("mmHelp"));
    mmHelp->setReadOnly(true);
    mmHelp->setPlainText(HelpText());
    lbLink = new QLabel(TabTS);
    // The translated text goes into HTML, so it is escaped: an ampersand or angle bracket in a
    // translation would otherwise be read as markup.
    lbLink->setText(QStringLiteral("<a href=\"https://www.tradestation.com/\">") +
                    tr("Инструкция по установке и настройке TradeStation.").toHtmlEscaped() + QStringLiteral("</a>"));
    lbLink->setOpenExternalLinks(true);
    // When the service demands portable mode, the box shows it ticked and cannot be changed;
    // ApplyClick sets the matching flag.
    if (TsrTS* s = ts(); s && s->PortForced) {
        chPort->setChecked(true);
        chPort->setEnabled(false);
    }
    connect(cmdTSParam, &QPushButton::clicked, this, [this] {
        // The current parameter serves as the dialog's starting place, so a file chosen earlier is
        // offered again.
        const QString f = QFileDialog::getOpenFileName(this, QString(), edTSParam->text(),
                                                       QStringLiteral("Desktop (*.tsd);;Workspace (*.tsw);;All files (*)"));
        // A cancelled dialog returns an empty string and leaves the old parameter alone. The cut
        // matches the field's own limit of 255 characters.
        if (!f.isEmpty()) edTSParam->setText(f.left(255));
    });
    connect(cmdStartTS, &QPushButton::clicked, this, [this] {
        if (TsrTS* s = ts()) s->StartTS1();
    });
    // A shortcut belongs to its whole window by default, so this one does not depend on which page
    // is open.
    auto* sc = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_X), this);
    connect(sc, &QShortcut::activated, this, &TfrmTS::ToggleDebugSDK);
}

// Null when there is no service or it is of another class; callers test the result before using
// it.
TsrTS* TfrmTS::ts() const { return dynamic_cast<TsrTS*>(Sr); }

QString TfrmTS::HelpText() {
    return tr("Внимание!\n"
              "\n"
              "Работа сервиса обеспечивается для TradeStation 9.1. Информацию о поддержке более новых версий TradeStation "
              "можно найти на странице загрузки Ravovazid.\n"
              "\n"
              "История котировок для TradeStation предоставляется сервисом History Database. Нажмите Ctrl + R, чтобы "
              "обновить историю в окнах графиков TradeStation после докачки истории.\n"
              "\n"
              "Выберите «File / Work Online» в главном меню, чтобы переключить TradeStation в режим «Online / Offline».");
}

// The permission box is indented to x 24 because it refines the start option above it. The browse
// button at 392 follows the edit field, which ends at 388.
void TfrmTS::LayoutPages() {
    TfrmObject::LayoutPages();
    chDataSrc->setGeometry(8, 8, 440, 22);
    chRunTS->setGeometry(8, 32, 440, 22);
    chRunTSReq->setGeometry(24, 56, 420, 22);
    lbTSParam->setGeometry(8, 84, 300, 22);
    edTSParam->setGeometry(8, 106, 380, 24);
    cmdTSParam->setGeometry(392, 106, 30, 24);
    chPort->setGeometry(8, 136, 420, 22);
    cmdStartTS->setGeometry(8, 162, 160, 26);
    mmHelp->setGeometry(8, 194, 440, 100);
    lbLink->setGeometry(8, 298, 440, 22);
}

// The forced flag is set after the base class has run, so Port ends up true whatever the base
// class did with it.
void TfrmTS::ApplyClick() {
    TfrmObject::ApplyClick();
    try {
        if (TsrTS* s = ts(); s && s->PortForced) s->Port = true;
    } catch (const std::exception& e) {
        if (Sr) Sr->Eo(windowTitle() + QStringLiteral(".cmdApplyClick: ") + ExceptionText(e));
    }
}

void TfrmTS::ToggleDebugSDK() {
    TsrTS* s = ts();
    if (!s) return;
    // Flipped first, so that the log line and the value written to the ini file both give the new
    // state.
    s->DebugSDK = !s->DebugSDK;
    s->lg(s->DebugSDK ? QStringLiteral("Debug SDK on") : QStringLiteral("Debug SDK off"));
    MainIni().WriteBool(QStringLiteral("Main"), QStringLiteral("DebugSDK"), s->DebugSDK);
    // Brings up the log page, where the line just written can be read.
    Page->setCurrentWidget(TabLog);
}

void RegisterTSServiceForm() {
    InstallServiceForms();
    RegisterServiceForm(QStringLiteral("TfrmTS"), [](TService* s) { return new TfrmTS(s); });
    // Show keeps only the service's ID, not this pointer, so the window can outlive the service.
    TsrTS::ShowStartDialog = [](TsrTS* ts) { TfrmTS_Start::Show(ts); };
}
