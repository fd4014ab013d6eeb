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
#include <QScreen>

namespace {

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgressCancelled = false;
        ProgressWinTop = ProgressWinLeft = 10;
        SetProgressFactory(&windows);
    }
    void TearDown() override {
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
    EXPECT_EQ(f.Mes->width(), 382 - 2 * f.Mes->x());
    EXPECT_EQ(f.Progress->x(), 20);
    EXPECT_EQ(f.Progress->width(), 382 - 40);
    EXPECT_LE(std::abs(f.cmdCancel->x() * 2 + f.cmdCancel->width() - 382), 1);  // centred
}

TEST_F(ProgressWindowTest, StepWindowLinesAndCancel) {
    TStepProgress p;
    auto* f = dynamic_cast<TfrmProgress*>(&p.View());
    ASSERT_NE(f, nullptr);
    p.ShowAtUserPos();
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(TopFormsContain(f));
    p.Lg(QStringLiteral("Остановка сервисов"));
    p.Lg(QStringLiteral("Сохранение"));
    EXPECT_EQ(f->Mes->text(), QStringLiteral("Сохранение"));
    EXPECT_EQ(f->Progress->value(), 2);

    // Escape and the window manager's close leave it up.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(f, &esc);
    f->close();
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(ProgressCancelled);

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
    EXPECT_LE(f.x(), desk.right() - 60 + 1);
    EXPECT_LE(f.y(), desk.bottom() - 60 + 1);
    f.Close();
}

TEST_F(ProgressWindowTest, TimedWindowInVirtualTime) {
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
    d.PartDone = 0.25;
    EXPECT_FALSE(UpdateTimedProgress(d));
    EXPECT_EQ(f->Mes->text(), QStringLiteral("Прошло / осталось: 0:01:00 / 0:03:00"));
    EXPECT_EQ(f->Progress->value(), 25);

    f->cmdCancel->click();
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(ProgressCancelled);
    clock->advance(1000);
    EXPECT_TRUE(UpdateTimedProgress(d));
    StopTimedProgress(d);
    EXPECT_FALSE(d.Frm);

    TProgressData e;
    StartTimedProgress(e, QStringLiteral("x"), false);
    EXPECT_FALSE(dynamic_cast<TProgressFrm*>(e.Frm.get())->cmdCancel->isVisibleTo(dynamic_cast<QWidget*>(e.Frm.get())));
    StopTimedProgress(e);
}

}  // namespace
