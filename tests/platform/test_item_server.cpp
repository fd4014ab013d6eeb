// The local item server: its request parsers, the line protocol on a real
// local socket (request, advise, unadvise), the limits it puts on untrusted
// clients, and dropping a subscriber that does not read.

#include "platform/pf_ItemRequest.h"
#include "platform/pf_ItemServer.h"
#include "platform/pf_VirtualClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>

namespace {

// Server and clients share this thread, so nothing moves on a socket unless the event loop runs
// here. The deadline uses real time and so still works while a virtual clock is installed. The
// result is false on time-out.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The command word is read in any case, while the topic and item keep the client's spelling. One
// carriage return at the end is dropped. Fields are split at single spaces, so a double space
// makes an empty field and the line is invalid.
TEST(ItemRequestParser, LinesOfTheLocalProtocol) {
    struct Case {
        const char* line;
        pf::ItemCommand cmd;
        const char* topic;
        const char* item;
    };
    const Case cases[] = {
        {"REQUEST TBID EURUSD", pf::ItemCommand::Request, "TBID", "EURUSD"},
        {"advise tbid ALL\r", pf::ItemCommand::Advise, "tbid", "ALL"},
        {"UnAdvise TALL ALL", pf::ItemCommand::Unadvise, "TALL", "ALL"},
        {"TOPICS", pf::ItemCommand::Topics, "", ""},
        {"PING", pf::ItemCommand::Ping, "", ""},
        {"", pf::ItemCommand::Invalid, "", ""},
        {"REQUEST TBID", pf::ItemCommand::Invalid, "", ""},
        {"REQUEST TBID EURUSD extra", pf::ItemCommand::Invalid, "", ""},
        {"REQUEST  TBID EURUSD", pf::ItemCommand::Invalid, "", ""},
        {"REQUEST TBID EUR/USD", pf::ItemCommand::Invalid, "", ""},
        {"REQUEST TBID EUR\xC3\xA9", pf::ItemCommand::Invalid, "", ""},
        {"DELETE TBID EURUSD", pf::ItemCommand::Invalid, "", ""},
        {"TOPICS now", pf::ItemCommand::Invalid, "", ""},
    };
    for (const Case& c : cases) {
        const pf::ItemRequest r = pf::ParseItemRequest(QByteArrayView(c.line, qsizetype(strlen(c.line))));
        EXPECT_EQ(r.Command, c.cmd) << c.line;
        EXPECT_EQ(r.Topic, QString::fromLatin1(c.topic)) << c.line;
        EXPECT_EQ(r.Item, QString::fromLatin1(c.item)) << c.line;
        // An error text is present exactly when the command is invalid.
        EXPECT_EQ(r.Error.isEmpty(), c.cmd != pf::ItemCommand::Invalid) << c.line;
    }
    // The item alone has the length of the limit, so the line is 13 bytes over it.
    const QByteArray longLine = "REQUEST TBID " + QByteArray(pf::kMaxItemLine, 'A');
    EXPECT_EQ(pf::ParseItemRequest(longLine).Command, pf::ItemCommand::Invalid);
}

// The path is cut at the question mark, split at slashes with empty parts skipped, and then
// percent-decoded: %45URUSD becomes EURUSD. A decoded slash, a zero byte or a lone UTF-8 lead byte
// gives 400, and nine segments give 404.
TEST(ItemRequestParser, HttpHeads) {
    struct Case {
        const char* head;
        int status;
        QStringList segments;
    };
    const Case cases[] = {
        {"GET /TBID/EURUSD HTTP/1.1\r\nHost: x", 200, {"TBID", "EURUSD"}},
        {"HEAD /BID,AUDUSD?t=45000.5 HTTP/1.0", 200, {"BID,AUDUSD"}},
        {"GET / HTTP/1.1", 200, {}},
        {"GET //TBID//%45URUSD/ HTTP/1.1", 200, {"TBID", "EURUSD"}},
        {"POST /TBID HTTP/1.1", 405, {}},
        {"GET /TBID HTTP/2", 505, {}},
        {"GET TBID HTTP/1.1", 400, {}},
        {"GET /TBID/%4 HTTP/1.1", 400, {}},
        {"GET /TBID/%zz HTTP/1.1", 400, {}},
        {"GET /TBID/%2F HTTP/1.1", 400, {}},
        {"GET /TBID/%00 HTTP/1.1", 400, {}},
        {"GET /TBID/%C3 HTTP/1.1", 400, {}},
        {"GET /a/b/c/d/e/f/g/h/i HTTP/1.1", 404, {}},
        {"GET /TBID HTTP/1.1 extra", 400, {}},
        {"GET", 400, {}},
    };
    for (const Case& c : cases) {
        const pf::HttpRequest r = pf::ParseHttpHead(QByteArrayView(c.head, qsizetype(strlen(c.head))));
        EXPECT_EQ(r.Status, c.status) << c.head;
        if (c.status == 200) EXPECT_EQ(r.Segments, c.segments) << c.head;
    }
    // The request line is good here; the length of the head alone gives 431.
    EXPECT_EQ(pf::ParseHttpHead(QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(pf::kMaxHttpHead, 'x')).Status, 431);
}

// Holds one server with a topic and two items, not yet listening, so that a test can set limits
// first. The directory is declared before the server and is therefore destroyed after it, when the
// socket file is no longer in use.
class ItemServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("Ravovazid.dde"));
        server_.setLog([this](const QString& l) { logs_ << l; });
        ASSERT_TRUE(server_.addTopic(QStringLiteral("TBID")));
        eur_ = server_.addItem(QStringLiteral("TBID"), QStringLiteral("EURUSD"));
        gbp_ = server_.addItem(QStringLiteral("TBID"), QStringLiteral("GBPUSD"));
        ASSERT_GE(eur_, 0);
        ASSERT_GE(gbp_, 0);
    }
    void listen() {
        QString error;
        ASSERT_TRUE(server_.listenLocal(path_, &error)) << error.toStdString();
    }
    // Connected on the client's side does not mean that the server has accepted already; a test
    // that depends on the number of connections must wait for connectionCount as well.
    std::unique_ptr<QLocalSocket> connectClient() {
        auto s = std::make_unique<QLocalSocket>();
        s->connectToServer(path_);
        EXPECT_TRUE(waitFor([&] { return s->state() == QLocalSocket::ConnectedState; }));
        return s;
    }
    // The next line from the client's socket.
    static QByteArray line(QLocalSocket& s) {
        // A closed socket ends the wait too, so the last answer before a close can still be read.
        // With no line in time the result is empty and the caller's comparison fails.
        waitFor([&] { return s.canReadLine() || s.state() != QLocalSocket::ConnectedState; });
        QByteArray l = s.readLine();
        if (l.endsWith('\n')) l.chop(1);
        return l;
    }
    QTemporaryDir dir_;
    QString path_;
    pf::ItemServer server_;
    QStringList logs_;
    int eur_ = -1, gbp_ = -1;
};

