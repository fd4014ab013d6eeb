#pragma once
// TPortalSetup: points the analysis programs that run under Wine at this
// computer's portal port, and puts their settings back.
//
// The setup saves the previous values and writes the new ones: the App Paths
// entry of "winsig.exe" (machine part of the registry), the host of the two
// Omega Research data sources (user part), and the keys of "winros.ini" and
// "reader.ini" in the prefix's Windows folder, whose previous values go to
// sections "Swap_" + section of the same file. Section "WinRos" of the main
// INI file keeps the saved registry values and the flag `Change` (the setup
// is in force), so a second setup without a restore in between leaves the
// saved values alone.
//
// Registry calls are asynchronous; the jobs run one after another, so a
// restore asked for while a setup still runs follows it. Setup values never
// reach a log.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

enum class TPortalSetupResult {
    Done,      // the setup or restore was carried out
    Nothing,   // nothing to do (already in force / not in force, or restore off)
    NoWine,    // Wine or its prefix is missing; nothing was changed
    Failed,    // a step failed; the text says which
};

class TPortalSetup {
public:
    using Done = std::function<void(TPortalSetupResult result, const QString& error)>;

    TPortalSetup();
    ~TPortalSetup();
    TPortalSetup(const TPortalSetup&) = delete;
    TPortalSetup& operator=(const TPortalSetup&) = delete;

    // "PortalStartSetup": network mode points the data sources at `host`,
    // otherwise at 127.0.0.1.
    void Setup(bool networkMode, const QString& host, Done done);
    // "PortalStopSetup": only when the setup is in force and `restoreDef`.
    void Restore(bool restoreDef, Done done);
    // A job is running or queued.
    bool Busy() const { return running_ || !queue_.empty(); }

    // The folder written as "the program's folder" (as Wine's programs see
    // it, with a trailing backslash). Tests may replace it.
    static QString ProgramFolder();
    static void SetProgramFolder(const QString& windowsPath);

    // Registry keys and the INI keys the setup changes (for tests and docs).
    static const QString kAppPathsKey;
    static const QString kSignalKey;
    static const QString kDbcOnlineKey;
    static const QString kPlaceholderPassword;
    // The file of an INI name in the Windows folder of the prefix, matched
    // without regard to case (a new file keeps the name as given).
    static QString WindowsIniPath(const QString& name);

private:
    void enqueue(std::function<void(Done)> job, Done done);
    void runNext();
    void doSetup(bool networkMode, const QString& host, Done done);
    void doRestore(bool restoreDef, Done done);
    std::deque<std::pair<std::function<void(Done)>, Done>> queue_;
    bool running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
