// The Wine layer: the `reg query` reader, Windows paths, the reasons Wine
// cannot be used, and the `reg` runs through the recording stand-in.

#include "../portal/test_portal_setup_fakewine.h"
#include "platform/pf_Wine.h"

#include <gtest/gtest.h>

namespace {

TEST(WineRegParse, ValueLinesAsWineWritesThem) {
    // Covers both line endings and the awkward splits. Names and data may contain runs of blanks,
    // so the type is what divides a line: in the "Tricky" row the lower-case REG_sz belongs to the
    // name and the exact REG_SZ is the type. Lines with no known type give no value, and a type
    // with nothing after it gives empty data.
    const QByteArray out =
        "\r\nHKEY_CURRENT_USER\\Software\\Omega Research\\Common\r\n"
        "    RootDirectory    REG_SZ    C:\\Program Files\\Omega Research\\\r\n"
        "    Name with  blanks    REG_SZ    data    with    wide gaps\r\n"
        "    (Default)    REG_SZ    \r\n"
        "    Count    REG_DWORD    0x10\r\n"
        "garbage line\r\n"
        "    NoTypeHere    data\r\n"
        "    Tricky    REG_sz    REG_SZ    x\r\n"
        "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\x\n"
        "    Path    REG_SZ    Z:\\opt\\ravovazid\\\n"
        "    Empty    REG_SZ\n";
    const std::vector<pf::WineRegValue> v = pf::ParseRegQueryOutput(out);
    struct Row {
        const char *key, *name, *type, *data;
    };
    const Row want[] = {
        {"HKEY_CURRENT_USER\\Software\\Omega Research\\Common", "RootDirectory", "REG_SZ", "C:\\Program Files\\Omega Research\\"},
        {"HKEY_CURRENT_USER\\Software\\Omega Research\\Common", "Name with  blanks", "REG_SZ", "data    with    wide gaps"},
        {"HKEY_CURRENT_USER\\Software\\Omega Research\\Common", "(Default)", "REG_SZ", ""},
        {"HKEY_CURRENT_USER\\Software\\Omega Research\\Common", "Count", "REG_DWORD", "0x10"},
        {"HKEY_CURRENT_USER\\Software\\Omega Research\\Common", "Tricky    REG_sz", "REG_SZ", "x"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\x", "Path", "REG_SZ", "Z:\\opt\\ravovazid\\"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\x", "Empty", "REG_SZ", ""},
    };
    // Stops the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(v.size(), std::size(want));
    for (size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].Key, QString::fromUtf8(want[i].key));
        EXPECT_EQ(v[i].Name, QString::fromUtf8(want[i].name));
        EXPECT_EQ(v[i].Type, QString::fromUtf8(want[i].type));
        EXPECT_EQ(v[i].Data, QString::fromUtf8(want[i].data));
    }
    // Value lines before any key line, and bytes that are not UTF-8.
    EXPECT_TRUE(pf::ParseRegQueryOutput("    a    REG_SZ    b\r\n").empty());
    // A lone byte E9 is not valid UTF-8; read as Latin-1 it is the letter U+00E9.
    const auto latin = pf::ParseRegQueryOutput("HKEY_X\n    n    REG_SZ    caf\xe9\n");
    ASSERT_EQ(latin.size(), 1u);
    EXPECT_EQ(latin[0].Data, QStringLiteral("caf\u00e9"));
}

