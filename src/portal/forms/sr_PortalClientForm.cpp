/*
 * Builds the settings window of a Portal Client and keeps its values within limits when they are
 * applied. The constructor creates the controls and decides once which groups are visible;
 * LayoutPages places them at fixed coordinates. ApplyClick corrects the controls, lets TfrmObject
 * apply them, then corrects the client's own fields and passes them to the shared GlobalServer
 * watch.
 */
#include "portal/forms/sr_PortalClientForm.h"

#include "core/forms/mn_Layout.h"
#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "portal/sr_PortalClient.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

// The stored MetaStock flag counts unless the caption contains "Omega" (case-sensitive). A caption
// with "equis" in any letter case is enough without the flag and also wins over "Omega". Null or a
// service of another class gives false.
bool TfrmPortalClient::ShowsMetaStock(TService* service) {
    auto* pc = dynamic_cast<TsrPortalClient*>(service);
    if (!pc) return false;
    const bool ms = pc->MetaStockPeer() && !pc->Caption.contains(QLatin1String("Omega"));
    return ms || pc->Caption.toUpper().contains(QLatin1String("EQUIS"));
}

TfrmPortalClient::TfrmPortalClient(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    auto* pc = dynamic_cast<TsrPortalClient*>(service);
    TabPortal = AddPage(QStringLiteral("TabPortal"), QStringLiteral("Portal"));
    lbApp = new QLabel(tr("Программа:"), TabPortal);
    edApp = NamedEdit(TabPortal, "edApp");
    edApp->setReadOnly(true);

    gbMetaStock = new QGroupBox(QStringLiteral("MetaStock"), TabPortal);
    chMs7x = NamedCheck(gbMetaStock, "chMs7x", tr("Подключение в режиме MetaStock 7.x"));
    gbRecords = new QGroupBox(tr("Формат передаваемых записей"), TabPortal);
    chBidRecord = NamedCheck(gbRecords, "chBidRecord", QStringLiteral("Bid Record"));
    chTradeRecord = NamedCheck(gbRecords, "chTradeRecord", QStringLiteral("Trade Record"));
    // LayoutPages gives both groups the same rectangle, so exactly one of them may be visible.
    const bool ms = ShowsMetaStock(service);
    gbMetaStock->setVisible(ms);
    gbRecords->setVisible(!ms);

    gbGlobal = new QGroupBox(tr("Контроль подключения GlobalServer"), TabPortal);
    chGlobalOnLine = NamedCheck(gbGlobal, "chGlobalOnLine", tr("Переводить GlobalServer в режим работы Online"));
    chGlobalStart = NamedCheck(gbGlobal, "chGlobalStart", tr("Автоматически запускать GlobalServer"));
    lbGlobalWait = new QLabel(tr("До переподключения ожидать:"), gbGlobal);
    edGlobalWait = new QSpinBox(gbGlobal);
    edGlobalWait->setObjectName(QStringLiteral("edGlobalWait"));
    edGlobalWait->setRange(0, 3600);
    chGlobalMini = NamedCheck(gbGlobal, "chGlobalMini", tr("Сворачивать GlobalServer после подключения"));
    // GlobalW turns true only after the client's registry query has found the server program;
    // visibility is decided from its state when the window is built.
    gbGlobal->setVisible(pc && pc->GlobalW);

    // Shown as in earlier versions; bound to no setting.
    gbRedirector = new QGroupBox(TabPortal);
    chRedirector = new QCheckBox(
        tr("Использовать редиректор для получения данных от запущенного на другом компьютере сервиса PortalServer"),
        gbRedirector);
    edRedirectorHost = new QLineEdit(QStringLiteral("localhost"), gbRedirector);
    edRedirectorPort = new QLineEdit(QStringLiteral("2189"), gbRedirector);
    gbRedirector->setEnabled(false);
}

void TfrmPortalClient::LayoutPages() {
    TfrmObject::LayoutPages();
    lbApp->setGeometry(8, 10, 90, 22);
    edApp->setGeometry(100, 8, 320, 24);
    gbMetaStock->setGeometry(8, 40, 412, 56);
    chMs7x->setGeometry(10, 22, 390, 24);
    gbRecords->setGeometry(8, 40, 412, 56);
    chBidRecord->setGeometry(10, 22, 180, 24);
    chTradeRecord->setGeometry(200, 22, 180, 24);
    gbGlobal->setGeometry(8, 102, 412, 140);
    chGlobalOnLine->setGeometry(10, 22, 390, 24);
    chGlobalStart->setGeometry(10, 50, 390, 24);
    lbGlobalWait->setGeometry(10, 80, 240, 22);
    edGlobalWait->setGeometry(256, 78, 80, 24);
    chGlobalMini->setGeometry(10, 108, 390, 24);
    gbRedirector->setGeometry(8, 248, 412, 84);
    chRedirector->setGeometry(10, 8, 390, 40);
    edRedirectorHost->setGeometry(10, 52, 200, 24);
    edRedirectorPort->setGeometry(220, 52, 80, 24);
}

// The controls are corrected before the base call so that it works on valid values: with both
// record formats off, Bid Record is turned on, and a wait of 0 to 4, which the spin box accepts,
// becomes 5.
void TfrmPortalClient::ApplyClick() {
    if (!chBidRecord->isChecked() && !chTradeRecord->isChecked()) chBidRecord->setChecked(true);
    if (edGlobalWait->value() < 5) edGlobalWait->setValue(5);
    TfrmObject::ApplyClick();
    if (auto* pc = dynamic_cast<TsrPortalClient*>(Sr)) {
        // The same two rules are repeated on the service's fields, so they hold whatever the base
        // call left there. ApplyGlobalWatch comes last because it copies GlobalWait.
        if (!pc->BidRecord && !pc->TradeRecord) pc->BidRecord = true;
        if (pc->GlobalWait < 5) pc->GlobalWait = 5;
        pc->ApplyGlobalWatch();
    }
}

void RegisterPortalClientForm() {
    InstallServiceForms();
    RegisterServiceForm(QStringLiteral("TfrmPortalClient"), [](TService* s) { return new TfrmPortalClient(s); });
}
