/*
 * Publishes named text items, grouped in topics, to clients of a local line protocol and of HTTP,
 * including event streams. A changed text goes from setTextUtf8 through deliver to the clients
 * found via the item's Sub pointers; queue collects the bytes in each client's Out and flush
 * writes them. Incoming bytes go through onRead to handleLine or handleHttp. Subs, signal handlers
 * and loops hold raw Conn pointers, so a lost client is only marked Dead and reap erases it later.
 * Posted output and cleanup need a running event loop.
 */
#include "platform/pf_ItemServer.h"

#include "platform/pf_Clock.h"
#include "platform/pf_ItemRequest.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <sys/stat.h>

namespace pf {

struct ItemServer::Conn {
    enum Kind { Line, Http, Events };
    QIODevice* Dev = nullptr;
    Kind Type = Line;
    // In holds input not yet parsed, Out the output not yet handed to the socket.
    QByteArray In, Out;
    int Advises = 0;
    // The connection is finished but still listed; code that walks the lists must skip it until
    // reap() erases it.
    bool Dead = false;
    // An HTTP response or event stream has begun, so further input is discarded and the head timer
    // does nothing.
    bool Answered = false;
    bool Closing = false;  // closed gracefully: what is written goes out, nothing more is added
    // The reverse of Sub::Conns: both sides must change together, because reap() uses this list to
    // find the entries that point here.
    std::vector<Sub*> Subs;
    // An HTTP client that never finishes its request head would hold a
    // connection slot for good: it is answered 408 and closed.
    std::unique_ptr<Timer> HeadTimer;
};

namespace {

QString lower(const QString& s) { return s.toLower(); }
// Valid names cannot contain a newline, so two different pairs never share a key. Items, advise
// links and event streams must all build their keys here to meet in the same Sub.
QString subKey(const QString& topic, const QString& item) { return topic.toLower() + QLatin1Char('\n') + item.toLower(); }

QByteArray htmlEscape(const QString& s) {
    return s.toHtmlEscaped().toUtf8();
}

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// Aborting throws away unsent bytes and closes at once; the other way lets the socket send what
// was already written to it first.
void closeDevice(QIODevice* dev, bool abort) {
    if (auto* l = qobject_cast<QLocalSocket*>(dev)) {
        if (abort) l->abort();
        else l->disconnectFromServer();
    } else if (auto* t = qobject_cast<QTcpSocket*>(dev)) {
        if (abort) t->abort();
        else t->disconnectFromHost();
    }
}

}  // namespace

ItemServer::ItemServer(QObject* parent) : QObject(parent) {}

ItemServer::~ItemServer() { close(); }

// Escapes quotes, backslashes and control bytes for use inside a JSON string. Other bytes pass
// unchanged, so UTF-8 input stays UTF-8.
QByteArray ItemServer::jsonEscape(const QByteArray& utf8) {
    QByteArray out;
    out.reserve(utf8.size() + 8);
    for (char c : utf8) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and be
        // taken for control bytes.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out.append("\\u00");
            // The two hex digits of the byte: a newline, 0x0A, gives digits 0 and 10 and so ends
            // in "0a".
            out.append(hex[u >> 4]);
            out.append(hex[u & 15]);
        } else {
            out.append(c);
        }
    }
    return out;
}

