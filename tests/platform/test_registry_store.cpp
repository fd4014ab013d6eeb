// The registry store: Windows semantics (case-insensitive keys and names, the
// first spelling kept, keys created on write), the file format with its
// escapes, and the atomic replacement of the file.

#include "platform/pf_RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The reference spelling. The tests reach the same key through other cases and separators.
const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Zodezura\\Ravovazid\\RTD");

TEST(RegistryStore, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
    QTemporaryDir dir;
    pf::RegistryStore r(dir.filePath(QStringLiteral("reg.reg")));
    ASSERT_TRUE(r.load());
    EXPECT_FALSE(r.keyExists(kKey));
    r.setString(kKey, QStringLiteral("EURUSD"), QStringLiteral("1"));  // writing creates the key
    // Differs from kKey in case, uses forward slashes and ends with a slash, yet must name the
    // same key.
    EXPECT_TRUE(r.keyExists(QStringLiteral("hkey_current_user/software/zodezura/RAVOVAZID/rtd/")));
    // A leading backslash and other cases again lead to the existing key, and "eurusd" to the
    // existing value: the data becomes "2" while the name stays "EURUSD", as the next checks show.
    r.setString(QStringLiteral("\\HKEY_CURRENT_USER\\software\\ZODEZURA\\Ravovazid\\Rtd"), QStringLiteral("eurusd"), QStringLiteral("2"));
    EXPECT_EQ(r.valueNames(kKey), QStringList{QStringLiteral("EURUSD")});
    EXPECT_EQ(r.value(kKey, QStringLiteral("EurUsd")).value_or(QString()), QStringLiteral("2"));
    EXPECT_FALSE(r.value(kKey, QStringLiteral("GBPUSD")).has_value());
    EXPECT_TRUE(r.deleteValue(kKey, QStringLiteral("EURUSD")));
    // The second delete finds nothing and says so by returning false.
    EXPECT_FALSE(r.deleteValue(kKey, QStringLiteral("EURUSD")));
    // Removing the last value leaves the key itself in place.
    EXPECT_TRUE(r.keyExists(kKey));
}

TEST(RegistryStore, ValuesSurviveAReloadWithEscapesAndKeyCase) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/reg.reg"));  // the folder is made on the first write
    {
        pf::RegistryStore r(path);
        ASSERT_TRUE(r.load());
        // A key without values has no value line to carry it, so it must be written out for its
        // own sake.
        r.createKey(QStringLiteral("HKEY_CURRENT_USER\\Empty"));
        r.setString(kKey, QStringLiteral("Symbols"), QStringLiteral("EURUSD,GBPUSD"));
        // The file holds one value per line inside quotes, so a quote, a backslash or a line break
        // has to be escaped in both the name and the data to come back unchanged.
        r.setString(kKey, QStringLiteral("Odd \"name\""), QStringLiteral("back\\slash \"quoted\"\nnext line"));
        QString error;
        ASSERT_TRUE(r.flush(&error)) << error.toStdString();
        EXPECT_FALSE(r.dirty());
    }
    pf::RegistryStore r(path);
    ASSERT_TRUE(r.load());
    // Zero shows that the reader understands everything the writer produced, escapes included.
    EXPECT_EQ(r.skippedLines(), 0);
    EXPECT_TRUE(r.keyExists(QStringLiteral("HKEY_CURRENT_USER\\EMPTY")));
    EXPECT_EQ(r.value(kKey, QStringLiteral("symbols")).value_or(QString()), QStringLiteral("EURUSD,GBPUSD"));
    EXPECT_EQ(r.value(kKey, QStringLiteral("odd \"NAME\"")).value_or(QString()), QStringLiteral("back\\slash \"quoted\"\nnext line"));
    // Loading fills the store but must not mark it as changed, or the next flush would rewrite the
    // file for nothing.
    EXPECT_FALSE(r.dirty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\n"));
    // The line breaks around each pattern prove that the key and the value stand on lines of their
    // own. The key appears in the spelling first written.
    EXPECT_TRUE(text.contains("\n[HKEY_CURRENT_USER\\SOFTWARE\\Zodezura\\Ravovazid\\RTD]\n") && text.contains("\n\"Symbols\"=\"EURUSD,GBPUSD\"\n")) << text.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegistryStore, FlushReplacesTheFileAtomically) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reg.reg"));
    pf::RegistryStore r(path);
    r.setString(kKey, QStringLiteral("EURUSD"), QStringLiteral("old"));
    ASSERT_TRUE(r.flush());
    // A reader that opened the file before the write keeps the old, whole file.
    QFile reader(path);
    // The open handle stays bound to the old inode, so it still reads "old" after the path points
    // to the new file. It also keeps that inode number from being reused, which makes the
    // comparison of inode numbers below reliable.
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    struct stat before {};
    ::stat(QFile::encodeName(path).constData(), &before);
    r.setString(kKey, QStringLiteral("EURUSD"), QStringLiteral("new"));
    ASSERT_TRUE(r.dirty());
    ASSERT_TRUE(r.flush());
    struct stat after {};
    ::stat(QFile::encodeName(path).constData(), &after);
    EXPECT_NE(before.st_ino, after.st_ino) << "the file must be replaced by rename, not rewritten in place";
    EXPECT_TRUE(reader.readAll().contains("\"EURUSD\"=\"old\""));
    pf::RegistryStore again(path);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.value(kKey, QStringLiteral("EURUSD")).value_or(QString()), QStringLiteral("new"));
    // Hidden files are listed too, since a leftover temporary file could start with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("reg.reg")}) << "no temporary file left";
    // Writing the same value again changes nothing and writes nothing.
    again.setString(kKey, QStringLiteral("eurusd"), QStringLiteral("new"));
    // The name differs only in case and the data is equal, so the store stays unchanged.
    EXPECT_FALSE(again.dirty());
}

