// The update check: the answer's fields and version numbers, then whole
// checks against a real HTTPS server (nginx on loopback with a certificate of
// a test CA): a newer version, the same version, answers that are too long,
// malformed or HTML, a redirect, a slow server given up in virtual time, a
// certificate of another CA and a closed port, each with what the user is
// shown and what "Log/Update.log" says; the gate of automatic checks in
// virtual time.

#include "../sources/support_history_server.h"
#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Language.h"
#include "core/mn_Time.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "support/mn_UpdateCheck.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The answer's fields

TEST(UpdateFields, VersionNumbersCompareByTheirFourParts) {
    struct Case {
        const char* text;
        // Each part takes 16 bits, the first one highest, so comparing two versions is one integer
        // comparison. Missing parts count 0: "6" is 6 shifted left by 48.
        uint64_t value;
    } cases[] = {
        {"1.2.3.4", (1ull << 48) | (2ull << 32) | (3ull << 16) | 4},
        {"1,2,3,4", (1ull << 48) | (2ull << 32) | (3ull << 16) | 4},
        {"6", 6ull << 48},
        {"6..7", (6ull << 48) | (7ull << 16)},   // an empty part counts 0
        {"1.2.3.4.9", (1ull << 48) | (2ull << 32) | (3ull << 16) | 4},  // past the fourth: ignored
        {"65535.0.0.1", (65535ull << 48) | 1},
        {"0.1.0", 1ull << 32},
    };
    for (const Case& c : cases) EXPECT_EQ(UpdateVersionValue(QString::fromLatin1(c.text)), c.value) << c.text;
    // Compared as text, "1.10" would sort before "1.9". As numbers, the 10 in the second part
    // outweighs any third and fourth part.
    EXPECT_GT(UpdateVersionValue(QStringLiteral("1.10.0.0")), UpdateVersionValue(QStringLiteral("1.9.65535.65535")));
    // A letter, a minus sign and a part too large for 16 bits each throw; none is read as 0 or cut
    // down to fit.
    for (const char* bad : {"1.x.0.0", "1.2.3.-4", "65536.0.0.0"}) EXPECT_THROW(UpdateVersionValue(QString::fromLatin1(bad)), std::exception) << bad;
}

TEST(UpdateFields, TheFirstFailingFieldIsReportedInOrder) {
    const char* okVersion = "10.20.300.40";
    struct Case {
        const char *version, *fileName, *fileSize, *detail;
    } cases[] = {
        {okVersion, "setup_ravovazid.exe", "1048576", ""},
        {okVersion, "SETUP.EXE", "102400", ""},                                   // the extension in any case
        {"6.0.0.1", "setup.exe", "1048576", "неверная длина строки Version: 6.0.0.1"},
        {"1.2.3.4.5.6.7", "setup.exe", "1048576", "неверный формат версии: 1.2.3.4.5.6.7"},
        {"99999.1.1.100", "setup.exe", "1048576", "неверный формат версии: 99999.1.1.100"},
        {"<b>1.2.3.40</b>", "setup.exe", "1048576", "неверный формат версии: <b>1.2.3.40</b>"},
        {okVersion, "a.ex", "1048576", "неверная длина строки FileName: a.ex"},
        {okVersion, "setup.zip", "1048576", "неверное расширение файла: setup.zip"},
        {okVersion, "setup.exe", "1234", "неверная длина строки FileSize: 1234"},
        {okVersion, "setup.exe", "12a45", "неверный формат числа: 12a45"},
        {okVersion, "setup.exe", "50000", "неверный размер файла: 50000"},
        {okVersion, "setup.exe", "104857601", "неверный размер файла: 104857601"},
        {"", "", "", "неверная длина строки Version: "},
    };
    // The expected details are Cyrillic, so the literals are converted as UTF-8; fromLatin1 would
    // garble them.
    for (const Case& c : cases)
        EXPECT_EQ(ValidateUpdateFields(QString::fromUtf8(c.version), QString::fromUtf8(c.fileName), QString::fromUtf8(c.fileSize)),
                  QString::fromUtf8(c.detail))
            << c.version << " " << c.fileName << " " << c.fileSize;
}

