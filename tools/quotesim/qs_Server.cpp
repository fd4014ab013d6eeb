/*
 * Serves made-up or replayed quotes to several clients over TCP. Listen opens the ports and starts
 * one timer; after that, OnReadyRead feeds incoming messages to Dispatch, while OnTick pushes
 * script events, news, server time and quotes to the sessions. A client must log in before it
 * requests data, and the data request fills the symbol list from which NextQuote and Stream work.
 * A session holds its own socket, random generator, prices and replay position; options, replay
 * rows and counters are shared. Losing a client sets the session's socket to null, and the session
 * object stays until the next tick removes it, so code up the call stack can still use its
 * pointer.
 */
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
#include <limits>

namespace {

// Message numbers of the protocol. The number is the first word read from an incoming message and
// the one PutCom starts an outgoing message with.
constexpr uint16_t comLogin = 1;
constexpr uint16_t comNotice = 4;
constexpr uint16_t comDataRequest = 5;
constexpr uint16_t comSourceList = 6;
constexpr uint16_t comFullQuotes = 7;
constexpr uint16_t comNews = 8;
constexpr uint16_t comKeepAlive = 12;
constexpr uint16_t comPing = 13;
constexpr uint16_t comCodeTable = 15;
constexpr uint16_t comCompactQuotes = 17;
constexpr uint16_t comCounters = 18;
constexpr uint16_t comDayStats = 21;
constexpr uint16_t comServerTime = 24;
constexpr uint16_t comHoliday = 25;
constexpr uint16_t comAccount = 26;

// Listen also opens the port that belongs to the configured client kind, so a client sent there
// finds the simulator again.
constexpr uint16_t kRealClientPort = 2595;  // where client kind 0 goes
constexpr uint16_t kDemoClientPort = 2597;  // where client kind 1 goes

constexpr int kMaxSymbols = 10000;            // cap on a data request
constexpr int kMaxNameLength = 64;            // cap on a requested name
constexpr int kMaxQuotesPerFrame = 500;       // keeps frames under 16000 bytes
constexpr int32_t kClientFrameLimit = 256 << 10;  // largest frame taken from a client
constexpr int64_t kLoginWaitMs = 30000;           // a connection must log in this soon
constexpr int kMaxIgnoredLogged = 5;          // unknown messages logged per client
constexpr int64_t kMaxBacklog = 4 << 20;      // unsent bytes that hold back quotes
constexpr int kMaxCodes = 100;                // wire codes 1 to 100
// Due time of a script event that has had its single run; no elapsed time reaches it.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Intervals and timeouts are measured on this clock, so setting the wall clock neither drops
// clients nor shifts the script. Times sent to clients come from ServerNow.
int64_t MonoMs() { return pf::CurrentClock().monotonicMs(); }

// The price grid of an instrument: whole points.
double OnGrid(double price, const QuoteSimInstrument& ins) { return std::round(price / ins.Point()) * ins.Point(); }

// Accepts a plain number, taken as a finished date-time value, or a written date. A false result
// means the row is bad, and out may then already hold a value that is not finite.
bool ParseCsvTime(const QString& text, double& out) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (ok) {
        out = v;
        return std::isfinite(v);
    }
    // "YYYY-MM-DD hh:mm:ss[.zzz]"
    const QString t = text.trimmed();
    // The length test comes first because the positions after it are read directly. Position 10 is
    // not tested, so a blank and a "T" between date and time both pass.
    if (t.size() < 19 || t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-') || t[13] != QLatin1Char(':') ||
        t[16] != QLatin1Char(':'))
        return false;
    bool a, b, c, d, e, f, g = true;
    const int y = t.mid(0, 4).toInt(&a), mo = t.mid(5, 2).toInt(&b), da = t.mid(8, 2).toInt(&c);
    const int h = t.mid(11, 2).toInt(&d), mi = t.mid(14, 2).toInt(&e), s = t.mid(17, 2).toInt(&f);
    int ms = 0;
    // Padding on the right makes the fraction decimal: ".5" becomes "500", which is 500 ms. The
    // flag g starts true because the fraction may be absent.
    if (t.size() > 20 && t[19] == QLatin1Char('.')) ms = t.mid(20, 3).leftJustified(3, QLatin1Char('0')).toInt(&g);
    // The month is checked before the day so that DaysInMonth is asked about real months alone.
    if (!(a && b && c && d && e && f && g) || mo < 1 || mo > 12 || da < 1 || da > DaysInMonth(y, mo) || h > 23 || mi > 59 ||
        s > 59)
        return false;
    out = EncodeDateTime(y, mo, da, h, mi, s, ms);
    return true;
}

}  // namespace

