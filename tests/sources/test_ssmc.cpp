// The control-file check: the reader's verification, the quarter-hour
// schedule in virtual time against a real HTTPS server, the replacement of
// the good copy only by a verified file, and the comparison of the server's
// corrected blocks with the local corrected list.

#include "../core/test_sr_support.h"
#include "history/sr_QBaseFiles.h"
#include "sources/sr_SSMC.h"
#include "support_history_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int kMax = 42650;  // MaxDate of the fixtures
uint16_t Minutes(int i, int j) { return uint16_t((i * 7 + j) % 1441); }

TEST(ControlFile, ReaderAcceptsOnlyConsistentFiles) {
    const int day = kMax - 3;
    const std::vector<RBlock> spikes{{uint16_t(day - kBlockDayBase), 8, day + 23.5 / 24}, {uint16_t(day - kBlockDayBase), 2, day + 0.5}};
    const QByteArray good = BuildControlFile(2, kMax, Minutes, spikes);
    QStringList log;
    auto sink = [&](const QString& t) { log << t; };
    TSSMCData d;
    ASSERT_TRUE(ParseControlFile(good, d, sink)) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(d.Header.MaxDate, kMax);
    EXPECT_EQ(d.Spikes.size(), 2u);
    EXPECT_EQ(d.Counts[1][10], Minutes(2, 10));

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
        const char* logPart;
    } cases[] = {
        {"minute sum", [](QByteArray& b) { b[60 + 2 * 5] = char(b[60 + 2 * 5] + 1); }, "контрольным суммам"},
        {"version 2", [](QByteArray& b) { PutI32(reinterpret_cast<uint8_t*>(b.data()), 2); }, "v.2"},
        {"size", [](QByteArray& b) { b.append('\0'); }, "размер файла"},
        {"symbol count", [](QByteArray& b) { PutI32(reinterpret_cast<uint8_t*>(b.data()) + 4, 513); }, "заголовок"},
        {"too short", [](QByteArray& b) { b.truncate(kSSMCMinSize - 1); }, "< min"},
    };
    for (const Case& c : cases) {
        QByteArray b = good;
        c.damage(b);
        log.clear();
        TSSMCData bad;
        EXPECT_FALSE(ParseControlFile(b, bad, sink)) << c.what;
        EXPECT_TRUE(log.join(QLatin1Char(' ')).contains(QString::fromUtf8(c.logPart))) << c.what << ": " << log.join(QLatin1Char(' ')).toStdString();
    }
    // A value above 1440 is skipped, logged and left out of the sums.
    const QByteArray skipped = BuildControlFile(1, kMax, [](int, int j) { return uint16_t(j == 4 ? 2000 : 1); }, {});
    log.clear();
    EXPECT_TRUE(ParseControlFile(skipped, d, sink));
    EXPECT_TRUE(log.join(QLatin1Char(' ')).contains(QStringLiteral("неверные данные дня: 1 4 2000")));
}

class SSMCTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (!HistoryToolsPresent()) GTEST_SKIP() << "7z, zip, openssl or nginx missing";
        Clock().setDateTime(EncodeDateTime(2026, 3, 4, 10, 0, 0));
    }
    TSSMCLinks Links() {
        TSSMCLinks l;
        l.HistoryRunning = [] { return true; };
        l.DownloaderRunning = [] { return true; };
        l.CorrectedList = [this] { return &corrected_; };
        l.HasDay = [](int) { return true; };
        l.RequestBlocks = [this](const std::vector<RBlock>& b) { requested_.insert(requested_.end(), b.begin(), b.end()); };
        l.Url = [this] { return QStringLiteral("https://") + srv_.HostPort() + QStringLiteral("/history/today/hstmntbr3.zip"); };
        l.ExtraCaFile = [this] { return srv_.CaFile(); };
        return l;
    }
    bool Pump(const std::function<bool()>& done) {
        QDeadlineTimer deadline(20000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    void Serve(const QByteArray& bin, const QString& member = QStringLiteral("hstmntbr.bin")) {
        ASSERT_TRUE(srv_.Pack(QStringLiteral("history/today/hstmntbr3.zip"), QStringLiteral("zip"), {{member, bin}}));
    }
    QByteArray LocalBin() {
        QFile f(TSSMC::BinFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int Count(const TSSMC& c, const char* text) {
        int n = 0;
        for (const QString& l : c.LogLines) n += l.contains(QString::fromUtf8(text));
        return n;
    }
    TestHistoryServer srv_;
    std::vector<RBlock> corrected_, requested_;
};

TEST_F(SSMCTest, QuarterHourScheduleHeadOnlyWhenUnchangedAndVerifiedReplacement) {
    const QByteArray v1 = BuildControlFile(2, kMax, Minutes, {});
    Serve(v1);
    ASSERT_TRUE(srv_.Start()) << srv_.Log().toStdString();
    TSSMC c(Links());
    Clock().advance(29000);
    EXPECT_EQ(c.Requests, 0);
    Clock().advance(1000);  // first tick after 30 s: GET, no good file yet
    ASSERT_EQ(c.Requests, 1);
    ASSERT_TRUE(Pump([&] { return !c.Downloading; }));
    EXPECT_TRUE(c.fContainData) << c.LogLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(LocalBin(), v1);
    EXPECT_FALSE(QFileInfo::exists(TSSMC::ZipFile()));
    EXPECT_GT(c.ServerLM, kSSMCMinMaxDate);
    // Ticks within 13.5 minutes send nothing and say so once.
    c.ResetTimer();
    Clock().advance(30000);
    Clock().advance(30000);
    EXPECT_EQ(c.Requests, 1);
    EXPECT_EQ(Count(c, "запрет частого скачивания"), 1);
    // A quarter of an hour later: HEAD; the same Last-Modified asks no GET.
    Clock().advance(15 * 60 * 1000);
    EXPECT_EQ(c.Requests, 2);
    ASSERT_TRUE(Pump([&] { return !c.Downloading; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(c.Requests, 2);

    // A changed file that fails its sums never replaces the good copy.
    QByteArray bad = BuildControlFile(2, kMax, Minutes, {});
    bad[70] = char(bad[70] + 1);
    Serve(bad);
    c.ServerLM = 0;
    c.DownloadFinish = 0;
    Clock().advance(15 * 60 * 1000);
    ASSERT_TRUE(Pump([&] { return !c.Downloading && c.Requests >= 3; }));
    EXPECT_EQ(LocalBin(), v1);
    EXPECT_TRUE(c.fContainData);
    // A ZIP without the control file (only another member) is a failure too.
    Serve(v1, QStringLiteral("other.bin"));
    c.DownloadFinish = 0;
    Clock().advance(15 * 60 * 1000);
    ASSERT_TRUE(Pump([&] { return !c.Downloading && c.Requests >= 4; }));
    EXPECT_EQ(LocalBin(), v1);
    EXPECT_FALSE(QFileInfo::exists(QBaseFolder() + QStringLiteral("/other.bin")));
}

TEST_F(SSMCTest, CorrectedBlocksAlreadyPresentAreNotAskedForAgain) {
    // Day 42640 (complete) with two corrected parts; one is already in the
    // local corrected list with a time 2 seconds apart.
    const int day = 42640;
    const RBlock a{uint16_t(day - kBlockDayBase), 2, day + 0.5};
    const RBlock b{uint16_t(day - kBlockDayBase), 4, day + 0.9};
    const QByteArray bin = BuildControlFile(1, kMax, Minutes, {a, b});
    QDir().mkpath(QBaseFolder());
    QFile f(TSSMC::BinFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bin);
    f.close();
    TSSMC c(Links());
    ASSERT_TRUE(c.Read(TSSMC::BinFile()));
    corrected_.push_back(RBlock{a.Day, a.Part, a.DT + 2.0 / 86400.0});
    c.DownloadFinish = NowLocal();
    c.ServerDT = NowGmt();
    ASSERT_TRUE(c.SpikeDownloadStart());
    ASSERT_EQ(requested_.size(), 1u);
    EXPECT_EQ(requested_[0].Part, 8);  // a complete day is fetched whole
    EXPECT_EQ(requested_[0].Day, b.Day);
}

// The history host sends the control file on to a plain-HTTP address; the
// check refuses to follow, so the plain server is never asked and nothing
// is read.
TEST_F(SSMCTest, ARedirectToPlainHttpIsRefused) {
    const QByteArray v1 = BuildControlFile(2, kMax, Minutes, {});
    ASSERT_TRUE(srv_.Pack(QStringLiteral("plain/hstmntbr3.zip"), QStringLiteral("zip"), {{QStringLiteral("hstmntbr.bin"), v1}}));
    QFile zf(srv_.Root() + QStringLiteral("/plain/hstmntbr3.zip"));
    ASSERT_TRUE(zf.open(QIODevice::ReadOnly));
    const QByteArray zip = zf.readAll();
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    int asked = 0;
    QObject::connect(&plain, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = plain.nextPendingConnection()) {
            ++asked;
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, zip] {
                s->readAll();
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " + QByteArray::number(zip.size()) +
                         "\r\nConnection: close\r\n\r\n" + zip);
                s->disconnectFromHost();
            });
        }
    });
    srv_.ExtraConf << QStringLiteral("location = /history/today/hstmntbr3.zip { return 302 http://127.0.0.1:%1/history/today/hstmntbr3.zip; }")
                          .arg(plain.serverPort());
    ASSERT_TRUE(srv_.Start()) << srv_.Log().toStdString();
    TSSMC c(Links());
    Clock().advance(30000);
    ASSERT_EQ(c.Requests, 1);
    ASSERT_TRUE(Pump([&] { return !c.Downloading; }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(c.fContainData);
    EXPECT_TRUE(LocalBin().isEmpty());
    EXPECT_EQ(Count(c, "Ошибка загрузки: код "), 1) << c.LogLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(TSSMC::ZipFile()));
}

// A server that takes the connection and then says nothing: the tick after
// more than three minutes of downloading abandons the request, and the next
// tick asks again.
TEST_F(SSMCTest, AStalledTransferIsAbortedByTheTimerAfterThreeMinutes) {
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QList<QPointer<QTcpSocket>> peers;
    QObject::connect(&mute, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = mute.nextPendingConnection()) peers << s;
    });
    TSSMCLinks l = Links();
    l.Url = [&mute] { return QStringLiteral("https://127.0.0.1:%1/history/today/hstmntbr3.zip").arg(mute.serverPort()); };
    TSSMC c(std::move(l));
    Clock().advance(30000);
    ASSERT_EQ(c.Requests, 1);
    ASSERT_TRUE(Pump([&] { return !peers.isEmpty(); }));
    ASSERT_TRUE(c.Downloading);
    // Two and a half virtual minutes: no tick, still waiting.
    Clock().advance(150000);
    EXPECT_TRUE(c.Downloading);
    // The quarter-hour tick finds the request older than three minutes.
    Clock().advance(15 * 60 * 1000 - 150000);
    EXPECT_FALSE(c.Downloading);
    EXPECT_EQ(c.DownloadStart, 0);
    EXPECT_EQ(Count(c, "прерывание загрузки по тайм-ауту."), 1);
    EXPECT_FALSE(QFileInfo::exists(TSSMC::ZipFile()));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(c.Downloading);
    // Nothing finished, so no pause: the next tick asks again.
    Clock().advance(15 * 60 * 1000);
    EXPECT_EQ(c.Requests, 2);
    EXPECT_TRUE(c.Downloading);
    EXPECT_EQ(Count(c, "запрет частого скачивания"), 0);
}

}  // namespace

namespace {

class SSMCStamps : public ServiceTest {};

TEST_F(SSMCStamps, TheServerStampIsTrustedOnlyForTheUnchangedLocalFile) {
    QDir().mkpath(QBaseFolder());
    const QByteArray bin = BuildControlFile(1, kMax, Minutes, {});
    auto write = [&](const QByteArray& b) {
        QFile f(TSSMC::BinFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    };
    write(bin);
    const double lm = EncodeDateTime(2026, 3, 4, 9, 0, 0);
    {
        TSSMC c{TSSMCLinks{}};
        c.ServerLM = lm;
        c.PutZipOnServerDT(TSSMC::BinFile());
    }
    {
        TSSMC c{TSSMCLinks{}};
        c.GetZipOnServerDT(TSSMC::BinFile());
        EXPECT_NEAR(c.ServerLM, lm, 1e-9);
    }
    write(bin + QByteArray(11, '\0'));  // another file: a full download follows
    {
        TSSMC c{TSSMCLinks{}};
        c.GetZipOnServerDT(TSSMC::BinFile());
        EXPECT_EQ(c.ServerLM, 0);
    }
}

}  // namespace
