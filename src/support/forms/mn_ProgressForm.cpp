/*
 * Implements the step window, the timed window derived from it, and the factory that chooses
 * between them. Callers push text and positions, which are repainted at once while the window is
 * visible. Showing it enters it in the top-form list; closing takes it out, hides it and stores
 * its place in the two globals that the next ShowAtUserPos reads, so all progress windows share
 * one remembered position. A cancel click sets flags, closes the window and then notifies the
 * caller.
 */
#include "support/forms/mn_ProgressForm.h"

#include "core/forms/mn_Layout.h"
#include "core/forms/mn_TopForms.h"
#include "core/mn_Config.h"
#include "support/mn_Progress.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace {
constexpr int kClientWidth = 382;
constexpr int kClientHeight = 113;
constexpr int kMesLeft = 8;
constexpr int kReachMargin = 60;
}  // namespace

TfrmProgress::TfrmProgress()
    : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(tr("Подождите"));
    setFixedSize(kClientWidth, kClientHeight);
    ApplyInterfaceFont();

    Mes = new QLabel(tr("Инициализация"), this);
    Mes->setObjectName(QStringLiteral("Mes"));
    Mes->setAlignment(Qt::AlignCenter);
    Mes->setGeometry(kMesLeft, 12, kClientWidth - 2 * kMesLeft, 20);

    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setTextVisible(false);
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setGeometry(20, 42, kClientWidth - 40, 18);

    cmdCancel = new QPushButton(tr("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    const int w = 75, h = 25;
    cmdCancel->setGeometry((kClientWidth - w) / 2, 74, w, h);
    connect(cmdCancel, &QPushButton::clicked, this, [this] { CancelClicked(); });
}

// Covers a window destroyed while still shown, which has not gone through Close and would
// otherwise stay in the top-form list.
TfrmProgress::~TfrmProgress() { TopFormRemove(this); }

// Runs at construction and again before each placed show, so a font changed in Config reaches an
// existing window. An empty family or a size of 0 keeps the current value.
void TfrmProgress::ApplyInterfaceFont() {
    QFont f = font();
    if (!Config.MainFont.isEmpty()) f.setFamily(Config.MainFont);
    if (Config.MainFontSize > 0) f.setPointSize(Config.MainFontSize);
    setFont(f);
}

void TfrmProgress::SetCaption(const QString& caption) { setWindowTitle(caption); }

void TfrmProgress::SetMessage(const QString& text) {
    Mes->setText(text);
    // Painted at once: the caller may be busy and the event loop waiting.
    if (isVisible()) Mes->repaint();
}

void TfrmProgress::SetRange(int minimum, int maximum) { Progress->setRange(minimum, maximum); }

void TfrmProgress::SetPosition(int position) {
    // QProgressBar ignores a value outside its range, so without the clamp an overshoot would
    // leave the bar where it was; with it, 120 in a range of 0 to 100 shows as full. Extra Lg
    // calls therefore rest at the maximum.
    Progress->setValue(std::clamp(position, Progress->minimum(), Progress->maximum()));
    if (isVisible()) Progress->repaint();
}

int TfrmProgress::Position() const { return Progress->value(); }

void TfrmProgress::SetCancelVisible(bool visible) { cmdCancel->setVisible(visible); }

void TfrmProgress::Lg(const QString& text) {
    SetMessage(text);
    SetPosition(Position() + 1);
}

void TfrmProgress::ShowAtScreenCenter() {
    ApplyInterfaceFont();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect desk = screen->availableGeometry();
        // The available area may start away from 0, for example beside a task bar, so its origin
        // is added. With a 1920 wide area at x 0 the window lands at (1920 - 382) / 2 = 769.
        move(desk.x() + (desk.width() - width()) / 2, desk.y() + (desk.height() - height()) / 2);
    }
    show();
    raise();
}

void TfrmProgress::ShowAtUserPos() {
    ApplyInterfaceFont();
    move(ProgressWinLeft, ProgressWinTop);
    CheckSizeAndPosition(this, kReachMargin);
    show();
    raise();
}

void TfrmProgress::KeepReachable() { CheckSizeAndPosition(this, kReachMargin); }

// Closing hides the window (it is not freed) and remembers where it was.
void TfrmProgress::Close() {
    // After a cancel the window is already hidden, so the caller's own Close ends here and does
    // not store the position a second time.
    if (!isVisible()) return;
    Remember();
    hide();
}

void TfrmProgress::showEvent(QShowEvent* event) {
    TopFormAdd(this);
    QDialog::showEvent(event);
}

void TfrmProgress::Remember() {
    TopFormRemove(this);
    // Runs before x and y are read, so the adjusted position is the one remembered.
    CheckSizeAndPosition(this, kReachMargin);
    ProgressWinTop = y();
    ProgressWinLeft = x();
}

// The window has no close button: Escape and the window manager's close
// leave it up, so that an operation is stopped only by its cancel button.
void TfrmProgress::reject() {}

void TfrmProgress::CancelClicked() {
    // Both flags are set before the window closes and the caller is notified, so code run by
    // NotifyCancel, or a worker polling meanwhile, already sees the cancellation.
    ProgressCancelled = true;
    cancelByUser_ = true;
    Close();
    NotifyCancel();
}

TProgressFrm::TProgressFrm() { setObjectName(QStringLiteral("ProgressFrm")); }

// Leaves ProgressCancelled alone: cancelling a timed operation must not stop loops that poll the
// program-wide flag. UpdateTimedProgress reads this window's own flag instead.
void TProgressFrm::CancelClicked() {
    cancelByUser_ = true;
    Close();
    NotifyCancel();
}

std::unique_ptr<TProgressView> TWindowProgressFactory::CreateProgress(TProgressKind kind) {
    if (kind == TProgressKind::Timed) return std::make_unique<TProgressFrm>();
    return std::make_unique<TfrmProgress>();
}