// Calling this again replaces the earlier listener, which is gone even when the new listen fails.
// Connected clients stay, since their sockets belong to the ItemServer and not to the listener.
bool ItemServer::listenLocal(const QString& path, QString* error) {
    if (local_) {
        local_->close();
        delete local_;
        local_ = nullptr;
    }
    local_ = new QLocalServer(this);
    local_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a process that ended abruptly would make listen() fail.
    QLocalServer::removeServer(path);
    if (!local_->listen(path)) {
        if (error) *error = local_->errorString();
        delete local_;
        local_ = nullptr;
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    // Remembered only after success; close() needs the path to remove the socket file.
    localPath_ = path;
    connect(local_, &QLocalServer::newConnection, this, &ItemServer::onLocalConnection);
    return true;
}

// Replaces an earlier listener in the same way. With port 0 the system picks a free port, which
// httpPort() then reports.
bool ItemServer::listenHttp(const QHostAddress& address, quint16 port, QString* error) {
    if (http_) {
        http_->close();
        delete http_;
        http_ = nullptr;
    }
    http_ = new QTcpServer(this);
    if (!http_->listen(address, port)) {
        if (error) *error = http_->errorString();
        delete http_;
        http_ = nullptr;
        return false;
    }
    connect(http_, &QTcpServer::newConnection, this, &ItemServer::onHttpConnection);
    return true;
}

quint16 ItemServer::httpPort() const { return http_ ? http_->serverPort() : 0; }
QHostAddress ItemServer::httpAddress() const { return http_ ? http_->serverAddress() : QHostAddress(); }
bool ItemServer::listeningLocal() const { return local_ && local_->isListening(); }
bool ItemServer::listeningHttp() const { return http_ && http_->isListening(); }

// Ends all connections and both listeners but keeps topics, items and texts, so listening can
// start again afterwards.
void ItemServer::close() {
    // The clients first: their sockets must be gone before the servers are.
    for (auto& c : conns_) {
        c->Dead = true;
        if (!c->Dev) continue;
        // Disconnected before the abort, whose signal would otherwise run the handler that marks
        // the client and schedules a reap.
        QObject::disconnect(c->Dev, nullptr, this, nullptr);
        closeDevice(c->Dev, true);
        c->Dev->deleteLater();
        c->Dev = nullptr;
    }
    // The Subs stay, as items point to them, but their client lists must be emptied before the
    // Conn objects are destroyed.
    for (auto& [k, s] : itemSubs_) s->Conns.clear();
    for (auto& [k, s] : topicSubs_) s->Conns.clear();
    allSub_.Conns.clear();
    conns_.clear();
    if (local_) {
        local_->close();
        delete local_;
        local_ = nullptr;
        QLocalServer::removeServer(localPath_);
    }
    if (http_) {
        http_->close();
        delete http_;
        http_ = nullptr;
    }
}

// ---- Topics and items ----

bool ItemServer::addTopic(const QString& topic) {
    if (!ValidItemName(topic)) return false;
    // The lower-case key makes "Bid" and "BID" one topic; the spelling given first is the one
    // shown to clients.
    const QString key = lower(topic);
    if (topics_.count(key)) return false;
    Topic& t = topics_[key];
    t.Name = topic;
    topicOrder_.push_back(key);
    return true;
}

// Returns the item's handle, its index in items_, or -1 for an invalid name, an unknown topic or
// an item that already exists.
int ItemServer::addItem(const QString& topic, const QString& item) {
    if (!ValidItemName(item)) return -1;
    auto tit = topics_.find(lower(topic));
    if (tit == topics_.end()) return -1;
    Topic& t = tit->second;
    const QString key = lower(item);
    if (t.Items.count(key)) return -1;
    auto it = std::make_unique<Item>();
    it->Topic = t.Name;
    it->Name = item;
    // Both prefixes are built once so that an update only appends the text: "VALUE BID EURUSD "
    // plus "1.0842" makes the line. Valid names are plain ASCII without quotes or backslashes, so
    // neither Latin-1 nor JSON needs escaping here.
    it->LinePrefix = "VALUE " + t.Name.toLatin1() + ' ' + item.toLatin1() + ' ';
    it->SsePrefix = "data: {\"topic\":\"" + t.Name.toLatin1() + "\",\"item\":\"" + item.toLatin1() + "\",\"text\":\"";
    // Subs outlive the items they serve. When a topic was removed and is added again, the new item
    // picks up the clients still linked under the same key.
    auto s = itemSubs_.find(subKey(t.Name, item));
    if (s != itemSubs_.end()) it->ItemSub = s->second.get();
    auto ts = topicSubs_.find(lower(t.Name));
    if (ts != topicSubs_.end()) it->TopicSub = ts->second.get();
    const int handle = int(items_.size());
    items_.push_back(std::move(it));
    t.Items.emplace(key, handle);
    t.Order.push_back(handle);
    return handle;
}

void ItemServer::removeTopic(const QString& topic) {
    const QString key = lower(topic);
    auto tit = topics_.find(key);
    if (tit == topics_.end()) return;
    // Slots are emptied, not erased, because erasing would shift the handles of the items behind
    // them. Subs are left alone, so clients keep their links for a later item of the same name.
    for (int h : tit->second.Order) items_[size_t(h)].reset();
    topics_.erase(tit);
    topicOrder_.erase(std::remove(topicOrder_.begin(), topicOrder_.end(), key), topicOrder_.end());
    // Handles are not reused; a server whose topics come and go compacts the
    // tail so that restarts do not grow the table without end.
    while (!items_.empty() && !items_.back()) items_.pop_back();
}

QStringList ItemServer::topics() const {
    QStringList out;
    for (const QString& k : topicOrder_) out << topics_.at(k).Name;
    return out;
}

int ItemServer::find(const QString& topic, const QString& item) const {
    auto tit = topics_.find(lower(topic));
    if (tit == topics_.end()) return -1;
    auto iit = tit->second.Items.find(lower(item));
    return iit == tit->second.Items.end() ? -1 : iit->second;
}

// The checked way from a handle to an item: null for a negative handle, one past the table and one
// whose item was removed.
const ItemServer::Item* ItemServer::itemAt(int handle) const {
    if (handle < 0 || size_t(handle) >= items_.size()) return nullptr;
    return items_[size_t(handle)].get();
}

QString ItemServer::text(int handle) const {
    const Item* it = itemAt(handle);
    return it ? QString::fromUtf8(it->Text) : QString();
}

void ItemServer::setText(int handle, const QString& text) {
    // Checked before the conversion to UTF-8, so a dead handle costs nothing; setTextUtf8 checks
    // again because it can be called directly.
    if (handle < 0 || size_t(handle) >= items_.size() || !items_[size_t(handle)]) return;
    setTextUtf8(handle, text.toUtf8());
}

void ItemServer::setTextUtf8(int handle, const QByteArray& utf8) {
    if (handle < 0 || size_t(handle) >= items_.size()) return;
    Item* it = items_[size_t(handle)].get();
    // Setting an equal text sends nothing; clients hear of changes only.
    if (!it || it->Text == utf8) return;
    it->Text = utf8;
    // A Sub remains after its last client has left, so the client lists are tested and not just
    // the pointers.
    if ((it->ItemSub && !it->ItemSub->Conns.empty()) || (it->TopicSub && !it->TopicSub->Conns.empty()) || !allSub_.Conns.empty())
        deliver(*it);
}

// Sends the item's text to the clients linked to the item, to its topic and to everything. A
// client that overruns its buffer is only marked by drop(), which leaves the lists being walked
// here unchanged.
void ItemServer::deliver(Item& it) {
    QByteArray escaped;
    bool haveEscaped = false;
    auto send = [&](Sub* s) {
        if (!s) return;
        for (Conn* c : s->Conns) {
            if (c->Dead) continue;
            if (c->Type == Conn::Line) {
                queue(c, it.LinePrefix.constData(), it.LinePrefix.size(), it.Text.constData(), it.Text.size(), "\n", 1);
            } else {
                // The JSON form is made when the first event stream needs it and then shared by
                // the others; line clients take the raw text.
                if (!haveEscaped) {
                    escaped = jsonEscape(it.Text);
                    haveEscaped = true;
                }
                // The tail is 4 bytes: quote, brace and two newlines, the blank line that ends an
                // event.
                queue(c, it.SsePrefix.constData(), it.SsePrefix.size(), escaped.constData(), escaped.size(), "\"}\n\n", 4);
            }
        }
    };
    send(it.ItemSub);
    send(it.TopicSub);
    send(&allSub_);
}

QByteArray ItemServer::valueLine(const Item& it) const { return it.LinePrefix + it.Text + '\n'; }

// ---- Connections ----

bool ItemServer::admit(QIODevice* dev) {
    // Both kinds of client share this limit, and dead connections count until reap() has removed
    // them.
    if (int(conns_.size()) >= limits_.MaxConnections) {
        ++stats_.Refused;
        // Logs refusals 1, 1000, 2000 and so on, so a flood of connections does not flood the log.
        if (stats_.Refused == 1 || stats_.Refused % 1000 == 0)
            if (log_)
                log_(QCoreApplication::translate("pf::ItemServer", "Сервер элементов: достигнут предел подключений (%1), отклонено подключений: %2")
                         .arg(limits_.MaxConnections)
                         .arg(stats_.Refused));
        closeDevice(dev, true);
        dev->deleteLater();
        return false;
    }
    return true;
}

void ItemServer::onLocalConnection() {
    // One signal may stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket* s = local_ ? local_->nextPendingConnection() : nullptr) {
        s->setParent(this);  // the client outlives a server that stops listening
        if (!admit(s)) continue;
        auto c = std::make_unique<Conn>();
        c->Dev = s;
        c->Type = Conn::Line;
        // The handlers capture this raw pointer. Moving the unique_ptr into conns_ does not move
        // the Conn, and both reap() and close() cut the signals before destroying it.
        Conn* cp = c.get();
        conns_.push_back(std::move(c));
        connect(s, &QLocalSocket::readyRead, this, [this, cp] { onRead(cp); });
        // Only marks the client: this signal can arrive while a loop over conns_ is still running,
        // so erasing waits for reap().
        connect(s, &QLocalSocket::disconnected, this, [this, cp] {
            cp->Dead = true;
            scheduleReap();
        });
        // Bytes that arrived before the handler was connected would not be announced again.
        if (s->bytesAvailable() > 0) onRead(cp);
    }
}