TEST(WinePaths, WindowsPathsMapIntoThePrefix) {
    // The C: drive lies in the prefix's drive_c folder, so a fixed prefix makes the expected paths
    // predictable.
    qputenv("WINEPREFIX", "/tmp/pfx");
    // C: maps into the prefix and Z: to the root. Surrounding quotes and a trailing separator are
    // removed. An empty result means no mapping: an unknown drive, a relative or empty path, or
    // one that climbs out of the drive, as C:\a\..\.. does by going one level down and two up.
    const struct {
        const char *in, *out;
    } rows[] = {
        {"C:\\Program Files\\Omega\\Server.exe", "/tmp/pfx/drive_c/Program Files/Omega/Server.exe"},
        {"c:/x/y", "/tmp/pfx/drive_c/x/y"},
        {"\"C:\\a b\\c.exe\"", "/tmp/pfx/drive_c/a b/c.exe"},
        {"C:\\", "/tmp/pfx/drive_c"},
        {"Z:\\opt\\rv\\", "/opt/rv"},
        {"D:\\data", ""},
        {"C:\\a\\..\\..\\etc\\passwd", ""},
        {"relative\\path", ""},
        {"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(pf::WinePathToUnix(QString::fromUtf8(r.in)), QString::fromUtf8(r.out)) << r.in;
    EXPECT_EQ(pf::UnixPathToWine(QStringLiteral("/opt/rv dir/x")), QStringLiteral("Z:\\opt\\rv dir\\x"));
    qunsetenv("WINEPREFIX");
}

TEST(WineState, MissingWineOrPrefixIsSaidAndNothingRuns) {
    FakeWine fake;
    EXPECT_EQ(pf::CurrentWineState(), pf::WineState::Ready);
    EXPECT_TRUE(pf::WineProblem().isEmpty());

    pf::SetWineProgram(QStringLiteral("/nonexistent/wine"));
    EXPECT_EQ(pf::CurrentWineState(), pf::WineState::NoWine);
    EXPECT_EQ(pf::WineProblem(), QStringLiteral("wine is not installed"));
    bool called = false;
    QString error;
    // Even when Wine can't run, the outcome arrives through the callback, so callers need only one
    // path for errors.
    pf::WineRegSet(QStringLiteral("HKCU\\x"), QStringLiteral("v"), QStringLiteral("d"), [&](bool ok, const QString& e) {
        called = true;
        EXPECT_FALSE(ok);
        error = e;
    });
    ASSERT_TRUE(WaitUntil([&] { return called; }));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(fake.Calls().empty());

    // The program is put back first; otherwise the missing prefix would be hidden behind NoWine.
    pf::SetWineProgram(FakeWine::Tool());
    qputenv("WINEPREFIX", "/nonexistent/prefix");
    EXPECT_EQ(pf::CurrentWineState(), pf::WineState::NoPrefix);
    EXPECT_TRUE(pf::WineProblem().contains(QStringLiteral("/nonexistent/prefix")));
}

TEST(WineReg, ArgumentsReachTheToolVerbatimAndValuesComeBack) {
    FakeWine fake;
    const QString key = QStringLiteral("HKCU\\Software\\Omega Research\\Server\\DBC SubServer.Signal");
    const QString name = QStringLiteral("HOST \"ADDRESS\"");
    // Quotes, double blanks, a variable, backticks, shell operators and a final backslash: any
    // shell or extra quoting on the way would change at least one of them.
    const QString data = QStringLiteral("C:\\dir with \"quotes\" and  blanks\\ $HOME `x` ;|&\\");
    int done = 0;
    pf::WineRegSet(key, name, data, [&](bool ok, const QString& e) {
        EXPECT_TRUE(ok) << e.toStdString();
        ++done;
    });
    // Waiting for the first run before asking for the second fixes the order of the recorded
    // calls.
    ASSERT_TRUE(WaitUntil([&] { return done == 1; }));
    // An empty name stands for the key's default value, which reg takes as /ve instead of /v with
    // a name.
    pf::WineRegSet(key, QString(), QStringLiteral("default"), [&](bool ok, const QString&) {
        EXPECT_TRUE(ok);
        ++done;
    });
    ASSERT_TRUE(WaitUntil([&] { return done == 2; }));

    const auto calls = fake.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // The tool must get the prefix of this test, not the one in the user's home.
    EXPECT_EQ(calls[0].Prefix, fake.PrefixDir());
    EXPECT_EQ(calls[0].Args, (QStringList{QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/v"), name,
                                          QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"), data,
                                          QStringLiteral("/f")}));
    EXPECT_EQ(calls[1].Args, (QStringList{QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/ve"),
                                          QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"),
                                          QStringLiteral("default"), QStringLiteral("/f")}));

    // Read back through `reg query` and its reader.
    struct Q {
        QString name;
        bool found;
        QString data;
    };
    // A named value, the default value and one that was never written.
    const Q queries[] = {{name, true, data}, {QString(), true, QStringLiteral("default")}, {QStringLiteral("Missing"), false, QString()}};
    for (const Q& q : queries) {
        bool called = false;
        pf::WineRegQuery(key, q.name, [&](bool found, const QString& d, const QString& e) {
            called = true;
            // A value that isn't there is a normal answer: found is false and the error stays
            // empty. A failing tool, by contrast, gives an error text.
            EXPECT_TRUE(e.isEmpty()) << e.toStdString();
            EXPECT_EQ(found, q.found) << q.name.toStdString();
            EXPECT_EQ(d, q.data);
        });
        ASSERT_TRUE(WaitUntil([&] { return called; }));
    }
    // Starts as true so that the final check passes only if the callback really said false.
    bool exists = true, called = false;
    pf::WineRegKeyExists(QStringLiteral("HKCU\\Software\\Nothing"), [&](bool e, const QString&) {
        exists = e;
        called = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return called; }));
    EXPECT_FALSE(exists);
}

TEST(WineReg, ToolErrorsAreReportedWithTheToolsMessage) {
    FakeWine fake;
    fake.FailCommand("query");
    bool called = false;
    pf::WineRegQuery(QStringLiteral("HKCU\\x"), QStringLiteral("v"), [&](bool found, const QString&, const QString& e) {
        called = true;
        EXPECT_FALSE(found);
        // The caller sees the tool's own words, with no line break left at the end.
        EXPECT_EQ(e, QStringLiteral("reg: Access is denied."));
    });
    ASSERT_TRUE(WaitUntil([&] { return called; }));
}

}  // namespace