// Reads rows of time, symbol, bid and ask, and keeps them in file order, which is the order of the
// replay. Blank lines are skipped but still counted.
std::vector<QuoteSimRow> ReadQuoteCsv(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) throw EError(QStringLiteral("ReadQuoteCsv: cannot open ") + path);
    std::vector<QuoteSimRow> rows;
    int lineNo = 0;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        ++lineNo;
        if (line.isEmpty()) continue;
        // One semicolon anywhere makes it the separator of that line. Prices are read in the C
        // locale, so their decimal sign is a point.
        const QStringList parts = line.split(line.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(','));
        QuoteSimRow r;
        bool okBid = false, okAsk = false;
        if (parts.size() == 4) {
            // Upper case, because the names in a data request are raised to upper case before the
            // two are compared.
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
    // The timer is only wired up here; Listen starts it once the ports are open.
    tick_.onTimeout = [this] { OnTick(); };
}

QuoteSimServer::~QuoteSimServer() { Close(); }

// Either all ports open and the timer runs, or the result is false with the reason in error. Input
// files and options are checked before the first port opens.
bool QuoteSimServer::Listen(QString* error) {
    try {
        if (!opt_.csvFile.isEmpty()) {
            csv_ = ReadQuoteCsv(opt_.csvFile);
            if (csv_.empty()) throw EError(QStringLiteral("ReadQuoteCsv: no quotes in ") + opt_.csvFile);
        }
        if (opt_.sources.isEmpty()) throw EError(QStringLiteral("the source list is empty"));
        sourceNames_.clear();
        // Unescaped once at the start, so a bad name fails here and not in the middle of a stream.
        // The list runs parallel to opt_.sources: source number n has its name at index n - 1.
        for (const QString& s : opt_.sources) sourceNames_.push_back(UnescapeQuoteSimText(s));
        if (opt_.clientKind < 0 || opt_.clientKind > 255) throw EError(QStringLiteral("bad client kind"));
        // The main port first, then the further ones and the port the client
        // kind sends clients to.
        std::vector<uint16_t> ports = {opt_.port};
        for (uint16_t p : opt_.extraPorts) ports.push_back(p);
        if (opt_.clientKind == 0) ports.push_back(kRealClientPort);
        if (opt_.clientKind == 1) ports.push_back(kDemoClientPort);
        servers_.clear();
        for (uint16_t p : ports) {
            // Port 0 lets the system choose and makes sense for the main port alone. Ports gives
            // the numbers really in use, so with client kind 0 and main port 2595 that port is
            // opened once, not twice.
            if (!servers_.empty() && (p == 0 || Ports().contains(p))) continue;
            auto srv = std::make_unique<QTcpServer>();
            srv->setMaxPendingConnections(std::max(opt_.maxClients, 1));
            if (!srv->listen(opt_.host, p)) {
                QString why = QStringLiteral("cannot listen on %1:%2: %3").arg(opt_.host.toString()).arg(p).arg(srv->errorString());
                if ((opt_.clientKind == 0 && p == kRealClientPort) || (opt_.clientKind == 1 && p == kDemoClientPort))
                    why += QStringLiteral(" (client kind %1 sends clients to this port)").arg(opt_.clientKind);
                // Destroys the listeners opened so far, so a failed start leaves no port occupied.
                servers_.clear();
                throw EError(why);
            }
            QTcpServer* raw = srv.get();
            connect(raw, &QTcpServer::newConnection, this, [this, raw] { OnNewConnection(raw); });
            servers_.push_back(std::move(srv));
        }
        // Set before the timer starts, so the first tick measures its elapsed time from here.
        lastTickMs_ = MonoMs();
        tick_.start(std::max(opt_.tickMs, 1));
        QStringList names;
        for (uint16_t p : Ports()) names << QString::number(p);
        emit Log(QStringLiteral("listening on %1:%2").arg(opt_.host.toString(), names.join(QStringLiteral(", "))));
        return true;
    } catch (const std::exception& e) {
        if (error) *error = ExceptionText(e);
        return false;
    }
}

uint16_t QuoteSimServer::Port() const { return servers_.empty() ? 0 : servers_.front()->serverPort(); }

QList<uint16_t> QuoteSimServer::Ports() const {
    QList<uint16_t> out;
    for (const auto& s : servers_) out << s->serverPort();
    return out;
}

// Sessions that lost their socket wait in the list for the next tick and must not count against
// the client limit.
int QuoteSimServer::Sessions() const {
    int n = 0;
    for (const auto& s : sessions_) n += s->sock != nullptr;
    return n;
}

