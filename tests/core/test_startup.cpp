// The command line.

#include "core/mn_Startup.h"
#include "rv_test.h"

// Checks how switches become start options, and which arguments survive a restart that changes the
// language.
TEST(CommandLine, SwitchesTable) {
    struct Case {
        QStringList args;
        QString workDir;
        int lang;
        bool noBrowser, noAutoStart, ext, who, headless;
    };
    const QString cur = "/home/u/cur", def = "/home/u/.local/share/Ravovazid";
    // An explicit /W: wins over /WD, the first /W: wins over later ones, and a relative path is
    // joined to the current directory. Each result ends in one slash. Lang is -1 when no switch
    // names a language, and with /ENG before /RUS the first gives 1.
    const Case cases[] = {
        {{}, def + "/", -1, false, false, false, false, false},
        {{"/WD"}, cur + "/", -1, false, false, false, false, false},
        {{"/wd", "/W:/data/rv"}, "/data/rv/", -1, false, false, false, false, false},
        {{"/W:/data/one/", "/W:/data/two"}, "/data/one/", -1, false, false, false, false, false},
        {{"/w:rel/dir"}, cur + "/rel/dir/", -1, false, false, false, false, false},
        {{"/ENG", "/RUS"}, def + "/", 1, false, false, false, false, false},
        {{"/rus"}, def + "/", 0, false, false, false, false, false},
        {{"/NOBR"}, def + "/", -1, true, false, false, false, false},
        {{"/NA", "/nobr"}, def + "/", -1, true, true, false, false, false},
        {{"/NA", "/EXT", "/NOBR"}, def + "/", -1, false, true, true, false, false},  // third: ignored
        {{"/WHO", "--headless"}, def + "/", -1, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        const TStartOptions o = ParseCommandLine(c.args, cur, def);
        // The joined arguments label a failure, since the rows have no names.
        const std::string at = c.args.join(' ').toStdString();
        EXPECT_EQ(o.WorkDir, c.workDir) << at;
        EXPECT_EQ(o.Lang, c.lang) << at;
        EXPECT_EQ(o.NoBrowser, c.noBrowser) << at;
        EXPECT_EQ(o.NoAutoStart, c.noAutoStart) << at;
        EXPECT_EQ(o.Ext, c.ext) << at;
        EXPECT_EQ(o.Who, c.who) << at;
        EXPECT_EQ(o.Headless, c.headless) << at;
    }
    // An unknown switch is collected instead of stopping the parse.
    EXPECT_EQ(ParseCommandLine({"/bogus"}, cur, def).Unknown, QStringList{"/bogus"});
}

TEST(CommandLine, LanguageRestartKeepsEverythingButTheLanguage) {
    // Both language switches go, whatever their case, and the rest keep their order.
    EXPECT_EQ(RestartArguments({"/W:/data/rv", "/ENG", "/NA", "/rus"}), (QStringList{"/W:/data/rv", "/NA"}));
}
