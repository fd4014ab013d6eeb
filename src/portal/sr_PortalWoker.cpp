#include "portal/sr_PortalWoker.h"

TfrmPortalWoker::TfrmPortalWoker(QTcpSocket* socket, int number, const QString& address, TPortalServerApi* server)
    : Cli(socket), FCaption(QStringLiteral("Client %1 %2").arg(number).arg(address)), FServer(server) {
    Cli->setParent(nullptr);
}

TfrmPortalWoker::~TfrmPortalWoker() = default;

void TfrmPortalWoker::CloseFromServer() {
    if (Cli) Cli->abort();
    if (FServer) FServer->ConnectionGone(this);
}

TPortalConnection* CreatePortalConnection(QTcpSocket* socket, int number, const QString& address,
                                          TPortalServerApi* server) {
    return new TfrmPortalWoker(socket, number, address, server);
}
