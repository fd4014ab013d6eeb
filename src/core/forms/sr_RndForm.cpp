/*
 * Adds one page with the generation period to the shared settings window and registers that window
 * for its service class. There is no loading or saving code here, since the base window binds the
 * control by its name.
 */
#include "core/forms/sr_RndForm.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QTabWidget>

TfrmRND::TfrmRND(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    TabRND = AddPage(QStringLiteral("TabRND"), QStringLiteral("RND"));
    lbTimerTick = new QLabel(tr("Частота генерации котировок в секундах:"), TabRND);
    edTimerTick = new QDoubleSpinBox(TabRND);
    // The name is the binding: without the "ed" prefix it must equal the setting's key,
    // "TimerTick".
    edTimerTick->setObjectName(QStringLiteral("edTimerTick"));
    // A fraction gives several rounds per second: 0.1 is ten rounds a second.
    edTimerTick->setDecimals(4);
    edTimerTick->setRange(0.01, 86400);  // at most 100 rounds a second; 0 would generate nothing
    edTimerTick->setSingleStep(0.1);
    edTimerTick->setToolTip(
        tr("Частота генерации котировок в секундах. Если требуется генерация данных чаще чем одна секунда, то надо указать "
           "дробное число. Например, 0.1 - генерация котировок 10 раз в секунду."));
}

void TfrmRND::LayoutPages() {
    // The base lays out the shared pages first, as derived windows are expected to do.
    TfrmObject::LayoutPages();
    lbTimerTick->setGeometry(8, 12, 300, 22);
    edTimerTick->setGeometry(312, 10, 100, 24);
}

void RegisterCoreServiceForms() {
    InstallServiceForms();
    RegisterServiceForm(QStringLiteral("TfrmRND"), [](TService* s) { return new TfrmRND(s); });
}
