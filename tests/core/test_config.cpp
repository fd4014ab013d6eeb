// Program options, the font store and the log writers.

#include "core/mn_Config.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "rv_test.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>

namespace {

class ConfigTest : public WorkDirTest {};

QString logPath(const QString& name) { return WorkPath("Log/" + name); }

void makeFile(const QString& path, qint64 size, char fill = 'x') {
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFileBytes(path, QByteArray(size, fill));
}

// Receives what the program would show or play. A line that asks for the log panel is kept with a
// leading "!", so one list records both the text and the flag.
struct RecordingHost : THost {
    QStringList lines;
    QList<int> sounds;
    void LogLine(const QString& line, bool showPanel) override { lines << (showPanel ? "!" : "") + line; }
    void PlaySound(int n) override { sounds << n; }
};

}  // namespace

TEST_F(ConfigTest, LogOptionRangeRules) {
    struct Case {
        qint64 size;
        qint64 wantSize;
        int mode;
        TGlobalLogMode wantMode;
    };
    // Sizes from 51200 to 52428800 are kept, both ends included; anything outside, such as 51199
    // or 0, becomes 10485760. Modes outside 0 to 2 (here 3 and -1) fall back to glmNormal. Each
    // row tests one size and one mode, and the two are judged independently.
    const Case cases[] = {
        {51199, 10485760, 3, glmNormal},  {51200, 51200, -1, glmNormal},       {52428800, 52428800, 0, glmMinimum},
        {52428801, 10485760, 2, glmMaximum}, {0, 10485760, 1, glmNormal},
    };
    for (const Case& c : cases) {
        MainIni().WriteInt64("Main", "LogSize", c.size);
        MainIni().WriteInteger("Main", "LogMode", c.mode);
        ReadLogOptions();
        EXPECT_EQ(Config.LogSize, c.wantSize) << c.size;
        EXPECT_EQ(Config.LogMode, c.wantMode) << c.mode;
    }
}

TEST_F(ConfigTest, InitConfigReadsOptionsAndForcesFloatingModeAndFont) {
    MainIni().WriteBool("Main", "ConfClose", false);
    MainIni().WriteInteger("Main", "WeekStart", 0);
    // Times are fractions of a day, so 22.0 / 24.0 is 22:00. The start time is not written here
    // and must come back as its default, 23:00; the week's last day likewise defaults to 4.
    MainIni().WriteTime("Main", "WeekEndTime", 22.0 / 24.0);
    MainIni().WriteBool("Main", "ConfFly", false);
    MainIni().WriteString("Main", "MainFont", "Arial");
    MainIni().WriteInteger("Main", "MainFontSize", 14);
    MainIni().WriteBool("Main", "LogSave", false);
    InitConfig(120);
    EXPECT_FALSE(Config.ConfClose);
    EXPECT_TRUE(Config.ConfHide);
    EXPECT_EQ(Config.WeekStart, 0);
    EXPECT_EQ(Config.WeekEnd, 4);
    EXPECT_DOUBLE_EQ(Config.WeekStartTime, 23.0 / 24.0);
    EXPECT_DOUBLE_EQ(Config.WeekEndTime, 22.0 / 24.0);
    // The stored false is overridden, and so are the stored Arial and 14 below: these keys exist
    // in the INI but do not decide the result.
    EXPECT_TRUE(Config.ConfFly);
    EXPECT_EQ(Config.MainFont, "Segoe UI");
    EXPECT_EQ(Config.MainFontSize, 9);
    EXPECT_EQ(Config.PPI, 120);
    EXPECT_FALSE(Config.LogSave);
}

TEST_F(ConfigTest, FontStoreRoundTripAndMissingKeysKeepTheFont) {
    TFontSettings f;
    f.Name = "DejaVu Sans";
    f.Size = 11;
    f.Height = -15;
    f.Color = 255;
    f.Bold = true;
    f.Strikeout = true;
    TFontSettings untouched = f;
    LoadFontFromIni("frmMain", "fdlg2", untouched);  // no store yet: unchanged
    EXPECT_EQ(untouched.Name, "DejaVu Sans");
    EXPECT_TRUE(untouched.Bold);
    // Loading must not create the store as a side effect.
    EXPECT_FALSE(QFileInfo::exists(WorkPath("Ravovazid.frm")));

    SaveFontToIni("frmMain", "fdlg2", f);
    TFontSettings g;
    // Set beforehand to give the load a style to clear; f was saved without italic.
    g.Italic = true;
    LoadFontFromIni("frmMain", "fdlg2", g);
    EXPECT_EQ(g.Name, "DejaVu Sans");
    EXPECT_EQ(g.Size, 11);
    EXPECT_EQ(g.Height, -15);
    EXPECT_EQ(g.Color, 255);
    EXPECT_TRUE(g.Bold);
    EXPECT_FALSE(g.Italic);  // the style is cleared, then set from the keys
    EXPECT_TRUE(g.Strikeout);

    TFontSettings other;
    other.Name = "Mono";
    LoadFontFromIni("frmOther", "x", other);  // missing keys
    EXPECT_EQ(other.Name, "Mono");
}

