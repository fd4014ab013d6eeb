#include "qs_Server.h"

#include "core/mn_Error.h"
#include "core/mn_Time.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cmath>

namespace {

constexpr uint16_t comLogin = 1;
constexpr uint16_t comNotice = 4;
constexpr uint16_t comDataRequest = 5;
constexpr uint16_t comSourceList = 6;
constexpr uint16_t comFullQuotes = 7;
constexpr uint16_t comKeepAlive = 12;
constexpr uint16_t comPing = 13;
constexpr uint16_t comCompactQuotes = 17;
constexpr uint16_t comDayStats = 21;
constexpr uint16_t comServerTime = 24;

constexpr int kMaxSymbols = 10000;       // cap on a data request
constexpr int kMaxQuotesPerFrame = 500;  // keeps frames under 16000 bytes

double NowGmtDT() { return pf::MsToDateTime(pf::CurrentClock().gmtMs()); }

double StartPrice(const QString& name) {
    static const QHash<QString, double> known = {
        {QStringLiteral("EURUSD"), 1.0850}, {QStringLiteral("GBPUSD"), 1.2650}, {QStringLiteral("USDJPY"), 151.20},
        {QStringLiteral("USDCHF"), 0.8850}, {QStringLiteral("AUDUSD"), 0.6550}, {QStringLiteral("USDCAD"), 1.3550},
        {QStringLiteral("EURJPY"), 163.90}, {QStringLiteral("XAUUSD"), 2350.0}, {QStringLiteral("XAGUSD"), 28.50},
        {QStringLiteral("BRENT"), 82.50},   {QStringLiteral("DAX30"), 18000.0}, {QStringLiteral("BTCUSD"), 65000.0},
    };
    const auto it = known.constFind(name);
    if (it != known.constEnd()) return *it;
    return 1.0 + double(qHash(name) % 1000) / 10.0;
}

bool ParseCsvTime(const QString& text, double& out) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (ok) {
        out = v;
        return std::isfinite(v);
    }
    // "YYYY-MM-DD hh:mm:ss[.zzz]"
    const QString t = text.trimmed();
    if (t.size() < 19 || t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-') || t[13] != QLatin1Char(':') ||
        t[16] != QLatin1Char(':'))
        return false;
    bool a, b, c, d, e, f, g = true;
    const int y = t.mid(0, 4).toInt(&a), mo = t.mid(5, 2).toInt(&b), da = t.mid(8, 2).toInt(&c);
    const int h = t.mid(11, 2).toInt(&d), mi = t.mid(14, 2).toInt(&e), s = t.mid(17, 2).toInt(&f);
    int ms = 0;
    if (t.size() > 20 && t[19] == QLatin1Char('.')) ms = t.mid(20, 3).leftJustified(3, QLatin1Char('0')).toInt(&g);
    if (!(a && b && c && d && e && f && g) || mo < 1 || mo > 12 || da < 1 || da > DaysInMonth(y, mo) || h > 23 || mi > 59 ||
        s > 59)
        return false;
    out = EncodeDateTime(y, mo, da, h, mi, s, ms);
    return true;
}

}  // namespace

std::vector<QuoteSimRow> ReadQuoteCsv(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) throw EError(QStringLiteral("ReadQuoteCsv: cannot open ") + path);
    std::vector<QuoteSimRow> rows;
    int lineNo = 0;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        ++lineNo;
        if (line.isEmpty()) continue;
        const QStringList parts = line.split(line.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(','));
        QuoteSimRow r;
        bool okBid = false, okAsk = false;
        if (parts.size() == 4) {
            r.symbol = parts[1].trimmed().toUpper();
            r.bid = QLocale::c().toFloat(parts[2].trimmed(), &okBid);
            r.ask = QLocale::c().toFloat(parts[3].trimmed(), &okAsk);
        }
        const bool good = parts.size() == 4 && ParseCsvTime(parts[0], r.time) && !r.symbol.isEmpty() && okBid && okAsk &&
                          std::isfinite(r.bid) && std::isfinite(r.ask);
        if (!good) {
            if (rows.empty() && lineNo == 1) continue;  // a header line
            throw EError(QStringLiteral("ReadQuoteCsv: bad line %1: %2").arg(lineNo).arg(line.left(80)));
        }
        rows.push_back(r);
    }
    return rows;
}

QuoteSimServer::QuoteSimServer(QuoteSimOptions options, QObject* parent) : QObject(parent), opt_(std::move(options)) {
    tick_.onTimeout = [this] { OnTick(); };
}

QuoteSimServer::~QuoteSimServer() { Close(); }

