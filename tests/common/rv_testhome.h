#pragma once
// Every test program runs with its own empty HOME and XDG folders, so that
// running the tests never reads or changes anything of the user who runs
// them (settings, secret stores, caches). Set once, first thing in main,
// before any Qt object exists; removed again when the program ends. Child
// processes (the program under test, proxies) inherit them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

class TestHome {
public:
    TestHome() : dir_(QDir::tempPath() + QStringLiteral("/rv-test-home-XXXXXX")) {
        if (!dir_.isValid()) {
            std::fprintf(stderr, "cannot create a temporary HOME for the tests\n");
            std::exit(2);
        }
        const QString home = dir_.path();
        set("HOME", home);
        set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
        set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
        set("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
        set("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
        // The runtime folder must be private to the user.
        const QString runtime = home + QStringLiteral("/.runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        set("XDG_RUNTIME_DIR", runtime);
    }
    const QString path() const { return dir_.path(); }

private:
    static void set(const char* name, const QString& value) { ::setenv(name, QFile::encodeName(value).constData(), 1); }
    QTemporaryDir dir_;
};