void ItemServer::onHttpConnection() {
    while (QTcpSocket* s = http_ ? http_->nextPendingConnection() : nullptr) {
        s->setParent(this);
        if (!admit(s)) continue;
        auto c = std::make_unique<Conn>();
        c->Dev = s;
        c->Type = Conn::Http;
        Conn* cp = c.get();
        // The timer belongs to the Conn and dies with it, so cp is valid whenever the handler
        // runs. It is not stopped after an answer; the checks make a late timeout do nothing.
        c->HeadTimer = std::make_unique<Timer>([this, cp] {
            if (cp->Dead || cp->Closing || cp->Answered || cp->Type != Conn::Http) return;
            ++stats_.BadRequests;
            httpAnswer(cp, 408, "text/plain; charset=utf-8", "request head not received in time\n", false);
        });
        c->HeadTimer->setSingleShot(true);
        c->HeadTimer->start(limits_.HttpHeadTimeoutMs);
        conns_.push_back(std::move(c));
        connect(s, &QTcpSocket::readyRead, this, [this, cp] { onRead(cp); });
        connect(s, &QTcpSocket::disconnected, this, [this, cp] {
            cp->Dead = true;
            scheduleReap();
        });
        if (s->bytesAvailable() > 0) onRead(cp);
    }
}