bool QuoteSimServer::Listen(QString* error) {
    try {
        if (!opt_.csvFile.isEmpty()) {
            csv_ = ReadQuoteCsv(opt_.csvFile);
            if (csv_.empty()) throw EError(QStringLiteral("ReadQuoteCsv: no quotes in ") + opt_.csvFile);
        }
        server_ = std::make_unique<QTcpServer>();
        if (!server_->listen(opt_.host, opt_.port))
            throw EError(QStringLiteral("cannot listen on %1:%2: %3").arg(opt_.host.toString()).arg(opt_.port).arg(server_->errorString()));
        connect(server_.get(), &QTcpServer::newConnection, this, &QuoteSimServer::OnNewConnection);
        lastTickMs_ = pf::CurrentClock().monotonicMs();
        tick_.start(std::max(opt_.tickMs, 1));
        emit Log(QStringLiteral("listening on %1:%2").arg(opt_.host.toString()).arg(Port()));
        return true;
    } catch (const std::exception& e) {
        if (error) *error = ExceptionText(e);
        return false;
    }
}

uint16_t QuoteSimServer::Port() const { return server_ ? server_->serverPort() : 0; }

void QuoteSimServer::Close() {
    tick_.stop();
    for (auto& s : sessions_) {
        if (s->sock) {
            s->sock->disconnect(this);
            s->sock->abort();
            s->sock->deleteLater();
            s->sock = nullptr;
        }
    }
    sessions_.clear();
    if (server_) server_->close();
}

void QuoteSimServer::OnNewConnection() {
    while (QTcpSocket* sock = server_->nextPendingConnection()) {
        auto s = std::make_unique<Session>();
        s->sock = sock;
        s->tul = Tulpan::CreateInit({}, nullptr);
        s->tul->Net = sock;
        s->tul->Compress = opt_.compress;
        s->tul->Send = &s->sent;
        s->tul->Recive = &s->received;
        s->rnd.seed(opt_.seed);
        Session* raw = s.get();
        sessions_.push_back(std::move(s));
        connect(sock, &QTcpSocket::readyRead, this, [this, raw] { OnReadyRead(raw); });
        connect(sock, &QTcpSocket::disconnected, this, [this, raw] { OnDisconnected(raw); });
        emit Log(QStringLiteral("client %1:%2 connected").arg(sock->peerAddress().toString()).arg(sock->peerPort()));
    }
}

void QuoteSimServer::OnReadyRead(Session* s) {
    try {
        while (s->sock && s->tul->LoadData()) {
            const uint16_t com = s->tul->GetWord();
            Dispatch(s, com);
        }
    } catch (const std::exception& e) {
        Drop(s, ExceptionText(e));
    }
}

void QuoteSimServer::Drop(Session* s, const QString& why) {
    if (!s->sock) return;
    emit Log(QStringLiteral("client dropped: ") + why);
    s->sock->abort();  // emits disconnected when it was connected
    OnDisconnected(s);
}

void QuoteSimServer::OnDisconnected(Session* s) {
    if (!s->sock) return;
    s->sock->disconnect(this);
    s->sock->deleteLater();
    s->sock = nullptr;
    s->streaming = false;
    emit Log(QStringLiteral("client disconnected (%1 bytes sent, %2 received)").arg(s->sent).arg(s->received));
}

void QuoteSimServer::Dispatch(Session* s, uint16_t com) {
    switch (com) {
        case comLogin:
            OnLogin(s);
            break;
        case comDataRequest:
            OnDataRequest(s);
            break;
        case comKeepAlive:
            break;
        default:
            emit Log(QStringLiteral("ignored message %1").arg(com));
            break;
    }
}

void QuoteSimServer::OnLogin(Session* s) {
    Tulpan& t = *s->tul;
    t.GetWord();
    t.GetLong();
    t.GetLong();
    t.GetLong();
    const QString ip = t.GetStr();
    const QString version = t.GetStr();
    emit Log(QStringLiteral("login from %1, version %2").arg(ip, version));
    t.PutCom(comLogin);
    if (!opt_.reject.isEmpty()) {
        t.PutByte(1);
        t.PutStr(opt_.reject);
        t.SendData();
        return;
    }
    t.PutByte(0);
    t.PutByte(uint8_t(opt_.clientKind));
    t.SendData();
    s->loggedIn = true;
    SendServerTime(s);
    if (opt_.ping > 0) {
        t.PutCom(comPing);
        t.PutWord(uint16_t(opt_.ping));
        t.SendData();
    }
    t.PutCom(comSourceList);
    t.PutLong(1);
    t.PutStr(QStringLiteral("Simulator"));
    t.PutLong(0);
    t.SendData();
}

