// The analysis programs' settings under Wine: what the Portal Server writes
// through the `reg` stand-in and into the prefix's INI files, what it keeps
// to put back, and what happens when Wine is missing or `reg` fails.

#include "core/mn_IniFiles.h"
#include "test_portal_server_support.h"

namespace {

// The keys are read at run time: the library's constants are not yet made
// while this file's own constants are.
#define kAppPaths TPortalSetup::kAppPathsKey
#define kSignal TPortalSetup::kSignalKey
#define kOnline TPortalSetup::kDbcOnlineKey
// The same text that the base fixture sets as program folder; the two must stay equal. It ends in
// a backslash, so a file name can be appended directly.
const QString kFolder = QStringLiteral("Z:\\opt\\ravovazid dir\\");

class PortalSetupTest : public PortalServerTest {
protected:
    void SetUp() override {
        PortalServerTest::SetUp();
        fake_->Seed(kAppPaths, QStringLiteral("Path"), QStringLiteral("C:\\Signal\\"));
        // An empty name stands for the default value of the key.
        fake_->Seed(kAppPaths, QString(), QStringLiteral("C:\\Signal\\winsig.exe"));
        fake_->Seed(kSignal, QStringLiteral("HOST_ADDRESS"), QStringLiteral("10.1.2.3"));
        fake_->Seed(kSignal, QStringLiteral("CONNECTION_TYPE"), QStringLiteral("NETWORK"));
        // The mixed-case name and the [Other] section matter to the tests: the first must be found
        // under winros.ini, the second must come through untouched.
        WriteFileBytes(fake_->PrefixDir() + QStringLiteral("/drive_c/windows/WinRos.INI"),
                       "[winros]\r\nInternetUserName=olduser\r\nInternetAddress=10.1.2.3\r\n[Other]\r\nKeep=1\r\n");
    }
    QString Reg(const QString& key, const QString& name) const {
        const auto reg = fake_->Registry();
        const auto it = reg.find({key, name});
        // The marker tells a missing value from one that is present but empty, a difference the
        // tests rely on.
        return it == reg.end() ? QStringLiteral("<absent>") : it->second;
    }
    QString Ini(const char* file, const char* section, const char* key) const {
        TKVIniFile ini(TPortalSetup::WindowsIniPath(QString::fromLatin1(file)));
        return ini.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<absent>"));
    }
    QString WinRos(const char* key) const {
        return MainIni().ReadString(QStringLiteral("WinRos"), QString::fromLatin1(key), QStringLiteral("<absent>"));
    }
    bool Change() const { return MainIni().ReadBool(QStringLiteral("WinRos"), QStringLiteral("Change"), false); }
};

TEST_F(PortalSetupTest, LocalModeWritesTheSettingsAndStopPutsThemBack) {
    MakeServer(true, false);
    StartAndSettle();
    ASSERT_TRUE(srv_->Started());
    EXPECT_TRUE(Change());
    EXPECT_EQ(Reg(kAppPaths, QStringLiteral("Path")), kFolder);
    EXPECT_EQ(Reg(kAppPaths, QString()), kFolder + QStringLiteral("winros.exe"));
    EXPECT_EQ(Reg(kSignal, QStringLiteral("CONNECTION_TYPE")), QStringLiteral("LOCAL"));
    EXPECT_EQ(Reg(kSignal, QStringLiteral("HOST_ADDRESS")), QStringLiteral("127.0.0.1"));
    // The other data source is not installed: its key is not created.
    EXPECT_EQ(Reg(kOnline, QStringLiteral("HOST_ADDRESS")), QStringLiteral("<absent>"));
    EXPECT_EQ(WinRos("RegWinSig"), QStringLiteral("C:\\Signal\\"));
    EXPECT_EQ(WinRos("RegWinSig1"), QStringLiteral("C:\\Signal\\winsig.exe"));
    // The old values move into the program's own settings: the Signal host under PSHost, and under
    // PSHost1 the host of the source that is not installed, which is saved as empty.
    EXPECT_EQ(WinRos("PSHost"), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(WinRos("PSHost1"), QString());
    // The existing file is found whatever the case of its name.
    EXPECT_FALSE(QFileInfo::exists(fake_->PrefixDir() + QStringLiteral("/drive_c/windows/winros.ini")));
    // The column value is what the programs read now, swap what was kept under the same key in the
    // Swap_ section. An empty swap means there was nothing before; <absent> means the key was
    // never touched, as for Keep in [Other]. InternetUserName, for example, reads Local while
    // Swap_winros holds olduser.
    const struct {
        const char *file, *section, *key, *value, *swap;
    } ini[] = {
        {"winros.ini", "winros", "startpath", "Z:\\opt\\ravovazid dir\\", ""},
        {"winros.ini", "winros", "InternetUserName", "Local", "olduser"},
        {"winros.ini", "winros", "InternetPassword", "local", ""},
        {"winros.ini", "winros", "InternetAddress", "127.0.0.1", "10.1.2.3"},
        {"winros.ini", "winros", "LocalServer", "1", ""},
        {"winros.ini", "TickApp", "Days", "1", ""},
        {"winros.ini", "NewsApp", "Days", "5", ""},
        {"winros.ini", "Other", "Keep", "1", "<absent>"},
        {"reader.ini", "NewsApp", "Visible", "0", ""},
        {"reader.ini", "LAYOUTFRAME", "HostIPAddress", "127.0.0.1", ""},
    };
    for (const auto& r : ini) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(Ini(r.file, r.section, r.key), QString::fromUtf8(r.value));
        const QByteArray swap = QByteArray("Swap_") + r.section;
        EXPECT_EQ(Ini(r.file, swap.constData(), r.key), QString::fromUtf8(r.swap));
    }
    // No setup value reaches the log.
    for (const QString& l : view_.Lines) {
        EXPECT_FALSE(l.contains(QStringLiteral("10.1.2.3")) || l.contains(QStringLiteral("ravovazid dir"))) << l.toStdString();
    }

    StopAndSettle();
    EXPECT_FALSE(Change());
    EXPECT_EQ(Reg(kAppPaths, QStringLiteral("Path")), QStringLiteral("C:\\Signal\\"));
    EXPECT_EQ(Reg(kAppPaths, QString()), QStringLiteral("C:\\Signal\\winsig.exe"));
    EXPECT_EQ(Reg(kSignal, QStringLiteral("HOST_ADDRESS")), QStringLiteral("10.1.2.3"));
    // Only the host is put back in this key: CONNECTION_TYPE was seeded as NETWORK and stays at
    // LOCAL after the stop.
    EXPECT_EQ(Reg(kSignal, QStringLiteral("CONNECTION_TYPE")), QStringLiteral("LOCAL"));
    EXPECT_EQ(Ini("winros.ini", "winros", "InternetUserName"), QStringLiteral("olduser"));
    EXPECT_EQ(Ini("winros.ini", "winros", "InternetAddress"), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(Ini("winros.ini", "Other", "Keep"), QStringLiteral("1"));
}

TEST_F(PortalSetupTest, NetworkModePointsTheDataSourcesAtTheHost) {
    // With a value present the second data source counts as installed and is set up too.
    fake_->Seed(kOnline, QStringLiteral("HOST_ADDRESS"), QStringLiteral("10.9.9.9"));
    MakeServer(false, true, QStringLiteral("127.0.0.2"));
    StartAndSettle();
    ASSERT_TRUE(srv_->Started());
    for (const QString& key : {kSignal, kOnline}) {
        EXPECT_EQ(Reg(key, QStringLiteral("CONNECTION_TYPE")), QStringLiteral("NETWORK"));
        EXPECT_EQ(Reg(key, QStringLiteral("HOST_ADDRESS")), QStringLiteral("127.0.0.2"));
    }
    EXPECT_EQ(WinRos("PSHost1"), QStringLiteral("10.9.9.9"));
    // The DBC Online key is first pointed at this computer, then at the host.
    QStringList onlineHosts;
    // Picks the data of each reg add that sets HOST_ADDRESS for this key: argument 2 is the key, 4
    // the value name and 8 the data. The size check comes first because shorter calls have no
    // argument 8.
    for (const auto& c : fake_->Calls())
        if (c.Args.size() > 8 && c.Args[1] == QLatin1String("add") && c.Args[2] == kOnline && c.Args[4] == QLatin1String("HOST_ADDRESS"))
            onlineHosts << c.Args[8];
    EXPECT_EQ(onlineHosts, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}));
    // Both listeners on: the network mode of the setup is off.
    ServiceList.Clear();
    srv_ = nullptr;
    // The first service went without a Stop, so Change is still set and would make the next setup
    // skip its work.
    MainIni().WriteBool(QStringLiteral("WinRos"), QStringLiteral("Change"), false);
    MakeServer(true, true, QStringLiteral("127.0.0.2"));
    StartAndSettle();
    EXPECT_EQ(Reg(kSignal, QStringLiteral("CONNECTION_TYPE")), QStringLiteral("LOCAL"));
}