// Collects input until a whole line or HTTP head is there, since a read may end anywhere, and
// passes each complete one on.
void ItemServer::onRead(Conn* c) {
    if (c->Dead || !c->Dev) return;
    // Read even when the data is then discarded, so that a closing or streaming client does not
    // fill the socket's read buffer.
    const QByteArray data = c->Dev->readAll();
    if (c->Closing) return;
    if (c->Type == Conn::Events || c->Answered) return;  // nothing more is expected from these
    c->In.append(data);
    if (c->Type == Conn::Line) {
        qsizetype start = 0;
        for (;;) {
            const qsizetype nl = c->In.indexOf('\n', start);
            if (nl < 0) break;
            // The view points into c->In, which must not change until the line has been handled.
            handleLine(c, QByteArrayView(c->In).sliced(start, nl - start));
            start = nl + 1;
            // An answer may have overrun the client's buffer and dropped it; the lines that remain
            // are then ignored.
            if (c->Dead) return;
        }
        c->In.remove(0, start);
        // What is left is an unfinished line. One extra byte is allowed for a "\r": 513 bytes may
        // wait, 514 end the connection.
        if (c->In.size() > kMaxItemLine + 1) {
            ++stats_.BadRequests;
            queue(c, QByteArrayLiteral("ERROR line too long\n"));
            // Written out before Closing is set and the socket closed: queue() ignores a closing
            // client, and the graceful close only sends what the socket already has.
            flush();
            c->Closing = true;
            closeDevice(c->Dev, false);
        }
        return;
    }
    // HTTP: the head ends at the first empty line.
    qsizetype end = c->In.indexOf("\r\n\r\n");
    qsizetype headLen = end;
    if (end < 0) {
        // Heads with bare "\n" line ends are accepted too, but only when no "\r\n" form is found.
        end = c->In.indexOf("\n\n");
        headLen = end;
    }
    if (end < 0) {
        // An unfinished head is refused as soon as it passes 8192 bytes, so a client cannot make
        // In grow without bound.
        if (c->In.size() > kMaxHttpHead) {
            ++stats_.BadRequests;
            httpAnswer(c, 431, "text/plain; charset=utf-8", "request head too large\n", false);
        }
        return;
    }
    handleHttp(c, QByteArrayView(c->In).first(headLen));
    c->In.clear();
}

