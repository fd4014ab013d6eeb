#include "portal/forms/sr_PortalServerForm.h"

#include "portal/forms/sr_PortalGSForm.h"
#include "portal/sr_PortalServer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

TfrmPortalServer::TfrmPortalServer(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    TabPortal = AddPage(QStringLiteral("TabPortal"), QStringLiteral("Portal"));
    pnNet = new QGroupBox(TabPortal);
    pnNet->setObjectName(QStringLiteral("pnNet"));
    chNetServer = new QCheckBox(tr("Выступать в качестве сервера данных:"), pnNet);
    chNetServer->setObjectName(QStringLiteral("chNetServer"));
    chLocal = new QCheckBox(QStringLiteral("Local server"), pnNet);
    chLocal->setObjectName(QStringLiteral("chLocal"));
    chRestoreDef = new QCheckBox(tr("Восстанавливать настройки программ анализа при остановке"), pnNet);
    chRestoreDef->setObjectName(QStringLiteral("chRestoreDef"));
    lbHost = new QLabel(tr("Адрес:"), pnNet);
    edHost = new QLineEdit(pnNet);
    edHost->setObjectName(QStringLiteral("edHost"));
    lbPort = new QLabel(tr("Порт:"), TabPortal);
    edPort = new QLineEdit(TabPortal);
    edPort->setObjectName(QStringLiteral("edPort"));
    edPort->setReadOnly(true);
    cmdGlobalServer = new QPushButton(QStringLiteral("GlobalServer..."), TabPortal);
    cmdGlobalServer->setObjectName(QStringLiteral("cmdGlobalServer"));
    lbClients = new QLabel(tr("Клиенты:"), TabPortal);
    lbxClients = new QListWidget(TabPortal);
    lbxClients->setObjectName(QStringLiteral("lbxClients"));
    lbRefused = new QLabel(TabPortal);
    lbRefused->setObjectName(QStringLiteral("lbRefused"));
    connect(chNetServer, &QCheckBox::toggled, this, [this] { chNetServerClick(); });
    connect(cmdGlobalServer, &QPushButton::clicked, this, [this] { GlobalServerClick(); });
    // The Portal Server takes no data: the data page stays hidden.
    Page->setTabVisible(Page->indexOf(TabMainSource), false);
    if (TsrPortalServer* s = server()) s->OnClientsChanged = [this] { RefreshClients(); };
    RefreshClients();
}

// Runs before the base class is torn down, while Sr can still be read; a callback left behind
// would call into a destroyed window.
TfrmPortalServer::~TfrmPortalServer() {
    if (TsrPortalServer* s = server()) s->OnClientsChanged = nullptr;
}

// Null when the window has no service or one of another class, so callers test the result.
TsrPortalServer* TfrmPortalServer::server() const { return dynamic_cast<TsrPortalServer*>(Sr); }

void TfrmPortalServer::chNetServerClick() {
    const bool net = chNetServer->isChecked();
    chLocal->setVisible(net);
    chRestoreDef->setVisible(net);
    LayoutPages();
}

TfrmGS* TfrmPortalServer::GlobalServerClick() {
    // Window-modal over this window, freed when it closes.
    auto* dialog = new TfrmGS(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void TfrmPortalServer::RefreshClients() {
    TsrPortalServer* s = server();
    if (!s) return;
    lbxClients->clear();
    lbxClients->addItems(s->ClientEntries());
    lbRefused->setText(tr("Отклонено подключений: %1").arg(s->RefusedCount));
}

// Rows below the group follow from its height h. Switch on: h = 140, port row at y = 152, client
// label at 184, list at 206. Switch off: h = 94, and these rows move up by 46 to 106, 138 and 160.
void TfrmPortalServer::LayoutPages() {
    TfrmObject::LayoutPages();
    const bool net = chNetServer->isChecked();
    const int h = net ? 140 : 94;
    pnNet->setGeometry(4, 4, 440, h);
    chNetServer->setGeometry(8, 8, 300, 22);
    lbHost->setGeometry(24, 36, 80, 22);
    edHost->setGeometry(108, 34, 160, 24);
    chLocal->setGeometry(24, 66, 300, 22);
    chRestoreDef->setGeometry(24, 94, 400, 22);
    chLocal->setVisible(net);
    chRestoreDef->setVisible(net);
    int y = h + 12;
    lbPort->setGeometry(8, y, 80, 22);
    edPort->setGeometry(92, y - 2, 80, 24);
    cmdGlobalServer->setGeometry(300, y - 2, 140, 26);
    y += 32;
    lbClients->setGeometry(8, y, 200, 20);
    lbRefused->setGeometry(220, y, 220, 20);
    lbxClients->setGeometry(8, y + 22, 436, 110);
}

void RegisterPortalServerForm() {
    InstallServiceForms();
    RegisterServiceForm(QStringLiteral("TfrmPortalServer"), [](TService* s) { return new TfrmPortalServer(s); });
}
