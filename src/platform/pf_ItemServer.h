#pragma once
// The local item server: named topics holding named text items, served to
// programs of this computer as a DDE server serves its conversations.
//
// Two doors lead in:
// - a local socket (mode 0600, in the user's runtime folder) speaking a line
//   protocol: "REQUEST <topic> <item>" answers "VALUE <topic> <item> <text>";
//   "ADVISE <topic> <item>" answers the same and then pushes a "VALUE" line on
//   every change; "UNADVISE <topic> <item>" answers "OK UNADVISE <topic> <item>";
//   "TOPICS" answers "TOPICS <topic> ..."; "PING" answers "PONG"; anything
//   else "ERROR <reason>";
// - a loopback HTTP endpoint: "GET /<topic>/<item>" (or "/<topic>,<item>")
//   answers the item's text, "GET /<topic>" an HTML table of the topic,
//   "GET /" the list of topics, and "GET /events[/<topic>[/<item>]]" a stream
//   of Server-Sent Events, one per change, with data
//   {"topic":"...","item":"...","text":"..."}.
// Topic and item names are matched case-insensitively, as DDE matches them.
//
// Everything runs on the thread that owns the server. Setting a text never
// waits for a client: the changes are appended to each subscriber's bounded
// buffer and written once control returns to the event loop; a subscriber
// whose buffer overflows is dropped, counted and logged.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QIODevice;
class QLocalServer;
class QTcpServer;

namespace pf {

struct ItemServerLimits {
    int MaxConnections = 64;            // local and HTTP clients together
    int MaxAdvisesPerConnection = 4096;  // advise links of one local client
    qint64 MaxBuffered = 1 << 20;       // bytes waiting for one client
    int64_t HttpHeadTimeoutMs = 10000;  // an HTTP client must send its whole request head within this
};

struct ItemServerStats {
    quint64 Refused = 0;       // connections refused at the connection cap
    quint64 Dropped = 0;       // subscribers dropped on a full buffer
    quint64 BadRequests = 0;   // malformed or refused requests
};

class ItemServer : public QObject {
    Q_OBJECT
public:
    explicit ItemServer(QObject* parent = nullptr);
    ~ItemServer() override;

    void setLimits(const ItemServerLimits& limits) { limits_ = limits; }
    // Where the server's own log lines go (connections dropped, refused).
    void setLog(std::function<void(const QString&)> log) { log_ = std::move(log); }

    // Listens on a local socket at `path` (any stale socket there is
    // replaced), readable and writable by the user only.
    bool listenLocal(const QString& path, QString* error = nullptr);
    // Listens for HTTP on the address and port (0: a port the system chooses).
    bool listenHttp(const QHostAddress& address, quint16 port, QString* error = nullptr);
    quint16 httpPort() const;
    QHostAddress httpAddress() const;
    QString localPath() const { return localPath_; }
    bool listeningLocal() const;
    bool listeningHttp() const;
    // Stops listening and closes every client.
    void close();

    // ---- Topics and items ----
    // False when the name is invalid or the topic exists.
    bool addTopic(const QString& topic);
    // The new item's handle, or -1 when the topic is missing, the name is
    // invalid, or the topic has an item of that name already.
    int addItem(const QString& topic, const QString& item);
    // Removes a topic and its items. Advise links and event streams stay and
    // are served again when the topic is created anew.
    void removeTopic(const QString& topic);
    QStringList topics() const;
    // Handle of an item, -1 when none.
    int find(const QString& topic, const QString& item) const;
    // Sets an item's text; subscribers get it when it differs from the old one.
    void setText(int handle, const QString& text);
    void setTextUtf8(int handle, const QByteArray& utf8);
    QString text(int handle) const;

    int connectionCount() const { return int(conns_.size()); }
    const ItemServerStats& stats() const { return stats_; }

    // The JSON string body of a text (without the surrounding quotes).
    static QByteArray jsonEscape(const QByteArray& utf8);

private:
    struct Conn;
    struct Sub {
        std::vector<Conn*> Conns;
    };
    struct Item {
        QString Topic, Name;
        QByteArray Text;
        QByteArray LinePrefix;  // "VALUE <topic> <item> "
        QByteArray SsePrefix;   // "data: {\"topic\":...,\"text\":\""
        Sub* ItemSub = nullptr;
        Sub* TopicSub = nullptr;
    };
    struct Topic {
        QString Name;
        std::unordered_map<QString, int> Items;  // lower-case name -> handle
        std::vector<int> Order;
    };
    void onLocalConnection();
    void onHttpConnection();
    bool admit(QIODevice* dev);
    void onRead(Conn* c);
    void handleLine(Conn* c, QByteArrayView line);
    void handleHttp(Conn* c, QByteArrayView head);
    void httpAnswer(Conn* c, int status, const QByteArray& type, const QByteArray& body, bool headOnly);
    void startEvents(Conn* c, const QStringList& segments);
    void deliver(Item& it);
    void queue(Conn* c, const QByteArray& bytes);
    void queue(Conn* c, const char* a, qsizetype na, const char* b, qsizetype nb, const char* tail, qsizetype nt);
    void scheduleFlush();
    void flush();
    void drop(Conn* c, const QString& why);
    void reap();
    void scheduleReap();
    Sub* subFor(std::unordered_map<QString, std::unique_ptr<Sub>>& map, const QString& key);
    const Item* itemAt(int handle) const;
    QByteArray valueLine(const Item& it) const;
    QByteArray topicPage(const Topic& t) const;
    QByteArray indexPage() const;

    ItemServerLimits limits_;
    ItemServerStats stats_;
    std::function<void(const QString&)> log_;
    QLocalServer* local_ = nullptr;
    QTcpServer* http_ = nullptr;
    QString localPath_;
    std::vector<std::unique_ptr<Item>> items_;  // by handle; removed items leave null
    std::unordered_map<QString, Topic> topics_;  // lower-case name -> topic
    std::vector<QString> topicOrder_;
    std::unordered_map<QString, std::unique_ptr<Sub>> itemSubs_;   // "topic\nitem", lower case
    std::unordered_map<QString, std::unique_ptr<Sub>> topicSubs_;  // topic, lower case
    Sub allSub_;
    std::vector<std::unique_ptr<Conn>> conns_;
    bool flushPending_ = false;
    bool reapPending_ = false;
};

}  // namespace pf