void QuoteSimServer::Close() {
    tick_.stop();
    for (auto& s : sessions_) {
        if (s->sock) {
            // Disconnected from this object first, so that abort cannot call OnDisconnected for a
            // session that is being cleared away.
            s->sock->disconnect(this);
            s->sock->abort();
            s->sock->deleteLater();
            s->sock = nullptr;
        }
    }
    sessions_.clear();
    for (auto& srv : servers_) srv->close();
}

// The wall clock in GMT, shifted by timeOffset seconds: an offset of 3600 adds 3600000 ms.
double QuoteSimServer::ServerNow() const {
    return pf::MsToDateTime(pf::CurrentClock().gmtMs() + int64_t(std::llround(opt_.timeOffset * 1000)));
}

void QuoteSimServer::OnNewConnection(QTcpServer* from) {
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* sock = from->nextPendingConnection()) {
        if (Sessions() >= opt_.maxClients) {
            emit Log(QStringLiteral("client %1 refused: %2 clients already").arg(sock->peerAddress().toString()).arg(opt_.maxClients));
            sock->abort();
            sock->deleteLater();
            continue;
        }
        // Sessions live on the heap because the signal handlers below and the byte counters of tul
        // keep pointers into them; these must stay valid when the vector grows.
        auto s = std::make_unique<Session>();
        s->sock = sock;
        s->localPort = sock->localPort();
        s->tul = Tulpan::CreateInit({}, nullptr);
        s->tul->Net = sock;
        s->tul->Limit = kClientFrameLimit;
        s->tul->Compress = opt_.compress;
        s->tul->Send = &s->sent;
        s->tul->Recive = &s->received;
        // Sessions share the seed, so clients start from the same random sequence however many
        // have connected before.
        s->rnd.seed(opt_.seed);
        // Both start at the moment of connecting; otherwise the idle and login limits in OnTick
        // would measure from an unset time.
        s->heardMs = s->connectedMs = MonoMs();
        Session* raw = s.get();
        sessions_.push_back(std::move(s));
        connect(sock, &QTcpSocket::readyRead, this, [this, raw] { OnReadyRead(raw); });
        connect(sock, &QTcpSocket::disconnected, this, [this, raw] { OnDisconnected(raw); });
        emit Log(QStringLiteral("client %1:%2 connected on port %3").arg(sock->peerAddress().toString()).arg(sock->peerPort()).arg(raw->localPort));
    }
}

// Works off the messages that have arrived. An exception from a handler costs this client its
// connection and leaves the others running.
void QuoteSimServer::OnReadyRead(Session* s) {
    try {
        // The socket is tested on each round because sending an answer can end in OnDisconnected,
        // which sets it to null.
        while (s->sock && s->tul->LoadData()) {
            // Any message counts as a sign of life, which is why Dispatch has nothing left to do
            // for a keep-alive.
            s->heardMs = MonoMs();
            const uint16_t com = s->tul->GetWord();
            Dispatch(s, com);
        }
    } catch (const std::exception& e) {
        Drop(s, ExceptionText(e));
    }
}

// Ends the connection from the server's side. The flush gives text already queued, such as a
// notice, a chance to leave before abort discards the rest.
void QuoteSimServer::Drop(Session* s, const QString& why) {
    if (!s->sock) return;
    emit Log(QStringLiteral("client dropped: ") + why);
    s->sock->flush();
    s->sock->abort();
    // abort may already have raised the disconnected signal and run this method; the second call
    // then finds no socket and returns, so the loss is logged once.
    OnDisconnected(s);
}

void QuoteSimServer::OnDisconnected(Session* s) {
    if (!s->sock) return;
    s->sock->disconnect(this);
    s->sock->deleteLater();
    // The null socket marks the session as dead. It is not erased here, because OnTick or
    // OnReadyRead may be working on it further up the stack.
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
            if (s->ignored++ < kMaxIgnoredLogged) emit Log(QStringLiteral("ignored message %1").arg(com));
            break;
    }
}

// The shape depends on the result: 0 is followed by the client kind as a byte, other results by a
// reason text. A login answer with result 2 ends after the result byte, whereas an account answer
// with 2 still carries its text.
void QuoteSimServer::SendAnswer(Session* s, uint16_t com, int result, const QString& arg) {
    Tulpan& t = *s->tul;
    t.PutCom(com);
    t.PutByte(uint8_t(result));
    if (result == 0)
        t.PutByte(uint8_t(arg.toInt()));
    else if (!(com == comLogin && result == 2))
        t.PutStr(arg);
    t.SendData();
}

