// The three event sounds: distinct sounds through the desktop's sound player,
// started as a process with the sound file as its one argument; silent and
// reported once where there is no player or no sound device.

#include "platform/pf_Sound.h"
#include "rv_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A PATH holding only a fake player script.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bin_.isValid());
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", bin_.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("PATH", oldPath_); }
    // A player that records its argument, then exits with `code`.
    void fakePlayer(const QString& name, int code) {
        const QString script = bin_.filePath(name);
        // Uses the absolute /bin/sh and shell built-ins, so it runs even though PATH holds nothing
        // else. "$*" puts all arguments on one line, so an extra argument would show up in the
        // record; the message on stderr serves the failure test.
        WriteFileBytes(script, QString("#!/bin/sh\necho \"$*\" >> %1\necho 'no sound device' >&2\nexit %2\n")
                                   .arg(record(), QString::number(code))
                                   .toUtf8());
        // Without the execute bit the script could not be started as a program.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString record() const { return bin_.filePath("played.txt"); }
    // One entry per run of the player, in order; empty before the first run leaves a record.
    QStringList played() const {
        return QString::fromUtf8(ReadFileBytes(record())).split('\n', Qt::SkipEmptyParts);
    }
    // Waits (bounded, real time) for the player process to have run.
    static void waitUntil(const std::function<bool()>& done) {
        // Events must be processed while waiting, since the end of a process is reported through
        // the event loop.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QTemporaryDir bin_;
    QByteArray oldPath_;
};

}  // namespace

TEST(EventSoundWav, ThreeDistinctShortWaveFiles) {
    QList<QByteArray> wavs;
    for (int n = 1; n <= 3; ++n) {
        const QByteArray w = pf::EventSoundWav(n);
        // A plain WAV header takes 44 bytes, so a larger size means there are samples after it.
        ASSERT_GT(w.size(), 44);
        EXPECT_TRUE(w.startsWith("RIFF"));
        // Bytes 8 to 15 hold the form type and the id of the first chunk, right after "RIFF" and
        // the 4-byte length.
        EXPECT_EQ(w.mid(8, 8), QByteArray("WAVEfmt "));
        EXPECT_LT(w.size(), 64 * 1024) << "a short sound";
        // Compares with the sounds collected so far, so by the third round each pair has been
        // checked.
        for (const QByteArray& other : wavs) EXPECT_NE(w, other);
        wavs << w;
    }
    // The numbers run from 1 to 3; those on either side give empty data.
    EXPECT_TRUE(pf::EventSoundWav(0).isEmpty());
    EXPECT_TRUE(pf::EventSoundWav(4).isEmpty());
}

TEST_F(SoundTest, EachEventPlaysItsOwnFileThroughThePlayer) {
    fakePlayer("paplay", 0);
    pf::EventSounds sounds;
    int unavailable = 0;
    sounds.OnUnavailable = [&](const QString&) { ++unavailable; };
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(sounds.Play(n));
        // Waits for the player to finish before the next sound, so that the lines are recorded in
        // the order 1, 2, 3.
        waitUntil([&] { return !sounds.Busy(); });
    }
    const QStringList lines = played();
    ASSERT_EQ(lines.size(), 3);
    for (int n = 1; n <= 3; ++n) {
        // Lines count from 0 and sounds from 1. Equality with the whole line also rules out
        // further arguments.
        EXPECT_EQ(lines[n - 1], sounds.SoundFile(n)) << "one argument: the file of that sound";
        EXPECT_EQ(ReadFileBytes(sounds.SoundFile(n)), pf::EventSoundWav(n));
    }
    EXPECT_EQ(unavailable, 0);
}

TEST_F(SoundTest, NoPlayerMeansSilenceReportedOnce) {
    // No script was written, so the search through PATH finds no player at all.
    pf::EventSounds sounds;
    QStringList reasons;
    sounds.OnUnavailable = [&](const QString& r) { reasons << r; };
    EXPECT_FALSE(sounds.Play(1));
    // The second attempt fails as well but adds no second reason.
    EXPECT_FALSE(sounds.Play(2));
    EXPECT_TRUE(sounds.Unavailable());
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons[0].contains("paplay"));
}

TEST_F(SoundTest, APlayerWithoutASoundDeviceTurnsTheSoundsOffOnce) {
    // Only aplay exists here, so the search has to go beyond paplay, the name used in the other
    // tests.
    fakePlayer("aplay", 1);
    pf::EventSounds sounds;
    QStringList reasons;
    sounds.OnUnavailable = [&](const QString& r) { reasons << r; };
    // True means just that the player was started. Its failure is known later, when it exits with
    // code 1, hence the wait.
    EXPECT_TRUE(sounds.Play(3));
    waitUntil([&] { return sounds.Unavailable(); });
    ASSERT_EQ(reasons.size(), 1);
    // The reason given to the user includes what the player wrote to stderr.
    EXPECT_TRUE(reasons[0].contains("no sound device")) << reasons[0].toStdString();
    EXPECT_FALSE(sounds.Play(1)) << "silent from now on";
    EXPECT_EQ(reasons.size(), 1);
}
