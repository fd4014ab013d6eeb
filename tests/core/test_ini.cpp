// The settings file: Windows profile semantics, the date pair, encodings and
// the atomic replace.

#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "rv_test.h"

#include <QDir>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

// Runs TKVIniFile against real files in a temporary folder that each test gets for itself. A
// typical test seeds raw bytes or starts with no file, goes through the object's typed reads and
// writes, and then compares values, the exact bytes or the file's inode and mode. Outside a batch
// no flush is called: the tests expect a write to be on disk when the call returns. Where a value
// must come through the file and not from memory, a second object is opened on the same path.
class IniTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("t.ini")) const { return dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir dir;
};

// The word struct is needed because stat also names the function. The result of the call is not
// checked: st starts zeroed, so a missing file shows up as mode 0 and inode 0.
struct stat statOf(const QString& p) {
    struct stat st {};
    ::stat(QFile::encodeName(p).constData(), &st);
    return st;
}

}  // namespace

TEST_F(IniTest, ProfileSemanticsCaseFirstMatchTrimAndSpelling) {
    WriteFileBytes(path(), "; comment stays\n[Main]\n  Speed =  42  \nspeed=7\nName= a b \n[main]\nOther=1\n[Second]\nKey=v\n");
    TKVIniFile ini(path());
    EXPECT_EQ(ini.ReadInteger("MAIN", "SPEED", 0), 42);  // first match wins, trimmed
    EXPECT_EQ(ini.ReadString("main", "name", "?"), "a b");
    EXPECT_EQ(ini.ReadString("Main", "Other", "missing"), "missing");  // duplicate section is not searched
    EXPECT_EQ(ini.ReadString("second", "KEY", ""), "v");
    // A duplicate key is listed once, in its first spelling, and [main] is folded into [Main] in
    // the list of sections.
    EXPECT_EQ(ini.ReadSection("Main"), (QStringList{"Speed", "Name"}));
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Main", "Second"}));

    ini.WriteInteger("MAIN", "SPEED", 43);   // keeps the spelling "Speed"
    ini.WriteString("main", "New", "x");     // appended to the first [Main]
    ini.WriteString("Third", "K", " spaced ");
    const QByteArray text = ReadFileBytes(path());
    // Name was never written, yet "Name= a b " becomes "Name=a b": saving puts out the key lines
    // trimmed. The comment line, the duplicate key and the duplicate section keep their places.
    EXPECT_EQ(text,
              "; comment stays\n[Main]\nSpeed=43\nspeed=7\nName=a b\nNew=x\n[main]\nOther=1\n[Second]\nKey=v\n[Third]\nK=spaced\n");

    ini.DeleteKey("main", "speed");  // removes the first; the duplicate now answers
    EXPECT_EQ(ini.ReadInteger("Main", "Speed", 0), 7);
    // Reads stop at the first section of a name, but erasing must take them all. If [main] with
    // Other=1 stayed behind, SectionExists would still find it.
    ini.EraseSection("MAIN");  // every section of that name
    EXPECT_FALSE(ini.SectionExists("main"));
    EXPECT_TRUE(ini.SectionExists("THIRD"));
}

TEST_F(IniTest, TypedReadsFallBackToDefaults) {
    WriteFileBytes(path(), "[S]\nI=12x\nH=$1F\nX=0x10\nB1=1\nB0=0\nBt=true\nBz=junk\nF=1.5\nFc=2,25\nFbad=1.2.3\nE=\n");
    TKVIniFile ini(path());
    // The whole value has to be a number: "12x" gives the default, not 12.
    EXPECT_EQ(ini.ReadInteger("S", "I", -1), -1);
    // Both hexadecimal spellings are read: $1F is 1 * 16 + 15 = 31, and 0x10 below is 16.
    EXPECT_EQ(ini.ReadInteger("S", "H", -1), 31);
    EXPECT_EQ(ini.ReadInteger("S", "X", -1), 16);
    // For B1, B0 and Bt the default is the opposite of the stored value, so a read that ignored
    // the file would fail. Bz is the one that expects its default back.
    EXPECT_TRUE(ini.ReadBool("S", "B1", false));
    EXPECT_FALSE(ini.ReadBool("S", "B0", true));
    EXPECT_TRUE(ini.ReadBool("S", "Bt", false));
    EXPECT_TRUE(ini.ReadBool("S", "Bz", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "F", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Fc", 0), 2.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Fbad", -3), -3);
    // An empty value is no number, so the float read gives its default, while the string read of
    // the same key below returns the empty text.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "E", -4), -4);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Missing", 9), 9);
    EXPECT_EQ(ini.ReadString("S", "E", "def"), "");  // present but empty is not missing
}

