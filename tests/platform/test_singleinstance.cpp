// One copy per user: the lock and the raise request.

#include "platform/pf_SingleInstance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <atomic>
#include <thread>

namespace {
// Points XDG_RUNTIME_DIR at a temporary folder for each test, so the instances never meet a copy
// running in the user's real session.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = qgetenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(dir_.isValid());
        qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", old_); }
    QTemporaryDir dir_;
    QByteArray old_;
};
}  // namespace

TEST_F(SingleInstanceTest, SecondCopyFindsTheLockAndRaisesTheFirst) {
    pf::SingleInstance first("rvtest");
    ASSERT_TRUE(first.tryLock());
    int raised = 0;
    QObject::connect(&first, &pf::SingleInstance::raiseRequested, [&] { ++raised; });

    pf::SingleInstance second("rvtest");
    // Both objects live in one process, so the lock must also hold between two owners inside it,
    // not just between processes.
    EXPECT_FALSE(second.tryLock());
    // The first copy answers from its event loop: ask from another thread.
    std::atomic<bool> answered{false};
    // requestRaise blocks for up to 5000 ms while it waits for a reply. Called on the main thread,
    // it would stall the event loop that has to produce that reply.
    std::thread asker([&] {
        pf::SingleInstance third("rvtest");
        answered = third.requestRaise(5000);
    });
    while (!answered && raised == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    asker.join();
    // The loop ends on the answer or the signal, whichever comes first; this pass delivers what is
    // still queued before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(answered);
    EXPECT_EQ(raised, 1);

    first.release();
    EXPECT_TRUE(second.tryLock()) << "the lock is free once the first copy gives it up";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(second.lockPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceTest, NoRunningCopyMeansNoAnswer) {
    pf::SingleInstance lone("rvtest2");
    EXPECT_FALSE(lone.requestRaise(200));
}

TEST(SingleInstanceFolder, RefusesAFolderOthersCanWrite) {
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString name = QStringLiteral("rvtest-open");
    // Rebuilds the folder used when XDG_RUNTIME_DIR is unset: for user id 1000 it is
    // /tmp/rvtest-open-1000. The mode is set by a separate chmod because mkdir's mode is cut down
    // by the umask.
    const QString dir = QStringLiteral("/tmp/") + name + QLatin1Char('-') + QString::number(::getuid());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    EXPECT_TRUE(pf::SingleInstance::runtimeFolder(name).isEmpty());
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    // The same folder is accepted once only its owner has access.
    EXPECT_EQ(pf::SingleInstance::runtimeFolder(name), dir);
    ::rmdir(QFile::encodeName(dir).constData());
    qputenv("XDG_RUNTIME_DIR", old);
}
