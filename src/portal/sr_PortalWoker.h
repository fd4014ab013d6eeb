#pragma once
// TfrmPortalWoker: serves one accepted connection of an analysis program.

#include "portal/sr_PortalShared.h"

#include <QTcpSocket>
#include <QString>
#include <memory>

class TfrmPortalWoker : public TPortalConnection {
public:
    TfrmPortalWoker(QTcpSocket* socket, int number, const QString& address, TPortalServerApi* server);
    ~TfrmPortalWoker() override;
    QString Caption() const override { return FCaption; }
    void CloseFromServer() override;

private:
    std::unique_ptr<QTcpSocket> Cli;
    QString FCaption;
    TPortalServerApi* FServer = nullptr;
};
