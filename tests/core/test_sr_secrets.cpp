// Secret settings: one store per working directory, opened with the settings
// (the start-up path of the desktop program and of the headless host), and a
// password in clear in the settings file always moved into it.

#include "platform/pf_SecretStore.h"
#include "test_sr_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

class SecretService : public TService {
public:
    QString Pass;
    void Create() override {
        TService::Create();
        svSecret(&Pass, QStringLiteral("ProxyPass"));
    }
    // Applies as the open settings window does: every setting bound to a control.
    void ApplyFromWindow() {
        for (auto& p : PropList) p->Control = this;
        SaveProps();
        for (auto& p : PropList) p->Control = nullptr;
    }
};

class SecretTest : public ServiceTest {
protected:
    SecretService* MakeSecret(int id) {
        TService::PrepareCreate(id, QString());
        auto* s = new SecretService;
        s->Create();
        ServiceList.Append(s);
        return s;
    }
    // Closes the program on the current working directory and starts it on `dir`.
    void RunOn(const QString& dir) {
        ServiceList.Clear();
        CloseSettings();
        SetWorkDir(dir);
        OpenSettings();
    }
    QString StoredFor(int id) {
        QString v;
        if (!pf::CurrentSecretStore().get(QStringLiteral("Service_%1/proxypass").arg(id), v)) return QStringLiteral("<none>");
        return v;
    }
};

TEST_F(SecretTest, EachWorkingDirectoryHasItsOwnStore) {
    const QString dirA = WorkDir();
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString dirB = other.path();

    // Working directory A: the password typed into the settings window is
    // stored when the window applies.
    SecretService* a = MakeSecret(1);
    EXPECT_TRUE(a->Pass.isEmpty());
    a->Pass = QStringLiteral("alpha-pw");
    a->ApplyFromWindow();
    EXPECT_EQ(pf::CurrentSecretFile(), QDir(dirA).filePath(QLatin1String(pf::kSecretFileName)));

    // Working directory B, the same service id: nothing of A is seen there.
    RunOn(dirB);
    SecretService* b = MakeSecret(1);
    EXPECT_TRUE(b->Pass.isEmpty());
    b->Pass = QStringLiteral("beta-pw");
    b->ApplyFromWindow();

    // Back on A (as the other face of the program would start on it): A's
    // password, untouched by B.
    RunOn(dirA);
    EXPECT_EQ(MakeSecret(1)->Pass, QStringLiteral("alpha-pw"));
    RunOn(dirB);
    EXPECT_EQ(MakeSecret(1)->Pass, QStringLiteral("beta-pw"));

    // Nothing went to a per-user place.
    const QString userStore = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                              QStringLiteral("/Ravovazid/") + QLatin1String(pf::kSecretFileName);
    EXPECT_FALSE(QFile::exists(userStore));
    RunOn(dirA);
}

TEST_F(SecretTest, WithoutAWorkingDirectoryNothingIsStored) {
    CloseSettings();
    EXPECT_TRUE(pf::CurrentSecretFile().isEmpty());
    EXPECT_FALSE(pf::CurrentSecretStore().set(QStringLiteral("Service_1/proxypass"), QStringLiteral("x")));
    QString v;
    EXPECT_FALSE(pf::CurrentSecretStore().get(QStringLiteral("Service_1/proxypass"), v));
    OpenSettings();
}

// A password in clear in the settings file leaves the file and replaces what
// the store held; the log says so without the password.
TEST_F(SecretTest, ClearPasswordInTheSettingsFileMovesToTheStore) {
    struct Case {
        const char* name;
        const char* stored;  // nullptr: nothing stored yet
        bool logged;
    };
    const Case cases[] = {
        {"nothing stored", nullptr, true},
        {"older value stored", "older-pw", true},
        {"same value stored", "file-pw", false},
    };
    int id = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ++id;
        const QString sec = QStringLiteral("Service_%1").arg(id);
        MainIni().WriteString(sec, QStringLiteral("Name"), QStringLiteral("Proxy %1").arg(id));
        MainIni().WriteString(sec, QStringLiteral("ProxyPass"), QStringLiteral("file-pw"));
        if (k.stored) {
            ASSERT_TRUE(pf::CurrentSecretStore().set(sec + QStringLiteral("/proxypass"), QString::fromLatin1(k.stored)));
        }

        SecretService* s = MakeSecret(id);
        EXPECT_EQ(s->Pass, QStringLiteral("file-pw"));
        EXPECT_FALSE(MainIni().ValueExists(sec, QStringLiteral("ProxyPass")));
        EXPECT_FALSE(ReadFileBytes(Path(QStringLiteral("Ravovazid.ini"))).contains("file-pw"));
        EXPECT_EQ(StoredFor(id), QStringLiteral("file-pw"));
        const QByteArray log = ReadFileBytes(Path(QStringLiteral("Log/") + s->LogFileName));
        EXPECT_EQ(log.contains("Пароль перенесен из файла настроек"), k.logged);
        EXPECT_FALSE(log.contains("-pw"));
        EXPECT_FALSE(ReadFileBytes(Path(QStringLiteral("Log/Ravovazid.log"))).contains("-pw"));

        // The next start reads it from the store.
        ServiceList.Clear();
        EXPECT_EQ(MakeSecret(id)->Pass, QStringLiteral("file-pw"));
    }
}

}  // namespace