void QuoteSimServer::OnLogin(Session* s) {
    Tulpan& t = *s->tul;
    // These four fields are not used, but must be read in this order to reach the two texts behind
    // them.
    t.GetWord();
    t.GetLong();
    t.GetLong();
    t.GetLong();
    const QString ip = t.GetStr().left(kMaxNameLength);
    const QString version = t.GetStr().left(kMaxNameLength);
    emit Log(QStringLiteral("login from %1, version %2").arg(ip, version));
    const uint16_t answer = opt_.accountAnswer ? comAccount : comLogin;
    if (!opt_.reject.isEmpty()) {
        SendAnswer(s, answer, 1, opt_.reject);
        // loggedIn stays false, so a rejected client that keeps the connection open falls under
        // the login limit in OnTick.
        return;
    }
    SendAnswer(s, answer, 0, QString::number(opt_.clientKind));
    const bool again = s->loggedIn;
    s->loggedIn = true;
    SendServerTime(s);
    if (opt_.ping > 0) {
        t.PutCom(comPing);
        t.PutWord(uint16_t(opt_.ping));
        t.SendData();
    }
    SendSourceList(s);
    if (opt_.counters) {
        t.PutCom(comCounters);
        t.PutLong(opt_.ins);
        t.PutLong(opt_.ins1);
        t.SendData();
    }
    // A repeated login gets the answers again but does not restart the script or the news
    // interval.
    if (!again) {
        s->startMs = MonoMs();
        s->lastNewsMs = s->startMs;
        s->eventDue.clear();
        // Due times count from startMs and run parallel to opt_.events by index.
        for (const QuoteSimEvent& ev : opt_.events) s->eventDue.push_back(ev.atMs);
    }
}

void QuoteSimServer::SendSourceList(Session* s) {
    Tulpan& t = *s->tul;
    t.PutCom(comSourceList);
    for (int i = 0; i < opt_.sources.size(); ++i) {
        // Numbering starts at 1 because 0 ends the list, and because source 0 in a data request
        // stands for all sources.
        t.PutLong(i + 1);
        t.PutStr(sourceNames_[size_t(i)]);
    }
    t.PutLong(0);
    t.SendData();
}

// Replaces the client's whole selection: table, symbols, source and starting prices. An unknown
// name is logged and left out, while a source outside the list brings a notice and falls back to
// all sources.
void QuoteSimServer::OnDataRequest(Session* s) {
    Tulpan& t = *s->tul;
    if (!s->loggedIn) throw EError(QStringLiteral("data request before login"));
    int32_t source = t.GetLong();
    t.GetDate();
    t.GetDate();
    s->table = t.GetStr().left(kMaxNameLength).toUpper();
    s->symbols.clear();
    QStringList unknown;
    QList<int32_t> seen;
    int entries = 0;
    while (int32_t id = t.GetLong()) {
        // The name is read before any check, since skipping an entry without it would leave the
        // reader out of step with the list.
        const QString name = t.GetStr().left(kMaxNameLength).toUpper();
        if (++entries > kMaxSymbols) throw EError(QStringLiteral("more than %1 symbols requested").arg(kMaxSymbols));
        // The first entry with an id wins. Ids are unique and above 0 from here on, which the code
        // table and the zero that ends a quote list depend on.
        if (id < 0 || seen.contains(id)) continue;
        seen << id;
        Symbol sym;
        sym.id = id;
        // The number sent in quotes is the id itself until the code table below assigns another.
        sym.wire = id;
        sym.name = name;
        sym.ins = FindQuoteSimInstrument(s->table, name);
        if (!sym.ins) {
            // A replayed file may still name it.
            bool inFile = false;
            for (const QuoteSimRow& r : csv_) {
                if (r.symbol == name) {
                    inFile = true;
                    break;
                }
            }
            if (!inFile) {
                if (unknown.size() < 20) unknown << name;
                // Names found neither in the catalogue nor in the file are dropped. One known from
                // the file alone is kept with a null ins, and code that needs an instrument must
                // skip it.
                continue;
            }
        }
        s->symbols.push_back(sym);
    }
    if (!KnownQuoteSimTable(s->table))
        emit Log(QStringLiteral("unknown alias table \"%1\": names read as the program's own").arg(s->table));
    if (!unknown.isEmpty()) emit Log(QStringLiteral("no such instrument: ") + unknown.join(QStringLiteral(", ")));
    if (source < 0 || source > opt_.sources.size()) {
        SendText(s, comNotice, QStringLiteral("Source %1 is not available; quotes of all sources follow.").arg(source));
        source = 0;
    }
    s->source = source;
    // Starting prices: near the usual level, the day's open a little away.
    const int64_t now = MonoMs();
    s->live.clear();
    for (Symbol& sym : s->symbols) {
        if (!sym.ins) continue;
        // Stored as positions in symbols, which holds its final content by now. Only these symbols
        // can have prices made up.
        s->live.push_back(size_t(&sym - s->symbols.data()));
        // A third of the daily volatility: at 0.006 and a usual level of 100, the standard
        // deviation is 0.2.
        std::normal_distribution<double> n(0.0, sym.ins->dailyVol / 3);
        sym.open = OnGrid(sym.ins->mid * (1 + n(s->rnd)), *sym.ins);
        sym.mid = sym.ins->mid * (1 + n(s->rnd));
        // High and low start outside both the open and the current price, so the day's range is
        // consistent from the first message.
        sym.high = OnGrid(std::max(sym.open, sym.mid) * (1 + std::fabs(n(s->rnd))), *sym.ins);
        sym.low = OnGrid(std::min(sym.open, sym.mid) * (1 - std::fabs(n(s->rnd))), *sym.ins);
        sym.movedMs = now;
    }
    emit Log(QStringLiteral("data request for %1 symbols in table \"%2\", source %3").arg(s->symbols.size()).arg(s->table).arg(source));
    if (s->symbols.empty()) SendText(s, comNotice, QStringLiteral("No symbols requested"));
    if (opt_.codeTable) {
        // Symbols with ids up to 100 must have a code (the client translates
        // every code up to 100); codes run backwards so they differ from ids.
        std::vector<Symbol*> order;
        for (Symbol& sym : s->symbols)
            if (sym.id <= kMaxCodes) order.push_back(&sym);
        for (Symbol& sym : s->symbols)
            if (sym.id > kMaxCodes && sym.id <= 0xffff) order.push_back(&sym);
        const int n = std::min<int>(int(order.size()), kMaxCodes);
        // Ids 5, 7 and 200 get the codes 3, 2 and 1. A symbol left without a code keeps an id
        // above 100, so it cannot collide with one.
        for (int i = 0; i < n; ++i) order[size_t(i)]->wire = n - i;
        // Goes out before the day statistics and quotes, which already use the new codes.
        SendCodeTable(s);
    }
    SendDayStats(s);
    s->streaming = true;
    s->due = 0;
}

