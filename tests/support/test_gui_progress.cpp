// The progress windows: layout, cancel, hiding and position, and the timed
// window driven by StartTimedProgress in virtual time.

#include "core/forms/mn_TopForms.h"
#include "core/mn_Config.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "support/forms/mn_ProgressForm.h"
#include "support/mn_Progress.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QEventLoop>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The factory that builds real windows is installed for the length of each test, so the step and
// timed progress code creates actual widgets here. The cancel flag and the remembered position are
// globals shared by the whole process; SetUp resets them so that no test starts from what an
// earlier one left.
class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgressCancelled = false;
        ProgressWinTop = ProgressWinLeft = 10;
        SetProgressFactory(&windows);
    }
    void TearDown() override {
        // The factory is a member of the fixture and dies with it, so the global pointer to it has
        // to be cleared first; TearDown runs before the fixture's destructor.
        SetProgressFactory(nullptr);
        ProgressCancelled = false;
    }
    TWindowProgressFactory windows;
};

TEST_F(ProgressWindowTest, StepWindowLayout) {
    TfrmProgress f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Подождите"));
    EXPECT_EQ(f.Mes->text(), QStringLiteral("Инициализация"));
    EXPECT_EQ(f.cmdCancel->text(), QStringLiteral("Отме&на"));
    EXPECT_EQ(f.size(), QSize(382, 113));
    EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
    // The right margin must equal the left one, whatever x the layout picks.
    EXPECT_EQ(f.Mes->width(), 382 - 2 * f.Mes->x());
    EXPECT_EQ(f.Progress->x(), 20);
    EXPECT_EQ(f.Progress->width(), 382 - 40);
    // Equal margins mean 2 * x + width = 382. One pixel of slack covers an odd remainder: a button
    // 75 wide leaves 307, so x = 153 adds up to 381.
    EXPECT_LE(std::abs(f.cmdCancel->x() * 2 + f.cmdCancel->width() - 382), 1);  // centred
}

TEST_F(ProgressWindowTest, StepWindowLinesAndCancel) {
    TStepProgress p;
    // The cast reaches the widget behind the abstract view; the assertion after it ends the test
    // before a null pointer could be used.
    auto* f = dynamic_cast<TfrmProgress*>(&p.View());
    ASSERT_NE(f, nullptr);
    p.ShowAtUserPos();
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(TopFormsContain(f));
    p.Lg(QStringLiteral("Остановка сервисов"));
    p.Lg(QStringLiteral("Сохранение"));
    EXPECT_EQ(f->Mes->text(), QStringLiteral("Сохранение"));
    // Each Lg call replaces the text and moves the bar on by one, so two lines give 2.
    EXPECT_EQ(f->Progress->value(), 2);

    // Escape and the window manager's close leave it up.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the checks below need no running event
    // loop.
    QApplication::sendEvent(f, &esc);
    f->close();
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(ProgressCancelled);

    // Moved away from the 10, 10 of SetUp, so that the position compared below has to come from
    // the window at the time of the cancel. The comparison uses f->x() and f->y() because the
    // platform may not place the window at exactly 200, 150.
    f->move(200, 150);
    f->cmdCancel->click();
    EXPECT_TRUE(ProgressCancelled);
    EXPECT_TRUE(f->CancelByUser());
    EXPECT_FALSE(f->isVisible());  // hidden, not freed
    EXPECT_FALSE(TopFormsContain(f));
    EXPECT_EQ(ProgressWinLeft, f->x());
    EXPECT_EQ(ProgressWinTop, f->y());

    // Shown again at the remembered place.
    TStepProgress q;
    q.ShowAtUserPos();
    // The bar belongs to the new window and does not carry on from the 2 reached by p.
    EXPECT_EQ(q.View().Position(), 0);
    EXPECT_EQ(dynamic_cast<QWidget*>(&q.View())->pos(), QPoint(ProgressWinLeft, ProgressWinTop));
    q.Close();
}

TEST_F(ProgressWindowTest, RememberedPositionIsKeptReachable) {
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    ProgressWinLeft = desk.right() + 5000;
    ProgressWinTop = desk.bottom() + 5000;
    TfrmProgress f;
    f.ShowAtUserPos();
    // QRect::right() is one less than the true edge, hence the + 1. On a desk 1920 wide starting
    // at 0, right() is 1919 and x may be 1860 at most, which leaves 60 pixels to grab.
    EXPECT_LE(f.x(), desk.right() - 60 + 1);
    EXPECT_LE(f.y(), desk.bottom() - 60 + 1);
    f.Close();
}