// A duplicate in another case, a name with a space and an unknown topic all give -1. A space would
// break the protocol, which splits its fields at spaces.
TEST_F(ItemServerTest, NamesAreUniqueValidAndCaseInsensitive) {
    EXPECT_EQ(server_.addItem(QStringLiteral("TBID"), QStringLiteral("eurusd")), -1);
    EXPECT_EQ(server_.addItem(QStringLiteral("TBID"), QStringLiteral("EUR USD")), -1);
    EXPECT_EQ(server_.addItem(QStringLiteral("NOPE"), QStringLiteral("X")), -1);
    EXPECT_FALSE(server_.addTopic(QStringLiteral("tbid")));
    EXPECT_EQ(server_.find(QStringLiteral("tBiD"), QStringLiteral("EurUsd")), eur_);
}

TEST_F(ItemServerTest, SocketIsPrivateAndAnswersRequests) {
    listen();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Read and write for the owner alone, so other users cannot connect.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    server_.setText(eur_, QStringLiteral("1.1234"));
    auto c = connectClient();
    // Five lines in one write: the server has to split them and answer in order. The first answer
    // carries the registered spelling, not the client's.
    c->write("REQUEST tbid eurusd\nREQUEST TBID USDJPY\nPING\nTOPICS\nBOGUS\n");
    EXPECT_EQ(line(*c), "VALUE TBID EURUSD 1.1234");
    EXPECT_EQ(line(*c), "ERROR no such item: TBID USDJPY");
    EXPECT_EQ(line(*c), "PONG");
    EXPECT_EQ(line(*c), "TOPICS TBID");
    EXPECT_EQ(line(*c), "ERROR unknown command");
    // Only BOGUS counts as bad; a well-formed request for an absent item does not.
    EXPECT_EQ(server_.stats().BadRequests, 1u);
}

