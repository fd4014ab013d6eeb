/*
 * Holds the state the program shares: working directory, open settings files, options, current
 * host and the program log. SetWorkDir comes first, because OpenSettings and the log and font
 * paths are built from it; InitConfig then fills Config from the main settings file. LogMain
 * passes a stamped line to the host and, when asked, to WriteLogFile, which obeys the log options
 * in Config. Until SetProgramLogReady(true), file lines wait in memory, so messages logged while
 * the options are still being read reach the file later.
 */
#include "core/mn_Config.h"
#include "platform/pf_SecretStore.h"

#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"

#include <QDir>
#include <QFileInfo>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString g_workDir = QDir::currentPath();
std::unique_ptr<TKVIniFile> g_mainIni;
std::unique_ptr<TKVIniFile> g_symIni;
THost g_nullHost;
// Not owned: RunHeadless installs a local object and must reset this to null before that object
// goes out of scope.
THost* g_host = nullptr;
}  // namespace

// Falls back to a plain THost, so callers can log or show messages before a host is set and after
// it is removed.
THost& Host() { return g_host ? *g_host : g_nullHost; }
void SetHost(THost* host) { g_host = host; }

// Set at the start of the headless shutdown; the main tick then returns without touching the
// services.
std::atomic<bool> ProgramClosing{false};
bool WorkWeekActive = true;
// The headless main tick adds 1 every 1000 ms while the program is not closing.
int64_t AccessTick = 0;
TProgramOptions Config;
// When false, LogMain skips the host; writing to the log file does not depend on it.
bool OnScreenLogging = true;
bool LogFirstWrite = false;

// A relative path is resolved here, once, so a later change of the process's current directory
// does not move the working directory.
void SetWorkDir(const QString& dir) { g_workDir = QDir::cleanPath(QDir(dir).absolutePath()); }
const QString& WorkDir() { return g_workDir; }
QString WorkPath(const QString& relative) { return g_workDir + QLatin1Char('/') + relative; }

void OpenSettings() {
    // The path is taken from the working directory at this moment; a later SetWorkDir does not
    // redirect files already open.
    g_mainIni = std::make_unique<TKVIniFile>(WorkPath(QString::fromLatin1(kMainIniName)));
    g_symIni = std::make_unique<TKVIniFile>(WorkPath(QString::fromLatin1(kSymbolFileName)));
    // The secrets belong to the working directory as well: both faces of the
    // program (desktop and headless) open the same store here.
    pf::OpenSecretStore(WorkDir());
}

// References obtained from MainIni or SymIni dangle after this call, and both functions throw
// until OpenSettings runs again.
void CloseSettings() {
    g_mainIni.reset();
    g_symIni.reset();
    pf::CloseSecretStore();
}

bool SettingsOpen() { return g_mainIni && g_symIni; }

TKVIniFile& MainIni() {
    if (!g_mainIni) throw EError(QStringLiteral("settings are not open"));
    return *g_mainIni;
}

TKVIniFile& SymIni() {
    if (!g_symIni) throw EError(QStringLiteral("symbol file is not open"));
    return *g_symIni;
}

int BuildNumber() { return RAVOVAZID_BUILD_NUMBER; }
QString BuildText() { return QStringLiteral("build ") + QString::number(BuildNumber()); }
QString ProgramVersion() { return QStringLiteral(RAVOVAZID_VERSION); }
QString VersionText() { return ProgramVersion() + QLatin1Char(' ') + BuildText(); }

// An out-of-range size becomes the default instead of the nearest limit: kLogSizeMax + 1 gives
// kLogSizeDefault, not kLogSizeMax.
int64_t CheckLogSize(int64_t v) { return (v >= kLogSizeMin && v <= kLogSizeMax) ? v : kLogSizeDefault; }
TGlobalLogMode CheckLogMode(int v) { return (v >= 0 && v <= 2) ? TGlobalLogMode(v) : glmNormal; }

// Throws when the settings are not open; InitConfig catches that for its own call, other callers
// must expect it.
void ReadLogOptions() {
    TKVIniFile& ini = MainIni();
    const QString m = QStringLiteral("Main");
    Config.LogSave = ini.ReadBool(m, QStringLiteral("LogSave"), true);
    Config.LogSize = CheckLogSize(ini.ReadInt64(m, QStringLiteral("LogSize"), kLogSizeDefault));
    Config.LogMode = CheckLogMode(ini.ReadInteger(m, QStringLiteral("LogMode"), 1));
}