void QuoteSimServer::SendCodeTable(Session* s) {
    if (!opt_.codeTable) return;
    std::vector<const Symbol*> coded;
    for (const Symbol& sym : s->symbols)
        if (sym.wire != sym.id || (sym.id <= kMaxCodes)) coded.push_back(&sym);
    const int parts = std::clamp(opt_.codeTableParts, 1, std::max<int>(int(coded.size()), 1));
    // Rounded up, so no symbol is left over: 7 symbols in 3 parts go out as 3, 3 and 1. Rounding
    // can also give fewer messages than asked: 5 symbols in 4 parts make 2, 2 and 1.
    const size_t per = (coded.size() + size_t(parts) - 1) / size_t(parts);
    Tulpan& t = *s->tul;
    // The extra condition lets an empty table through once, as a message with count 0; the break
    // below then ends the loop.
    for (size_t from = 0; from < coded.size() || (from == 0 && coded.empty()); from += std::max<size_t>(per, 1)) {
        const size_t to = std::min(coded.size(), from + per);
        t.PutCom(comCodeTable);
        t.PutWord(uint16_t(to - from));
        for (size_t i = from; i < to; ++i) {
            t.PutWord(uint16_t(coded[i]->wire));
            t.PutWord(uint16_t(coded[i]->id));
        }
        t.SendData();
        if (coded.empty()) break;
    }
}

void QuoteSimServer::SendServerTime(Session* s) {
    s->tul->PutCom(comServerTime);
    s->tul->PutDate(ServerNow());
    s->tul->SendData();
    // Also set by a scripted time message, so the regular interval counts from whichever was sent
    // last.
    s->lastTimeMs = MonoMs();
}

void QuoteSimServer::SendText(Session* s, uint16_t com, const QString& text) {
    s->tul->PutCom(com);
    s->tul->PutStr(text);
    s->tul->SendData();
}