TEST_F(ItemServerTest, AdviseGetsEveryChangeUntilUnadvise) {
    listen();
    auto c = connectClient();
    auto other = connectClient();
    c->write("ADVISE TBID EURUSD\n");
    // Reading this line also proves that the link exists before the texts below are set.
    EXPECT_EQ(line(*c), "VALUE TBID EURUSD ");  // the current (empty) text first
    other->write("ADVISE TBID GBPUSD\n");
    EXPECT_EQ(line(*other), "VALUE TBID GBPUSD ");
    server_.setText(eur_, QStringLiteral("1.1000"));
    server_.setText(eur_, QStringLiteral("1.1000"));  // no change, no push
    server_.setText(gbp_, QStringLiteral("1.3000"));
    server_.setText(eur_, QStringLiteral("1.1001"));
    EXPECT_EQ(line(*c), "VALUE TBID EURUSD 1.1000");
    EXPECT_EQ(line(*c), "VALUE TBID EURUSD 1.1001");
    EXPECT_EQ(line(*other), "VALUE TBID GBPUSD 1.3000");
    c->write("UNADVISE TBID EURUSD\nUNADVISE TBID EURUSD\n");
    EXPECT_EQ(line(*c), "OK UNADVISE TBID EURUSD");
    EXPECT_EQ(line(*c), "ERROR not advised: TBID EURUSD");
    server_.setText(eur_, QStringLiteral("1.1002"));
    // Answers keep their order, so a wrong push of 1.1002 would be read before PONG.
    c->write("PING\n");
    EXPECT_EQ(line(*c), "PONG") << "no push after unadvise";
    // The link survives the topic being made anew (a restart of the service).
    server_.removeTopic(QStringLiteral("TBID"));
    ASSERT_TRUE(server_.addTopic(QStringLiteral("TBID")));
    const int gbp = server_.addItem(QStringLiteral("TBID"), QStringLiteral("GBPUSD"));
    server_.setText(gbp, QStringLiteral("1.3100"));
    // This client never advised again, and its next line is the new text: making the topic anew
    // sends nothing by itself.
    EXPECT_EQ(line(*other), "VALUE TBID GBPUSD 1.3100");
}

