// Timed progress in virtual time: the 300-ms step, the elapsed/remaining
// arithmetic, the bar position, and the stop conditions.

#include "core/mn_Config.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "support/mn_Progress.h"

#include <cmath>
#include <limits>

namespace {

// Records what a progress display is told; its cancel button is a flag.
class RecordingView : public TProgressView {
public:
    void SetCaption(const QString& c) override { caption = c; }
    // Counting the calls lets a test notice a message that was set again with the same text.
    void SetMessage(const QString& t) override {
        message = t;
        ++messages;
    }
    void SetRange(int mn, int mx) override {
        minimum = mn;
        maximum = mx;
    }
    void SetPosition(int p) override { position = p; }
    int Position() const override { return position; }
    void SetCancelVisible(bool v) override { cancelVisible = v; }
    void ShowAtScreenCenter() override { shown = true; }
    void ShowAtUserPos() override { shown = true; }
    void KeepReachable() override { ++reachable; }
    bool CancelByUser() const override { return cancelled; }
    void Close() override {
        shown = false;
        if (closedFlag) *closedFlag = true;
    }

    QString caption, message;
    // The -1 values tell a field that was never set from one set to 0, as the start of a timed
    // progress does with minimum and position.
    int minimum = -1, maximum = -1, position = -1, messages = 0, reachable = 0;
    bool cancelVisible = false, shown = false, cancelled = false;
    // Points to a variable of the test, because the view itself is already freed when the test
    // wants to know whether it was closed.
    bool* closedFlag = nullptr;
};

// Hands the view over to the caller and keeps a plain pointer for the test to look into. That
// pointer names only the newest view and is valid only while its owner keeps it.
class RecordingFactory : public TProgressFactory {
public:
    std::unique_ptr<TProgressView> CreateProgress(TProgressKind k) override {
        kind = k;
        auto v = std::make_unique<RecordingView>();
        last = v.get();
        return v;
    }
    RecordingView* last = nullptr;
    TProgressKind kind = TProgressKind::Steps;
};

// The clock is a member, so virtual time already runs when SetUp starts and lasts until after
// TearDown; tests move it on by hand and need no waiting.
class TimedProgressTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        SetProgressFactory(&factory);
    }
    void TearDown() override {
        SetProgressFactory(nullptr);
        // StopConditions sets this global; left true, it would make the updates of later tests
        // report a stop.
        ProgramClosing = false;
        WorkDirTest::TearDown();
    }
    RecordingFactory factory;
    pf::ScopedVirtualClock clock;
};

TEST_F(TimedProgressTest, StartShowsTheInitialState) {
    TProgressData d;
    StartTimedProgress(d, QStringLiteral("Импорт истории"), true);
    ASSERT_TRUE(d.Frm);
    EXPECT_EQ(factory.kind, TProgressKind::Timed);
    RecordingView* v = factory.last;
    EXPECT_EQ(v->caption, QStringLiteral("Импорт истории"));
    EXPECT_EQ(d.MesCaption, QStringLiteral("Прошло / осталось: "));
    EXPECT_EQ(v->message, QStringLiteral("Прошло / осталось: 0:00:00 / 0:00:00"));
    EXPECT_EQ(v->minimum, 0);
    EXPECT_EQ(v->maximum, 100);
    EXPECT_EQ(v->position, 0);
    EXPECT_TRUE(v->cancelVisible);
    EXPECT_TRUE(v->shown);
    EXPECT_EQ(d.PartDone, 0.0);
    EXPECT_EQ(d.StartTime, d.CurrTime);
}

TEST_F(TimedProgressTest, QuarterAfterOneMinute) {
    TProgressData d;
    StartTimedProgress(d, QStringLiteral("x"), false);
    clock->advance(60000);
    d.PartDone = 0.25;
    EXPECT_FALSE(UpdateTimedProgress(d));
    EXPECT_EQ(factory.last->message, QStringLiteral("Прошло / осталось: 0:01:00 / 0:03:00"));
    EXPECT_EQ(factory.last->position, 25);
    // One performed update makes one KeepReachable call; the start makes none.
    EXPECT_EQ(factory.last->reachable, 1);
    // The times are counted in days, so a minute is 60 / 86400. The tolerance of 1e-9 days is less
    // than a tenth of a millisecond.
    EXPECT_NEAR(d.CurrTime - d.StartTime, 60.0 / 86400.0, 1e-9);
}

TEST_F(TimedProgressTest, UpdatesWithin300MsChangeNothing) {
    TProgressData d;
    StartTimedProgress(d, QStringLiteral("x"), false);
    // The first update has to be a performed one, since the 300 ms tested below count from it.
    clock->advance(1000);
    d.PartDone = 0.5;
    EXPECT_FALSE(UpdateTimedProgress(d));
    const int messages = factory.last->messages;
    const QString text = factory.last->message;
    // At 299 ms the update is skipped whole: the bar stays at 50 although PartDone has jumped to
    // 0.9.
    clock->advance(299);
    d.PartDone = 0.9;
    EXPECT_FALSE(UpdateTimedProgress(d));
    EXPECT_EQ(factory.last->messages, messages);
    EXPECT_EQ(factory.last->message, text);
    EXPECT_EQ(factory.last->position, 50);
    // This makes exactly 300 ms, which already counts as a full step.
    clock->advance(1);
    EXPECT_FALSE(UpdateTimedProgress(d));
    EXPECT_EQ(factory.last->position, 90);
}