void QuoteSimServer::SendDayStats(Session* s) {
    Tulpan& t = *s->tul;
    const double now = ServerNow();
    bool any = false;
    t.PutCom(comDayStats);
    for (const Symbol& sym : s->symbols) {
        if (!sym.ins || sym.wire > 0xffff) continue;
        float bid, ask;
        // Day statistics have no source of their own, so source 1 stands in when the client takes
        // all. The call draws from the session's random generator and so affects the quotes that
        // follow.
        Prices(s, sym, s->source > 0 ? s->source : 1, bid, ask);
        t.PutWord(uint16_t(sym.wire));
        t.PutDate(now);
        t.PutSingle(bid);
        t.PutSingle(ask);
        t.PutSingle(float(sym.open));
        // The bid just computed may lie outside the stored range, so the range sent is widened to
        // hold it. The symbol itself is not changed.
        t.PutSingle(float(std::max(sym.high, double(bid))));
        t.PutSingle(float(std::min(sym.low, double(bid))));
        any = true;
    }
    t.PutWord(0);
    if (any) t.SendData();
    t.PutCom(0);  // drop the message when nothing was sent
}

// The first argument selects the form: "none" sends count 0, "item" sends the given fields, and an
// empty text makes up an item from the session's prices.
void QuoteSimServer::SendNews(Session* s, const QStringList& args) {
    Tulpan& t = *s->tul;
    t.PutCom(comNews);
    if (args.isEmpty() || args[0] == QLatin1String("none")) {
        t.PutLong(0);
        t.SendData();
        return;
    }
    QString group, title;
    QStringList lines;
    if (args[0] == QLatin1String("item")) {
        group = args.value(1);
        title = args.value(2);
        lines = args.mid(3);
    } else {
        // Made up from one of the client's instruments.
        std::vector<const Symbol*> known;
        // The text needs the pair name and digits of an instrument, so symbols known from the
        // replay file alone are passed over.
        for (const Symbol& sym : s->symbols)
            if (sym.ins) known.push_back(&sym);
        group = QStringLiteral("Forex");
        if (known.empty()) {
            title = QStringLiteral("Markets are quiet");
            lines << QStringLiteral("No instruments were requested.");
        } else {
            const Symbol& sym = *known[s->rnd() % known.size()];
            const int d = sym.ins->digits;
            const bool up = sym.mid >= sym.open;
            title = QStringLiteral("%1 %2 to %3").arg(sym.ins->pair, up ? QStringLiteral("firms") : QStringLiteral("eases"),
                                                     QString::number(sym.mid, 'f', d));
            lines << QStringLiteral("%1 opened the day at %2 and trades between %3 and %4.")
                         .arg(sym.ins->pair, QString::number(sym.open, 'f', d), QString::number(sym.low, 'f', d),
                              QString::number(sym.high, 'f', d))
                  << QStringLiteral("Dealers expect the range to hold into the close.");
        }
    }
    t.PutLong(1);
    t.PutDate(ServerNow());
    t.PutStr(group);
    t.PutStr(title);
    t.PutLong(int32_t(lines.size()));
    for (const QString& l : lines) t.PutStr(l);
    t.SendData();
}

// Sends what one script event asks for. ParseQuoteSimEvent has checked the ranges of its numbers,
// so they are narrowed here without another test.
void QuoteSimServer::RunEvent(Session* s, const QuoteSimEvent& ev) {
    emit Log(QStringLiteral("script: ") + ev.source);
    const QString& c = ev.command;
    Tulpan& t = *s->tul;
    if (c == QLatin1String("notice")) {
        SendText(s, comNotice, ev.args.value(0));
    } else if (c == QLatin1String("holiday")) {
        SendText(s, comHoliday, ev.args.value(0));
    } else if (c == QLatin1String("news")) {
        SendNews(s, ev.args);
    } else if (c == QLatin1String("counters")) {
        t.PutCom(comCounters);
        t.PutLong(ev.args.value(0).toInt());
        t.PutLong(ev.args.value(1).toInt());
        t.SendData();
    } else if (c == QLatin1String("account") || c == QLatin1String("login")) {
        // Just the message goes out; the session's login and streaming state stay as they are.
        SendAnswer(s, c == QLatin1String("account") ? comAccount : comLogin, ev.args.value(0).toInt(), ev.args.value(1));
    } else if (c == QLatin1String("ping")) {
        t.PutCom(comPing);
        t.PutWord(uint16_t(ev.args.value(0).toInt()));
        t.SendData();
    } else if (c == QLatin1String("time")) {
        SendServerTime(s);
    } else if (c == QLatin1String("daystats")) {
        SendDayStats(s);
    } else if (c == QLatin1String("codetable")) {
        SendCodeTable(s);
    } else if (c == QLatin1String("sources")) {
        SendSourceList(s);
    } else if (c == QLatin1String("pause")) {
        // A later pause replaces the end of an earlier one, even if that makes it shorter.
        s->pausedUntilMs = MonoMs() + int64_t(ev.args.value(0).toInt()) * 1000;
    } else if (c == QLatin1String("drop")) {
        Drop(s, QStringLiteral("by the script"));
    }
}