TEST_F(ItemServerTest, UntrustedClientsMeetLimits) {
    pf::ItemServerLimits limits;
    limits.MaxConnections = 2;
    limits.MaxAdvisesPerConnection = 1;
    server_.setLimits(limits);
    listen();
    auto a = connectClient();
    auto b = connectClient();
    // Both slots must be taken before the third client comes, or the server might refuse another
    // one.
    ASSERT_TRUE(waitFor([&] { return server_.connectionCount() == 2; }));
    QLocalSocket refused;
    refused.connectToServer(path_);
    EXPECT_TRUE(waitFor([&] { return server_.stats().Refused == 1; }));
    EXPECT_TRUE(waitFor([&] { return refused.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(server_.connectionCount(), 2);
    // The second link is refused, but the connection stays open: it is the one still counted at
    // the end.
    a->write("ADVISE TBID EURUSD\nADVISE TBID GBPUSD\n");
    EXPECT_EQ(line(*a), "VALUE TBID EURUSD ");
    EXPECT_EQ(line(*a), "ERROR too many advise links");
    // A line without end longer than the limit closes the connection.
    b->write(QByteArray(pf::kMaxItemLine + 10, 'A'));
    EXPECT_EQ(line(*b), "ERROR line too long");
    EXPECT_TRUE(waitFor([&] { return b->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(waitFor([&] { return server_.connectionCount() == 1; }));
    EXPECT_TRUE(logs_.filter(QStringLiteral("(2)")).size() == 1) << logs_.join('\n').toStdString();
}

TEST_F(ItemServerTest, ASubscriberThatDoesNotReadIsDroppedAndCounted) {
    pf::ItemServerLimits limits;
    limits.MaxBuffered = 64 * 1024;
    server_.setLimits(limits);
    listen();
    auto slow = connectClient();
    auto fast = connectClient();
    slow->write("ADVISE TBID EURUSD\n");
    fast->write("ADVISE TBID EURUSD\n");
    ASSERT_EQ(line(*slow), "VALUE TBID EURUSD ");
    ASSERT_EQ(line(*fast), "VALUE TBID EURUSD ");
    // The slow client stops reading: its socket is not served by the event loop
    // while the server sets thousands of texts in one go.
    int got = 0;
    // Connected after the first answer was read, so only pushes are counted.
    QObject::connect(fast.get(), &QLocalSocket::readyRead, [&] {
        while (fast->canReadLine()) {
            fast->readLine();
            ++got;
        }
    });
    // With a buffer of one byte the client stops draining its socket, and the unsent data piles up
    // on the server's side.
    slow->setReadBufferSize(1);
    // A line has up to 45 bytes, so all texts make about 1.8 MB, far above the limit of 64 KiB.
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        server_.setText(eur_, QString::number(i) + QStringLiteral(".12345678901234567890"));
        // Every 50 texts, at most 2250 bytes, the fast client gets a turn to read; without it its
        // backlog could pass the limit too.
        if (i % 50 == 0) QCoreApplication::processEvents();
    }
    EXPECT_TRUE(waitFor([&] { return server_.stats().Dropped >= 1; }));
    // No push may be lost or merged for a client that reads.
    EXPECT_TRUE(waitFor([&] { return got == n; })) << got;
    EXPECT_EQ(server_.stats().Dropped, 1u) << "only the slow client is dropped";
    EXPECT_FALSE(logs_.filter(QStringLiteral("65536")).isEmpty());
}

}  // namespace

// An HTTP client that never finishes its request head does not keep its
// connection slot: after the head time-out (virtual time) it is answered 408
// and closed; a complete request in time is answered normally.
TEST_F(ItemServerTest, AnHttpHeadThatNeverEndsTimesOut) {
    // Installed before the first connection, so that the head time-out runs on virtual time. The
    // sockets still need the real event loop.
    pf::ScopedVirtualClock clock;
    // Port 0 lets the system choose a free port, which httpPort then reports.
    ASSERT_TRUE(server_.listenHttp(QHostAddress::LocalHost, 0));
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, server_.httpPort());
    // The connection must be accepted before time is advanced, or its time-out would not have
    // begun.
    ASSERT_TRUE(waitFor([&] { return server_.connectionCount() == 1; }));
    slow.write("GET /TBID/EURUSD HTTP/1.1\r\nHost: x\r\n");
    // One millisecond short of the time-out of 10000 ms: the connection must still be open and
    // unanswered.
    clock->advance(9999);
    QCoreApplication::processEvents();
    EXPECT_EQ(server_.connectionCount(), 1);
    EXPECT_EQ(slow.bytesAvailable(), 0);
    clock->advance(1);
    ASSERT_TRUE(waitFor([&] { return slow.bytesAvailable() > 0 || slow.state() != QAbstractSocket::ConnectedState; }));
    EXPECT_TRUE(slow.readAll().startsWith("HTTP/1.1 408 Request Timeout"));
    EXPECT_TRUE(waitFor([&] { return server_.connectionCount() == 0; }));
    EXPECT_EQ(server_.stats().BadRequests, 1u);

    QTcpSocket quick;
    quick.connectToHost(QHostAddress::LocalHost, server_.httpPort());
    ASSERT_TRUE(waitFor([&] { return quick.state() == QAbstractSocket::ConnectedState; }));
    // The empty line ends the head. The item has no text yet, and the answer is still 200.
    quick.write("GET /TBID/EURUSD HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return quick.bytesAvailable() > 0; }));
    EXPECT_TRUE(quick.readAll().startsWith("HTTP/1.1 200 OK"));
    clock->advance(10000);
    // Past the time-out the count is still 1, so an answered request must not time out later.
    EXPECT_EQ(server_.stats().BadRequests, 1u);
}
