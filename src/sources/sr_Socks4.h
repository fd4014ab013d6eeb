#pragma once
// A SOCKS 4 (and 4a) client handshake over a connected QTcpSocket.
//
// The socket is connected to the proxy; Begin writes the CONNECT request for
// the target, Feed reads the 8-byte answer when it is there. A target given
// as a name (not a dotted IPv4 address) is sent the 4a way, for the proxy to
// resolve.

#include <QByteArray>
#include <QString>
#include <cstdint>

class QTcpSocket;

class TSocks4 {
public:
    enum class State { Idle, Waiting, Granted, Failed };

    // The request bytes for a target (exposed for tests).
    static QByteArray Request(const QString& host, uint16_t port, const QString& user);

    void Begin(QTcpSocket* sock, const QString& host, uint16_t port, const QString& user);
    // Reads the answer when complete; returns the state after reading.
    State Feed();
    State state() const { return state_; }
    // Why the proxy refused, when Failed.
    const QString& error() const { return error_; }
    // The reply code of the proxy (90 granted), 0 before the answer.
    int replyCode() const { return code_; }
    void Reset();

private:
    QTcpSocket* sock_ = nullptr;
    State state_ = State::Idle;
    QString error_;
    int code_ = 0;
};
