// The TradeStation service against a stand-in of the data-provider library
// (tests/outputs/fake_tssdk): the records byte by byte for both interface
// versions, subscriptions and live ticks, snapshots, symbol and exchange
// lists, history at every resolution against an independent aggregation of
// a fixture database, tick files across a new year, the library missing,
// refused or failing, the platform's start, and stopping while the library
// fires callbacks from its own thread.

#include "core/mn_Prompter.h"
#include "core/mn_Time.h"
#include "fake_tssdk/fake_tssdk.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseFiles.h"
#include "history/sr_QBaseHistory.h"
#include "outputs/sr_TS.h"
#include "platform/pf_Launcher.h"
#include "platform/pf_SharedLibrary.h"
#include "support_outputs.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cmath>
#include <dlfcn.h>
#include <map>

namespace {

QByteArray Hex(const char* h) { return QByteArray::fromHex(h); }
// Copies the raw memory of a record, so that comparisons cover gaps and unused bytes too, not just
// the named members.
QByteArray Bytes(const void* p, size_t n) { return QByteArray(static_cast<const char*>(p), qsizetype(n)); }

// Records as the table of the interface lays them out, built without the
// production helpers.
void PutAt(QByteArray& b, int at, const QByteArray& v) { b.replace(at, v.size(), v); }
// Writes the low byte first whatever the machine's own order, so 113 becomes 71 00. U32 and F64 do
// the same for their sizes.
QByteArray U16(quint16 v) {
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray U32(quint32 v) {
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray F64(double v) {
    QByteArray b(8, 0);
    qToLittleEndian(v, b.data());
    return b;
}
// The symbol record as the library must receive it. Version 1 names the exchange as text at 257;
// version 2 has a two-byte number at 282 instead, which makes the record two bytes longer. Bytes
// that are not put stay zero, and these zeros end the texts.
QByteArray ExpectedSymbol(int version, const QByteArray& name, const QByteArray& desc, quint16 scale, quint16 code) {
    QByteArray b(version == 1 ? 813 : 815, 0);
    PutAt(b, 0, name);
    b[256] = 2;
    // Shifts everything behind the version 2 number: the description starts at 282 or 284, the
    // scale at 554 or 556.
    const int s = version == 1 ? 0 : 2;
    if (version == 1) PutAt(b, 257, "FOREX");
    else PutAt(b, 282, U16(113));
    PutAt(b, 282 + s, desc);
    PutAt(b, 538 + s, U32(1000));
    PutAt(b, 542 + s, U16(62));
    PutAt(b, 544 + s, F64(1439.0 * 65536.0));
    PutAt(b, 552 + s, U16(1));
    PutAt(b, 554 + s, U16(scale));
    PutAt(b, 556 + s, U16(code));
    PutAt(b, 558 + s, "w. europe standard time");
    return b;
}

struct FakeLib {
    void* h = nullptr;
    TFake_Calls Calls = nullptr;
    TFake_Call Call = nullptr;
    TFake_Fire Fire = nullptr;
    TFake_Pending Pending = nullptr;
    TFake_Storm Storm = nullptr;
    TFake_SetCallDelay Delay = nullptr;
    TFake_Inits Inits = nullptr;
    TFake_InCall InCall = nullptr;
    explicit FakeLib(const QString& path) {
        h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h) return;
        Calls = reinterpret_cast<TFake_Calls>(dlsym(h, "Fake_Calls"));
        Call = reinterpret_cast<TFake_Call>(dlsym(h, "Fake_Call"));
        Fire = reinterpret_cast<TFake_Fire>(dlsym(h, "Fake_Fire"));
        Pending = reinterpret_cast<TFake_Pending>(dlsym(h, "Fake_Pending"));
        Storm = reinterpret_cast<TFake_Storm>(dlsym(h, "Fake_Storm"));
        Delay = reinterpret_cast<TFake_SetCallDelay>(dlsym(h, "Fake_SetCallDelay"));
        Inits = reinterpret_cast<TFake_Inits>(dlsym(h, "Fake_Inits"));
        InCall = reinterpret_cast<TFake_InCall>(dlsym(h, "Fake_InCall"));
    }
    ~FakeLib() {
        if (h) dlclose(h);
    }
    // Picks the logged calls of one kind, in the order they were made. The pointers lead into the
    // library's own log, so they must not be used after fake_ has been reset.
    std::vector<const FakeCall*> Of(int kind) const {
        std::vector<const FakeCall*> out;
        for (int i = 0; i < Calls(); ++i)
            if (Call(i)->kind == kind) out.push_back(Call(i));
        return out;
    }
};

// Records what would be started; starts nothing.
class RecordingLauncher : public pf::Launcher {
public:
    struct Run {
        QString Program;
        QStringList Args;
        QString WorkDir;
    };
    std::vector<Run> Started;
    std::vector<qint64> Ended;
    // Raised before it is returned, so the first process gets 4001 and no two get the same id.
    // Tests can thus match an entry in Ended with the start it belongs to.
    qint64 next = 4000;
    qint64 Start(const QString& program, const QStringList& args, const QString& workDir, const QStringList&, QString*) override {
        Started.push_back({program, args, workDir});
        return ++next;
    }
    // Calls done before returning, with a default result, so code that waits for the outcome goes
    // on within the same call.
    void Run(const QString& program, const QStringList& args, const QStringList&, int, std::function<void(const pf::LaunchResult&)> done) override {
        Started.push_back({program, args, QString()});
        if (done) done(pf::LaunchResult{});
    }
    bool End(qint64 pid, int) override {
        Ended.push_back(pid);
        return true;
    }
    bool IsRunning(qint64) const override { return false; }
};

// Stands in for the user: it gives the preset Answer at once and keeps the question, so a test can
// count how often it was asked. Answer may be changed between two calls.
class AnsweringPrompter : public TPrompter {
public:
    int Answer = mrYes;
    QStringList Asked;
    int Ask(const QString& text, int, unsigned, int, const QString&) override {
        Asked << text;
        return Answer;
    }
    void Tell(const QString&, int, const QString&) override {}
};

// A Windows program with a file version: the fixed file information block.
void WriteVersionedExe(const QString& path, quint16 a, quint16 b, quint16 c, quint16 d) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray data(300, 'x');
    // The filler before it means the block has to be found by its marker. Each version number
    // packs two parts, the first in the high half: 9, 33, 0, 12000 become 0x00090021 and
    // 0x00002EE0.
    data += Hex("bd04effe") + U32(0x00010000) + U32(quint32(a) << 16 | b) + U32(quint32(c) << 16 | d);
    data += QByteArray(100, 0);
    f.write(data);
}

class TSTest : public OutputsTest {
protected:
    void SetUp() override {
        OutputsTest::SetUp();
        RegisterTSServiceClass();
        // The hooks are static and the lambdas below capture this fixture, so the old ones are
        // kept here and must be back before the fixture is destroyed. The order has to match
        // std::tie in TearDown.
        saved_ = {TsrTS::PlatformExe, TsrTS::PlatformRunning, TsrTS::RuntimeCheck};
        TsrTS::UseWineRegistry = false;
        TsrTS::PlatformExe = [this] { return platformExe_; };
        TsrTS::PlatformRunning = [this] { return platformRunning_; };
        TsrTS::RuntimeCheck = [](TsrTS*) { return true; };
        pf::SetLauncher(&launcher_);
        SetPrompter(&prompter_);
        qputenv("FAKE_TSSDK_VERSION", "2");
    }
    void TearDown() override {
        // Order matters from here on: first the callbacks are turned off, then the services go,
        // then the test's handle on the library. The null check covers a library that could not be
        // opened.
        if (fake_ && fake_->Storm) fake_->Storm(0);
        ServiceList.Clear();  // before the library goes
        fake_.reset();
        std::tie(TsrTS::PlatformExe, TsrTS::PlatformRunning, TsrTS::RuntimeCheck) = saved_;
        TsrTS::UseWineRegistry = true;
        pf::SetLauncher(nullptr);
        SetPrompter(nullptr);
        // Environment variables belong to the process, so one left behind would change how the
        // library acts in the next test.
        for (const char* v : {"FAKE_TSSDK_VERSION", "FAKE_TSSDK_INIT", "FAKE_TSSDK_REFUSE"}) qunsetenv(v);
        OutputsTest::TearDown();
    }
    // Copies the stand-in library into the working folder under the name of
    // the version, with the given mode, and opens it for the test's controls.
    void InstallLibrary(int version, QFile::Permissions extra = {}) {
        const QString to = WorkPath(TsrTS::LibraryName(version));
        // QFile::copy does not overwrite, so a library left by an earlier round has to be removed
        // first.
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_TSSDK_PATH), to));
        // Sets the whole mode instead of adding to the copied one: nobody but the owner may write
        // unless extra says so. The loader refuses a library that others can write to, which is
        // what extra is used to provoke.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::ExeOther | extra);
        qputenv("FAKE_TSSDK_VERSION", version == 1 ? "1" : "2");
        fake_ = std::make_unique<FakeLib>(to);
        ASSERT_TRUE(fake_->h && fake_->Calls) << dlerror();
    }
    // Version 2 runs with the portable platform; version 1 with an installed
    // platform of build 12000.
    TsrTS* MakeTS(int version = 2, const std::function<void(TKVIniFile&, const QString&)>& more = {}) {
        // The file must exist before the service is made, since PlatformExe hands out this path
        // and the version is read from the program itself.
        if (version == 1) {
            platformExe_ = WorkPath(QStringLiteral("TS/Program/OrPlat.exe"));
            WriteVersionedExe(platformExe_, 9, 33, 0, 12000);
        }
        ts = Make<TsrTS>(QStringLiteral("TradeStation"), [&](TKVIniFile& ini, const QString& sec) {
            ini.WriteBool(sec, QStringLiteral("Port"), version == 2);
            if (more) more(ini, sec);
        });
        // The service is linked to the running quote source but not started. Tests that need it
        // running call Start themselves, after any further preparation.
        TService::LinkQuoteClient(src, ts);
        src->Start();
        return ts;
    }
    // Lets the library's thread fire what was queued and the main thread
    // take it.
    void Deliver() {
        // Two threads are involved. Pending reaching 0 shows that the library's thread has fired
        // everything, but the requests may still wait as events of the main thread, so those are
        // run afterwards.
        ASSERT_TRUE(WaitFor([&] { return fake_->Pending() == 0; }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Plays a request from the platform, such as a subscription or a history query. On return the
    // main thread has taken it; answers made by the worker timers still need Work.
    void Fire(int option, uint32_t id, const char* symbol, const SHistoryRequest* r = nullptr) {
        fake_->Fire(option, id, symbol, r);
        Deliver();
    }
    // Destroys the service (the quote source stays).
    void DropTS() {
        if (ts) DestroyService(ts);
        ts = nullptr;
    }
    // One round of the worker timers; the library has the answers after it.
    void Work() {
        // Moves the test clock by both intervals at once, so that a request that has to rest for
        // the quiet time is also due. FlushSender then waits until the sender has passed its calls
        // to the library.
        Clock().advance(TsrTS::kWorkerMs + TsrTS::kQuietMs);
        if (ts) ts->FlushSender();
    }
    // A quote through the source; the library has its ticks after it.
    void Post(const char* name, float bid, float ask) {
        // Hides the base version and adds the wait for the sender. A test that must not wait, as
        // with a hanging library, calls OutputsTest::Post by its full name.
        OutputsTest::Post(name, bid, ask);
        if (ts) ts->FlushSender();
    }

    std::tuple<std::function<QString()>, std::function<bool()>, std::function<bool(TsrTS*)>> saved_;
    QString platformExe_;
    bool platformRunning_ = false;
    RecordingLauncher launcher_;
    AnsweringPrompter prompter_;
    std::unique_ptr<FakeLib> fake_;
    // Not owned here: the service list destroys the service, either through DropTS or when
    // TearDown clears the list.
    TsrTS* ts = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// Records

TEST(TSRecords, GoldenBytes) {
    RTSField f;
    tssdk::MakeField(f, 46000.5, 0, kTSValueFloat, 1.25);
    EXPECT_EQ(Bytes(&f, sizeof f).toHex(), QByteArray("000000001076e640" "04000000" "00000000" "000000000000f43f"));
    tssdk::MakeField(f, 46000.5, 10, kTSValueInt, 1);
    // In memory the value type comes before the field id, the reverse of the argument order: type
    // 7, then id 10 as 0a. The integer takes the low four bytes of the value and the other four
    // must be zero.
    EXPECT_EQ(Bytes(&f, sizeof f).toHex(), QByteArray("000000001076e640" "07000000" "0a000000" "0100000000000000"));
    RTSBar b;
    std::memset(&b, 0xAA, sizeof b);  // the unwritten bytes must not keep what was there
    tssdk::MakeBar(b, 46000.5, 1.25, 1.5, 0.75, 1.0, 1);
    // Time and the four prices take eight bytes each, then come four unused bytes and the volume,
    // 48 in all.
    EXPECT_EQ(Bytes(&b, sizeof b).toHex(), QByteArray("000000001076e640" "000000000000f43f" "000000000000f83f" "000000000000e83f"
                                                      "000000000000f03f" "00000000" "01000000"));
    RTSExchange e;
    tssdk::MakeExchange(e);
    QByteArray want(324, 0);
    PutAt(want, 0, "FOREX");
    PutAt(want, 64, "Zodezura");
    PutAt(want, 192, "w. europe standard time");
    PutAt(want, 320, U32(1));
    EXPECT_EQ(Bytes(&e, sizeof e), want);
    // Symbols: the name is cut to 20 characters; scale and display code by decimals.
    struct Case {
        int decimals;
        quint16 scale, code;
    } cases[] = {{0, 10, 105}, {1, 10, 105}, {2, 100, 109}, {3, 1000, 110}, {4, 10000, 111}, {5, 10000, 112}, {-1, 10, 111}};
    // The scale is 10 to the power of the decimals, held between 10 and 10000: 0 decimals still
    // give 10, and 5 give 10000. The display code goes on to 112 for 5 decimals, and -1 takes the
    // code of four decimals with the smallest scale.
    for (int version : {1, 2})
        for (const Case& c : cases) {
            // Sized for the longer record and filled with a pattern, so a byte that MakeSymbol
            // leaves unwritten shows up as 0xAA where zero is expected.
            std::vector<uint8_t> buf(815, 0xAA);
            const size_t n = tssdk::MakeSymbol(buf.data(), version, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "Euro / Dollar", c.decimals});
            ASSERT_EQ(n, version == 1 ? 813u : 815u);
            EXPECT_EQ(Bytes(buf.data(), n), ExpectedSymbol(version, "ABCDEFGHIJKLMNOPQRST", "Euro / Dollar", c.scale, c.code))
                << "version " << version << " decimals " << c.decimals;
        }
}

// ---------------------------------------------------------------------------
// Loading

TEST(TSSharedLibrary, RefusesRelativeMissingAndWritableFiles) {
    QTemporaryDir dir;
    const QString lib = dir.filePath(QStringLiteral("lib.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_TSSDK_PATH), lib));
    // The starting point that must load: others may read the file but not write it, and the folder
    // is the owner's alone. Each later step spoils one condition.
    QFile::setPermissions(lib, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    pf::SharedLibrary l;
    QString why;
    EXPECT_FALSE(l.Load(QStringLiteral("lib.so"), &why));
    EXPECT_TRUE(why.contains(QLatin1String("absolute"))) << why.toStdString();
    EXPECT_FALSE(l.Load(dir.filePath(QStringLiteral("none.so")), &why));
    ASSERT_TRUE(l.Load(lib, &why)) << why.toStdString();
    EXPECT_NE(l.Resolve("SdkInitialize"), nullptr);
    // Unloaded first, so that the next Load has to judge the file again.
    l.Unload();
    QFile::setPermissions(lib, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther | QFile::ReadOther);
    EXPECT_FALSE(l.Load(lib, &why));
    EXPECT_TRUE(why.contains(QLatin1String("writable"))) << why.toStdString();
    // The file itself is in order again and just the folder is open to its group. This makes sure
    // the message names the folder and not the file.
    QFile::setPermissions(lib, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup | QFile::ExeGroup);
    EXPECT_FALSE(l.Load(lib, &why));
    EXPECT_TRUE(why.contains(QLatin1String("folder"))) << why.toStdString();
    // A link in a safe folder to a file in an unsafe one is refused too.
    QTemporaryDir safe;
    const QString link = safe.filePath(QStringLiteral("link.so"));
    ASSERT_TRUE(QFile::link(lib, link));
    // The folder of the target is still writable by its group at this point. The check must
    // therefore follow the link and look at where the real file lies.
    EXPECT_FALSE(l.Load(link, &why));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(TSTest, LibraryMissingRefusedOrFailingStopsWithAMessage) {
    struct Case {
        const char* what;
        bool install;
        QFile::Permissions extra;
        const char* env;
        const char* value;
        const char* comment;
    } cases[] = {
        {"missing", false, {}, nullptr, nullptr, "Не удалось загрузить библиотеку TradeStation"},
        {"world-writable", true, QFile::WriteOther, nullptr, nullptr, "Не удалось загрузить библиотеку TradeStation"},
        {"init fails", true, {}, "FAKE_TSSDK_INIT", "0", "Не удалось инициализировать TS SDK"},
        {"option refused", true, {}, "FAKE_TSSDK_REFUSE", "33", "Не удалось инициализировать TS SDK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.install) InstallLibrary(2, c.extra);
        if (c.env) qputenv(c.env, c.value);
        // Cleared in each round, so that every case has to report an error of its own.
        host_.Errors.clear();
        MakeTS(2);
        ts->Start();
        EXPECT_FALSE(ts->Started());
        EXPECT_FALSE(ts->isInitialized);
        EXPECT_TRUE(ts->Comment().startsWith(QString::fromUtf8(c.comment))) << ts->Comment().toStdString();
        EXPECT_FALSE(host_.Errors.isEmpty());
        // The service goes before the test's handle, and the file is deleted last, so no case
        // finds a library or a setting from the one before.
        DropTS();
        fake_.reset();
        if (c.env) qunsetenv(c.env);
        QFile::remove(WorkPath(TsrTS::LibraryName(2)));
    }
}

// ---------------------------------------------------------------------------
// Live quotes

TEST_F(TSTest, SubscribedSymbolsReceiveNineFieldsUntilUnsubscribed) {
    InstallLibrary(2);
    MakeTS(2);
    ts->Start();
    ASSERT_TRUE(ts->Started()) << ts->Comment().toStdString();
    EXPECT_EQ(ts->Comment(), QStringLiteral("Ожидается подключение TradeStation 9.1 build 12880 SDK2"));
    Post("EURUSD", 1.1f, 1.1002f);  // before a subscription: nothing
    EXPECT_EQ(fake_->Of(fkRealTime).size(), 0u);
    Fire(kOptRealTime, 7, "eur");
    EXPECT_TRUE(ts->Live);
    EXPECT_EQ(ts->Comment(), QString());
    // Taken just before the quote, as the expected time of its fields. Times count in days, so the
    // tolerance of 1e-9 below is less than a tenth of a millisecond.
    const double t = Now();
    Post("EURUSD", 1.25f, 1.5f);
    Post("JPYUSD", 100.f, 100.5f);  // another symbol: nothing
    auto got = fake_->Of(fkRealTime);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->id, 7u);
    // The answer carries the name as the subscriber wrote it, not the spelling of the symbol list.
    EXPECT_STREQ(got[0]->symbol, "eur");
    ASSERT_EQ(got[0]->count, 9);
    const TSymbolBasic* eur = Sym("EUR");
    const struct {
        int id, type;
        double v;
    } want[] = {{0, 4, 1.25}, {10, 7, 1}, {1, 4, 1.25}, {2, 4, 1.5}, {5, 4, eur->DayO}, {3, 4, eur->DayH}, {4, 4, eur->DayL}, {7, 4, 0}, {8, 4, eur->DayO - 1.25}};
    for (int i = 0; i < 9; ++i) {
        RTSField f;
        tssdk::MakeField(f, t, want[i].id, want[i].type, want[i].v);
        RTSField g;
        // The data is a plain run of 24-byte records, so each one is copied out instead of being
        // read through a cast pointer.
        std::memcpy(&g, got[0]->data + i * 24, 24);
        EXPECT_EQ(g.fieldId, want[i].id) << i;
        EXPECT_EQ(g.valueType, want[i].type) << i;
        EXPECT_EQ(Bytes(g.value, 8), Bytes(f.value, 8)) << i;
        EXPECT_NEAR(g.time, t, 1e-9) << i;
    }
    // A second subscriber of the same symbol, then the first leaves: its slot
    // is free and the next subscription takes it.
    Fire(kOptRealTime, 8, "EUR");
    Fire(kOptStopRealTime, 7, "eur");
    Post("EURUSD", 1.26f, 1.27f);
    got = fake_->Of(fkRealTime);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]->id, 8u);
    Fire(kOptRealTime, 9, "EUR");
    EXPECT_EQ(ts->rtMap.Slots(), 2u);
    EXPECT_EQ(ts->rtMap.Pending(), 2);
}

TEST_F(TSTest, NoSpreadSendsMidPricesOfCryptoWithTheQuotesOwnSpread) {
    InstallLibrary(2);
    MakeTS(2, [](TKVIniFile& ini, const QString& sec) { ini.WriteBool(sec, QStringLiteral("NoSpread"), true); });
    ts->Start();
    // The previous day's quote has another spread; the current quote's counts.
    Sym("BTC")->DayLastBid = 90;
    // A trap: this day spread is 20, half of it 10, and would turn the quote below into 110 and
    // 92. The quote's own spread is 102 - 100 = 2, so both sides move by 1 and meet at 101.
    Sym("BTC")->DayLastAsk = 110;
    Fire(kOptRealTime, 1, "BTC");
    Fire(kOptRealTime, 2, "EUR");
    Post("BTCUSD", 100.f, 102.f);
    Post("EURUSD", 1.1f, 1.2f);
    const auto got = fake_->Of(fkRealTime);
    ASSERT_EQ(got.size(), 2u);
    // The value starts at byte 16 of each 24-byte field. Index 0 is the bid and index 3 the ask,
    // as positions in the record and not as field ids.
    auto value = [](const FakeCall* c, int i) {
        double v;
        std::memcpy(&v, c->data + i * 24 + 16, 8);
        return v;
    };
    EXPECT_EQ(value(got[0], 0), 101.0);
    EXPECT_EQ(value(got[0], 3), 101.0);  // ask - c
    EXPECT_DOUBLE_EQ(value(got[1], 0), double(1.1f));  // not a crypto symbol: as it is
    EXPECT_DOUBLE_EQ(value(got[1], 3), double(1.2f));
}

// ---------------------------------------------------------------------------
// Snapshots, symbol lists, exchange lists

TEST_F(TSTest, SnapshotsAndSymbolListsOfBothVersions) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        InstallLibrary(version);
        MakeTS(version);
        ts->Start();
        ASSERT_TRUE(ts->Started()) << ts->Comment().toStdString();
        EXPECT_EQ(ts->SVer, version);
        Post("EURUSD", 1.25f, 1.5f);
        Fire(kOptSnapshot, 3, "eur");
        Fire(kOptSnapshot, 4, "NOSUCH");  // no answer
        Fire(kOptSymbolList, 5, "eur");
        Fire(kOptSymbolList, 6, "*");  // names no symbol: the list
        // Snapshots and lists are answered by the worker timers, not while the request is taken,
        // so nothing can be expected before this.
        Work();
        const auto snaps = fake_->Of(fkSnapshot);
        ASSERT_EQ(snaps.size(), 1u);
        EXPECT_EQ(snaps[0]->id, 3u);
        ASSERT_EQ(snaps[0]->count, 8);
        // A snapshot has eight fields in an order of its own. It lacks ids 8 and 10 of the live
        // record and has 11 instead.
        const int ids[] = {0, 5, 4, 3, 7, 2, 1, 11};
        for (int i = 0; i < 8; ++i) {
            RTSField g;
            std::memcpy(&g, snaps[0]->data + i * 24, 24);
            EXPECT_EQ(g.fieldId, ids[i]);
        }
        const auto lists = fake_->Of(fkSymbolList);
        ASSERT_EQ(lists.size(), 2u);
        const size_t size = version == 1 ? 813 : 815;
        ASSERT_EQ(lists[0]->count, 1);
        ASSERT_EQ(lists[0]->bytes, size);
        const TSymbolBasic* eur = Sym("EUR");
        EXPECT_EQ(Bytes(lists[0]->data, size),
                  ExpectedSymbol(version, eur->UpperName.toLatin1().left(20), eur->Comment.toLatin1().left(255), 10000, 111));
        // The full list is cut at 200 symbols.
        EXPECT_EQ(lists[1]->count, std::min(200, SymbolList.Count()));
        EXPECT_EQ(lists[1]->bytes, size * size_t(lists[1]->count));
        // The exchange list exists in version 1 only, and starts the platform anew.
        Fire(kOptRealTime, 9, "eur");
        Fire(kOptExchangeList, 10, "");
        Work();
        const auto ex = fake_->Of(fkExchangeList);
        if (version == 1) {
            ASSERT_EQ(ex.size(), 1u);
            EXPECT_EQ(ex[0]->bytes, 324u);
            // The subscription made just before is gone in version 1, because the request for
            // exchanges counts as a fresh start of the platform. In version 2 it gets no answer
            // and the subscription stays.
            EXPECT_EQ(ts->rtMap.Pending(), 0);
        } else {
            EXPECT_EQ(ex.size(), 0u);
            EXPECT_EQ(ts->rtMap.Pending(), 1);
        }
        DropTS();
        fake_.reset();
    }
}

// ---------------------------------------------------------------------------
// History

namespace {
struct HBar {
    double stamp;  // database zone, end of the minute
    float o, h, l, c;
};
}  // namespace

// Fills a real history database with known bars and keeps the same bars in memory. The tests merge
// these on their own and compare the result with what the service sends, so an error in the
// database's aggregation is not repeated in the expectation.
class TSHistoryTest : public TSTest {
protected:
    void SetUp() override {
        TSTest::SetUp();
        hd = Make<TSrQBase>(QStringLiteral("History Database"));
        hd->Start();
        ASSERT_TRUE(hd->Running());
        eur = Sym("EUR");
        // Tuesday to Thursday of one week, 10:01 .. 12:00 in the database's zone.
        for (int day = 3; day <= 5; ++day)
            for (int m = 1; m <= 120; ++m) {
                const double stamp = EncodeDateTime(2026, 3, day, 10, 0, 0) + m / 1440.0;
                // The remainder makes prices rise and fall within the day. The low falls at m = 17
                // and the high first at m = 16, neither on the first nor on the last bar, so a
                // merge that looked at the ends alone would fail.
                const float base = 1.1f + float(day) * 0.01f + float(m % 17) * 0.0001f;
                const HBar b{stamp, base, base + 0.0005f, base - 0.0004f, base + 0.0001f};
                bars.push_back(b);
                hd->QBase->Put(eur->ID, b.stamp, b.o, b.h, b.l, b.c);
            }
        hd->QBase->SaveData(false);
        InstallLibrary(2);
        MakeTS(2);
        ts->Start();
        ASSERT_TRUE(ts->Started());
    }
    // Sends one history request and returns its answer, or null if no new call was made. Either
    // way the request must be gone from histMap, since one that cannot be answered must not stay
    // pending.
    const FakeCall* Ask(uint32_t id, uint16_t res, double startGmt, double stopGmt, const char* symbol = "eur") {
        SHistoryRequest r{res, 1, startGmt, stopGmt};
        const int before = int(fake_->Of(fkHistory).size());
        Fire(kOptHistory, id, symbol, &r);
        Work();
        const auto got = fake_->Of(fkHistory);
        EXPECT_EQ(ts->histMap.Pending(), 0);
        return int(got.size()) > before ? got.back() : nullptr;
    }
    static std::vector<RTSBar> BarsOf(const FakeCall* c) {
        std::vector<RTSBar> out(size_t(c->count));
        std::memcpy(out.data(), c->data, c->bytes);
        return out;
    }
    // Merges bars into one OHLC.
    static std::array<float, 4> Merge(const std::vector<HBar>& in) {
        // Needs at least one bar, in order of time: the open comes from the first and the close
        // from the last.
        std::array<float, 4> m{in.front().o, in.front().h, in.front().l, in.back().c};
        for (const HBar& b : in) {
            m[1] = std::max(m[1], b.h);
            m[2] = std::min(m[2], b.l);
        }
        return m;
    }
    static void ExpectBar(const RTSBar& g, double time, const std::array<float, 4>& p, const char* what) {
        // Time is compared within 1e-7 of a day, about 9 ms. Prices are compared exactly, which
        // works because a float keeps its value when widened to double.
        EXPECT_NEAR(g.time, time, 1e-7) << what;
        EXPECT_EQ(g.open, double(p[0])) << what;
        EXPECT_EQ(g.high, double(p[1])) << what;
        EXPECT_EQ(g.low, double(p[2])) << what;
        EXPECT_EQ(g.close, double(p[3])) << what;
        EXPECT_EQ(g.volume, 0) << what;
        EXPECT_EQ(Bytes(g.unused, 4), QByteArray(4, 0)) << what;
    }
    TSrQBase* hd = nullptr;
    TSymbolBasic* eur = nullptr;
    std::vector<HBar> bars;
};

TEST_F(TSHistoryTest, EveryResolutionMatchesAnIndependentAggregation) {
    const double start = EncodeDate(2026, 3, 2), stop = EncodeDate(2026, 3, 7);  // GMT
    const double hour = 1.0 / 24, minute = 1.0 / 1440;                           // the zone is GMT+1 in March
    // Minutes: every stored bar, stamped at its start in GMT.
    const FakeCall* c = Ask(11, kResMinute, start, stop);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->arg6, -1);
    EXPECT_EQ(c->arg7, 0);
    EXPECT_EQ(c->request.resolnId, kResMinute);
    auto got = BarsOf(c);
    ASSERT_EQ(got.size(), bars.size());
    // The first bar is stamped 10:01 in the database. One hour less for the zone and one minute
    // less for the start give 09:00 GMT.
    for (size_t i = 0; i < bars.size(); ++i)
        ExpectBar(got[i], bars[i].stamp - hour - minute, {bars[i].o, bars[i].h, bars[i].l, bars[i].c}, "minute");
    // Days: one bar per calendar day of the database's zone, stamped at its end.
    c = Ask(12, kResDay, start, stop);
    ASSERT_TRUE(c);
    got = BarsOf(c);
    ASSERT_EQ(got.size(), 3u);
    // The bar of Tuesday, 3 March ends at midnight of the 4th. With the hour and the minute taken
    // off, it is stamped 22:59 GMT on the 3rd.
    for (int d = 0; d < 3; ++d) {
        const std::vector<HBar> day(bars.begin() + d * 120, bars.begin() + (d + 1) * 120);
        ExpectBar(got[size_t(d)], EncodeDate(2026, 3, 4 + d) - hour - minute, Merge(day), "day");
    }
    // A week and a month: the three days in one bar.
    for (uint16_t res : {uint16_t(kResWeek), uint16_t(kResMonth)}) {
        c = Ask(13 + res, res, start, stop);
        ASSERT_TRUE(c);
        got = BarsOf(c);
        ASSERT_EQ(got.size(), 1u);
        const auto m = Merge(bars);
        EXPECT_EQ(got[0].open, double(m[0]));
        EXPECT_EQ(got[0].high, double(m[1]));
        EXPECT_EQ(got[0].low, double(m[2]));
        EXPECT_EQ(got[0].close, double(m[3]));
        // The stamp is that of the period's end, not of the last stored minute, so it must lie
        // later than the last bar.
        EXPECT_GT(got[0].time, bars.back().stamp - hour - minute);
    }
    // No bars in the range: an empty answer that says so.
    c = Ask(20, kResMinute, EncodeDate(2026, 2, 2), EncodeDate(2026, 2, 3));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->count, 0);
    EXPECT_EQ(c->arg7, -1);
    // Unanswered: the year, an unknown code, an unknown name; all are freed.
    EXPECT_EQ(Ask(21, kResYear, start, stop), nullptr);
    EXPECT_EQ(Ask(22, 9, start, stop), nullptr);
    EXPECT_EQ(Ask(23, kResMinute, start, stop, "NOSUCH"), nullptr);
    // With the History Database stopped bars get no answer.
    hd->Stop();
    EXPECT_EQ(Ask(24, kResMinute, start, stop), nullptr);
}