TEST(UpdateFields, LinesAreReadInEitherEncodingAndTheDescriptionStopsAtAGap) {
    // UTF-8 with a byte-order mark, names in any case, CRLF, a line without "=".
    QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + "version=1.2.3.4\r\nFILENAME = setup.exe \r\nno equals sign\r\nLineRU0=" +
                      QStringLiteral("Новое").toUtf8() + "\r\nLineRU1=a=b\r\nLineRU3=after a gap\r\nversion=9.9.9.9\r\n";
    // The parsed names are looked up in lower case, and the spaces around "=" in the FILENAME line
    // belong to neither the name nor the value.
    auto f = ParseUpdateText(utf8);
    EXPECT_EQ(f.value(QStringLiteral("version")), QStringLiteral("1.2.3.4")) << "the first line of a name counts";
    EXPECT_EQ(f.value(QStringLiteral("filename")), QStringLiteral("setup.exe"));
    // A line is split at its first "=", so LineRU1 keeps "a=b" whole. LineRU2 is missing, which
    // ends the description before LineRU3.
    EXPECT_EQ(UpdateDescription(f, false), (QStringList{QStringLiteral("Новое"), QStringLiteral("a=b")}));
    // The flag selects the English lines. There are none here, and the Russian ones do not stand
    // in for them.
    EXPECT_TRUE(UpdateDescription(f, true).isEmpty());
    // Windows-1251 without a mark.
    auto cp = ParseUpdateText(QByteArray("LineEN0=x\nLineRU0=\xCD\xEE\xE2\xEE\xE5\n"));
    // These bytes are not valid UTF-8: 0xCD opens a two-byte sequence that 0xEE cannot continue.
    // The lines also end in a bare LF here, which the parser accepts as well as CRLF.
    EXPECT_EQ(UpdateDescription(cp, false), QStringList{QStringLiteral("Новое")});
    // Line 0 missing: no description, whatever follows.
    EXPECT_TRUE(UpdateDescription(ParseUpdateText("LineRU1=one\nLineRU2=two\n"), false).isEmpty());
}

TEST(UpdateFields, ReasonPhrases) {
    EXPECT_EQ(HttpReasonPhrase(404), QStringLiteral("Not Found"));
    EXPECT_EQ(HttpReasonPhrase(302), QStringLiteral("Found"));
    EXPECT_EQ(HttpReasonPhrase(522), QStringLiteral("Connection Timed Out"));
    // An unknown code gives an empty string, not a made-up phrase.
    EXPECT_EQ(HttpReasonPhrase(599), QString());
}

// ---------------------------------------------------------------------------
// Whole checks

// Records what the check shows.
class RecordingUi : public TUpdateUi {
public:
    // The checker asks for this through AnnouncementExists(). Tests set it back to false to act as
    // if the program had been restarted.
    bool exists = false;
    int reshown = 0, closed = 0, raised = 0;
    QStringList messages;
    // Runs parallel to messages: errors[i] tells whether messages[i] was shown as an error.
    std::vector<bool> errors;
    std::vector<TUpdateAnnouncement> shown;
    bool AnnouncementExists() override { return exists; }
    void ShowAnnouncementAgain() override { ++reshown; }
    void CloseCheckMessages() override { ++closed; }
    void ShowCheckMessage(const QString& text, bool error) override {
        messages << text;
        errors.push_back(error);
    }
    void BringMainWindowUp() override { ++raised; }
    void ShowAnnouncement(const TUpdateAnnouncement& a) override {
        shown.push_back(a);
        // From here on the checker sees an existing window, as it would after a real announcement.
        exists = true;
    }
};