// Two writers of one file (the RTD service's store, held open while the
// service runs, and a dialog that stores a remembered value): each flush keeps
// what the other wrote meanwhile and applies only its own changes, deletions
// included, in their order.
TEST(RegistryStore, AFlushKeepsWhatAnotherWriterStoredMeanwhile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reg.reg"));
    const QString gsKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Zodezura\\Ravovazid\\GsConfig");
    pf::RegistryStore rtd(path);
    ASSERT_TRUE(rtd.load());
    rtd.setString(kKey, QStringLiteral("EURUSD"), QStringLiteral("1"));
    rtd.setString(kKey, QStringLiteral("Stale"), QStringLiteral("x"));
    ASSERT_TRUE(rtd.flush());

    pf::RegistryStore dialog(path);
    ASSERT_TRUE(dialog.load());
    dialog.setString(gsKey, QStringLiteral("HOST_ADDRESS"), QStringLiteral("10.0.0.5"));
    dialog.setString(kKey, QStringLiteral("Other"), QStringLiteral("y"));
    ASSERT_TRUE(dialog.flush());

    // The long-lived store never read the dialog's values, and still keeps them.
    rtd.setString(kKey, QStringLiteral("EURUSD"), QStringLiteral("2"));
    rtd.setString(kKey, QStringLiteral("GBPUSD"), QStringLiteral("3"));
    rtd.setString(kKey, QStringLiteral("GBPUSD"), QStringLiteral("4"));
    ASSERT_TRUE(rtd.deleteValue(kKey, QStringLiteral("Stale")));
    ASSERT_TRUE(rtd.flush());
    EXPECT_EQ(rtd.value(gsKey, QStringLiteral("host_address")).value_or(QString()), QStringLiteral("10.0.0.5")) << "the store shows the merged file";

    pf::RegistryStore check(path);
    ASSERT_TRUE(check.load());
    EXPECT_EQ(check.value(gsKey, QStringLiteral("HOST_ADDRESS")).value_or(QString()), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(check.value(kKey, QStringLiteral("Other")).value_or(QString()), QStringLiteral("y"));
    EXPECT_EQ(check.value(kKey, QStringLiteral("EURUSD")).value_or(QString()), QStringLiteral("2"));
    EXPECT_EQ(check.value(kKey, QStringLiteral("GBPUSD")).value_or(QString()), QStringLiteral("4"));
    EXPECT_FALSE(check.value(kKey, QStringLiteral("Stale")).has_value());

    // A later flush of the dialog's store does not bring back what the other deleted.
    dialog.setString(gsKey, QStringLiteral("HOST_ADDRESS"), QStringLiteral("10.0.0.6"));
    ASSERT_TRUE(dialog.flush());
    ASSERT_TRUE(check.load());
    EXPECT_FALSE(check.value(kKey, QStringLiteral("Stale")).has_value());
    EXPECT_EQ(check.value(kKey, QStringLiteral("GBPUSD")).value_or(QString()), QStringLiteral("4"));
    EXPECT_EQ(check.value(gsKey, QStringLiteral("HOST_ADDRESS")).value_or(QString()), QStringLiteral("10.0.0.6"));
}

TEST(RegistryStore, BrokenLinesAreSkippedAndCounted) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reg.reg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The lines end in CR LF, and the header and blank lines are not counted as broken. A rejected
    // "[]" must also end the section before it; otherwise "also" would land in
    // HKEY_CURRENT_USER\A.
    f.write("Windows Registry Editor Version 5.00\r\n\r\n\"orphan\"=\"x\"\r\n[HKEY_CURRENT_USER\\A]\r\n\"good\"=\"1\"\r\n\"bad\"=\"unterminated\r\n"
            "\"trailing\"=\"2\"junk\r\n[]\r\n\"also\"=\"3\"\r\n");
    f.close();
    pf::RegistryStore r(path);
    ASSERT_TRUE(r.load());
    // The orphan value, the unterminated one, the one with junk, the empty key
    // and the value under it.
    EXPECT_EQ(r.skippedLines(), 5);
    EXPECT_EQ(r.value(QStringLiteral("HKEY_CURRENT_USER\\A"), QStringLiteral("good")).value_or(QString()), QStringLiteral("1"));
    EXPECT_FALSE(r.value(QStringLiteral("HKEY_CURRENT_USER\\A"), QStringLiteral("also")).has_value());
    // A value with text after its closing quote is dropped whole rather than kept as "2".
    EXPECT_FALSE(r.value(QStringLiteral("HKEY_CURRENT_USER\\A"), QStringLiteral("trailing")).has_value());
}

}  // namespace