TEST_F(TSHistoryTest, TicksComeFromTheYearFilesAcrossTheNewYear) {
    QDir().mkpath(QBaseFolder());
    auto write = [](const QString& name, const QByteArray& text) {
        QFile f(QBaseFolder() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // Of the six ticks in the two files, 23:59:40 lies before the start and 02:00:00 after the
    // stop. Two from each year remain, which shows that both files are read and joined in order.
    write(QStringLiteral("EUR-2025.txt"), "Date,Time,Price\n31.12.2025,23:59:40,1.05\n31.12.2025,23:59:58,1.1\n31.12.2025,23:59:59,1.2\n");
    write(QStringLiteral("EUR-2026.txt"), "Date,Time,Price\n01.01.2026,00:00:01,1.3\n01.01.2026,00:00:05,1.4\n01.01.2026,02:00:00,1.5\n");
    // GMT 22:59:50 .. 00:00 is 23:59:50 .. 01:00 in the database's zone.
    const double start = EncodeDateTime(2025, 12, 31, 22, 59, 50), stop = EncodeDate(2026, 1, 1);
    const FakeCall* c = Ask(31, kResTick, start, stop);
    ASSERT_TRUE(c);
    const auto got = BarsOf(c);
    const double prices[] = {1.1, 1.2, 1.3, 1.4};
    const double times[] = {EncodeDateTime(2025, 12, 31, 22, 59, 58), EncodeDateTime(2025, 12, 31, 22, 59, 59),
                            EncodeDateTime(2025, 12, 31, 23, 0, 1), EncodeDateTime(2025, 12, 31, 23, 0, 5)};
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i].time, times[i], 1e-8) << i;
        EXPECT_EQ(got[i].open, prices[i]);
        EXPECT_EQ(got[i].close, prices[i]);
        // A tick becomes a bar with its price as open and close and a volume of 1. The substitute
        // bar further down has volume 0, which tells it from a real tick.
        EXPECT_EQ(got[i].volume, 1);
    }
    // No tick file: the previous day's bid as one bar, or nothing at all.
    TSymbolBasic* jpy = Sym("JPY");
    // With no tick file and a previous bid of 0 there is no price to offer, so the request goes
    // unanswered instead of getting a zero bar.
    jpy->DayLastBid = 0;
    EXPECT_EQ(Ask(32, kResTick, start, stop, "JPY"), nullptr);
    jpy->DayLastBid = 150.5f;
    jpy->DayDT = EncodeDateTime(2025, 12, 31, 12, 0, 0);
    c = Ask(33, kResTick, start, stop, "JPY");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->count, 1);
    EXPECT_EQ(BarsOf(c)[0].close, 150.5);
    EXPECT_EQ(BarsOf(c)[0].volume, 0);
}

