/*
 * Points the analysis programs' registry values and INI files under Wine at this server, and puts
 * the previous values back later. Jobs wait in a queue and run one at a time; each is a chain of
 * asynchronous steps that ends at the first error. Registry values are saved in the main INI file,
 * while INI values are saved beside the new ones in the same file. The Change flag in the main INI
 * file links the two jobs: setup runs only while it is false and sets it last, and restore needs
 * it true and clears it last.
 */
#include "portal/sr_PortalSetup.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "platform/pf_Wine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <vector>

const QString TPortalSetup::kAppPathsKey =
    QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\winsig.exe");
const QString TPortalSetup::kSignalKey = QStringLiteral("HKCU\\Software\\Omega Research\\Server\\DBC SubServer.Signal");
const QString TPortalSetup::kDbcOnlineKey =
    QStringLiteral("HKCU\\Software\\Omega Research\\Server\\DBC Online SubServer.DBC Online");
// Signal's local server takes any word here; a fixed password is no secret
// worth shipping.
const QString TPortalSetup::kPlaceholderPassword = QStringLiteral("local");

namespace {
// Section of the main INI file that holds the saved registry values and the Change flag. It is
// separate from the "winros" section inside winros.ini.
const QString kWinRos = QStringLiteral("WinRos");
// Folder given through SetProgramFolder; while it is empty, ProgramFolder derives one from the
// application's own directory.
QString g_programFolder;

// One INI entry. Section and Key point at string literals, so copies of the table stay valid;
// restoreIni uses only these two and ignores Value.
struct RIniValue {
    const char* Section;
    const char* Key;
    QString Value;
};

// The keys of "winros.ini" (the program folder fills in "startpath").
std::vector<RIniValue> winrosValues() {
    // Built anew on each call, so "startpath" follows a program folder that was changed in
    // between.
    return {
        {"winros", "startpath", TPortalSetup::ProgramFolder()},
        {"winros", "TimeSync", QStringLiteral("1")},
        {"winros", "freeze", QStringLiteral("1")},
        {"winros", "InternetConnection", QStringLiteral("0")},
        {"winros", "InternetUserName", QStringLiteral("Local")},
        {"winros", "InternetPassword", TPortalSetup::kPlaceholderPassword},
        {"winros", "ProductCode", QStringLiteral("Signal")},
        {"winros", "LocalServer", QStringLiteral("1")},
        {"winros", "InternetAddress", QStringLiteral("127.0.0.1")},
        {"TickApp", "Start", QStringLiteral("0")},
        {"TickApp", "Days", QStringLiteral("1")},
        {"TickApp", "Visible", QStringLiteral("0")},
        {"NewsApp", "Start", QStringLiteral("0")},
        {"NewsApp", "Days", QStringLiteral("5")},
        {"NewsApp", "Visible", QStringLiteral("0")},
    };
}
std::vector<RIniValue> readerValues() {
    return {
        {"NewsApp", "Days", QStringLiteral("5")},
        {"NewsApp", "Visible", QStringLiteral("0")},
        {"LAYOUTFRAME", "HostIPAddress", QStringLiteral("127.0.0.1")},
    };
}

// Writes the new values, each previous one kept in "Swap_" + section.
void writeIni(const QString& name, const std::vector<RIniValue>& values) {
    const QString path = TPortalSetup::WindowsIniPath(name);
    // The folder must exist before the file is written. The exception becomes the step's error
    // text in syncStep.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) throw EError(name + QStringLiteral(": the Windows folder cannot be created"));
    TKVIniFile ini(path);
    TKVIniFile::Batch batch(ini);
    for (const RIniValue& v : values) {
        const QString sec = QLatin1String(v.Section), key = QLatin1String(v.Key);
        // The old value has to be copied before the next line overwrites it. If the file holds
        // freeze=0, this leaves freeze=0 in Swap_winros and freeze=1 in winros. A key that is
        // absent is saved as empty text.
        ini.WriteString(QStringLiteral("Swap_") + sec, key, ini.ReadString(sec, key, QString()));
        ini.WriteString(sec, key, v.Value);
    }
    batch.Commit();
}

// Puts the previous values back from the "Swap_" sections.
void restoreIni(const QString& name, const std::vector<RIniValue>& values) {
    const QString path = TPortalSetup::WindowsIniPath(name);
    // With no file there are no saved values to put back, so this counts as success.
    if (!QFileInfo::exists(path)) return;
    TKVIniFile ini(path);
    TKVIniFile::Batch batch(ini);
    for (const RIniValue& v : values) {
        const QString sec = QLatin1String(v.Section), key = QLatin1String(v.Key);
        // A key that was absent before the setup was saved as empty text, and that empty text is
        // what gets written here.
        ini.WriteString(sec, key, ini.ReadString(QStringLiteral("Swap_") + sec, key, QString()));
    }
    batch.Commit();
}

// One asynchronous step: it calls `next` with an empty text on success or
// with the reason of its failure.
using Next = std::function<void(const QString& error)>;
using Step = std::function<void(Next)>;

// Runs step i and lets its callback start step i + 1, so a step begins only after the one before
// has reported success. With three steps, i = 3 calls `end` with an empty text; an error in step 1
// calls `end` at once and step 2 never starts. The callbacks share ownership of the list, which
// keeps it alive between steps.
void runSteps(std::shared_ptr<std::vector<Step>> steps, size_t i, std::weak_ptr<bool> alive,
              std::function<void(const QString&)> end) {
    if (alive.expired()) return;
    if (i >= steps->size()) {
        end(QString());
        return;
    }
    (*steps)[i]([steps, i, alive, end](const QString& error) {
        // The owner may have been destroyed while the step was waiting for its result. The chain
        // then stops silently, without calling `end`.
        if (alive.expired()) return;
        if (!error.isEmpty()) end(error);
        else runSteps(steps, i + 1, alive, end);
    });
}

// Names a registry value in error texts; an empty name means the key's default value.
QString valueLabel(const QString& key, const QString& name) {
    return key + QLatin1Char(' ') + (name.isEmpty() ? QStringLiteral("(default)") : name);
}

// Reads a value into the main INI file's WinRos section (empty when absent).
Step saveValue(const QString& key, const QString& name, const QString& iniKey) {
    // Nothing is read yet: the arguments are captured by value, and the query starts when runSteps
    // reaches this step.
    return [key, name, iniKey](Next next) {
        pf::WineRegQuery(key, name, [key, name, iniKey, next](bool found, const QString& data, const QString& error) {
            if (!error.isEmpty()) {
                next(QStringLiteral("reg query ") + valueLabel(key, name) + QStringLiteral(": ") + error);
                return;
            }
            try {
                // A value that is not found is no error. It is stored as empty text, which also
                // replaces anything saved by an earlier setup.
                MainIni().WriteString(kWinRos, iniKey, found ? data : QString());
                next(QString());
            } catch (const std::exception& e) {
                next(ExceptionText(e));
            }
        });
    };
}

Step setValue(const QString& key, const QString& name, const QString& data) {
    return [key, name, data](Next next) {
        pf::WineRegSet(key, name, data, [key, name, next](bool ok, const QString& error) {
            next(ok ? QString() : QStringLiteral("reg add ") + valueLabel(key, name) + QStringLiteral(": ") + error);
        });
    };
}

// Runs `inner` only when the key exists; otherwise clears the saved value so
// that a restore does not write back a value from an older setup.
Step ifKeyExists(const QString& key, const QString& iniKey, std::vector<Step> inner) {
    // `iniKey` must be the entry that `inner` saves to, because doRestore takes an empty entry as
    // a sign to leave this key alone.
    return [key, iniKey, inner](Next next) {
        pf::WineRegKeyExists(key, [key, iniKey, inner, next](bool exists, const QString& error) {
            if (!error.isEmpty()) {
                next(QStringLiteral("reg query ") + key + QStringLiteral(": ") + error);
                return;
            }
            if (!exists) {
                try {
                    MainIni().WriteString(kWinRos, iniKey, QString());
                    next(QString());
                } catch (const std::exception& e) {
                    next(ExceptionText(e));
                }
                return;
            }
            auto steps = std::make_shared<std::vector<Step>>(inner);
            // The outer chain's liveness guards this one too: `next` checks it.
            static const auto always = std::make_shared<bool>(true);
            // `next` serves as the end of the inner chain, so the outer chain moves on only after
            // the last inner step, or receives the first inner error.
            runSteps(steps, 0, always, next);
        });
    };
}

// Turns blocking work into a step; an exception from it becomes the error text that ends the
// chain.
Step syncStep(std::function<void()> work) {
    return [work](Next next) {
        try {
            work();
            next(QString());
        } catch (const std::exception& e) {
            next(ExceptionText(e));
        }
    };
}
}  // namespace