TEST_F(PortalSetupTest, SecondSetupWithoutRestoreKeepsTheSavedValues) {
    MakeServer(true, false, QStringLiteral("127.0.0.2"), /*restoreDef=*/false);
    StartAndSettle();
    StopAndSettle();
    // RestoreDef off: the other programs keep this computer and Change stays.
    EXPECT_TRUE(Change());
    EXPECT_EQ(Reg(kSignal, QStringLiteral("HOST_ADDRESS")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Ini("winros.ini", "winros", "InternetUserName"), QStringLiteral("Local"));
    // Change is still set after the stop, and a setup that finds it set must leave everything
    // alone. Otherwise it would save its own values as the old ones, and Swap_winros would hold
    // Local in place of olduser.
    const size_t callsAfterFirst = fake_->Calls().size();
    StartAndSettle();
    EXPECT_EQ(fake_->Calls().size(), callsAfterFirst);  // nothing read or written again
    EXPECT_EQ(WinRos("PSHost"), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(WinRos("RegWinSig"), QStringLiteral("C:\\Signal\\"));
    EXPECT_EQ(Ini("winros.ini", "Swap_winros", "InternetUserName"), QStringLiteral("olduser"));
    // Switched back on, the next stop restores the values saved the first time.
    srv_->RestoreDef = true;
    StopAndSettle();
    EXPECT_FALSE(Change());
    EXPECT_EQ(Reg(kSignal, QStringLiteral("HOST_ADDRESS")), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(Ini("winros.ini", "winros", "InternetUserName"), QStringLiteral("olduser"));
}

TEST_F(PortalSetupTest, MissingWineIsSaidAndThePortIsServed) {
    pf::SetWineProgram(QStringLiteral("/nonexistent/wine"));
    MakeServer(true, false);
    StartAndSettle();
    // Missing Wine is no failure: the service runs and says so, unlike a reg command that fails,
    // which ends the start.
    EXPECT_TRUE(srv_->Started());
    EXPECT_TRUE(srv_->LocalListening());
    EXPECT_EQ(Comment(), QStringLiteral("Wine не найден: настройки программ анализа не изменены, порт обслуживается"));
    EXPECT_EQ(view_.Count(QStringLiteral("Wine не найден")), 1);
    // Nothing was changed, so Change must stay off: it promises a later stop that there are saved
    // values to put back.
    EXPECT_FALSE(Change());
    EXPECT_TRUE(fake_->Calls().empty());
    // A missing prefix is named.
    pf::SetWineProgram(FakeWine::Tool());
    // The variable is read when the setup runs, so it is set before the restart. Wine itself can
    // be found again, which leaves the prefix as the one thing missing.
    qputenv("WINEPREFIX", "/nonexistent/prefix");
    StopAndSettle();
    StartAndSettle();
    EXPECT_TRUE(srv_->Started());
    EXPECT_TRUE(Comment().contains(QStringLiteral("/nonexistent/prefix"))) << Comment().toStdString();
}

TEST_F(PortalSetupTest, FailedSetupIsReportedAndClosesTheListeners) {
    // Queries still work and only the writes fail, so the setup gets as far as its first change.
    fake_->FailCommand("add");
    MakeServer(true, false);
    StartAndSettle();
    EXPECT_FALSE(srv_->Started());
    // The listeners open before the setup ends, so a failure has to close them again.
    EXPECT_FALSE(srv_->Listening());
    EXPECT_FALSE(Change());
    ASSERT_FALSE(msgHost_.Messages.empty());
    EXPECT_TRUE(msgHost_.Messages.back().Text.startsWith(QStringLiteral("Ошибка Portal Server.")));
    EXPECT_EQ(msgHost_.Messages.back().Help, TsrPortalServer::kSetupHelpContext);
    const QString errors = msgHost_.Errors.join('\n');
    EXPECT_TRUE(errors.contains(QStringLiteral("PortalStartSetup: reg add"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Access is denied"))) << errors.toStdString();
    EXPECT_FALSE(Comment().isEmpty());
}

TEST_F(PortalSetupTest, StopWhileTheSetupRunsRestoresAfterIt) {
    MakeServer(true, false);
    srv_->Start();
    // The test means something only if the setup is still running here; had it finished, the stop
    // would be the ordinary one.
    ASSERT_TRUE(srv_->Setup().Busy());
    srv_->Stop();
    // Setup and restore follow one another within this wait: it ends when both are done, and the
    // values must then be the seeded ones, not those of the setup.
    ASSERT_TRUE(WaitUntil([&] { return !srv_->Setup().Busy(); }));
    EXPECT_FALSE(Change());
    EXPECT_EQ(Reg(kSignal, QStringLiteral("HOST_ADDRESS")), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(Reg(kAppPaths, QStringLiteral("Path")), QStringLiteral("C:\\Signal\\"));
}

}  // namespace