// ---------------------------------------------------------------------------
// The platform and the switch program

TEST_F(TSTest, PlatformStartsThroughArgumentVectorsAfterAsking) {
    InstallLibrary(2);
    // Holds spaces and shell characters on purpose. It must reach the launcher unchanged as one
    // single argument, as the last entry of the list below shows.
    MakeTS(2, [](TKVIniFile& ini, const QString& sec) { ini.WriteString(sec, QStringLiteral("TSParam"), QStringLiteral("my desk.tsd; rm -rf ~")); });
    QFile bat(WorkPath(QStringLiteral("Start_TS.bat")));
    ASSERT_TRUE(bat.open(QIODevice::WriteOnly));
    // An empty file is enough: the launcher merely records, so the batch file is never run.
    bat.close();
    prompter_.Answer = mrNo;
    ts->StartTS();
    EXPECT_EQ(prompter_.Asked.size(), 1);
    EXPECT_TRUE(launcher_.Started.empty());
    prompter_.Answer = mrYes;
    ts->StartTS();
    ASSERT_EQ(launcher_.Started.size(), 1u);
    EXPECT_EQ(launcher_.Started[0].Program, QStringLiteral("wine"));
    EXPECT_EQ(launcher_.Started[0].Args,
              (QStringList{QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("Start_TS.bat"), QStringLiteral("my desk.tsd; rm -rf ~")}));
    // Already running: nothing more.
    platformRunning_ = true;
    ts->StartTS1();
    EXPECT_EQ(launcher_.Started.size(), 1u);
}