// The periodic work for all clients. The order within a session matters: timeouts first, then
// script and news, which need a login, then server time and quotes, which also need a data
// request.
void QuoteSimServer::OnTick() {
    const int64_t now = MonoMs();
    const int64_t elapsed = std::max<int64_t>(now - lastTickMs_, 0);
    lastTickMs_ = now;
    // Dead sessions are removed here, before the loop, because no session pointer is in use at
    // this point. Inside the loop a drop just clears the socket.
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(), [](const auto& s) { return s->sock == nullptr; }),
                    sessions_.end());
    const int idle = opt_.IdleSeconds();
    for (size_t i = 0; i < sessions_.size(); ++i) {
        Session* s = sessions_[i].get();
        if (!s->sock) continue;
        try {
            if (idle > 0 && now - s->heardMs > int64_t(idle) * 1000) {
                ++idleDrops_;
                Drop(s, QStringLiteral("nothing received for %1 s").arg((now - s->heardMs) / 1000));
                continue;
            }
            if (!s->loggedIn) {
                if (now - s->connectedMs > kLoginWaitMs) Drop(s, QStringLiteral("no login within %1 s").arg(kLoginWaitMs / 1000));
                continue;
            }
            for (size_t k = 0; k < opt_.events.size() && k < s->eventDue.size() && s->sock; ++k) {
                if (now - s->startMs < s->eventDue[k]) continue;
                const QuoteSimEvent& ev = opt_.events[k];
                // A run on time keeps its rhythm: due at 10000 and run at 10020, the next is due
                // at 20000. After a stall until 35000 it is due at 35000, which gives one catch-up
                // run on the next tick and not one for each missed period.
                s->eventDue[k] = ev.everyMs > 0 ? std::max(s->eventDue[k] + ev.everyMs, now - s->startMs) : kNever;
                RunEvent(s, ev);
            }
            // The script may just have dropped this client.
            if (!s->sock) continue;
            if (opt_.newsEvery > 0 && now - s->lastNewsMs >= int64_t(opt_.newsEvery) * 1000) {
                s->lastNewsMs = now;
                SendNews(s, {});
            }
            if (!s->streaming) continue;
            if (now - s->lastTimeMs >= int64_t(opt_.serverTimeEvery) * 1000) SendServerTime(s);
            // Fractions carry over: at 5 quotes a second and ticks of 100 ms, each tick adds 0.5,
            // so every second tick sends a quote.
            s->due += opt_.rate * double(elapsed) / 1000.0;
            // After a stall (a stopped debugger, a slow client) do not burst.
            s->due = std::min(s->due, std::max(opt_.rate, 1.0) * 2);
            const int n = int(s->due);
            s->due -= n;
            // The quotes of this tick are already taken off due, so those of a pause are lost and
            // do not follow in a burst afterwards.
            if (now < s->pausedUntilMs) continue;
            if (s->sock->bytesToWrite() > kMaxBacklog) {
                // A client that does not read: quotes are held back, not queued.
                heldBack_ += n;
                // The count and the log interval are shared by all clients, so several slow ones
                // still give one line in ten seconds.
                if (now - lastHeldLogMs_ >= 10000) {
                    lastHeldLogMs_ = now;
                    emit Log(QStringLiteral("a client does not keep up: %1 quotes held back so far").arg(heldBack_));
                }
                continue;
            }
            Stream(s, n);
        } catch (const std::exception& e) {
            Drop(s, ExceptionText(e));
        }
    }
}

// Moves the middle price one random step. The symbol must have an instrument; NextQuote ensures
// this by choosing from live.
void QuoteSimServer::Move(Session* s, Symbol& sym) {
    const int64_t now = MonoMs();
    // A move that grows with the time since the last one (at least one
    // second's worth, so fast streams still move), pulled back to the usual
    // level over a few hours.
    const double dt = std::max<double>(double(now - sym.movedMs), 1000.0) / 1000.0;
    sym.movedMs = now;
    // The deviation grows with the square root of time: with a volatility of 0.006 and one second,
    // it is about 0.00006 of the price.
    std::normal_distribution<double> step(0.0, 3.0 * sym.ins->dailyVol * std::sqrt(dt / 86400.0));
    // One second closes 1/14400 of the gap to the usual level; a symbol left alone for four hours
    // or more loses the whole gap.
    const double pull = std::min(1.0, dt / (4.0 * 3600.0));
    sym.mid = sym.mid * (1.0 + step(s->rnd)) + (sym.ins->mid - sym.mid) * pull;
    // Keeps the price between half and one and a half times the usual level, so it stays positive
    // however long the run.
    sym.mid = std::clamp(sym.mid, sym.ins->mid * 0.5, sym.ins->mid * 1.5);
}