void InitConfig(int screenPpi) {
    try {
        TKVIniFile& ini = MainIni();
        const QString m = QStringLiteral("Main");
        auto b = [&](const char* key, bool def) { return ini.ReadBool(m, QString::fromLatin1(key), def); };
        Config.ConfHide = b("ConfHide", true);
        Config.ConfHideWinTB = b("ConfHideWinTB", true);
        Config.ConfAni = b("ConfAni", true);
        Config.ConfAutoStart = b("ConfAutoStart", false);
        Config.ConfClose = b("ConfClose", true);
        Config.ConfDelService = b("ConfDelService", true);
        Config.ConfStopService = b("ConfStopService", false);
        Config.ConfAutoDownloadData = b("ConfAutoDownloadData", true);
        Config.ConfAutoCheckUpdates = b("ConfAutoCheckUpdates", true);
        Config.ConfAutoWeek = b("ConfAutoWeek", true);
        Config.WeekStart = ini.ReadInteger(m, QStringLiteral("WeekStart"), 6);
        Config.WeekEnd = ini.ReadInteger(m, QStringLiteral("WeekEnd"), 4);
        // Times are fractions of a day, so the default 23.0 / 24.0 is 23:00.
        Config.WeekStartTime = ini.ReadTime(m, QStringLiteral("WeekStartTime"), 23.0 / 24.0);
        Config.WeekEndTime = ini.ReadTime(m, QStringLiteral("WeekEndTime"), 23.0 / 24.0);
        Config.ConfViewData = b("ConfViewData", true);
        Config.ConfHint = b("ConfHint", true);
        Config.ConfFly = b("ConfFly", false);
        Config.MainFont = ini.ReadString(m, QStringLiteral("MainFont"), QStringLiteral("Segoe UI"));
        Config.MainFontSize = ini.ReadInteger(m, QStringLiteral("MainFontSize"), 9);
        // The screen's value is just the fallback; a stored PPI wins.
        Config.PPI = ini.ReadInteger(m, QStringLiteral("PPI"), screenPpi);
        ReadLogOptions();
    } catch (const std::exception& e) {
        // Options after the failed read keep their earlier values, the log options included, since
        // they are read last.
        LogMain(QStringLiteral("InitConfig: ") + ExceptionText(e));
    }
    // The floating-window mode is always on, and every run starts with the
    // interface font "Segoe UI" 9, whatever was stored.
    Config.ConfFly = true;
    Config.MainFont = QStringLiteral("Segoe UI");
    Config.MainFontSize = 9;
}

// ---- Font store ----

namespace {
std::unique_ptr<TKVIniFile> openFontStore() {
    return std::make_unique<TKVIniFile>(WorkPath(QString::fromLatin1(kFontStoreName)));
}
}  // namespace

void SaveFontToIni(const QString& formName, const QString& p, const TFontSettings& f) {
    try {
        auto ini = openFontStore();
        // The ten values are written as one batch; an exception on the way skips Commit and is
        // logged.
        TKVIniFile::Batch batch(*ini);
        ini->WriteInteger(formName, p + QStringLiteral("_FontCharset"), f.Charset);
        ini->WriteInteger(formName, p + QStringLiteral("_FontColor"), f.Color);
        ini->WriteInteger(formName, p + QStringLiteral("_FontHeight"), f.Height);
        ini->WriteString(formName, p + QStringLiteral("_FontName"), f.Name);
        ini->WriteInteger(formName, p + QStringLiteral("_FontPitch"), f.Pitch);
        ini->WriteInteger(formName, p + QStringLiteral("_FontSize"), f.Size);
        ini->WriteBool(formName, p + QStringLiteral("_FontBold"), f.Bold);
        ini->WriteBool(formName, p + QStringLiteral("_FontItalic"), f.Italic);
        ini->WriteBool(formName, p + QStringLiteral("_FontUnderline"), f.Underline);
        ini->WriteBool(formName, p + QStringLiteral("_FontStrikeout"), f.Strikeout);
        batch.Commit();
    } catch (const std::exception& e) {
        LogMain(QStringLiteral("SaveFontToIni ") + ExceptionText(e));
    }
}

void LoadFontFromIni(const QString& formName, const QString& p, TFontSettings& f) {
    try {
        // Without a font file the caller's settings stay untouched, style flags included.
        if (!QFileInfo::exists(WorkPath(QString::fromLatin1(kFontStoreName)))) return;
        auto ini = openFontStore();
        f.Charset = ini->ReadInteger(formName, p + QStringLiteral("_FontCharset"), f.Charset);
        f.Color = ini->ReadInteger(formName, p + QStringLiteral("_FontColor"), f.Color);
        f.Height = ini->ReadInteger(formName, p + QStringLiteral("_FontHeight"), f.Height);
        f.Name = ini->ReadString(formName, p + QStringLiteral("_FontName"), f.Name);
        f.Pitch = ini->ReadInteger(formName, p + QStringLiteral("_FontPitch"), f.Pitch);
        f.Size = ini->ReadInteger(formName, p + QStringLiteral("_FontSize"), f.Size);
        // Unlike the values above, a missing style key gives false: with no keys stored, an
        // incoming size 12 bold font stays 12 but loses bold.
        f.Bold = ini->ReadBool(formName, p + QStringLiteral("_FontBold"), false);
        f.Italic = ini->ReadBool(formName, p + QStringLiteral("_FontItalic"), false);
        f.Underline = ini->ReadBool(formName, p + QStringLiteral("_FontUnderline"), false);
        f.Strikeout = ini->ReadBool(formName, p + QStringLiteral("_FontStrikeout"), false);
    } catch (const std::exception& e) {
        LogMain(QStringLiteral("SaveFontToIni ") + ExceptionText(e));
    }
}

