/*
 * Gives each test a fresh folder and reset global state, and swaps the time zone or locale for a
 * scope. TearDown closes the settings while the folder still exists, since dir_ goes only with the
 * fixture. The guards change process-wide state, so nested ones must end in reverse order.
 */
#include "rv_test.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <clocale>
#include <cstdlib>

QByteArray ReadFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFileBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    // A failure here leaves only this function; the calling test runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        // Tested after done(), so even ms = 0 gives the condition one try.
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void WorkDirTest::SetUp() {
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    SetWorkDir(dir_->path());
    Config = TProgramOptions{};
    LogFirstWrite = false;
    ProgramClosing = false;
    OpenSettings();
    SetProgramLogReady(true);
    ResetSymbolTables();
}

void WorkDirTest::TearDown() {
    ResetSymbolTables();
    CloseSettings();
    SetProgramLogReady(false);
}

QString WorkDirTest::Path(const QString& rel) const { return dir_->path() + QLatin1Char('/') + rel; }

void WorkDirTest::Reopen() {
    CloseSettings();
    OpenSettings();
}

ScopedTZ::ScopedTZ(const char* tz) {
    if (const char* o = std::getenv("TZ")) {
        had_ = true;
        // Copied, because the setenv below may invalidate the pointer from getenv.
        old_ = o;
    }
    setenv("TZ", tz, 1);
    ResetLocalZoneCache();
}

ScopedTZ::~ScopedTZ() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    ResetLocalZoneCache();
}

ScopedLocale::ScopedLocale(const char* name) {
    old_ = std::setlocale(LC_ALL, nullptr);
    // A failed call leaves the locale unchanged, so restoring old_ is still correct.
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale() { std::setlocale(LC_ALL, old_.c_str()); }