TEST_F(TSTest, FinishedHistoryDownloadStartsThePlatformAskingFirst) {
    InstallLibrary(2);
    MakeTS(2);
    QFile bat(WorkPath(QStringLiteral("Start_TS.bat")));
    ASSERT_TRUE(bat.open(QIODevice::WriteOnly));
    bat.close();
    // The service has been made but not started, so the hook is there from its creation on.
    ASSERT_TRUE(HistoryHooks().AfterDownload);
    // Asked first: "No" starts nothing, "Yes" starts the platform.
    prompter_.Answer = mrNo;
    HistoryHooks().AfterDownload();
    EXPECT_EQ(prompter_.Asked.size(), 1);
    EXPECT_TRUE(launcher_.Started.empty());
    prompter_.Answer = mrYes;
    HistoryHooks().AfterDownload();
    EXPECT_EQ(prompter_.Asked.size(), 2);
    EXPECT_EQ(launcher_.Started.size(), 1u);
    // Without asking; and not at all when the platform is not to be run.
    ts->RunTSReq = false;
    HistoryHooks().AfterDownload();
    EXPECT_EQ(prompter_.Asked.size(), 2);
    EXPECT_EQ(launcher_.Started.size(), 2u);
    ts->RunTS = false;
    HistoryHooks().AfterDownload();
    EXPECT_EQ(launcher_.Started.size(), 2u);
    // The hook goes with the service.
    DropTS();
    EXPECT_FALSE(HistoryHooks().AfterDownload);
}