// Answers one line of the local protocol; each command gets a single line back, an error included.
// A bad line is counted and answered, but the connection stays open.
void ItemServer::handleLine(Conn* c, QByteArrayView line) {
    const ItemRequest r = ParseItemRequest(line);
    switch (r.Command) {
    case ItemCommand::Invalid:
        ++stats_.BadRequests;
        queue(c, "ERROR " + r.Error.toUtf8() + '\n');
        return;
    case ItemCommand::Ping:
        queue(c, QByteArrayLiteral("PONG\n"));
        return;
    case ItemCommand::Topics:
        queue(c, "TOPICS" + (topicOrder_.empty() ? QByteArray() : ' ' + topics().join(QLatin1Char(' ')).toLatin1()) + '\n');
        return;
    default:
        break;
    }
    const int h = find(r.Topic, r.Item);
    const Item* it = itemAt(h);
    if (r.Command == ItemCommand::Request) {
        if (!it) {
            queue(c, "ERROR no such item: " + r.Topic.toLatin1() + ' ' + r.Item.toLatin1() + '\n');
            return;
        }
        queue(c, valueLine(*it));
        return;
    }
    const QString key = subKey(r.Topic, r.Item);
    // The item itself is not looked at here, so a link can be cancelled after its topic was
    // removed.
    if (r.Command == ItemCommand::Unadvise) {
        auto s = itemSubs_.find(key);
        Sub* sub = s == itemSubs_.end() ? nullptr : s->second.get();
        // Without a Sub there is nothing to search and pos is a blank iterator; the next test
        // checks sub first and so never compares it.
        auto pos = sub ? std::find(sub->Conns.begin(), sub->Conns.end(), c) : std::vector<Conn*>::iterator();
        if (!sub || pos == sub->Conns.end()) {
            queue(c, "ERROR not advised: " + r.Topic.toLatin1() + ' ' + r.Item.toLatin1() + '\n');
            return;
        }
        sub->Conns.erase(pos);
        // Both directions of the link go, and the count with them, which frees a place under the
        // advise limit. The Sub itself stays, since the item still points to it.
        c->Subs.erase(std::remove(c->Subs.begin(), c->Subs.end(), sub), c->Subs.end());
        --c->Advises;
        queue(c, "OK UNADVISE " + r.Topic.toLatin1() + ' ' + r.Item.toLatin1() + '\n');
        return;
    }
    // Advise.
    if (!it) {
        queue(c, "ERROR no such item: " + r.Topic.toLatin1() + ' ' + r.Item.toLatin1() + '\n');
        return;
    }
    Sub* sub = subFor(itemSubs_, key);
    // A repeated advise adds no second link and does not count against the limit; it just gets the
    // current value again.
    if (std::find(sub->Conns.begin(), sub->Conns.end(), c) == sub->Conns.end()) {
        if (c->Advises >= limits_.MaxAdvisesPerConnection) {
            ++stats_.BadRequests;
            queue(c, QByteArrayLiteral("ERROR too many advise links\n"));
            return;
        }
        sub->Conns.push_back(c);
        c->Subs.push_back(sub);
        ++c->Advises;
        // Lets setTextUtf8 reach the clients without building a key and searching the map on each
        // change.
        items_[size_t(h)]->ItemSub = sub;
    }
    // The current value doubles as the confirmation, so the client needs no separate request
    // before the first change.
    queue(c, valueLine(*it));
}

