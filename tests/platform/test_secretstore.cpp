// The secret store's file backend: values survive a restart, the file is
// readable only by the user, and secrets stay out of the INI file.

#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "platform/pf_SecretStore.h"
#include "rv_test.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace {

// Opens the store in the test's own work folder, after the base class has set that folder up, so
// that each test starts with its own secret file.
class SecretStoreTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        pf::OpenSecretStore(WorkDir());
    }
    QString StorePath() { return Path(QString::fromLatin1(pf::kSecretFileName)); }
    // Returns the permission bits, or -1 when stat fails, so a missing file can't pass for one
    // with mode 0600.
    static int Mode(const QString& p) {
        struct stat st;
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
};

TEST_F(SecretStoreTest, SurvivesARestartAndStaysOutOfTheIni) {
    // Mixes a non-ASCII letter, separators, a comment sign and a line break, which a plain
    // line-based format would mangle.
    const QString secret = QStringLiteral("p@ss wörd=^;\n2");
    ASSERT_TRUE(pf::CurrentSecretStore().set(QStringLiteral("Service_3/ProxyPassword"), secret));
    // The user name is the counter-check: finding "ivan" in the INI later proves that the file was
    // written and read, so the absence of the password means something.
    MainIni().WriteString(QStringLiteral("Service_3"), QStringLiteral("ProxyUser"), QStringLiteral("ivan"));

    Reopen();
    // Opening the store again after Reopen stands for a program restart; the value now has to come
    // from the file.
    pf::OpenSecretStore(WorkDir());
    QString value;
    ASSERT_TRUE(pf::CurrentSecretStore().get(QStringLiteral("Service_3/ProxyPassword"), value));
    EXPECT_EQ(value, secret);

    // A separate store object on the same path shares no memory with the current one, so this read
    // proves what is on disk.
    pf::FileSecretStore other(StorePath());
    ASSERT_TRUE(other.get(QStringLiteral("Service_3/ProxyPassword"), value));
    EXPECT_EQ(value, secret);

    const QByteArray ini = ReadFileBytes(Path(QString::fromLatin1(kMainIniName)));
    EXPECT_TRUE(ini.contains("ivan"));
    EXPECT_FALSE(ini.contains("p@ss"));
    // The secret file does not hold the value as plain text either.
    EXPECT_FALSE(ReadFileBytes(StorePath()).contains("p@ss"));
    EXPECT_FALSE(ReadFileBytes(Path(QStringLiteral("Log/Ravovazid.log"))).contains("p@ss"));
}

TEST_F(SecretStoreTest, FileIsReadableOnlyByTheUser) {
    ASSERT_TRUE(pf::CurrentSecretStore().set(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(Mode(StorePath()), 0600);
    // Saving again puts a new file in place, which needs the restricted mode just as the first one
    // did.
    ASSERT_TRUE(pf::CurrentSecretStore().set(QStringLiteral("k"), QStringLiteral("w")));
    EXPECT_EQ(Mode(StorePath()), 0600);
    EXPECT_EQ(Mode(StorePath() + QStringLiteral(".lock")), 0600);
    // Replaced atomically: no temporary files stay behind.
    const QStringList left = QDir(WorkDir()).entryList({QString::fromLatin1(pf::kSecretFileName) + QStringLiteral(".??????")},
                                                      QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(',')).toStdString();
}

TEST_F(SecretStoreTest, SetReplaceRemove) {
    pf::SecretStore& s = pf::CurrentSecretStore();
    QString v;
    EXPECT_FALSE(s.get(QStringLiteral("a"), v));
    // Removing a name that isn't there counts as success, while getting it fails.
    EXPECT_TRUE(s.remove(QStringLiteral("a")));
    ASSERT_TRUE(s.set(QStringLiteral("a"), QStringLiteral("1")));
    // An empty secret is still an entry: contains() reports it below, so empty and absent are told
    // apart.
    ASSERT_TRUE(s.set(QStringLiteral("b"), QString()));
    ASSERT_TRUE(s.set(QStringLiteral("a"), QStringLiteral("2")));
    EXPECT_TRUE(s.get(QStringLiteral("a"), v));
    EXPECT_EQ(v, QStringLiteral("2"));
    EXPECT_TRUE(s.contains(QStringLiteral("b")));
    EXPECT_TRUE(s.remove(QStringLiteral("a")));
    EXPECT_FALSE(s.contains(QStringLiteral("a")));
    // Removing "a" must leave its neighbour alone.
    EXPECT_TRUE(s.contains(QStringLiteral("b")));
}

TEST_F(SecretStoreTest, ForeignFileIsNeitherReadNorReplaced) {
    // The content has to be there before the store first looks at the path.
    WriteFileBytes(StorePath(), "not a secret file\n");
    pf::FileSecretStore s(StorePath());
    QString v;
    EXPECT_FALSE(s.get(QStringLiteral("a"), v));
    // Refusing to save protects a file the store can't recognise. The caller learns the cause from
    // lastError(), and the bytes stay as they were.
    EXPECT_FALSE(s.set(QStringLiteral("a"), QStringLiteral("1")));
    EXPECT_FALSE(s.lastError().isEmpty());
    EXPECT_EQ(ReadFileBytes(StorePath()), QByteArray("not a secret file\n"));
}

TEST_F(SecretStoreTest, InstalledStoreIsUsed) {
    struct Memory : pf::SecretStore {
        bool get(const QString& k, QString& v) override {
            if (k != QLatin1String("x")) return false;
            v = QStringLiteral("mem");
            return true;
        }
        bool set(const QString&, const QString&) override { return true; }
        bool remove(const QString&) override { return true; }
    } memory;
    pf::SetSecretStore(&memory);
    QString v;
    EXPECT_TRUE(pf::CurrentSecretStore().get(QStringLiteral("x"), v));
    EXPECT_EQ(v, QStringLiteral("mem"));
    // Must happen before memory goes out of scope, because the installed store is this local
    // object. Afterwards "x" is unknown again.
    pf::SetSecretStore(nullptr);
    EXPECT_FALSE(pf::CurrentSecretStore().get(QStringLiteral("x"), v));
}

}  // namespace