TEST_F(TSTest, SwitchProgramIsEndedOnlyByTheIdItWasStartedWith) {
    InstallLibrary(2);
    QFile act(WorkPath(TsrTS::ActivatorName(2)));
    ASSERT_TRUE(act.open(QIODevice::WriteOnly));
    act.close();
    // Not being the permanent data source is what makes the stop switch back. The start runs the
    // program with /ACTSILENT, the stop with /DEACTSILENT.
    MakeTS(2, [](TKVIniFile& ini, const QString& sec) { ini.WriteBool(sec, QStringLiteral("DataSrc"), false); });
    ts->Start();
    ASSERT_TRUE(ts->Started());
    ASSERT_EQ(launcher_.Started.size(), 1u);
    EXPECT_EQ(launcher_.Started[0].Args, (QStringList{WorkPath(TsrTS::ActivatorName(2)), QStringLiteral("/ACTSILENT"),
                                                      QStringLiteral("Z:") + QDir::cleanPath(WorkDir()).replace(QLatin1Char('/'), QLatin1Char('\\'))}));
    // Kept before the stop, because the stop launches the program a second time and that run gets
    // another id.
    const qint64 first = ts->ActivatorPid;
    ts->Stop();  // not the permanent data source: switched off
    EXPECT_EQ(launcher_.Ended, (std::vector<qint64>{first}));
    ASSERT_EQ(launcher_.Started.size(), 2u);
    EXPECT_EQ(launcher_.Started[1].Args.mid(1), QStringList{QStringLiteral("/DEACTSILENT")});
}