// Finds or creates the Sub for a key. The map holds pointers, so a Sub keeps its address when the
// map grows; items and connections rely on that.
ItemServer::Sub* ItemServer::subFor(std::unordered_map<QString, std::unique_ptr<Sub>>& map, const QString& key) {
    auto& p = map[key];
    if (!p) p = std::make_unique<Sub>();
    return p.get();
}

// Routes a complete head: "/" gives the topic list, "/events" with up to two more segments a
// stream, "/topic" a table, and "/topic/item" or "/topic,item" the bare text.
void ItemServer::handleHttp(Conn* c, QByteArrayView head) {
    const HttpRequest r = ParseHttpHead(head);
    if (r.Status != 200) {
        ++stats_.BadRequests;
        httpAnswer(c, r.Status, "text/plain; charset=utf-8", r.Error.toUtf8() + '\n', false);
        return;
    }
    const bool headOnly = r.Method == "HEAD";
    const QStringList& seg = r.Segments;
    if (seg.isEmpty()) {
        httpAnswer(c, 200, "text/html; charset=utf-8", indexPage(), headOnly);
        return;
    }
    // Matched before the topics and, unlike topic names, in this exact case.
    if (seg[0] == QLatin1String("events")) {
        if (seg.size() > 3) {
            httpAnswer(c, 404, "text/plain; charset=utf-8", "not found\n", headOnly);
            return;
        }
        startEvents(c, seg.mid(1));
        return;
    }
    QString topic = seg[0], item;
    bool wantItem = seg.size() == 2;
    if (seg.size() == 1 && seg[0].contains(QLatin1Char(','))) {
        // The spreadsheet form "BID,AUDUSD": topic, comma, item.
        const qsizetype comma = seg[0].indexOf(QLatin1Char(','));
        // Valid names hold no comma, so the first one is the border: "BID,AUDUSD" has it at 3 and
        // splits into BID and AUDUSD.
        topic = seg[0].left(comma);
        item = seg[0].mid(comma + 1);
        wantItem = true;
    } else if (seg.size() == 2) {
        item = seg[1];
    } else if (seg.size() > 2) {
        httpAnswer(c, 404, "text/plain; charset=utf-8", "not found\n", headOnly);
        return;
    }
    if (wantItem) {
        const Item* it = itemAt(find(topic, item));
        if (!it) {
            httpAnswer(c, 404, "text/plain; charset=utf-8", "no such item\n", headOnly);
            return;
        }
        httpAnswer(c, 200, "text/plain; charset=utf-8", it->Text, headOnly);
        return;
    }
    auto t = topics_.find(lower(topic));
    if (t == topics_.end()) {
        httpAnswer(c, 404, "text/plain; charset=utf-8", "no such topic\n", headOnly);
        return;
    }
    httpAnswer(c, 200, "text/html; charset=utf-8", topicPage(t->second), headOnly);
}