TPortalSetup::TPortalSetup() = default;
TPortalSetup::~TPortalSetup() = default;

// The derived path gets a trailing backslash because doSetup appends "winros.exe" directly to it.
// A folder set by SetProgramFolder is returned unchanged, so it must bring its own.
QString TPortalSetup::ProgramFolder() {
    if (!g_programFolder.isEmpty()) return g_programFolder;
    QString f = pf::UnixPathToWine(QCoreApplication::applicationDirPath());
    if (!f.endsWith(QLatin1Char('\\'))) f += QLatin1Char('\\');
    return f;
}

void TPortalSetup::SetProgramFolder(const QString& windowsPath) { g_programFolder = windowsPath; }

// Windows ignores case in file names but the host's file system may not. An existing WINROS.INI is
// therefore found for "winros.ini" instead of a second file being created; without a match the
// given name is used.
QString TPortalSetup::WindowsIniPath(const QString& name) {
    const QDir dir(pf::WineWindowsDir());
    const QStringList found = dir.entryList(QDir::Files);
    for (const QString& f : found)
        if (f.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(f);
    return dir.filePath(name);
}

// `done` can be called before this returns, for example when the queue is idle and the setup is
// already in force.
void TPortalSetup::Setup(bool networkMode, const QString& host, Done done) {
    enqueue([this, networkMode, host](Done d) { doSetup(networkMode, host, std::move(d)); }, std::move(done));
}

void TPortalSetup::Restore(bool restoreDef, Done done) {
    enqueue([this, restoreDef](Done d) { doRestore(restoreDef, std::move(d)); }, std::move(done));
}

// Setup and restore share this queue, so they never change the registry or the INI files at the
// same time, and they run in the order requested.
void TPortalSetup::enqueue(std::function<void(Done)> job, Done done) {
    queue_.emplace_back(std::move(job), std::move(done));
    if (!running_) runNext();
}

void TPortalSetup::runNext() {
    if (running_ || queue_.empty()) return;
    auto front = std::move(queue_.front());
    queue_.pop_front();
    std::function<void(Done)> job = std::move(front.first);
    Done done = std::move(front.second);
    running_ = true;
    // `done` may destroy this object, so the callback tests this weak pointer before touching any
    // member and again after `done`.
    std::weak_ptr<bool> alive = alive_;
    job([this, alive, done](TPortalSetupResult r, const QString& error) {
        if (alive.expired()) return;
        // Cleared before `done`, so a job requested from inside it can start at once. The runNext
        // call below then finds running_ set and returns.
        running_ = false;
        if (done) done(r, error);
        if (!alive.expired()) runNext();
    });
}

void TPortalSetup::doSetup(bool networkMode, const QString& host, Done done) {
    try {
        // A second setup would save the values written by the first one as if they were the user's
        // own, and the originals would be lost.
        if (MainIni().ReadBool(kWinRos, QStringLiteral("Change"), false)) {
            done(TPortalSetupResult::Nothing, QString());
            return;
        }
    } catch (const std::exception& e) {
        done(TPortalSetupResult::Failed, ExceptionText(e));
        return;
    }
    if (pf::CurrentWineState() != pf::WineState::Ready) {
        done(TPortalSetupResult::NoWine, pf::WineProblem());
        return;
    }
    const QString folder = ProgramFolder();
    const QString type = networkMode ? QStringLiteral("NETWORK") : QStringLiteral("LOCAL");
    // `host` matters in network mode only; local mode uses the loopback address.
    const QString address = networkMode ? host : QStringLiteral("127.0.0.1");
    const QString kHost = QStringLiteral("HOST_ADDRESS"), kType = QStringLiteral("CONNECTION_TYPE");
    // Each save must come before the first write to the same value. For the second server key the
    // host is written twice, first as loopback and then as `address`, so the last write decides.
    // Change is set at the very end, so a setup that failed midway is not marked as in force.
    auto steps = std::make_shared<std::vector<Step>>(std::vector<Step>{
        saveValue(kAppPathsKey, QStringLiteral("Path"), QStringLiteral("RegWinSig")),
        setValue(kAppPathsKey, QStringLiteral("Path"), folder),
        saveValue(kAppPathsKey, QString(), QStringLiteral("RegWinSig1")),
        setValue(kAppPathsKey, QString(), folder + QStringLiteral("winros.exe")),
        ifKeyExists(kSignalKey, QStringLiteral("PSHost"),
                    {saveValue(kSignalKey, kHost, QStringLiteral("PSHost")), setValue(kSignalKey, kType, type),
                     setValue(kSignalKey, kHost, address)}),
        ifKeyExists(kDbcOnlineKey, QStringLiteral("PSHost1"),
                    {saveValue(kDbcOnlineKey, kHost, QStringLiteral("PSHost1")),
                     setValue(kDbcOnlineKey, kHost, QStringLiteral("127.0.0.1")), setValue(kDbcOnlineKey, kType, type),
                     setValue(kDbcOnlineKey, kHost, address)}),
        syncStep([] {
            writeIni(QStringLiteral("winros.ini"), winrosValues());
            writeIni(QStringLiteral("reader.ini"), readerValues());
        }),
        syncStep([] { MainIni().WriteBool(kWinRos, QStringLiteral("Change"), true); }),
    });
    runSteps(steps, 0, alive_, [done](const QString& error) {
        done(error.isEmpty() ? TPortalSetupResult::Done : TPortalSetupResult::Failed, error);
    });
}

// Reads all saved values first, then builds the step list from them, since which steps are needed
// depends on what was saved.
void TPortalSetup::doRestore(bool restoreDef, Done done) {
    QString regWinSig, regWinSig1, psHost, psHost1;
    try {
        TKVIniFile& ini = MainIni();
        // With restoreDef false the Change flag stays true: the setup remains in force, a later
        // Setup reports Nothing, and a later restore can still undo it.
        if (!ini.ReadBool(kWinRos, QStringLiteral("Change"), false) || !restoreDef) {
            done(TPortalSetupResult::Nothing, QString());
            return;
        }
        regWinSig = ini.ReadString(kWinRos, QStringLiteral("RegWinSig"), QString());
        regWinSig1 = ini.ReadString(kWinRos, QStringLiteral("RegWinSig1"), QString());
        psHost = ini.ReadString(kWinRos, QStringLiteral("PSHost"), QString());
        psHost1 = ini.ReadString(kWinRos, QStringLiteral("PSHost1"), QString());
    } catch (const std::exception& e) {
        done(TPortalSetupResult::Failed, ExceptionText(e));
        return;
    }
    // Without Wine nothing can be put back: the setup stays marked in force
    // so that a later stop restores it.
    if (pf::CurrentWineState() != pf::WineState::Ready) {
        done(TPortalSetupResult::NoWine, pf::WineProblem());
        return;
    }
    const QString kHost = QStringLiteral("HOST_ADDRESS"), kType = QStringLiteral("CONNECTION_TYPE");
    std::vector<Step> list{setValue(kAppPathsKey, QStringLiteral("Path"), regWinSig),
                           setValue(kAppPathsKey, QString(), regWinSig1)};
    // Empty means the key did not exist at setup time or had no host value, so nothing is written
    // to it.
    if (!psHost.isEmpty()) {
        list.push_back(setValue(kSignalKey, kHost, psHost));
        // The setup does not save the previous connection type, so LOCAL is written whatever it
        // was before.
        list.push_back(setValue(kSignalKey, kType, QStringLiteral("LOCAL")));
    }
    if (!psHost1.isEmpty()) {
        list.push_back(setValue(kDbcOnlineKey, kHost, psHost1));
        list.push_back(setValue(kDbcOnlineKey, kType, QStringLiteral("LOCAL")));
    }
    list.push_back(syncStep([] {
        // The tables serve here only as lists of sections and keys; the values come from the Swap_
        // sections.
        restoreIni(QStringLiteral("winros.ini"), winrosValues());
        restoreIni(QStringLiteral("reader.ini"), readerValues());
    }));
    // Comes last so that a restore which fails earlier leaves the flag true and can be run again
    // from the same saved values.
    list.push_back(syncStep([] { MainIni().WriteBool(kWinRos, QStringLiteral("Change"), false); }));
    auto steps = std::make_shared<std::vector<Step>>(std::move(list));
    runSteps(steps, 0, alive_, [done](const QString& error) {
        done(error.isEmpty() ? TPortalSetupResult::Done : TPortalSetupResult::Failed, error);
    });
}
