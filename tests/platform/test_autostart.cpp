// The autostart entry of the desktop session.

#include "platform/pf_Autostart.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Reserved characters are escaped twice, once for the quoted argument and once for the string
// value of the entry: a quote gets two backslashes before it and one backslash becomes four. A
// percent sign is doubled but needs no quotes. An empty argument must give a pair of quotes, or it
// would vanish from the command line.
TEST(Autostart, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
    struct Case {
        const char* arg;
        const char* want;
    };
    const Case cases[] = {
        {"/opt/rv/ravovazid", "/opt/rv/ravovazid"},
        {"/W:/home/me/My Data", "\"/W:/home/me/My Data\""},
        {"a\"b", "\"a\\\\\"b\""},
        {"$HOME", "\"\\\\$HOME\""},
        {"back\\slash", "\"back\\\\\\\\slash\""},
        {"100%", "100%%"},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(pf::DesktopExecArg(QString::fromUtf8(c.arg)).toStdString(), c.want) << c.arg;
}

TEST(Autostart, WritesAndRemovesTheEntry) {
    QTemporaryDir dir;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // The entry goes below this folder, so the test writes to the temporary directory and not to
    // the user's real autostart.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    ASSERT_TRUE(pf::SetAutostart(true, "/opt/rv/ravovazid", {"/W:/data/my rv"}));
    EXPECT_TRUE(pf::AutostartEnabled());
    QFile f(dir.path() + "/autostart/ravovazid.desktop");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The line ends around the text pin Exec as one whole line.
    EXPECT_TRUE(text.contains("\nExec=/opt/rv/ravovazid \"/W:/data/my rv\"\n")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\n"));
    ASSERT_TRUE(pf::SetAutostart(false, {}, {}));
    EXPECT_FALSE(pf::AutostartEnabled());
    qputenv("XDG_CONFIG_HOME", old);
}
