#pragma once
// TfrmPortalServer: the settings window of the Portal Server, the common
// service window with a "Portal" page: the network switch (which shows the
// local-server and restore switches), the address of the network listener,
// the port, the GlobalServer button, the list of connected programs and the
// count of refused connections.

#include "core/forms/sr_ObjectForm.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class TfrmGS;
class TsrPortalServer;

class TfrmPortalServer : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmPortalServer(TService* service, QWidget* parent = nullptr);
    ~TfrmPortalServer() override;

    QWidget* TabPortal;
    QGroupBox* pnNet;
    QCheckBox *chNetServer, *chLocal, *chRestoreDef;
    QLabel *lbHost, *lbPort;
    QLineEdit *edHost, *edPort;
    QPushButton* cmdGlobalServer;
    QLabel* lbClients;
    QListWidget* lbxClients;
    QLabel* lbRefused;

    void LayoutPages() override;
    // Shows or hides the local-server and restore switches with the network switch.
    void chNetServerClick();
    // Opens the GlobalServer dialog window-modal over this window.
    TfrmGS* GlobalServerClick();
    // Fills the client list and the refused count from the service.
    void RefreshClients();

private:
    TsrPortalServer* server() const;
};

// Registers the settings window of the Portal Server.
void RegisterPortalServerForm();