// Builds an answer whose file name and size pass validation, so the version or the extra text
// decides the outcome. The extra text comes last, and since the first line of a name counts, it
// cannot override the three fields.
QByteArray answer(const char* version, const QByteArray& extra = {}) {
    return QByteArray("Version=") + version + "\r\nFileName=Ravovazid_setup.exe\r\nFileSize=15728640\r\n" + extra;
}

const QString kErrorPrefix = QStringLiteral("Ошибка проверки обновлений: ");
// Shown to the user when no usable answer arrived. The log gets the precise reason after
// kErrorPrefix instead.
const QString kConnectionError = QStringLiteral("Ошибка подключения к сайту, проверьте интернет соединение");

class UpdateCheckTest : public WorkDirTest {
protected:
    // The servers are started once and shared by all tests of the suite, so files a test puts on
    // them are still there for the next one.
    static void SetUpTestSuite() {
        if (!HistoryToolsPresent()) return;
        server_ = new TestHistoryServer;
        // Flags in the document root switch the update address to a redirect or a slow answer.
        server_->ExtraConf << QStringLiteral(
            "location = /ravovazid/update { if (-f $document_root/redirect.flag) { return 302 https://127.0.0.1/elsewhere; } "
            "if (-f $document_root/slow.flag) { limit_rate_after 400; limit_rate 16; } }");
        if (!server_->Start()) {
            delete server_;
            // A null server_ makes SetUp() skip each test, so a machine without the tools reports
            // skips, not failures.
            server_ = nullptr;
            return;
        }
        wrongCa_ = new TestHistoryServer;
        // If only this server fails to start, the other tests still run; the certificate test
        // asserts that it exists.
        if (!wrongCa_->Start(true)) {
            delete wrongCa_;
            wrongCa_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        delete wrongCa_;
        server_ = wrongCa_ = nullptr;
    }
    void SetUp() override {
        WorkDirTest::SetUp();
        // GoogleTest calls TearDown() even after a skip, so TearDown() has to cope with a checker_
        // that was never created.
        if (!server_) GTEST_SKIP() << "nginx, openssl, 7z or zip missing";
        // The virtual clock is installed before the checker is created, so the checker never works
        // with the real one.
        pf::SetCurrentClock(&clock_);
        checker_ = std::make_unique<TUpdateChecker>();
        checker_->Ui = &ui_;
        checker_->OwnVersion = QStringLiteral("1.5.0.0");
        use(server_);
        checker_->OnFinished = [this] { ++finished_; };
        // A test that stopped at a failed assertion may have left its flag on the shared server.
        for (const char* flag : {"redirect.flag", "slow.flag"}) QFile::remove(server_->Root() + QLatin1Char('/') + QLatin1String(flag));
    }
    void TearDown() override {
        // The checker holds pointers to ui_ and to this fixture and works on the virtual clock, so
        // it is destroyed while all of them still exist. Left to the members' own order, ui_ would
        // be destroyed before it.
        checker_.reset();
        pf::SetCurrentClock(nullptr);
        WorkDirTest::TearDown();
    }
    void use(TestHistoryServer* s) {
        // Some failures make the checker switch to the other slot. With the same address in both,
        // the next check still reaches this server.
        checker_->HostSlots[0] = checker_->HostSlots[1] = s->HostPort();
        checker_->ExtraCaFile = server_->CaFile();  // the test CA; the other server's CA is not trusted
    }
    void serve(const QByteArray& body) { server_->Put(QStringLiteral("ravovazid/update"), body); }
    // Runs one check to its end; false when it sent nothing.
    bool run(bool manual) {
        // finished_ counts over the whole test, so a second run has to wait for an increase, not
        // for a fixed value.
        const int before = finished_;
        if (!checker_->Check(manual)) return false;
        // A check that never ends is recorded as a failure here, but run() still returns true;
        // false is kept for checks that were refused or sent nothing.
        EXPECT_TRUE(WaitUntil([&] { return finished_ > before; })) << server_->Log().toStdString();
        return true;
    }
    QStringList logLines() const {
        const QString text = QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("Log/Update.log"))));
        QStringList out;
        // Keeps only the message of each stamped line, so "01.01.2027 00:05:00  Ravovazid: abc"
        // becomes "abc". Lines without a stamp, such as the file's heading and the blank line
        // after it, are dropped.
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d  Ravovazid: (.*)$"));
        for (const QString& l : text.split(QStringLiteral("\r\n"))) {
            const auto m = stamp.match(l);
            if (m.hasMatch()) out << m.captured(1);
        }
        return out;
    }
    bool logHas(const QString& line) const { return logLines().contains(line); }
    // For lines that end in text the test cannot know beforehand, such as byte counts or the
    // system's description of an error.
    bool logStartsWith(const QString& prefix) const {
        for (const QString& l : logLines())
            if (l.startsWith(prefix)) return true;
        return false;
    }

    static inline TestHistoryServer* server_ = nullptr;
    static inline TestHistoryServer* wrongCa_ = nullptr;
    pf::VirtualClock clock_{1798761600000};  // 2027-01-01 00:00 GMT
    std::unique_ptr<TUpdateChecker> checker_;
    RecordingUi ui_;
    int finished_ = 0;
};

