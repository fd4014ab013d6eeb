/*
 * Provides the relay's settings window, a variant with a fixed local address, and a monitor that
 * prints relayed traffic. The settings window listens to the service through OnClientsChanged and
 * the monitor through OnTraffic; both callbacks capture their window, so each must be cleared
 * before that window is destroyed. OpenSpy creates the monitor on demand as a child of the
 * settings window, whose destructor detaches and deletes it.
 */
#include "portal/forms/sr_RedirectorForm.h"

#include "portal/sr_Redirector.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// Traffic monitor

TfrmPortalSpy::TfrmPortalSpy(TsrRedirector* service, QWidget* parent) : QDialog(parent), Sr(service) {
    setObjectName(QStringLiteral("frmPortalSpy"));
    setWindowTitle(tr("Монитор трафика") + (Sr ? QStringLiteral(": ") + Sr->Caption : QString()));
    auto* lay = new QVBoxLayout(this);
    lbTotals = new QLabel(this);
    lbTotals->setObjectName(QStringLiteral("lbTotals"));
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    // Past this limit the oldest lines are dropped, so a long session does not grow without bound.
    Memo->setMaximumBlockCount(kMaxLines);
    Memo->setFont(QFont(QStringLiteral("Monospace")));
    chPause = new QCheckBox(tr("Пауза"), this);
    chPause->setObjectName(QStringLiteral("chPause"));
    cmdClear = new QPushButton(tr("Очистить"), this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    lay->addWidget(lbTotals);
    lay->addWidget(Memo);
    lay->addWidget(chPause);
    lay->addWidget(cmdClear);
    connect(cmdClear, &QPushButton::clicked, this, [this] { Memo->clear(); });
    // The service has one slot, so a second monitor on it would take the traffic away from the
    // first. Without a service the window opens but receives no blocks.
    if (Sr)
        Sr->OnTraffic = [this](bool fromClient, TRedirectorRelay* relay, const char* data, int count) {
            Traffic(fromClient, relay, data, count);
        };
    resize(640, 400);
    showTotals();
}

TfrmPortalSpy::~TfrmPortalSpy() { Detach(); }

// May be called twice: the first call empties the service's slot and forgets the service, so the
// later one from the destructor does nothing.
void TfrmPortalSpy::Detach() {
    if (Sr) Sr->OnTraffic = nullptr;
    Sr = nullptr;
}

void TfrmPortalSpy::Traffic(bool fromClient, TRedirectorRelay* relay, const char* data, int count) {
    (fromClient ? FromClientBytes : FromServerBytes) += count;
    showTotals();
    // Comes after the counting, so a pause stops new lines while the totals keep growing.
    if (chPause->isChecked()) return;
    // A line per block: its direction, the connection, its size and the first
    // bytes in hexadecimal.
    const QByteArray head = QByteArray(data, std::min(count, int(kShownBytes))).toHex(' ');
    Memo->appendPlainText((fromClient ? QStringLiteral("-> ") : QStringLiteral("<- ")) +
                          (relay ? relay->Address : QString()) + QLatin1Char(' ') +
                          tr("%1 байт").arg(count) + QStringLiteral(": ") + QString::fromLatin1(head) +
                          (count > kShownBytes ? QStringLiteral(" ...") : QString()));
}

void TfrmPortalSpy::showTotals() {
    lbTotals->setText(tr("От программы: %1 байт, от удалённого компьютера: %2 байт").arg(FromClientBytes).arg(FromServerBytes));
}

// ---------------------------------------------------------------------------
// Settings window

TfrmRedirector::TfrmRedirector(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    TabRedirector = AddPage(QStringLiteral("TabRedirector"), tr("Редиректор"));
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(TabRedirector);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    lbHost = new QLabel(tr("Локальный адрес:"), TabRedirector);
    lbPort = new QLabel(tr("Локальный порт:"), TabRedirector);
    lbHostS = new QLabel(tr("Удалённый компьютер:"), TabRedirector);
    lbPortS = new QLabel(tr("Удалённый порт:"), TabRedirector);
    edHost = edit("edHost");
    edPort = edit("edPort");
    edHostS = edit("edHostS");
    edPortS = edit("edPortS");
    edClientName = edit("edClientName");
    edSubServerName = edit("edSubServerName");
    chRDebug = new QCheckBox(QStringLiteral("Debug"), TabRedirector);
    chRDebug->setObjectName(QStringLiteral("chRDebug"));
    // The side names and the debug switch are kept but not shown.
    edClientName->hide();
    edSubServerName->hide();
    chRDebug->hide();
    cmdDefault = new QPushButton(tr("По умолчанию"), TabRedirector);
    cmdDefault->setObjectName(QStringLiteral("cmdDefault"));
    cmdSpy = new QPushButton(tr("Монитор трафика..."), TabRedirector);
    cmdSpy->setObjectName(QStringLiteral("cmdSpy"));
    lbClients = new QLabel(tr("Подключения:"), TabRedirector);
    lbxClients = new QListWidget(TabRedirector);
    lbxClients->setObjectName(QStringLiteral("lbxClients"));
    lbRefused = new QLabel(TabRedirector);
    lbRefused->setObjectName(QStringLiteral("lbRefused"));
    connect(cmdDefault, &QPushButton::clicked, this, [this] { DefaultClick(); });
    connect(cmdSpy, &QPushButton::clicked, this, [this] { OpenSpy(); });
    // The relay takes no quotes: the data page stays hidden.
    Page->setTabVisible(Page->indexOf(TabMainSource), false);
    if (TsrRedirector* s = relay()) s->OnClientsChanged = [this] { RefreshClients(); };
    RefreshClients();
}

// The monitor is deleted here and not left to Qt's cleanup of child widgets, which would run only
// after this class's own members are gone. Spy is null if the user has already closed the monitor.
TfrmRedirector::~TfrmRedirector() {
    if (TsrRedirector* s = relay()) s->OnClientsChanged = nullptr;
    if (Spy) {
        Spy->Detach();
        delete Spy.data();
    }
}

TsrRedirector* TfrmRedirector::relay() const { return dynamic_cast<TsrRedirector*>(Sr); }

// Fills the edit fields and does not itself touch the service. In the Portal Redirector's window
// the two local fields are disabled, but setText still changes them.
void TfrmRedirector::DefaultClick() {
    edHost->setText(QStringLiteral("localhost"));
    edPort->setText(QStringLiteral("2189"));
    edHostS->setText(TsrRedirector::DefaultRemoteHost());
    edPortS->setText(QStringLiteral("2189"));
}

// WA_DeleteOnClose destroys the monitor when it is closed and the QPointer then reads null, so the
// next call builds a new one with totals from zero. While it is open, a call brings the same
// window to the front.
TfrmPortalSpy* TfrmRedirector::OpenSpy() {
    if (!Spy) {
        Spy = new TfrmPortalSpy(relay(), this);
        Spy->setAttribute(Qt::WA_DeleteOnClose);
    }
    Spy->show();
    Spy->raise();
    return Spy;
}

void TfrmRedirector::RefreshClients() {
    TsrRedirector* s = relay();
    if (!s) return;
    lbxClients->clear();
    lbxClients->addItems(s->ClientEntries());
    // Borrows the translation context of TfrmPortalServer, so one translated text serves both
    // windows.
    lbRefused->setText(QCoreApplication::translate("TfrmPortalServer", "Отклонено подключений: %1").arg(s->RefusedCount));
}

void TfrmRedirector::LayoutPages() {
    TfrmObject::LayoutPages();
    lbHost->setGeometry(8, 10, 150, 22);
    edHost->setGeometry(160, 8, 160, 24);
    lbPort->setGeometry(8, 40, 150, 22);
    edPort->setGeometry(160, 38, 80, 24);
    lbHostS->setGeometry(8, 70, 150, 22);
    edHostS->setGeometry(160, 68, 160, 24);
    lbPortS->setGeometry(8, 100, 150, 22);
    edPortS->setGeometry(160, 98, 80, 24);
    cmdDefault->setGeometry(330, 8, 120, 26);
    cmdSpy->setGeometry(330, 38, 120, 26);
    lbClients->setGeometry(8, 132, 200, 20);
    lbRefused->setGeometry(220, 132, 230, 20);
    lbxClients->setGeometry(8, 154, 442, 110);
}

TfrmRedirectorMS::TfrmRedirectorMS(TService* service, QWidget* parent) : TfrmRedirector(service, parent) {
    edHost->setEnabled(false);
    edPort->setEnabled(false);
}

// The constants are written before the base call, so whatever the two fields held earlier is
// overridden. TfrmRedirector has no ApplyClick of its own, hence the direct call to TfrmObject.
void TfrmRedirectorMS::ApplyClick() {
    edHost->setText(QString::fromLatin1(TSrRedirectorMS::kFixedHost));
    edPort->setText(QString::fromLatin1(TSrRedirectorMS::kFixedPort));
    TfrmObject::ApplyClick();
}

void RegisterRedirectorForm() {
    InstallServiceForms();
    RegisterServiceForm(QStringLiteral("TfrmRedirectorMS"), [](TService* s) { return new TfrmRedirectorMS(s); });
}
