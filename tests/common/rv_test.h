#pragma once
// Test helpers: a fresh working directory per test, with the settings open.

#include "core/mn_Prompter.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Lets the event loop run until `done` holds or `ms` milliseconds of real
// time have passed (for real asynchronous work: processes, sockets); false
// on time-out. Timers of the program's own run in virtual time instead.
bool WaitUntil(const std::function<bool()>& done, int ms = 20000);

// Reads a whole file as bytes ("" when missing).
QByteArray ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const QByteArray& data);

// A fixture that gives each test its own working directory with the main INI
// and the symbol file open, empty symbol tables and the program log ready.
class WorkDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString Path(const QString& rel) const;
    // Reopens the settings files (as a restart of the program would).
    void Reopen();
    std::unique_ptr<QTemporaryDir> dir_;
};

// Sets TZ for the lifetime of the guard.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* tz);
    ~ScopedTZ();

private:
    std::string old_;
    bool had_ = false;
};

// Sets LC_ALL/LC_NUMERIC for the lifetime of the guard (if the locale exists).
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

// Answers questions from a script (the default answer once it runs out) and
// records every question asked.
class ScriptPrompter : public TPrompter {
public:
    std::deque<int> answers;
    QStringList asked;
    int Ask(const QString& text, int, unsigned, int def, const QString& = QString()) override {
        asked << text;
        if (answers.empty()) return def;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void Tell(const QString&, int, const QString& = QString()) override {}
};