// ---------------------------------------------------------------------------
// Threads

TEST_F(TSTest, StopAndDestroyWhileTheLibraryFiresCallbacks) {
    InstallLibrary(2);
    MakeTS(2);
    // Turned on before the first start, so that callbacks also arrive while the service is
    // starting and not just while it runs.
    fake_->Storm(1);
    for (int round = 0; round < 20; ++round) {
        ts->Start();
        ASSERT_TRUE(ts->Started());
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            Post("EURUSD", 1.1f, 1.2f);
            Work();
        }
        ts->Stop();
        QCoreApplication::processEvents();
    }
    ts->Start();
    QCoreApplication::processEvents();
    DropTS();  // destroyed while callbacks keep coming
    // Events queued by callbacks before the destruction are still delivered here. They must find
    // no service and do nothing.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    fake_->Storm(0);
    EXPECT_TRUE(WaitFor([] { return TSCallbacksRunning() == 0; }));
    // Twenty rounds and the start before the destruction make 21 initializations, so every start
    // must really have set up the library anew.
    EXPECT_GT(fake_->Inits(), 20);
}

TEST_F(TSTest, SlowLibraryCallsAreLogged) {
    InstallLibrary(2);
    // A limit of 0 makes any delayed call count as slow. The last check makes sure the 0 is kept
    // as a valid setting and not replaced by a default.
    MainIni().WriteInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), 0);
    MakeTS(2);
    ts->Start();
    Fire(kOptRealTime, 1, "eur");
    // Set after the subscription, so just the calls for the two quotes below are slow. The same
    // quote twice still makes two calls.
    fake_->Delay(3);
    Post("EURUSD", 1.1f, 1.2f);
    Post("EURUSD", 1.1f, 1.2f);
    fake_->Delay(0);
    EXPECT_EQ(ts->Sender.SlowCalls(), 2);
    EXPECT_EQ(ts->Sender.SlowestWhat(), std::string("OnRealTimeData"));
    EXPECT_EQ(MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), -1), 0);
}

