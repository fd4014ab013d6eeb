// GlobalServer's data source: the address check, the choice shown from what
// was read, what OK writes, and the reading and writing through the recording
// Wine stand-in and a registry store in a temporary folder.

#include "platform/pf_RegistryStore.h"
#include "portal/sr_PortalGS.h"
#include "test_portal_setup_fakewine.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Checks TPortalGS without a window, first its pure functions and then its work with Wine.
// AddressValid decides what counts as an address, ChoiceFromRead turns the values read into what
// the dialog shows, and PlanWrite turns the dialog's state into a plan or a refusal. Read and
// Write then carry this out: the remembered address goes through the store file, GlobalServer's
// values through `reg`, and a callback delivers the outcome. Only one callback may come per call,
// and none after the object is destroyed.
TEST(PortalGSAddress, AcceptsAddressesAndHostNamesOnly) {
    const QString label63(63, QLatin1Char('a'));
    const QString label64(64, QLatin1Char('a'));
    // 4 labels of 63 and three dots: 255 characters; 3 of 63 + "a": 193.
    const QString name255 = QStringList{label63, label63, label63, label63}.join(QLatin1Char('.'));
    // Three labels of 63, one of 61 and three dots: 189 + 61 + 3 = 253, the longest name accepted.
    // All its labels are within the limit of 63, so only the total length separates it from
    // name255.
    const QString name253 = QStringList{label63, label63, label63, QString(61, QLatin1Char('b'))}.join(QLatin1Char('.'));
    struct Case {
        QString Text;
        bool Valid;
    } cases[] = {
        {QStringLiteral("192.168.1.20"), true},
        {QStringLiteral("0.0.0.0"), true},
        {QStringLiteral("255.255.255.255"), true},
        {QStringLiteral("10.0.0.256"), false},
        {QStringLiteral("10.0.0.300"), false},
        {QStringLiteral("10.1"), false},
        {QStringLiteral("010.0.0.1"), false},
        {QStringLiteral("1234"), false},
        {QStringLiteral("::1"), true},
        {QStringLiteral("fe80::20c:29ff:fe12:3456"), true},
        {QStringLiteral("::ffff:10.0.0.1"), true},
        {QStringLiteral("fe80::1%eth0"), false},
        {QStringLiteral("1::2::3"), false},
        {QStringLiteral("gs-server"), true},
        {QStringLiteral("GS7.Office.LAN"), true},
        {QStringLiteral("host1.example.com"), true},
        {label63 + QStringLiteral(".lan"), true},
        {label64 + QStringLiteral(".lan"), false},
        {name253, true},
        {name255, false},
        {QStringLiteral("-gs.lan"), false},
        {QStringLiteral("gs-.lan"), false},
        {QStringLiteral("gs..lan"), false},
        {QStringLiteral("gs.lan."), false},
        {QStringLiteral("gs_server"), false},
        {QStringLiteral("gs server"), false},
        {QStringLiteral("gs;reboot"), false},
        {QStringLiteral("$(reboot)"), false},
        {QStringLiteral("`id`"), false},
        {QStringLiteral("a|b"), false},
        {QStringLiteral("a&b"), false},
        {QStringLiteral("\"gs\""), false},
        {QStringLiteral("сервер.lan"), false},
        {QString(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(TPortalGS::AddressValid(c.Text), c.Valid) << c.Text.toStdString();
    // Pins the lengths the two boundary rows depend on, so that a change to how the names are
    // built cannot quietly move them off the limit.
    EXPECT_EQ(name253.size(), 253);
    EXPECT_EQ(name255.size(), 255);
}

TEST(PortalGSChoice, LocalHostInAnyCaseShowsTheRememberedAddressLowerCased) {
    struct Case {
        std::optional<QString> Remembered;
        QString Signal;
        bool Local;
        QString Host;
    } cases[] = {
        {QStringLiteral("GS7.Office.LAN"), QStringLiteral("LocalHost"), true, QStringLiteral("gs7.office.lan")},
        {QStringLiteral("10.0.0.5"), QStringLiteral("127.0.0.1"), true, QStringLiteral("10.0.0.5")},
        {QString(), QStringLiteral("LOCALHOST"), true, QString()},
        {std::nullopt, QStringLiteral("localhost"), true, QStringLiteral("127.0.0.1")},
        {QStringLiteral("10.0.0.5"), QString(), false, QString()},
        {QStringLiteral("10.0.0.5"), QStringLiteral("Server7.LAN"), false, QStringLiteral("server7.lan")},
        {std::nullopt, QStringLiteral("127.0.0.2"), false, QStringLiteral("127.0.0.2")},
        {std::nullopt, QStringLiteral("localhost.lan"), false, QStringLiteral("localhost.lan")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPortalGS::ChoiceFromRead(c.Remembered, c.Signal), (TGsChoice{c.Local, c.Host})) << c.Signal.toStdString();
}

// For the local source a bad address in the box is no reason to refuse, because it is not used:
// "gs;reboot" gives Remembered as nullopt and the plan still writes 127.0.0.1. An empty box is
// different, as it gives an empty string to remember. For the remote source the trimmed text must
// be an address, and a refused plan has empty Host and Type.
TEST(PortalGSPlan, TrimsAndRefusesWhatIsNoAddress) {
    struct Case {
        bool Local;
        QString Box;
        TGsRefusal Refusal;
        std::optional<QString> Remembered;
        QString Host, Type;
    } cases[] = {
        {true, QStringLiteral(" 10.0.0.5 "), TGsRefusal::None, QStringLiteral("10.0.0.5"), QStringLiteral("127.0.0.1"),
         QStringLiteral("LOCAL")},
        {true, QString(), TGsRefusal::None, QString(), QStringLiteral("127.0.0.1"), QStringLiteral("LOCAL")},
        {true, QStringLiteral("gs;reboot"), TGsRefusal::None, std::nullopt, QStringLiteral("127.0.0.1"), QStringLiteral("LOCAL")},
        {false, QStringLiteral("\t gs7.lan  "), TGsRefusal::None, QStringLiteral("gs7.lan"), QStringLiteral("gs7.lan"),
         QStringLiteral("NETWORK")},
        {false, QStringLiteral("   "), TGsRefusal::EmptyRemote, std::nullopt, QString(), QString()},
        {false, QString(), TGsRefusal::EmptyRemote, std::nullopt, QString(), QString()},
        {false, QStringLiteral("gs 7"), TGsRefusal::InvalidAddress, std::nullopt, QString(), QString()},
    };
    for (const Case& c : cases) {
        const TGsWritePlan p = TPortalGS::PlanWrite(c.Local, c.Box);
        SCOPED_TRACE(c.Box.toStdString());
        EXPECT_EQ(p.Refusal, c.Refusal);
        EXPECT_EQ(p.Remembered, c.Remembered);
        EXPECT_EQ(p.Host, c.Host);
        EXPECT_EQ(p.Type, c.Type);
    }
}

class PortalGSTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(storeDir_.isValid());
        TPortalGS::SetStorePath(StorePath());
    }
    void TearDown() override { TPortalGS::SetStorePath(QString()); }
    QString StorePath() const { return storeDir_.path() + QStringLiteral("/registry.reg"); }
    // Loads the file again, so it shows what Write() flushed and not what some object still holds.
    std::optional<QString> Stored(const QString& key, const QString& name) const {
        pf::RegistryStore s(StorePath());
        EXPECT_TRUE(s.load());
        return s.value(key, name);
    }
    QTemporaryDir storeDir_;
    FakeWine wine_;
};

TEST_F(PortalGSTest, ReadsTheRememberedAddressAndGlobalServersAddress) {
    {
        // The block ends the store's life before the read starts, leaving the flushed file as the
        // only source of the value.
        pf::RegistryStore s(StorePath());
        // Another spelling of the key: the store ignores case.
        s.setString(QStringLiteral("HKEY_CURRENT_USER\\Software\\Zodezura\\Ravovazid\\GSCONFIG"), QStringLiteral("host_address"),
                    QStringLiteral("GS7.lan"));
        ASSERT_TRUE(s.flush());
    }
    wine_.Seed(TPortalGS::SignalKey(), QStringLiteral("HOST_ADDRESS"), QStringLiteral("LocalHost"));
    TPortalGS gs;
    std::optional<TGsReadResult> got;
    gs.Read([&](const TGsReadResult& r) { got = r; });
    // Read() returns before the answer is there, so the object is busy until the callback has run.
    EXPECT_TRUE(gs.Busy());
    ASSERT_TRUE(WaitUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(gs.Busy());
    EXPECT_EQ(got->Wine, pf::WineState::Ready);
    // The spelling is kept as stored. Lower-casing is left to ChoiceFromRead, which is why both
    // hosts are compared with their capitals.
    EXPECT_EQ(got->Remembered, QStringLiteral("GS7.lan"));
    EXPECT_EQ(got->SignalHost, QStringLiteral("LocalHost"));
    EXPECT_EQ(got->Error, QString());
    // The remembered address comes from the store file, so just one `reg` run is needed, for
    // GlobalServer's host.
    ASSERT_EQ(wine_.Calls().size(), 1u);
    EXPECT_EQ(wine_.Calls()[0].Args, (QStringList{QStringLiteral("reg"), QStringLiteral("query"), TPortalGS::SignalKey(),
                                                  QStringLiteral("/v"), QStringLiteral("HOST_ADDRESS")}));
}

// Separates two results that both leave SignalHost empty. A value that does not exist is an
// ordinary answer with no Error; a query that fails for another reason fills Error with the text
// from `reg`.
TEST_F(PortalGSTest, MissingKeysReadAsNothingAndAFailingQueryAsAnError) {
    TPortalGS gs;
    std::optional<TGsReadResult> got;
    gs.Read([&](const TGsReadResult& r) { got = r; });
    ASSERT_TRUE(WaitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->Remembered, std::nullopt);
    EXPECT_EQ(got->SignalHost, QString());
    EXPECT_EQ(got->Error, QString());

    wine_.FailCommand("query");
    // Without this reset the next wait would end at once on the first result.
    got.reset();
    gs.Read([&](const TGsReadResult& r) { got = r; });
    ASSERT_TRUE(WaitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->SignalHost, QString());
    EXPECT_EQ(got->Error, QStringLiteral("reg: Access is denied."));
}

TEST_F(PortalGSTest, WritesTheRememberedAddressAndBothKeysInOrder) {
    const QString host = QStringLiteral("gs-7.office.lan");
    TPortalGS gs;
    std::optional<std::pair<bool, QString>> got;
    // The blanks around the host are removed by PlanWrite, so the store and all four calls have to
    // hold the bare address.
    gs.Write(TPortalGS::PlanWrite(false, QStringLiteral("  ") + host + QStringLiteral(" ")), [&](bool ok, const QString& e) {
        got = {ok, e};
    });
    ASSERT_TRUE(WaitUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->first) << got->second.toStdString();
    EXPECT_EQ(Stored(TPortalGS::kConfigKey, QStringLiteral("HOST_ADDRESS")), host);
    const auto calls = wine_.Calls();
    ASSERT_EQ(calls.size(), 4u);
    // Each key is written completely before the next. Run i uses keys[i] with names[i % 2] and
    // data[i % 2]: i = 2 is OnlineKey with HOST_ADDRESS and the host, i = 3 is the same key with
    // CONNECTION_TYPE and NETWORK.
    const QString keys[] = {TPortalGS::SignalKey(), TPortalGS::SignalKey(), TPortalGS::OnlineKey(), TPortalGS::OnlineKey()};
    const QString names[] = {QStringLiteral("HOST_ADDRESS"), QStringLiteral("CONNECTION_TYPE")};
    const QString data[] = {host, QStringLiteral("NETWORK")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(calls[i].Args, (QStringList{QStringLiteral("reg"), QStringLiteral("add"), keys[i], QStringLiteral("/v"),
                                              names[i % 2], QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"),
                                              data[i % 2], QStringLiteral("/f")}))
            << i;
}

// The local plan is valid, so the failure comes from `reg` and not from a refusal. One recorded
// call instead of four shows that the rest was dropped, and Busy() must be false again so that
// another attempt can be made.
TEST_F(PortalGSTest, AFailingWriteStopsAtTheFirstValueAndSaysWhy) {
    wine_.FailCommand("add");
    TPortalGS gs;
    std::optional<std::pair<bool, QString>> got;
    gs.Write(TPortalGS::PlanWrite(true, QString()), [&](bool ok, const QString& e) { got = {ok, e}; });
    ASSERT_TRUE(WaitUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(got->first);
    EXPECT_EQ(got->second, QStringLiteral("reg: Access is denied."));
    EXPECT_EQ(wine_.Calls().size(), 1u);
    EXPECT_FALSE(gs.Busy());
}

TEST_F(PortalGSTest, WithoutThePrefixNothingIsRunOrWritten) {
    qputenv("WINEPREFIX", (storeDir_.path() + QStringLiteral("/no prefix")).toLocal8Bit());
    TPortalGS gs;
    std::optional<TGsReadResult> read;
    gs.Read([&](const TGsReadResult& r) { read = r; });
    // There is no WaitUntil here: without the prefix no process is started and the callback runs
    // before Read() returns. Write() below behaves the same way.
    ASSERT_TRUE(read.has_value()) << "nothing to wait for";
    EXPECT_EQ(read->Wine, pf::WineState::NoPrefix);
    std::optional<std::pair<bool, QString>> wrote;
    gs.Write(TPortalGS::PlanWrite(false, QStringLiteral("10.0.0.5")), [&](bool ok, const QString& e) { wrote = {ok, e}; });
    ASSERT_TRUE(wrote.has_value());
    EXPECT_FALSE(wrote->first);
    EXPECT_EQ(wrote->second, pf::WineProblem());
    EXPECT_TRUE(wine_.Calls().empty());
    // The remembered address must not be stored either, otherwise it would change while
    // GlobalServer's keys stayed as they were.
    EXPECT_FALSE(QFile::exists(StorePath()));
    EXPECT_FALSE(QDir(storeDir_.path() + QStringLiteral("/no prefix")).exists());
}

// The object dies at the end of the block while its first `reg` run is still under way. The flag
// is declared outside the block, so a late callback would still have a valid variable to set and
// the test would notice it.
TEST_F(PortalGSTest, ADestroyedObjectIsNeverCalledBack) {
    bool called = false;
    {
        TPortalGS gs;
        gs.Write(TPortalGS::PlanWrite(true, QString()), [&](bool, const QString&) { called = true; });
    }
    // The first `reg` run still ends; nothing follows it.
    ASSERT_TRUE(WaitUntil([&] { return wine_.Calls().size() == 1u; }));
    // A second object's read gives the event loop time in which a leftover write could continue.
    // The total must be 2, one add from the destroyed object and one query from this one; a write
    // that went on would add more.
    TPortalGS other;
    bool otherDone = false;
    other.Read([&](const TGsReadResult&) { otherDone = true; });
    ASSERT_TRUE(WaitUntil([&] { return otherDone; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(wine_.Calls().size(), 2u) << "no further value was written";
}

}  // namespace