TEST_F(UpdateCheckTest, ANewerVersionIsAnnouncedWithItsDescriptionAndRemembered) {
    serve(answer("1.6.10.12345", QByteArray("LineRU0=") + QStringLiteral("Что нового:").toUtf8() + "\r\nLineRU1=<b>Faster</b> charts\r\nLineRU2=" +
                                    QStringLiteral("Исправления").toUtf8() + "\r\nLineEN0=What is new\r\n"));
    ASSERT_TRUE(run(true));
    ASSERT_EQ(ui_.shown.size(), 1u) << logLines().join(QLatin1Char('\n')).toStdString();
    const TUpdateAnnouncement& a = ui_.shown[0];
    EXPECT_EQ(a.Title, QStringLiteral("Доступна новая версия 1.6.10.12345"));
    // The tags arrive unchanged as text, and the English line is not mixed in.
    EXPECT_EQ(a.Description, (QStringList{QStringLiteral("Что нового:"), QStringLiteral("<b>Faster</b> charts"), QStringLiteral("Исправления")}));
    EXPECT_EQ(a.FileName, QStringLiteral("Ravovazid_setup.exe"));
    EXPECT_EQ(a.FileSize, 15728640);
    EXPECT_EQ(a.DownloadPage, QString::fromLatin1(kDefaultUpdatePage));
    EXPECT_EQ(ui_.raised, 1);
    EXPECT_EQ(ui_.closed, 1) << "windows of an earlier check are closed first";
    EXPECT_TRUE(ui_.messages.isEmpty());
    // Compares the whole log, so an extra line or another order fails too.
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("Проверка обновлений вручную"), QStringLiteral("Версия: 1.6.10.12345"),
                                       QStringLiteral("Имя файла: Ravovazid_setup.exe"), QStringLiteral("Размер файла: 15728640"),
                                       QStringLiteral("Доступна новая версия 1.6.10.12345"), a.Question}));
    EXPECT_TRUE(ReadFileBytes(Path(QStringLiteral("Log/Update.log"))).startsWith(QStringLiteral("Log файл обновления.\r\n\r\n").toUtf8()));
    // The version is part of the key, so each version is remembered separately and a later one is
    // still announced.
    EXPECT_TRUE(MainIni().ReadBool(QStringLiteral("Main"), QStringLiteral("CheckUpdatesVersionShown1.6.10.12345"), false));
    // The date has been through the INI file, hence a tolerance instead of equality.
    EXPECT_NEAR(MainIni().ReadDateTime(QStringLiteral("Main"), QStringLiteral("dtCheckUpdatesSuccess"), 0), NowLocal(), 1e-6);

    // A manual check while the window exists shows it again without asking the server.
    ASSERT_FALSE(checker_->Check(true));
    EXPECT_EQ(ui_.reshown, 1);
    EXPECT_TRUE(logHas(QStringLiteral("Окно уже отображается")));
}