TEST_F(ConfigTest, WriteLogFileAppendsOrStartsAnew) {
    Config.LogSize = 51200;
    // Passed by reference: the flag says whether an oversized file may still be appended to once,
    // and WriteLogFile clears it after doing so.
    bool first = false;
    // Missing file: header, empty line, text.
    WriteLogFile("one", "svc.log", "Header", false, first);
    EXPECT_EQ(ReadFileBytes(logPath("svc.log")), "Header\r\n\r\none\r\n");
    WriteLogFile("two", "svc.log", "Header", false, first);
    // With the fourth argument true the text is dropped and a separator is written instead: two
    // empty lines, 76 equal signs and three line ends.
    WriteLogFile("ignored", "svc.log", "Header", true, first);
    EXPECT_EQ(ReadFileBytes(logPath("svc.log")),
              "Header\r\n\r\none\r\ntwo\r\n\r\n\r\n" + QByteArray(76, '=') + "\r\n\r\n\r\n");
    // A log may be read by its owner only.
    EXPECT_EQ(QFileInfo(logPath("svc.log")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // Oversized program log with the shared flag clear: started anew at once.
    makeFile(logPath("Ravovazid.log"), 60000);
    LogFirstWrite = false;
    WriteLogFile("fresh", "Ravovazid.log", "Ravovazid main log", false, LogFirstWrite);
    EXPECT_EQ(ReadFileBytes(logPath("Ravovazid.log")), "Ravovazid main log\r\n\r\nfresh\r\n");

    // Oversized check log with its own flag set: appended once, then started anew.
    makeFile(logPath("SSMC.log"), 60000);
    // 60000 bytes is above the 51200 limit, but the set flag allows one more append. That adds "a"
    // and its line end, 3 bytes, and no header because the file already exists. The second call
    // finds the flag cleared and starts the file anew.
    bool ssmcFirst = true;
    WriteLogFile("a", "SSMC.log", "H", false, ssmcFirst);
    EXPECT_EQ(QFileInfo(logPath("SSMC.log")).size(), 60000 + 3);
    EXPECT_FALSE(ssmcFirst);
    WriteLogFile("b", "SSMC.log", "H", false, ssmcFirst);
    EXPECT_EQ(ReadFileBytes(logPath("SSMC.log")), "H\r\n\r\nb\r\n");
}

TEST_F(ConfigTest, WriteLogFileStaysInTheLogFolderAndHonoursLogSave) {
    bool first = false;
    // Just the last part of the name is used, with both slashes and backslashes taken as
    // separators, so neither path leads out of the log folder.
    WriteLogFile("x", "../../escape.log", "H", false, first);
    WriteLogFile("y", "C:\\Temp\\win.log", "H", false, first);
    EXPECT_TRUE(QFileInfo::exists(logPath("escape.log")));
    EXPECT_TRUE(QFileInfo::exists(logPath("win.log")));
    EXPECT_FALSE(QFileInfo::exists(WorkPath("../escape.log")));
    WriteLogFile("z", "..", "H", false, first);  // no plain name left: nothing written

    Config.LogSave = false;
    WriteLogFile("nothing", "off.log", "H", false, first);
    LogMain("nothing either");
    EXPECT_FALSE(QFileInfo::exists(logPath("off.log")));
    EXPECT_FALSE(QFileInfo::exists(logPath("Ravovazid.log")));
}

TEST_F(ConfigTest, ProgramLogBuffersUntilReadyAndFormatsErrors) {
    RecordingHost host;
    // The host is a local object registered by address, so it must be taken out again with
    // SetHost(nullptr) before the test ends.
    SetHost(&host);
    SetProgramLogReady(false);
    // Held in memory while the log is not ready; it must later come out ahead of the error, with
    // nothing lost.
    LogMain("early line");
    EXPECT_FALSE(QFileInfo::exists(logPath("Ravovazid.log")));
    SetProgramLogReady(true);
    LogError("it broke");
    LogMainMax("only at maximum");
    LogMainFile("screen only");
    SetHost(nullptr);

    const QStringList file = QString::fromUtf8(ReadFileBytes(logPath("Ravovazid.log"))).split("\r\n");
    // Element 0 is the header, 1 the empty line, 2 the early line and 3 the error. The assertion
    // stops the test before the indexes below could run past the list.
    ASSERT_GE(file.size(), 4);
    EXPECT_EQ(file[0], "Ravovazid main log");
    EXPECT_TRUE(file[2].endsWith(" early line")) << file[2].toStdString();
    EXPECT_TRUE(file[3].endsWith(" ERROR: it broke | build " + QString::number(BuildNumber()))) << file[3].toStdString();
    EXPECT_FALSE(file.join("\n").contains("only at maximum"));
    EXPECT_FALSE(file.join("\n").contains("screen only"));
    // "dd.mm.yyyy hh:nn:ss.zzz text"
    EXPECT_TRUE(QRegularExpression(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} early line$)").match(file[2]).hasMatch());

    // The line for maximum mode is missing here too: outside that mode LogMainMax reaches neither
    // file nor screen, while LogMainFile still reaches the screen.
    ASSERT_EQ(host.lines.size(), 3);  // early line, error, screen only
    EXPECT_TRUE(host.lines[1].startsWith("!")) << "errors show the log panel";
    EXPECT_EQ(host.sounds, QList<int>{1});

    // At maximum mode both calls write to the file as well.
    Config.LogMode = glmMaximum;
    LogMainMax("max line");
    LogMainFile("file line");
    const QString all = QString::fromUtf8(ReadFileBytes(logPath("Ravovazid.log")));
    EXPECT_TRUE(all.contains("max line"));
    EXPECT_TRUE(all.contains("file line"));
}