void QuoteSimServer::OnDataRequest(Session* s) {
    Tulpan& t = *s->tul;
    if (!s->loggedIn) throw EError(QStringLiteral("data request before login"));
    t.GetLong();  // source id
    t.GetDate();
    t.GetDate();
    t.GetStr();  // alias table
    s->symbols.clear();
    while (int32_t id = t.GetLong()) {
        const QString name = t.GetStr().toUpper();
        if (id < 0 || int(s->symbols.size()) >= kMaxSymbols) continue;
        Symbol sym;
        sym.id = id;
        sym.name = name;
        sym.bid = StartPrice(name);
        sym.spread = sym.bid * 0.0002;
        sym.open = sym.high = sym.low = sym.bid;
        s->symbols.push_back(sym);
    }
    emit Log(QStringLiteral("data request for %1 symbols").arg(s->symbols.size()));
    if (s->symbols.empty()) {
        t.PutCom(comNotice);
        t.PutStr(QStringLiteral("No symbols requested"));
        t.SendData();
    }
    SendDayStats(s);
    s->streaming = true;
    s->due = 0;
}

void QuoteSimServer::SendServerTime(Session* s) {
    s->tul->PutCom(comServerTime);
    s->tul->PutDate(NowGmtDT());
    s->tul->SendData();
    s->lastTimeMs = pf::CurrentClock().monotonicMs();
}

void QuoteSimServer::SendDayStats(Session* s) {
    Tulpan& t = *s->tul;
    const double now = NowGmtDT();
    bool any = false;
    t.PutCom(comDayStats);
    for (const Symbol& sym : s->symbols) {
        if (sym.id > 0xffff) continue;
        t.PutWord(uint16_t(sym.id));
        t.PutDate(now);
        t.PutSingle(float(sym.bid));
        t.PutSingle(float(sym.bid + sym.spread));
        t.PutSingle(float(sym.open));
        t.PutSingle(float(sym.high));
        t.PutSingle(float(sym.low));
        any = true;
    }
    t.PutWord(0);
    if (any) t.SendData();
    t.PutCom(0);  // drop the message when nothing was sent
}

void QuoteSimServer::OnTick() {
    const int64_t now = pf::CurrentClock().monotonicMs();
    const int64_t elapsed = std::max<int64_t>(now - lastTickMs_, 0);
    lastTickMs_ = now;
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(), [](const auto& s) { return s->sock == nullptr; }),
                    sessions_.end());
    for (auto& sp : sessions_) {
        Session* s = sp.get();
        if (!s->streaming || !s->sock) continue;
        try {
            if (now - s->lastTimeMs >= int64_t(opt_.serverTimeEvery) * 1000) SendServerTime(s);
            s->due += opt_.rate * double(elapsed) / 1000.0;
            // After a stall (a stopped debugger, a slow client) do not burst.
            s->due = std::min(s->due, std::max(opt_.rate, 1.0) * 2);
            const int n = int(s->due);
            s->due -= n;
            Stream(s, n);
        } catch (const std::exception& e) {
            Drop(s, ExceptionText(e));
        }
    }
}

bool QuoteSimServer::NextQuote(Session* s, int32_t& id, double& time, float& bid, float& ask) {
    time = NowGmtDT();
    if (csv_.empty()) {
        Symbol& sym = s->symbols[s->rnd() % s->symbols.size()];
        std::normal_distribution<double> step(0.0, 1e-4);
        sym.bid = std::max(sym.bid * (1.0 + step(s->rnd)), 1e-6);
        sym.high = std::max(sym.high, sym.bid);
        sym.low = std::min(sym.low, sym.bid);
        id = sym.id;
        bid = float(sym.bid);
        ask = float(sym.bid + sym.spread);
        return true;
    }
    // Replay: the next row whose symbol the client asked for.
    for (size_t tries = 0; tries < csv_.size(); ++tries) {
        const QuoteSimRow& r = csv_[s->csvPos];
        s->csvPos = (s->csvPos + 1) % csv_.size();
        for (const Symbol& sym : s->symbols) {
            if (sym.name == r.symbol) {
                id = sym.id;
                bid = r.bid;
                ask = r.ask;
                if (opt_.csvTimes) time = r.time;
                return true;
            }
        }
    }
    return false;
}

void QuoteSimServer::Stream(Session* s, int count) {
    if (s->symbols.empty()) return;
    Tulpan& t = *s->tul;
    while (count > 0 && s->sock) {
        const int n = std::min(count, kMaxQuotesPerFrame);
        count -= n;
        t.PutCom(opt_.compact ? comCompactQuotes : comFullQuotes);
        int put = 0;
        for (int i = 0; i < n; ++i) {
            int32_t id;
            double time;
            float bid, ask;
            if (!NextQuote(s, id, time, bid, ask)) break;
            if (opt_.compact) {
                if (id > 0xffff) continue;
                t.PutWord(uint16_t(id));
            } else {
                t.PutLong(id);
                t.PutByte(1);
                t.PutDate(time);
            }
            t.PutSingle(bid);
            t.PutSingle(ask);
            ++put;
        }
        if (opt_.compact)
            t.PutWord(0);
        else
            t.PutLong(0);
        if (put == 0) {
            t.PutCom(0);  // nothing to send
            return;
        }
        t.SendData();
        quotesSent_ += put;
        ++framesSent_;
    }
}