TEST_F(UpdateCheckTest, AnAnnouncedVersionComesBackOnlyOnRequest) {
    serve(answer("1.6.10.12345"));
    ASSERT_TRUE(run(true));
    ASSERT_EQ(ui_.shown.size(), 1u);
    // The next run of the program: the window is gone, the INI file remembers.
    ui_.exists = false;
    // 25 hours are more than the day that automatic checks wait after a valid answer.
    clock_.advance(int64_t(25) * 3600 * 1000);
    // run() returning true proves that the server was asked, so the silence below comes from the
    // remembered version and not from the gate.
    ASSERT_TRUE(run(false));
    EXPECT_EQ(ui_.shown.size(), 1u) << "an automatic check stays silent about a version it announced";
    EXPECT_TRUE(ui_.messages.isEmpty());
    ASSERT_TRUE(run(true));
    EXPECT_EQ(ui_.shown.size(), 2u) << "a manual check announces it again";
    // An automatic check never brings back a hidden announcement.
    clock_.advance(int64_t(25) * 3600 * 1000);
    // The second announcement set exists again. The time gate is open by now, so it is the
    // existing window that stops this check.
    EXPECT_FALSE(checker_->Check(false));
    EXPECT_EQ(ui_.reshown, 0);
}

TEST_F(UpdateCheckTest, TheSameVersionIsTheLatestAndOnlyAManualCheckSaysSo) {
    serve(answer("1.5.00.00000"));
    ASSERT_TRUE(run(true));
    EXPECT_TRUE(ui_.shown.empty());
    ASSERT_EQ(ui_.messages, QStringList{QStringLiteral("Вы пользуетесь последней версией Ravovazid 1.5.0.0")});
    EXPECT_FALSE(ui_.errors[0]);
    clock_.advance(int64_t(25) * 3600 * 1000);
    ASSERT_TRUE(run(false));
    EXPECT_EQ(ui_.messages.size(), 1);
    // Both checks write the result to the log, though only the manual one showed it.
    EXPECT_EQ(logLines().count(QStringLiteral("Вы пользуетесь последней версией Ravovazid 1.5.0.0")), 2);
}