TEST_F(TimedProgressTest, NothingDoneYetChangesNothing) {
    TProgressData d;
    StartTimedProgress(d, QStringLiteral("x"), false);
    clock->advance(5000);
    // Five seconds are far beyond the 300-ms step, so only the tiny fraction holds the display
    // back: it is above zero but still counts as nothing done, and no remaining time is estimated
    // from it.
    d.PartDone = 5e-8;
    EXPECT_FALSE(UpdateTimedProgress(d));
    EXPECT_EQ(factory.last->message, QStringLiteral("Прошло / осталось: 0:00:00 / 0:00:00"));
    EXPECT_EQ(factory.last->position, 0);
}

TEST_F(TimedProgressTest, StopConditions) {
    TProgressData none;
    EXPECT_TRUE(UpdateTimedProgress(none));  // no window

    TProgressData d;
    StartTimedProgress(d, QStringLiteral("x"), true);
    // No time has passed and nothing is done, which is no reason to stop.
    EXPECT_FALSE(UpdateTimedProgress(d));
    factory.last->cancelled = true;
    clock->advance(1000);
    EXPECT_TRUE(UpdateTimedProgress(d));
    clock->advance(1000);
    EXPECT_TRUE(UpdateTimedProgress(d));  // every further update
    EXPECT_FALSE(ProgressCancelled);      // the timed window has its own flag

    TProgressData e;
    StartTimedProgress(e, QStringLiteral("y"), false);
    // No cancel and no clock advance here: the closing program alone stops the work, without
    // waiting for the 300-ms step.
    ProgramClosing = true;
    EXPECT_TRUE(UpdateTimedProgress(e));
}

TEST_F(TimedProgressTest, StopClosesAndFrees) {
    TProgressData d;
    StartTimedProgress(d, QStringLiteral("x"), false);
    bool closed = false;
    factory.last->closedFlag = &closed;
    StopTimedProgress(d);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(d.Frm);
    StopTimedProgress(d);  // nothing when there is none
    EXPECT_TRUE(UpdateTimedProgress(d));
}

// Calls the arithmetic directly, with no view or clock. The remaining time is elapsed * (1 - part)
// / part: 20 hours at 0.4 leave 20 * 0.6 / 0.4 = 30 hours.
TEST(TimedProgressText, Table) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        int64_t elapsedMs;
        double part;
        int mn, mx;
        const char* text;
        // The bar is rounded, not cut: 0.125 of 100 is 12.5 and gives 13. For a fraction that
        // yields no usable estimate the table expects 50 and zero times.
        int position;
    } cases[] = {
        {"a quarter after a minute", 60000, 0.25, 0, 100, "0:01:00 / 0:03:00", 25},
        {"done: one second left", 60000, 1.0, 0, 100, "0:01:00 / 0:00:01", 100},
        {"beyond done", 60000, 1.5, 0, 100, "0:01:00 / 0:00:01", 100},
        {"half after 90 minutes", 5400000, 0.5, 0, 100, "1:30:00 / 1:30:00", 50},
        {"hours are not wrapped at 24", 72000000, 0.4, 0, 100, "20:00:00 / 30:00:00", 40},
        {"seconds are whole", 1999, 0.5, 0, 100, "0:00:01 / 0:00:01", 50},
        {"rounded bar", 10000, 0.125, 0, 100, "0:00:10 / 0:01:10", 13},
        {"other range", 10000, 0.5, 0, 1000, "0:00:10 / 0:00:10", 500},
        {"unusable fraction", 10000, nan, 0, 100, "0:00:00 / 0:00:00", 50},
        {"infinite estimate", 10000, 1e-300, 0, 100, "0:00:00 / 0:00:00", 50},
    };
    for (const auto& c : cases) {
        // Names the table row in the message of a failed check.
        SCOPED_TRACE(c.name);
        const TTimedProgressShow s = TimedProgressText(c.elapsedMs, c.part, c.mn, c.mx);
        EXPECT_EQ(s.TimeText, QString::fromLatin1(c.text));
        EXPECT_EQ(s.Position, c.position);
    }
    EXPECT_EQ(FormatElapsed(0), QStringLiteral("0:00:00"));
    // One millisecond short of an hour: parts of a second are dropped, never rounded up.
    EXPECT_EQ(FormatElapsed(3599999), QStringLiteral("0:59:59"));
    // A negative time, as from a clock set back, is shown as zero.
    EXPECT_EQ(FormatElapsed(-5), QStringLiteral("0:00:00"));
}

TEST_F(TimedProgressTest, StepProgressAdvancesByOneLine) {
    TStepProgress p;
    EXPECT_EQ(factory.kind, TProgressKind::Steps);
    // The view exists as soon as p is constructed, before any of the Show calls.
    RecordingView* v = factory.last;
    // The recording view starts at -1, so the bar is put at 0 for the two lines to count up to 2.
    v->position = 0;
    p.SetCaption(QStringLiteral("Закрытие"));
    p.ShowAtScreenCenter();
    p.Lg(QStringLiteral("Остановка сервисов"));
    p.Lg(QStringLiteral("Сохранение данных"));
    EXPECT_EQ(v->message, QStringLiteral("Сохранение данных"));
    EXPECT_EQ(v->position, 2);
    EXPECT_EQ(v->caption, QStringLiteral("Закрытие"));
    p.Close();
    EXPECT_FALSE(v->shown);
}

}  // namespace