TEST_F(IniTest, DatePairRoundTripsExactlyAndFallsBackToText) {
    // The 123 milliseconds have no place in the text form, which ends at the seconds. An exact
    // match can therefore come only from the stored number.
    const double dt = EncodeDateTime(2026, 3, 29, 1, 59, 59, 123) + 1e-12;
    {
        TKVIniFile ini(path());
        ini.WriteDateTime("Main", "When", dt);
        ini.WriteDate("Main", "Day", EncodeDate(2024, 2, 29));
        ini.WriteTime("Main", "At", EncodeTime(23, 0, 0));
    }
    TKVIniFile ini(path());
    EXPECT_EQ(ini.ReadDateTime("Main", "When", 0), dt);  // bit-exact from the number
    EXPECT_EQ(ini.ReadString("Main", "When", ""), "29.03.2026 01:59:59");
    EXPECT_EQ(ini.ReadString("Main", "Day", ""), "29.02.2024");
    EXPECT_EQ(ini.ReadString("Main", "At", ""), "23:00:00");
    EXPECT_DOUBLE_EQ(ini.ReadTime("Main", "At", 0), 23.0 / 24.0);

    // The number is kept beside the text under the key's name plus "f". Without it the
    // milliseconds are lost, so the expected value ends at 59 seconds.
    ini.DeleteKey("Main", "Whenf");  // deleted by hand: the text form is read
    EXPECT_DOUBLE_EQ(ini.ReadDateTime("Main", "When", 0), EncodeDateTime(2026, 3, 29, 1, 59, 59));
    ini.WriteString("Main", "Dayf", "-200");  // below -123.45: the text form wins
    EXPECT_DOUBLE_EQ(ini.ReadDate("Main", "Day", 0), EncodeDate(2024, 2, 29));
    ini.WriteString("Main", "Dayf", "-100");  // a real (if odd) value is taken as it is
    EXPECT_DOUBLE_EQ(ini.ReadDate("Main", "Day", 0), -100);
    EXPECT_DOUBLE_EQ(ini.ReadDateTime("Main", "Nothing", 7.5), 7.5);
    // Only text is written here, with no number beside it. The 31st of February is refused and not
    // rolled over to 2 March, so the default comes back.
    ini.WriteString("Main", "Bad", "31.02.2024");
    EXPECT_DOUBLE_EQ(ini.ReadDate("Main", "Bad", 1.0), 1.0);
}

TEST_F(IniTest, NumbersIgnoreTheProcessLocale) {
    // Both locales write a decimal comma, so a conversion that followed the locale would store
    // "1,2345".
    for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8"}) {
        ScopedLocale loc(name);
        // The skip leaves the whole test, so if the first locale is missing the second is not
        // tried either.
        if (!loc.ok()) GTEST_SKIP() << name << " is not installed";
        TKVIniFile ini(path());
        ini.WriteFloat("S", "F", 1.2345);
        // Widened to double, 1.1f is about 1.10000002, so it has to be formatted with single
        // precision to give "1.1".
        ini.WriteSingle("S", "P", 1.1f);
        ini.WriteString("S", "T", "1.2345");
        EXPECT_EQ(ini.ReadString("S", "F", ""), "1.2345");
        EXPECT_EQ(ini.ReadString("S", "P", ""), "1.1");
        EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "T", 0), 1.2345);
        ini.WriteDateTime("S", "D", 46000.5);
        EXPECT_EQ(ini.ReadString("S", "Df", ""), "46000.5");
    }
}

