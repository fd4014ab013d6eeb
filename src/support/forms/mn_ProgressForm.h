#pragma once
// The progress windows: TfrmProgress, a step window the caller drives line by
// line, and TProgressFrm, the timed window of StartTimedProgress. Both are
// small always-on-top tool windows with a message, a bar and an optional
// cancel button. They never run an event loop of their own: a message shown
// while the caller is busy is painted at once. Long work runs in slices from
// the event loop or on a worker thread; the cancel button then works at any
// time, CancelByUser may be polled from the worker, and SetOnCancel tells the
// caller at once.

#include "core/mn_Prompter.h"

#include <QDialog>
#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

class TfrmProgress : public QDialog, public TProgressView {
    Q_OBJECT
public:
    TfrmProgress();
    ~TfrmProgress() override;

    QLabel* Mes = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* cmdCancel = nullptr;

    // TProgressView
    void SetCaption(const QString& caption) override;
    void SetMessage(const QString& text) override;
    void SetRange(int minimum, int maximum) override;
    void SetPosition(int position) override;
    int Position() const override;
    void SetCancelVisible(bool visible) override;
    void ShowAtScreenCenter() override;
    void ShowAtUserPos() override;
    void KeepReachable() override;
    bool CancelByUser() const override { return cancelByUser_; }
    void Close() override;

    // Shows the text, advances the bar by one and paints at once.
    void Lg(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    // The cancel button: sets "progress cancelled" and closes.
    virtual void CancelClicked();

    std::atomic<bool> cancelByUser_{false};

private:
    void ApplyInterfaceFont();
    void Remember();
};

// The timed window: its cancel button sets CancelByUser and closes.
class TProgressFrm : public TfrmProgress {
    Q_OBJECT
public:
    TProgressFrm();
    QString frmProgressMes;

protected:
    void CancelClicked() override;
};

// The desktop program's progress factory.
class TWindowProgressFactory : public TProgressFactory {
public:
    std::unique_ptr<TProgressView> CreateProgress(TProgressKind kind) override;
};