// Answers that fail: what a manual check shows, the log's detail, whether the
// address slot switched, and that the last success is untouched.
TEST_F(UpdateCheckTest, FailedAnswersAreLoggedAndShownToAManualCheck) {
    // Two kinds of failure are told apart. A wrong size or a redirect counts as a connection error
    // and switches the address slot. An answer of acceptable size with bad fields gives the
    // general error and keeps the slot. The HTML page belongs to the second kind: it is a single
    // line, and everything before its first "=" is taken as the name, so no field called Version
    // is found and the length check sees an empty string.
    struct Case {
        const char* name;
        QByteArray body;
        // A file put on the server for this case only; null when the server should answer
        // normally.
        const char* flag;
        QString shown;
        QString detail;  // a prefix of the log line's detail
        bool switched;
    } cases[] = {
        {"too long", answer("1.6.10.12345", QByteArray(kUpdateMaxBytes, 'x')), nullptr, kConnectionError,
         QStringLiteral("неверный размер файла: RcvdCount: "), true},
        {"too short", QByteArray("Version=1"), nullptr, kConnectionError, QStringLiteral("неверный размер файла: RcvdCount: 9, ContentLength: 9"), true},
        {"version form", answer("1.6.10.12345.77"), nullptr, QStringLiteral("Ошибка проверки обновлений"),
         QStringLiteral("неверный формат версии: 1.6.10.12345.77"), false},
        {"version length", answer("6.0.0.1"), nullptr, QStringLiteral("Ошибка проверки обновлений"),
         QStringLiteral("неверная длина строки Version: 6.0.0.1"), false},
        {"html", QByteArray("<!DOCTYPE html><html><body><h1>Welcome</h1><p>Version=1.6.10.12345</p></body></html>"), nullptr,
         QStringLiteral("Ошибка проверки обновлений"), QStringLiteral("неверная длина строки Version: "), false},
        {"redirect", answer("1.6.10.12345"), "redirect.flag", kConnectionError, QStringLiteral("адрес: %1, код: 302, описание: Found"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a line logged by an earlier case could satisfy the check of this one.
        QFile::remove(Path(QStringLiteral("Log/Update.log")));
        // Assigned in place, so the checker's pointer to ui_ stays valid.
        ui_ = RecordingUi{};
        if (c.flag) server_->Put(QLatin1String(c.flag), "1");
        serve(c.body);
        // Read before the run, because a failing check may change the index.
        const int slot = checker_->updHostIndex;
        const QString url = checker_->UpdateUrl();
        ASSERT_TRUE(run(true));
        EXPECT_TRUE(ui_.shown.empty());
        EXPECT_EQ(ui_.messages, QStringList{c.shown});
        ASSERT_EQ(ui_.errors.size(), 1u);
        EXPECT_TRUE(ui_.errors[0]);
        // The redirect's detail contains the address, whose port is known only at run time, so it
        // is filled in here. The 302 itself is what gets logged: the redirect is not followed.
        EXPECT_TRUE(logStartsWith(kErrorPrefix + (c.detail.contains(QLatin1String("%1")) ? c.detail.arg(url) : c.detail))) << logLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(checker_->updHostIndex != slot, c.switched);
        EXPECT_FALSE(MainIni().ValueExists(QStringLiteral("Main"), QStringLiteral("dtCheckUpdatesSuccess")));
        // Otherwise every later case would be redirected too.
        if (c.flag) QFile::remove(server_->Root() + QLatin1Char('/') + QLatin1String(c.flag));
    }
}

TEST_F(UpdateCheckTest, AnAutomaticCheckThatFailsShowsNothing) {
    serve(answer("1.6.10.12345.77"));
    // Two hours are longer than both the wait after the start and the hour after a failed attempt.
    clock_.advance(int64_t(2) * 3600 * 1000);
    ASSERT_TRUE(run(false));
    EXPECT_TRUE(ui_.messages.isEmpty());
    EXPECT_TRUE(ui_.shown.empty());
    EXPECT_TRUE(logHas(QStringLiteral("Автоматическая проверка обновлений")));
    EXPECT_TRUE(logHas(kErrorPrefix + QStringLiteral("неверный формат версии: 1.6.10.12345.77")));
}

TEST_F(UpdateCheckTest, ASlowServerIsGivenUpAfterTheTimeOut) {
    server_->Put(QStringLiteral("slow.flag"), "1");
    // The answer has to outlast the fast first 400 bytes. With its 71 bytes of fields it is 2071
    // long, so the remaining 1671 would take about 104 seconds of real time at 16 bytes a second.
    serve(answer("1.6.10.12345", QByteArray(2000, '#')));
    const QString url = checker_->UpdateUrl();
    ASSERT_TRUE(checker_->Check(true));
    // The answer trickles in; then the time-out passes.
    ASSERT_TRUE(WaitUntil([&] { return checker_->AnswerStarted(); }));
    ASSERT_TRUE(checker_->Running());
    // Tests the exact limit: with the 30 seconds named in the log, the check still runs at 29999
    // ms and is given up at 30000. No real time has to pass for this.
    clock_.advance(checker_->TimeoutMs - 1);
    EXPECT_TRUE(checker_->Running());
    clock_.advance(1);
    ASSERT_TRUE(WaitUntil([&] { return finished_ == 1; }));
    EXPECT_EQ(ui_.messages, QStringList{kConnectionError});
    EXPECT_TRUE(logHas(kErrorPrefix + QStringLiteral("адрес %1 не ответил за 30 с").arg(url))) << logLines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(UpdateCheckTest, ACertificateOfAnotherAuthorityOrAClosedPortFailsTheCheck) {
    ASSERT_NE(wrongCa_, nullptr);
    // A valid newer version, so that only the certificate can be the reason why nothing is
    // announced.
    wrongCa_->Put(QStringLiteral("ravovazid/update"), answer("1.6.10.12345"));
    // Changes the address but leaves the first server's CA as the trusted one.
    use(wrongCa_);
    const QString url = checker_->UpdateUrl();
    ASSERT_TRUE(run(true));
    EXPECT_TRUE(ui_.shown.empty()) << "nothing is taken from a server whose certificate is not trusted";
    EXPECT_EQ(ui_.messages, QStringList{kConnectionError});
    // No HTTP status exists when the handshake fails, so the code is the QNetworkReply error. The
    // description after it is not fixed, hence the prefix.
    EXPECT_TRUE(logStartsWith(kErrorPrefix + QStringLiteral("адрес: %1, код: %2, описание: ").arg(url).arg(int(QNetworkReply::SslHandshakeFailedError))))
        << logLines().join(QLatin1Char('\n')).toStdString();

    // A port nobody listens on.
    int port = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe closes at the end of the block,
        // after which connections to that port are refused.
        ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        port = probe.serverPort();
    }
    checker_->HostSlots[0] = checker_->HostSlots[1] = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString closed = checker_->UpdateUrl();
    ASSERT_TRUE(run(true));
    EXPECT_TRUE(logHas(kErrorPrefix + QStringLiteral("адрес %1 недоступен, код: %2").arg(closed).arg(int(QNetworkReply::ConnectionRefusedError))));
}

TEST_F(UpdateCheckTest, OnlyAHostComesFromTheSetting) {
    // Each of these would add a path, a login or a query to the address, or is no host at all. All
    // give an empty address; no usable part is cut out of them.
    for (const char* bad : {"host.example/other/path", "user:pw@host.example", "host.example?x=1", "", "host example"}) {
        checker_->HostSlots[0] = checker_->HostSlots[1] = QString::fromLatin1(bad);
        EXPECT_TRUE(checker_->UpdateUrl().isEmpty()) << bad;
    }
    checker_->HostSlots[0] = QStringLiteral("updates.example:8443");
    // Only slot 0 has been given the good host, so the index has to point at it.
    checker_->updHostIndex = 0;
    EXPECT_EQ(checker_->UpdateUrl(), QStringLiteral("https://updates.example:8443/ravovazid/update"));
    // A bad host is an error of the check, not a request elsewhere.
    checker_->HostSlots[0] = checker_->HostSlots[1] = QStringLiteral("host.example/x");
    // False because nothing was sent. The error is already shown and logged when Check() returns,
    // so there is nothing to wait for.
    EXPECT_FALSE(checker_->Check(true));
    EXPECT_EQ(ui_.messages, QStringList{kConnectionError});
    // The code is 0 because there was no reply to take one from.
    EXPECT_TRUE(logStartsWith(kErrorPrefix + QStringLiteral("адрес: host.example/x, код: 0, описание: неверный адрес сервера обновлений")));
}

// The gate of automatic checks, in virtual time: after the start the first
// one comes five minutes later; then one an hour while checks fail, and none
// for a day after a valid answer; none at all when they are switched off.
TEST_F(UpdateCheckTest, AutomaticChecksFollowTheirGate) {
    serve(answer("1.5.00.00000"));
    // The five minutes are counted from this call.
    checker_->Prepare();
    EXPECT_FALSE(checker_->Check(false));
    // 4 minutes 59 seconds after the start; the next step makes it 5 minutes 1 second, so the
    // limit is tested from both sides.
    clock_.advance(5 * 60 * 1000 - 1000);
    EXPECT_FALSE(checker_->Check(false));
    clock_.advance(2000);
    ASSERT_TRUE(run(false));  // a valid answer
    clock_.advance(int64_t(23) * 3600 * 1000);
    EXPECT_FALSE(checker_->Check(false)) << "a day has not passed since the valid answer";
    // Now 24 hours and 1 second after the valid answer.
    clock_.advance(int64_t(1) * 3600 * 1000 + 1000);
    // The server fails now: the next try is an hour after this attempt.
    server_->Put(QStringLiteral("redirect.flag"), "1");
    ASSERT_TRUE(run(false));
    clock_.advance(59 * 60 * 1000);
    // 59 minutes after the failed attempt. This refused call does not count as an attempt itself:
    // the check two minutes later, at 61 minutes, goes ahead.
    EXPECT_FALSE(checker_->Check(false));
    clock_.advance(2 * 60 * 1000);
    EXPECT_TRUE(run(false));
    Config.ConfAutoCheckUpdates = false;
    // 48 hours exceed every other wait, so only the switched-off setting can stop the next check.
    clock_.advance(int64_t(48) * 3600 * 1000);
    EXPECT_FALSE(checker_->Check(false));
    EXPECT_TRUE(run(true)) << "a manual check is never gated";
    QFile::remove(server_->Root() + QStringLiteral("/redirect.flag"));
}

TEST_F(UpdateCheckTest, ALastSuccessInTheFutureDoesNotBarAutomaticChecks) {
    serve(answer("1.5.00.00000"));
    // Written before Prepare(), so the checker starts with this date. Measured from a success in
    // the future, the time passed is negative, and a plain "less than a day ago" would hold
    // automatic checks back until that date had passed.
    MainIni().WriteDateTime(QStringLiteral("Main"), QStringLiteral("dtCheckUpdatesSuccess"), NowLocal() + 400);
    checker_->Prepare();
    // Beyond the five minutes after the start, so that wait cannot be what decides here.
    clock_.advance(6 * 60 * 1000);
    ASSERT_TRUE(run(false));
    EXPECT_NEAR(checker_->LastSuccess, NowLocal(), 1e-6) << "the valid answer replaces the date from the future";
}

TEST_F(UpdateCheckTest, EnglishModeWritesNoRussianToTheLog) {
    ASSERT_TRUE(LoadTranslation(1));
    serve(answer("1.6.10.12345", "LineRU0=Russian text\r\nLineEN0=English text\r\n"));
    // The results are kept and asserted only after Russian is restored. An assertion that failed
    // here would leave the test at once, with English still loaded.
    const bool ok = run(true);
    serve(answer("1.6.10.12345.77"));
    // With the window still there, the second manual check would only show it again and never
    // reach the faulty answer.
    ui_.exists = false;
    const bool ok2 = run(true);
    LoadTranslation(0);
    ASSERT_TRUE(ok && ok2);
    // The second check failed on its version, so it adds an error message and no announcement.
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_EQ(ui_.shown[0].Description, QStringList{QStringLiteral("English text")});
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    const QString log = QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("Log/Update.log"))));
    // The heading is in English as well, because the log was first written after the language had
    // changed.
    EXPECT_TRUE(log.startsWith(QStringLiteral("Update log file.\r\n\r\n")));
    EXPECT_FALSE(log.contains(cyrillic)) << log.toStdString();
    // Covers the error message of the second check; the announcement's own texts follow below.
    for (const QString& m : ui_.messages) EXPECT_FALSE(m.contains(cyrillic)) << m.toStdString();
    EXPECT_FALSE((ui_.shown[0].Title + ui_.shown[0].Question).contains(cyrillic));
}

}  // namespace