// Sends a complete response and closes the connection, so each HTTP connection serves one request.
// The length is that of the body even when only the head is sent: "no such item" with its newline
// gives 13.
void ItemServer::httpAnswer(Conn* c, int status, const QByteArray& type, const QByteArray& body, bool headOnly) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (!headOnly) out += body;
    c->Answered = true;
    queue(c, out);
    // The response must reach the socket before the graceful close, and queue() must run before
    // Closing is set, or it would discard the response.
    flush();
    // queue() may just have dropped the client for overrunning its buffer; its socket is then
    // aborted already.
    if (!c->Dead && !c->Closing) {
        c->Closing = true;
        closeDevice(c->Dev, false);
    }
}

// Turns an HTTP connection into an event stream for everything, one topic or one item. It stays
// open, and later changes reach it through deliver(). Only the stream of a single item begins with
// a value; the others stay quiet until something changes.
void ItemServer::startEvents(Conn* c, const QStringList& rest) {
    c->Type = Conn::Events;
    c->Answered = true;
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n\r\n";
    Sub* sub = nullptr;
    if (rest.isEmpty()) {
        sub = &allSub_;
    } else if (rest.size() == 1) {
        if (!topics_.count(lower(rest[0]))) {
            c->Type = Conn::Http;
            httpAnswer(c, 404, "text/plain; charset=utf-8", "no such topic\n", false);
            return;
        }
        sub = subFor(topicSubs_, lower(rest[0]));
        // Links the items the topic has now; addItem links those that come later.
        for (int h : topics_.at(lower(rest[0])).Order) items_[size_t(h)]->TopicSub = sub;
    } else {
        const int h = find(rest[0], rest[1]);
        // A refusal falls back to an ordinary response, so the type is set back before answering.
        if (h < 0) {
            c->Type = Conn::Http;
            httpAnswer(c, 404, "text/plain; charset=utf-8", "no such item\n", false);
            return;
        }
        sub = subFor(itemSubs_, subKey(rest[0], rest[1]));
        items_[size_t(h)]->ItemSub = sub;
        // The stream starts with the current value, as an advise link does.
        const Item& it = *items_[size_t(h)];
        head += it.SsePrefix + jsonEscape(it.Text) + "\"}\n\n";
    }
    // A comment line right away lets a client see the stream is open.
    head += ": open\n\n";
    sub->Conns.push_back(c);
    c->Subs.push_back(sub);
    queue(c, head);
}

// ---- Output ----

void ItemServer::queue(Conn* c, const QByteArray& bytes) { queue(c, bytes.constData(), bytes.size(), nullptr, 0, nullptr, 0); }

// Appends up to three pieces to the client's buffer without joining them first. Nothing is written
// here; the bytes wait for the next flush.
void ItemServer::queue(Conn* c, const char* a, qsizetype na, const char* b, qsizetype nb, const char* tail, qsizetype nt) {
    if (c->Dead || c->Closing) return;
    // Bytes the socket has accepted but not yet sent count as well. With a limit of 1000, 600 in
    // Out, 350 in the socket and 60 new make 1010, and the client is dropped; exactly 1000 would
    // pass.
    const qint64 total = c->Out.size() + na + nb + nt + c->Dev->bytesToWrite();
    if (total > limits_.MaxBuffered) {
        ++stats_.Dropped;
        drop(c, QCoreApplication::translate("pf::ItemServer", "Сервер элементов: клиент не успевает читать данные и отключён (буфер %1 байт), отключено клиентов: %2")
                    .arg(limits_.MaxBuffered)
                    .arg(stats_.Dropped));
        return;
    }
    c->Out.append(a, na);
    if (nb) c->Out.append(b, nb);
    if (nt) c->Out.append(tail, nt);
    scheduleFlush();
}