// Makes bid and ask from the middle price without changing the symbol. The symbol needs an
// instrument, and source must be at least 1.
void QuoteSimServer::Prices(Session* s, const Symbol& sym, int source, float& bid, float& ask) {
    const QuoteSimInstrument& ins = *sym.ins;
    // Each source quotes its own spread; now and then a point wider.
    int pts = ins.SpreadPoints() * (1 + (source - 1) % 3);
    if (s->rnd() % 5 == 0) ++pts;
    const double p = ins.Point();
    // Working in whole points keeps both prices on the grid and exactly pts apart. A middle of
    // 1.23456 with a point of 0.0001 and 2 points gives 12345, so bid 1.2345 and ask 1.2347.
    const double b = std::floor(sym.mid / p - pts / 2.0 + 0.5);
    bid = float(b * p);
    ask = float((b + pts) * p);
}

// Delivers the next quote for this client, made up when no file was loaded and otherwise from the
// file. False means there is nothing to quote, and the outputs must not be used.
bool QuoteSimServer::NextQuote(Session* s, int32_t& wire, double& time, float& bid, float& ask, int& source) {
    time = ServerNow();
    source = s->source > 0 ? s->source : 1 + int(s->rnd() % uint32_t(opt_.sources.size()));
    if (csv_.empty()) {
        if (s->live.empty()) return false;
        Symbol& sym = s->symbols[s->live[s->rnd() % s->live.size()]];
        Move(s, sym);
        Prices(s, sym, source, bid, ask);
        // The day's range follows the bid, so later statistics and news agree with the quotes
        // sent.
        sym.high = std::max(sym.high, double(bid));
        sym.low = std::min(sym.low, double(bid));
        wire = sym.wire;
        return true;
    }
    // Replay: the next row whose symbol the client asked for.
    for (size_t tries = 0; tries < csv_.size(); ++tries) {
        const QuoteSimRow& r = csv_[s->csvPos];
        s->csvPos = (s->csvPos + 1) % csv_.size();
        for (const Symbol& sym : s->symbols) {
            // The file may use another name than the client: a row "BRNUSD" also serves a client
            // that asked for "BRN A0-FX".
            if (sym.name == r.symbol || (sym.ins && (sym.ins->code == r.symbol || sym.ins->pair == r.symbol))) {
                wire = sym.wire;
                bid = r.bid;
                ask = r.ask;
                if (opt_.csvTimes) time = r.time;
                return true;
            }
        }
    }
    return false;
}

// Sends up to count quotes, split into frames: 1200 go out as 500, 500 and 200. Mixed form
// alternates between full and compact from frame to frame, and the session remembers which comes
// next.
void QuoteSimServer::Stream(Session* s, int count) {
    if (s->symbols.empty()) return;
    Tulpan& t = *s->tul;
    const QuoteSimForm form = opt_.Form();
    while (count > 0 && s->sock) {
        const int n = std::min(count, kMaxQuotesPerFrame);
        count -= n;
        const bool compact = form == QuoteSimForm::Compact || (form == QuoteSimForm::Mixed && s->compactNext);
        s->compactNext = !s->compactNext;
        t.PutCom(compact ? comCompactQuotes : comFullQuotes);
        int put = 0;
        for (int i = 0; i < n; ++i) {
            int32_t wire;
            double time;
            float bid, ask;
            int source;
            if (!NextQuote(s, wire, time, bid, ask, source)) break;
            if (compact) {
                // A compact quote has 16 bits for the symbol, so a larger id is left out of this
                // form. Compact quotes also carry neither time nor source.
                if (wire > 0xffff) continue;
                t.PutWord(uint16_t(wire));
            } else {
                t.PutLong(wire);
                t.PutByte(opt_.streams ? 5 : 1);
                t.PutDate(time);
            }
            t.PutSingle(bid);
            t.PutSingle(ask);
            if (!compact && opt_.streams) t.PutStr(sourceNames_[size_t(source - 1)]);
            ++put;
        }
        // The closing zero has the width of the symbol field in the same form. Symbol numbers
        // start at 1, so it cannot be taken for a quote.
        if (compact)
            t.PutWord(0);
        else
            t.PutLong(0);
        if (put == 0) {
            t.PutCom(0);  // nothing to send
            // Further frames would come out just as empty, so the remaining count is given up.
            return;
        }
        t.SendData();
        quotesSent_ += put;
        ++framesSent_;
    }
}
