#pragma once
// Program options, the working directory, the program log and the writer
// shared by every log file of the program.

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

class TKVIniFile;

// ---- Working directory and the two settings files ----
// The folder holding "Ravovazid.ini", the symbol file, "Log" and the database.
void SetWorkDir(const QString& dir);
const QString& WorkDir();
// WorkDir() + "/" + relative.
QString WorkPath(const QString& relative);

constexpr const char* kMainIniName = "Ravovazid.ini";
constexpr const char* kSymbolFileName = "Ravovazid.sym";
constexpr const char* kFontStoreName = "Ravovazid.frm";
constexpr const char* kProgramLogName = "Ravovazid.log";

// The main INI file of the working directory, opened by OpenSettings.
TKVIniFile& MainIni();
// The symbol file, opened by OpenSettings for the program's lifetime.
TKVIniFile& SymIni();
bool SettingsOpen();
// Opens (or reopens) both files of the working directory, and makes the
// secret store of the working directory current (pf_SecretStore.h). The one
// start-up path of the desktop program and of the headless host.
void OpenSettings();
void CloseSettings();

// Set when the program is closing; every timer handler and long operation
// checks it first.
extern std::atomic<bool> ProgramClosing;
// Whether the working week is in progress (kept by the main window).
extern bool WorkWeekActive;
// The access tick: advanced every second by the main window; the history
// engine releases days not accessed for a while by comparing against it.
extern int64_t AccessTick;

// "build " + number, the tail of every error line.
QString BuildText();
int BuildNumber();
QString ProgramVersion();
// The version as every place shows it (--version, the window title, the
// About window): "0.1.0 build 1". Both parts come from the project's
// version and build number in the top CMakeLists.txt; the Debian package's
// version is the same pair, 0.1.0-1.
QString VersionText();

// ---- Options of section "Main" ----
enum TGlobalLogMode { glmMinimum = 0, glmNormal = 1, glmMaximum = 2 };

struct TProgramOptions {
    bool ConfHide = true;
    bool ConfHideWinTB = true;
    bool ConfAni = true;
    bool ConfAutoStart = false;
    bool ConfClose = true;
    bool ConfDelService = true;
    bool ConfStopService = false;
    bool ConfAutoDownloadData = true;
    bool ConfAutoCheckUpdates = true;
    bool ConfAutoWeek = true;
    int WeekStart = 6;
    int WeekEnd = 4;
    double WeekStartTime = 23.0 / 24.0;
    double WeekEndTime = 23.0 / 24.0;
    bool ConfViewData = true;
    bool ConfHint = true;
    bool ConfFly = true;
    QString MainFont = QStringLiteral("Segoe UI");
    int MainFontSize = 9;
    int PPI = 96;

    // Logging options.
    bool LogSave = true;
    int64_t LogSize = 10485760;
    TGlobalLogMode LogMode = glmNormal;
};
extern TProgramOptions Config;

constexpr int64_t kLogSizeDefault = 10485760;
constexpr int64_t kLogSizeMin = 51200;
constexpr int64_t kLogSizeMax = 52428800;
// The range rules: a size outside 51200..52428800 and a mode outside 0..2
// fall back to their defaults.
int64_t CheckLogSize(int64_t value);
TGlobalLogMode CheckLogMode(int value);

// Reads the options of "Main" into Config; `screenPpi` is the default of "PPI".
void InitConfig(int screenPpi = 96);
// Reads "LogSave", "LogSize" and "LogMode" (done by InitConfig too).
void ReadLogOptions();

// ---- Font store ----
struct TFontSettings {
    int Charset = 1;
    int Color = 0;
    int Height = -12;
    QString Name = QStringLiteral("Segoe UI");
    int Pitch = 0;
    int Size = 9;
    bool Bold = false, Italic = false, Underline = false, Strikeout = false;
};
void SaveFontToIni(const QString& formName, const QString& prefix, const TFontSettings& font);
void LoadFontFromIni(const QString& formName, const QString& prefix, TFontSettings& font);

// ---- Program log ----
// Line: local time "dd.mm.yyyy hh:nn:ss.zzz" + " " + text.
void LogMain(const QString& text, bool toFile = true, bool showPanel = false);
void LogMainMax(const QString& text);
void LogMainFile(const QString& text);
void LogError(const QString& text);
// Whether lines go to the host's log panel.
extern bool OnScreenLogging;
// Until the working directory and the log options are known, lines meant for
// the file are kept and written ahead of the first line that reaches it.
void SetProgramLogReady(bool ready);

// The writer of every log file: "Log/<fileName>" in the working directory.
// The file name is reduced to a plain name, so a log never leaves that folder.
void WriteLogFile(const QString& text, const QString& fileName, const QString& header, bool separator, bool& firstWrite);
// The first-write flag shared by the program log and the service logs.
extern bool LogFirstWrite;
QString LogFolder();
// Reduces a name from the settings to a plain file name (no folders).
QString PlainLogFileName(const QString& fileName);