void ItemServer::scheduleFlush() {
    // Many changes in one turn of the event loop share a single posted flush and so a single write
    // per client.
    if (flushPending_) return;
    flushPending_ = true;
    QMetaObject::invokeMethod(this, &ItemServer::flush, Qt::QueuedConnection);
}

void ItemServer::flush() {
    // Cleared first, so bytes queued from now on post a new flush. After a direct call the posted
    // one still arrives and finds little or nothing to write.
    flushPending_ = false;
    for (auto& c : conns_) {
        if (c->Dead || c->Out.isEmpty()) continue;
        c->Dev->write(c->Out);
        c->Out.clear();
    }
}

// Cuts a client off without waiting for its unsent data. The Conn and its socket live on until
// reap(), because callers up the stack may still be using them.
void ItemServer::drop(Conn* c, const QString& why) {
    if (c->Dead) return;
    c->Dead = true;
    if (!why.isEmpty() && log_) {
        // At most one line per hundred drops after the first few.
        if (stats_.Dropped <= 5 || stats_.Dropped % 100 == 0) log_(why);
    }
    if (c->Dev) {
        // The abort would otherwise emit disconnected and run the handler for a client that is
        // already marked.
        QObject::disconnect(c->Dev, nullptr, this, nullptr);
        closeDevice(c->Dev, true);
    }
    scheduleReap();
}

void ItemServer::scheduleReap() {
    if (reapPending_) return;
    reapPending_ = true;
    // Queued so that it runs from the event loop, after the loops and handlers that hold Conn
    // pointers have returned.
    QMetaObject::invokeMethod(this, &ItemServer::reap, Qt::QueuedConnection);
}

void ItemServer::reap() {
    reapPending_ = false;
    for (auto it = conns_.begin(); it != conns_.end();) {
        Conn* c = it->get();
        if (!c->Dead) {
            ++it;
            continue;
        }
        // Every Sub that lists the client must forget it before the Conn is destroyed, or
        // deliver() would follow a dangling pointer.
        for (Sub* s : c->Subs) s->Conns.erase(std::remove(s->Conns.begin(), s->Conns.end(), c), s->Conns.end());
        if (c->Dev) {
            QObject::disconnect(c->Dev, nullptr, this, nullptr);
            c->Dev->deleteLater();
        }
        // Also destroys the head timer, and with it the last callback holding this pointer.
        it = conns_.erase(it);
    }
}

// ---- Pages ----

QByteArray ItemServer::topicPage(const Topic& t) const {
    QByteArray out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(t.Name) +
                     "</title></head><body>\n<table>\n<tr><th>Item</th><th>Value</th></tr>\n";
    for (int h : t.Order) {
        // No null check is needed: a slot listed in Order is emptied only by removeTopic, which
        // erases the topic as well.
        const Item& it = *items_[size_t(h)];
        // Unlike names, the text may hold any character, so it must be escaped for HTML.
        out += "<tr><td>" + htmlEscape(it.Name) + "</td><td>" + htmlEscape(QString::fromUtf8(it.Text)) + "</td></tr>\n";
    }
    out += "</table>\n</body></html>\n";
    return out;
}

QByteArray ItemServer::indexPage() const {
    QByteArray out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Topics</title></head><body>\n<ul>\n";
    for (const QString& k : topicOrder_) {
        const QByteArray n = htmlEscape(topics_.at(k).Name);
        // The characters allowed in names need no percent-encoding in a path, so the HTML-escaped
        // name serves as both link and label.
        out += "<li><a href=\"/" + n + "\">" + n + "</a></li>\n";
    }
    out += "</ul>\n</body></html>\n";
    return out;
}

}  // namespace pf