TEST_F(ProgressWindowTest, TimedWindowInVirtualTime) {
    // Virtual time has to be in force before StartTimedProgress, so that the start and the later
    // updates are measured on the same clock.
    pf::ScopedVirtualClock clock;
    TProgressData d;
    StartTimedProgress(d, QStringLiteral("Проверка базы"), true);
    auto* f = dynamic_cast<TProgressFrm*>(d.Frm.get());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Проверка базы"));
    EXPECT_TRUE(f->cmdCancel->isVisibleTo(f));
    EXPECT_EQ(f->Mes->text(), QStringLiteral("Прошло / осталось: 0:00:00 / 0:00:00"));

    clock->advance(60000);
    // A quarter took 60 s, so the whole is estimated at 240 s and 180 s remain, shown as 0:03:00.
    d.PartDone = 0.25;
    EXPECT_FALSE(UpdateTimedProgress(d));
    EXPECT_EQ(f->Mes->text(), QStringLiteral("Прошло / осталось: 0:01:00 / 0:03:00"));
    EXPECT_EQ(f->Progress->value(), 25);

    f->cmdCancel->click();
    EXPECT_FALSE(f->isVisible());
    // Unlike the step window, the timed one keeps its cancel to itself; the caller learns of it
    // from the result of UpdateTimedProgress.
    EXPECT_FALSE(ProgressCancelled);
    // One second is well past the 300-ms step, so the update below cannot be skipped as too early.
    clock->advance(1000);
    EXPECT_TRUE(UpdateTimedProgress(d));
    StopTimedProgress(d);
    // The window is gone once d.Frm is empty, so f must not be used from here on.
    EXPECT_FALSE(d.Frm);

    TProgressData e;
    StartTimedProgress(e, QStringLiteral("x"), false);
    // isVisibleTo asks whether the button would show whenever its window does, which tests the
    // button's own setting.
    EXPECT_FALSE(dynamic_cast<TProgressFrm*>(e.Frm.get())->cmdCancel->isVisibleTo(dynamic_cast<QWidget*>(e.Frm.get())));
    StopTimedProgress(e);
}

}  // namespace

namespace {
// A click on a button as the window system delivers it: posted, and
// dispatched only by a running event loop.
void postClick(QPushButton* b) {
    const QPointF at(b->width() / 2.0, b->height() / 2.0);
    const QPointF global = b->mapToGlobal(at);
    // postEvent takes ownership, so the events must come from the heap and are not deleted here.
    // The press lists the left button as held down; the release lists none.
    QCoreApplication::postEvent(b, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(b, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}
}  // namespace

// Long work in slices from the event loop: the window repaints between the
// slices and its cancel button, pressed while the work runs, stops it.
TEST_F(ProgressWindowTest, CancelPressedWhileWorkRunsInSlices) {
    std::unique_ptr<TProgressView> view = ProgressFactory().CreateProgress(TProgressKind::Timed);
    auto* f = dynamic_cast<TfrmProgress*>(view.get());
    ASSERT_NE(f, nullptr);
    view->SetRange(0, 1000);
    view->SetCancelVisible(true);
    view->ShowAtScreenCenter();
    int told = 0;
    view->SetOnCancel([&] { ++told; });
    int done = 0;
    QEventLoop loop;
    QTimer slice;
    // A zero interval fires again each time the loop comes round, which gives the posted click and
    // the repaints their turn between two slices.
    slice.setInterval(0);
    QObject::connect(&slice, &QTimer::timeout, [&] {
        // The second condition ends the loop even if no cancel arrives: the test then fails on the
        // count below and does not hang.
        if (view->CancelByUser() || done == 1000) {
            slice.stop();
            loop.quit();
            return;
        }
        ++done;
        view->SetPosition(done);
        view->SetMessage(QStringLiteral("Часть %1").arg(done));
        // The click is only queued here. The button sees it after this slice has returned, and a
        // later slice finds CancelByUser set.
        if (done == 10) postClick(f->cmdCancel);  // the user presses Cancel now
    });
    slice.start();
    loop.exec();
    EXPECT_GE(done, 10);
    EXPECT_LT(done, 1000) << "the work stopped at the cancel";
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(f->isVisible());
    // The cancel leaves the last slice's text and bar position untouched.
    EXPECT_EQ(f->Mes->text(), QStringLiteral("Часть %1").arg(done));
    EXPECT_EQ(f->Progress->value(), done);
}

// Long work on a worker thread: the worker polls CancelByUser, the window
// takes its progress through queued calls, and Cancel stops the worker.
TEST_F(ProgressWindowTest, CancelPressedWhileWorkRunsOnAWorkerThread) {
    std::unique_ptr<TProgressView> view = ProgressFactory().CreateProgress(TProgressKind::Steps);
    auto* f = dynamic_cast<TfrmProgress*>(view.get());
    ASSERT_NE(f, nullptr);
    view->SetRange(0, 1000000);
    view->ShowAtScreenCenter();
    QEventLoop loop;
    std::atomic<bool> stoppedByCancel{false};
    std::atomic<bool> clicked{false};
    std::thread worker([&] {
        // A limit in real time: without a cancel the worker still ends after 20 s and the test
        // fails at stoppedByCancel.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int step = 1; std::chrono::steady_clock::now() < until; ++step) {
            if (view->CancelByUser()) {
                stoppedByCancel = true;
                break;
            }
            // Widgets may be touched only in the GUI thread, so the update is queued to the thread
            // of f. The step is copied because the worker goes on counting before the call runs.
            QMetaObject::invokeMethod(f, [f, step, &clicked] {
                f->SetPosition(step);
                if (step == 5 && !clicked.exchange(true)) postClick(f->cmdCancel);
            }, Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Queued to the loop's own thread behind the progress calls posted earlier, so those are
        // delivered before the loop ends.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The worker uses this function's locals by reference, so it must have finished before they go
    // out of scope; destroying a thread that was not joined would also end the program.
    worker.join();
    EXPECT_TRUE(stoppedByCancel);
    EXPECT_TRUE(ProgressCancelled);
    EXPECT_GE(f->Progress->value(), 5);
    EXPECT_FALSE(f->isVisible());
}