TEST_F(IniTest, ReadsCp1251AndUtf8WithEitherLineEnd) {
    // "[Меню]\r\nКлюч=Значение\r\n" in CP1251.
    const QByteArray cp1251 = "[\xCC\xE5\xED\xFE]\r\n\xCA\xEB\xFE\xF7=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n";
    WriteFileBytes(path("a.ini"), cp1251);
    TKVIniFile a(path("a.ini"));
    EXPECT_EQ(a.ReadString("меню", "КЛЮЧ", ""), QStringLiteral("Значение"));  // Cyrillic matched without case

    WriteFileBytes(path("b.ini"), QByteArray("\xEF\xBB\xBF") + QStringLiteral("[Меню]\nКлюч=Знач\n").toUtf8());
    TKVIniFile b(path("b.ini"));
    EXPECT_EQ(b.ReadString("Меню", "ключ", ""), QStringLiteral("Знач"));
    b.WriteString("Меню", "Новый", "да");
    EXPECT_TRUE(ReadFileBytes(path("b.ini")).startsWith("\xEF\xBB\xBF"));  // BOM kept

    a.WriteString("Меню", "X", "1");  // CRLF kept, text now UTF-8
    // The rewritten file has no BOM: the change to UTF-8 does not add one where there was none.
    EXPECT_EQ(ReadFileBytes(path("a.ini")), QStringLiteral("[Меню]\r\nКлюч=Значение\r\nX=1\r\n").toUtf8());
}

TEST_F(IniTest, WritesReplaceTheFileAtomicallyWithOwnerOnlyPermissions) {
    TKVIniFile ini(path());
    ini.WriteString("S", "A", "1");
    const struct stat first = statOf(path());
    EXPECT_EQ(first.st_mode & 0777, 0600u);
    ini.WriteString("S", "B", "2");
    const struct stat second = statOf(path());
    EXPECT_NE(first.st_ino, second.st_ino) << "the file is replaced by rename, not rewritten in place";
    // 0640 differs from the 0600 of a new file, so a replacement that did not copy the old mode
    // would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0640), 0);
    ini.WriteString("S", "C", "3");
    EXPECT_EQ(statOf(path()).st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
    // Hidden files are listed too, so a leftover whose name starts with a dot would also be found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.ini"}) << "no temporary file left";
}

TEST_F(IniTest, BatchWritesTheFileOnceAtTheEnd) {
    TKVIniFile ini(path());
    // Puts a file on disk first, so that there is an inode to compare with during and after the
    // batch.
    ini.WriteString("S", "Before", "1");
    const ino_t before = statOf(path()).st_ino;
    {
        TKVIniFile::Batch batch(ini);
        for (int i = 0; i < 2000; ++i) ini.WriteInteger("DayData", QString("K%1").arg(i), i);
        EXPECT_EQ(statOf(path()).st_ino, before) << "nothing reaches the disk inside a batch";
        EXPECT_EQ(ini.ReadInteger("DayData", "K1999", -1), 1999) << "reads inside a batch see the batch";
        batch.Commit();
    }
    EXPECT_NE(statOf(path()).st_ino, before);
    TKVIniFile again(path());
    EXPECT_EQ(again.ReadInteger("DayData", "k1234", -1), 1234);
    EXPECT_EQ(again.ReadSection("DayData").size(), 2000);
}

TEST_F(IniTest, SeesChangesMadeByAnotherWriter) {
    TKVIniFile ini(path());
    ini.WriteString("S", "A", "1");
    TKVIniFile other(path());
    other.WriteString("S", "A", "2");
    EXPECT_EQ(ini.ReadString("S", "A", ""), "2");
    // The extra key makes the file 19 bytes long instead of 8, so the change shows in the size
    // even if the time stamps are equal.
    WriteFileBytes(path(), "[S]\nA=3\nLonger=yes\n");
    EXPECT_EQ(ini.ReadString("S", "A", ""), "3");
}

TEST_F(IniTest, AFailedWriteRaisesAndKeepsTheChangeForTheNextWrite) {
    const QString sub = dir.path() + QStringLiteral("/sub");
    QDir().mkpath(sub);
    TKVIniFile ini(sub + QStringLiteral("/x.ini"));
    QDir(sub).removeRecursively();  // the folder vanished: no temporary file can be made
    EXPECT_THROW(ini.WriteString("S", "A", "1"), EError);
    // There is no file to read now, so the value must come from memory; a reload that took the
    // vanished file for an empty one would lose it.
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
    QDir().mkpath(sub);
    ini.WriteString("S", "B", "2");
    EXPECT_EQ(ReadFileBytes(sub + QStringLiteral("/x.ini")), "[S]\nA=1\nB=2\n");
}