TEST_F(TSTest, CreatedOncePerInstallation) {
    MakeServiceListCorp();
    MainIni().WriteBool(QStringLiteral("Main"), QStringLiteral("TSCheck"), true);
    // Reads TSCheck and sets it to false in the same step, so the service is made once and a user
    // who deletes it does not get it back.
    TsrTS* made = TSAutoMake();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TSService(), made);
    EXPECT_FALSE(MainIni().ReadBool(QStringLiteral("Main"), QStringLiteral("TSCheck"), true));
    EXPECT_TRUE(made->AutoStart);
    DestroyService(made);
    EXPECT_EQ(TSAutoMake(), nullptr);  // the key is spent, even with the service deleted
    EXPECT_EQ(TSService(), nullptr);
}

// A library call that does not return in time: the stop goes on without it,
// and the library stays loaded for the thread still inside it.
TEST_F(TSTest, StopDoesNotWaitForAHangingLibrary) {
    InstallLibrary(2);
    MakeTS(2);
    ts->Start();
    Fire(kOptRealTime, 1, "eur");
    // The wait is a static setting, so it is put back right after the stop. With 20 against a
    // library delay of 300, the stop must give up long before the call returns.
    const int keep = TsrTS::StopWaitMs;
    TsrTS::StopWaitMs = 20;
    fake_->Delay(300);
    // Two quotes, so that one call is inside the library while the other still waits to be sent
    // when the stop comes.
    OutputsTest::Post("EURUSD", 1.1f, 1.2f);  // not waited for
    OutputsTest::Post("EURUSD", 1.1f, 1.2f);
    ASSERT_TRUE(WaitFor([&] { return fake_->InCall() > 0; }));  // the library is inside the first call
    ts->Stop();
    TsrTS::StopWaitMs = keep;
    EXPECT_FALSE(ts->Started());
    // Counts the library left loaded on purpose: unloading it would take the code away from under
    // the thread that is still running in it.
    EXPECT_EQ(ts->LibrariesKeptLoaded, 1);
    fake_->Delay(0);
    // The call left behind returns by itself.
    EXPECT_TRUE(WaitFor([&] { return fake_->InCall() == 0; }));
    // It comes back, and the service starts again.
    ts->Start();
    EXPECT_TRUE(ts->Started());
}