// ---- Log files ----

QString LogFolder() { return WorkPath(QStringLiteral("Log")); }

QString PlainLogFileName(const QString& fileName) {
    QString name = fileName;
    // Both separators count on every platform: "a/b\c.log" is cut after the backslash and gives
    // "c.log".
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) name = name.mid(cut + 1);
    name = name.trimmed();
    // Checked after trimming, so "logs/" and "x/ .. " both give an empty name, which WriteLogFile
    // takes as nothing to write.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
    return name;
}

namespace {
bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // A write may take fewer bytes than asked: of 100 bytes with 60 taken, the loop goes on
        // with the last 40.
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}
}  // namespace

void WriteLogFile(const QString& text, const QString& fileName, const QString& header, bool separator, bool& firstWrite) {
    try {
        if (!Config.LogSave) return;
        const QString name = PlainLogFileName(fileName);
        if (name.isEmpty()) return;
        const QByteArray path = QFile::encodeName(LogFolder() + QLatin1Char('/') + name);
        constexpr int64_t k2GiB = int64_t(2) * 1024 * 1024 * 1024;
        struct stat st {};
        const bool exists = ::stat(path.constData(), &st) == 0;
        const int64_t size = exists ? int64_t(st.st_size) : 0;
        // The size is tested before writing, so the last append may pass the limit. While
        // firstWrite is true, a larger file below 2 GiB is still appended to. With a limit of
        // 1000000 and a file of 1500000 bytes, the first write appends and clears the flag, and
        // the next one starts the file over.
        const bool append = exists && (size <= Config.LogSize || (size < k2GiB && firstWrite));
        int fd = -1;
        QByteArray data;
        if (append) {
            // An append with separator set writes the ruled line alone, without the text.
            if (separator)
                data = QByteArrayLiteral("\r\n\r\n") + QByteArray(76, '=') + QByteArrayLiteral("\r\n\r\n");
            else
                data = text.toUtf8();
            data += "\r\n";
            // There is no O_CREAT: if the file vanished since the stat call, opening fails and
            // this line is dropped.
            fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        } else {
            QDir().mkpath(LogFolder());
            data = header.toUtf8() + "\r\n\r\n" + text.toUtf8() + "\r\n";
            // A new file is readable and writable by its owner only; a truncated one keeps its
            // existing mode.
            fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
        if (fd < 0) return;
        const bool ok = writeAll(fd, data);
        ::close(fd);
        // A failed write leaves the flag set, so the next call gets the same allowance.
        if (ok) firstWrite = false;
    } catch (...) {
        // The log writer never reports anything.
    }
}

// ---- Program log ----

namespace {
QStringList g_pending;
bool g_logReady = false;
}  // namespace

// Writes nothing itself: waiting lines go out with the next LogMain call that has toFile set. Call
// it after InitConfig, so that the stored log options apply to them.
void SetProgramLogReady(bool ready) { g_logReady = ready; }

void LogMain(const QString& text, bool toFile, bool showPanel) {
    // Stamped at the call, so a line that waits keeps its original time. In this format mm is the
    // month and nn the minutes.
    const QString line = FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss.zzz"), NowLocal()) + QLatin1Char(' ') + text;
    if (OnScreenLogging) Host().LogLine(line, showPanel);
    if (!toFile) return;
    if (!g_logReady) {
        // Past 10000 waiting lines, newer ones are left out of the file.
        if (g_pending.size() < 10000) g_pending.append(line);
        return;
    }
    const QString header = QStringLiteral("Ravovazid main log");
    const QString file = QString::fromLatin1(kProgramLogName);
    if (!g_pending.isEmpty()) {
        // The queue is emptied before writing, so no line is written twice, and older lines
        // precede the current one.
        const QStringList pending = std::exchange(g_pending, {});
        for (const QString& p : pending) WriteLogFile(p, file, header, false, LogFirstWrite);
    }
    WriteLogFile(line, file, header, false, LogFirstWrite);
}

void LogMainMax(const QString& text) {
    // In other modes the text is dropped entirely, without reaching the host.
    if (Config.LogMode == glmMaximum) LogMain(text, true, false);
}

// The host gets the line in every mode, while the file gets it only in maximum mode.
void LogMainFile(const QString& text) { LogMain(text, Config.LogMode == glmMaximum, false); }

// Errors are meant for the file whatever LogMode says, and carry the build number.
void LogError(const QString& text) {
    Host().PlaySound(1);
    LogMain(QStringLiteral("ERROR: ") + text + QStringLiteral(" | ") + BuildText(), true, true);
}
