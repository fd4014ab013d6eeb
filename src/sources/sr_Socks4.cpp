/*
 * Builds a SOCKS 4 CONNECT request and turns the proxy's answer into a state. Begin drops the
 * previous attempt, writes the request and enters Waiting; the owner then calls Feed as data
 * arrives until the state is Granted or Failed. The socket is borrowed: it is not deleted here and
 * must outlive the handshake.
 */
#include "sources/sr_Socks4.h"

#include <QHostAddress>
#include <QTcpSocket>

QByteArray TSocks4::Request(const QString& host, uint16_t port, const QString& user) {
    QByteArray r;
    r.append(char(4));  // version
    r.append(char(1));  // CONNECT
    // High byte first: port 8080 (0x1F90) goes out as 1F 90.
    r.append(char(port >> 8));
    r.append(char(port & 0xFF));
    QHostAddress addr;
    const bool ipv4 = addr.setAddress(host) && addr.protocol() == QAbstractSocket::IPv4Protocol;
    if (ipv4) {
        const quint32 a = addr.toIPv4Address();
        r.append(char(a >> 24));
        r.append(char((a >> 16) & 0xFF));
        r.append(char((a >> 8) & 0xFF));
        r.append(char(a & 0xFF));
    } else {
        // 0.0.0.1: the name follows the user id.
        r.append(char(0));
        r.append(char(0));
        r.append(char(0));
        r.append(char(1));
    }
    QByteArray u = user.toLatin1();
    // A zero byte ends the field, so one inside the user id would cut it short and make the rest
    // read as the host name.
    u.replace('\0', '?');
    r.append(u);
    r.append(char(0));
    if (!ipv4) {
        QByteArray h = host.toLatin1();
        h.replace('\0', '?');
        r.append(h);
        r.append(char(0));
    }
    return r;
}

void TSocks4::Reset() {
    sock_ = nullptr;
    state_ = State::Idle;
    error_.clear();
    code_ = 0;
}

void TSocks4::Begin(QTcpSocket* sock, const QString& host, uint16_t port, const QString& user) {
    Reset();
    sock_ = sock;
    state_ = State::Waiting;
    sock_->write(Request(host, port, user));
}

TSocks4::State TSocks4::Feed() {
    if (state_ != State::Waiting || !sock_) return state_;
    // A partial answer stays in the socket's buffer for a later call. Exactly 8 bytes are taken,
    // so data the target sends right behind the answer is left for the next reader.
    if (sock_->bytesAvailable() < 8) return state_;
    const QByteArray a = sock_->read(8);
    code_ = uint8_t(a[1]);
    // The answer's first byte is 0, not the 4 of the request.
    if (uint8_t(a[0]) != 0) {
        state_ = State::Failed;
        error_ = QStringLiteral("SOCKS4: bad answer version %1").arg(uint8_t(a[0]));
    } else if (code_ == 90) {
        state_ = State::Granted;
    } else {
        state_ = State::Failed;
        switch (code_) {
            case 91: error_ = QStringLiteral("SOCKS4: request rejected or failed (91)"); break;
            case 92: error_ = QStringLiteral("SOCKS4: no identd on the client (92)"); break;
            case 93: error_ = QStringLiteral("SOCKS4: user id refused (93)"); break;
            default: error_ = QStringLiteral("SOCKS4: answer code %1").arg(code_); break;
        }
    }
    return state_;
}
