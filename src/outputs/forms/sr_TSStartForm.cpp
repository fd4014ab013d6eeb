/*
 * Asks whether the trading platform may be started and counts down while it waits; no answer
 * counts as yes. Show keeps at most one window open and does not block, so the answer is acted on
 * inside the window instead of being returned. The buttons, the keys and the timer all lead to
 * close(), and closeEvent stops the timer and saves the position. The service is looked up by ID
 * at each use.
 */
#include "outputs/forms/sr_TSStartForm.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/sr_ObjectTools.h"
#include "outputs/forms/sr_TSForm.h"
#include "outputs/sr_TS.h"
#include "platform/pf_Clock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// A QPointer turns null by itself when the window is deleted, which lets Show create the next one.
QPointer<TfrmTS_Start> g_current;
const QString kPlace = QStringLiteral("TsRun");
}  // namespace

TfrmTS_Start::TfrmTS_Start(int serviceId, QWidget* parent) : QDialog(parent), serviceId_(serviceId) {
    setObjectName(QStringLiteral("frmTS_Start"));
    setWindowTitle(tr("Запрос разрешения"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Show gives the window no parent, so closing it is what frees it. It therefore has to be
    // created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    lbText = new QLabel(tr("Запустить TradeStation?"), this);
    cmdYes = new QPushButton(this);
    cmdYes->setObjectName(QStringLiteral("cmdYes"));
    cmdNo = new QPushButton(tr("Нет "), this);
    cmdNo->setObjectName(QStringLiteral("cmdNo"));
    chNoAsk = new QCheckBox(tr("Больше не запрашивать разрешение"), this);
    chNoAsk->setObjectName(QStringLiteral("chNoAsk"));
    cmdYes->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdYes);
    buttons->addWidget(cmdNo);
    auto* v = new QVBoxLayout(this);
    v->addWidget(lbText);
    v->addLayout(buttons);
    v->addWidget(chNoAsk);
    // Set before the toggled signal is connected, so that showing the current state does not write
    // it back to the service.
    if (TsrTS* ts = service()) chNoAsk->setChecked(!ts->RunTSReq);
    connect(cmdYes, &QPushButton::clicked, this, [this] { YesClick(); });
    connect(cmdNo, &QPushButton::clicked, this, [this] { NoClick(); });
    // The box has the opposite sense of the setting: ticked means RunTSReq is false. An open
    // settings window is updated as well, so both show the same state.
    connect(chNoAsk, &QCheckBox::toggled, this, [this](bool on) {
        TsrTS* ts = service();
        if (!ts) return;
        ts->SetRunTSReq(!on);
        if (auto* f = dynamic_cast<TfrmTS*>(ts->fm)) f->chRunTSReq->setChecked(!on);
    });
    cmdYes->setText(tr("Да") + QStringLiteral(" (") + QString::number(left_) + QLatin1Char(')'));
    timer_ = std::make_unique<pf::Timer>([this] { tick(); });
    timer_->setInterval(1000);
    timer_->start();
    // The size must be final before placeOnScreen, which calculates with it; the button already
    // carries its longer countdown text.
    adjustSize();
    placeOnScreen();
}

// Defined here because the header only declares pf::Timer, and unique_ptr needs the complete type
// to delete it.
TfrmTS_Start::~TfrmTS_Start() = default;

TsrTS* TfrmTS_Start::service() const { return dynamic_cast<TsrTS*>(FindService(serviceId_)); }

// left_ starts at 5: four ticks show 4, 3, 2 and 1, and the fifth reaches 0 and answers yes.
void TfrmTS_Start::tick() {
    if (--left_ > 0) {
        cmdYes->setText(tr("Да") + QStringLiteral(" (") + QString::number(left_) + QLatin1Char(')'));
        return;
    }
    cmdYes->setText(tr("Да"));
    YesClick();
}

// The timer stops first, so no further tick can answer a second time. A failed start is logged and
// the window closes all the same.
void TfrmTS_Start::YesClick() {
    timer_->stop();
    try {
        if (TsrTS* ts = service()) ts->StartTS1();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmTS_Start.Yes: ") + ExceptionText(e));
    }
    close();
}

void TfrmTS_Start::NoClick() {
    timer_->stop();
    close();
}

// Escape goes through NoClick and so through closeEvent, which saves the position.
void TfrmTS_Start::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        YesClick();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        NoClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Also reached from the title bar's close button, where neither answer was given; without the stop
// here the countdown could still start the platform.
void TfrmTS_Start::closeEvent(QCloseEvent* e) {
    timer_->stop();
    savePlace();
    QDialog::closeEvent(e);
}

void TfrmTS_Start::savePlace() {
    try {
        TKVIniFile::Batch batch(MainIni());
        MainIni().WriteInteger(kPlace, QStringLiteral("Left"), x());
        MainIni().WriteInteger(kPlace, QStringLiteral("Top"), y());
        batch.Commit();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmTS_Start.Close: ") + ExceptionText(e));
    }
}

// Where it was last; by default centred and one window height higher. A place
// off the screen is brought back onto it.
void TfrmTS_Start::placeOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize sz = size();
    const int defLeft = area.x() + (area.width() - sz.width()) / 2;
    // On a 1920 x 1040 area at 0,0 a 300 x 120 window gets left 810 and top 460 - 120 = 340.
    const int defTop = area.y() + (area.height() - sz.height()) / 2 - sz.height();
    int left = MainIni().ReadInteger(kPlace, QStringLiteral("Left"), defLeft);
    int top = MainIni().ReadInteger(kPlace, QStringLiteral("Top"), defTop);
    // The upper bound is raised to the lower one when the window is larger than the screen, since
    // std::clamp requires ordered bounds. With the same sizes, a stored left of 2500 becomes 1919
    // - 300 = 1619.
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() - sz.width()));
    top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() - sz.height()));
    move(left, top);
}

// A call while a window is open only raises it; its countdown and its service stay as they were.
void TfrmTS_Start::Show(TsrTS* ts) {
    if (!ts) return;
    if (g_current) {
        g_current->raise();
        return;
    }
    auto* w = new TfrmTS_Start(ts->ID);
    g_current = w;
    w->show();
    w->raise();
}

TfrmTS_Start* TfrmTS_Start::Current() { return g_current; }
