#pragma once
// A Wine prefix in a temporary folder and the recording stand-in for `wine`
// (tests/portal/tools/fake_wine.sh): its calls are read back as argument
// vectors, its registry is a text file the test can seed and read.

#include "platform/pf_Wine.h"
#include "rv_test.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <utility>

#ifndef RV_TESTDATA
#error "RV_TESTDATA is needed to find the fake wine tool"
#endif

class FakeWine {
public:
    struct Call {
        QString Prefix;
        QStringList Args;
    };

    FakeWine() {
        // qgetenv gives an empty array for an unset variable too, so the flag is what lets the
        // destructor tell unset from empty.
        oldPrefix_ = qgetenv("WINEPREFIX");
        hadPrefix_ = qEnvironmentVariableIsSet("WINEPREFIX");
        QDir().mkpath(PrefixDir() + QStringLiteral("/drive_c/windows"));
        qputenv("WINEPREFIX", PrefixDir().toLocal8Bit());
        qputenv("FAKE_WINE_LOG", LogPath().toLocal8Bit());
        qputenv("FAKE_WINE_STORE", StorePath().toLocal8Bit());
        qunsetenv("FAKE_WINE_FAIL");
        pf::SetWineProgram(Tool());
    }
    ~FakeWine() {
        pf::SetWineProgram(QString());
        if (hadPrefix_) qputenv("WINEPREFIX", oldPrefix_);
        else qunsetenv("WINEPREFIX");
        qunsetenv("FAKE_WINE_LOG");
        qunsetenv("FAKE_WINE_STORE");
        qunsetenv("FAKE_WINE_FAIL");
    }
    static QString Tool() { return QStringLiteral(RV_TESTDATA "/../portal/tools/fake_wine.sh"); }
    QString PrefixDir() const { return dir_.path() + QStringLiteral("/prefix with blank"); }
    QString LogPath() const { return dir_.path() + QStringLiteral("/calls.log"); }
    QString StorePath() const { return dir_.path() + QStringLiteral("/registry.txt"); }
    // Stays in force for later calls until the object is destroyed or another one is constructed.
    void FailCommand(const char* cmd) { qputenv("FAKE_WINE_FAIL", cmd); }

    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        QFile f(LogPath());
        // A log that cannot be opened reads as no calls.
        if (!f.open(QIODevice::ReadOnly)) return calls;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QStringList parts = QString::fromUtf8(line).split(QChar(0x1f));
            // The fields WINEPREFIX=/tmp/p, reg, add give Prefix /tmp/p and Args reg, add.
            calls.push_back({parts.first().mid(QStringLiteral("WINEPREFIX=").size()), parts.mid(1)});
        }
        return calls;
    }
    // The registry: (key, value name) -> data.
    std::map<std::pair<QString, QString>, QString> Registry() const {
        std::map<std::pair<QString, QString>, QString> reg;
        QFile f(StorePath());
        if (!f.open(QIODevice::ReadOnly)) return reg;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QStringList p = QString::fromUtf8(line).split(QChar(0x1f));
            // Lines without exactly three fields are skipped, and a later line for the same key
            // and name replaces the earlier one, so an appended Seed wins.
            if (p.size() == 3) reg[{p[0], p[1]}] = p[2];
        }
        return reg;
    }
    void Seed(const QString& key, const QString& name, const QString& data) {
        QFile f(StorePath());
        // A failure here leaves Seed only; the calling test runs on.
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write((key + QChar(0x1f) + name + QChar(0x1f) + data + QLatin1Char('\n')).toUtf8());
    }

private:
    QTemporaryDir dir_;
    QByteArray oldPrefix_;
    bool hadPrefix_ = false;
};

