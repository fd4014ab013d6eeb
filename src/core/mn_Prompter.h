#pragma once
// The prompter and progress seams.
//
// Engine code that must ask the user something, tell them something, or show
// the progress of a long operation goes through these interfaces and never
// opens a window or spins an event loop of its own. The desktop program
// installs window versions (message windows and progress windows); the
// headless host keeps the defaults here, which answer every question with its
// default answer, never cancel, and write a line to the program log.

#include <QString>
#include <functional>
#include <memory>

// Message kinds.
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Buttons: a set of bits, bit 0 first.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
constexpr int kMsgButtonCount = 12;

// Results of a modal message window: the button pressed.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

// The modal result of a button bit (0 for Help or an unknown bit).
int MsgButtonResult(unsigned buttonBit);
// The English name of a button bit ("Yes", "NoToAll", ...).
const char* MsgButtonName(unsigned buttonBit);

class TPrompter {
public:
    virtual ~TPrompter() = default;
    // Asks a question and waits for the answer: the modal result of the
    // button chosen. `defaultAnswer` is what a prompter that cannot ask
    // answers.
    virtual int Ask(const QString& text, int kind, unsigned buttons, int defaultAnswer, const QString& caption = QString()) = 0;
    // Tells the user something without waiting.
    virtual void Tell(const QString& text, int kind, const QString& caption = QString()) = 0;
};

// Answers with the default and writes "Prompter: " lines to the program log.
class THeadlessPrompter : public TPrompter {
public:
    int Ask(const QString& text, int kind, unsigned buttons, int defaultAnswer, const QString& caption = QString()) override;
    void Tell(const QString& text, int kind, const QString& caption = QString()) override;
};

// Never null: a headless prompter until the program installs another.
TPrompter& Prompter();
// Installs a prompter (not owned); nullptr restores the headless one.
void SetPrompter(TPrompter* prompter);

// ---- Progress ----

// One progress display: a window on the desktop, a log line headless.
class TProgressView {
public:
    virtual ~TProgressView() = default;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void SetMessage(const QString& text) = 0;
    virtual void SetRange(int minimum, int maximum) = 0;
    virtual void SetPosition(int position) = 0;
    virtual int Position() const = 0;
    virtual void SetCancelVisible(bool visible) = 0;
    virtual void ShowAtScreenCenter() = 0;
    // Shows at the remembered position, kept reachable on the screen.
    virtual void ShowAtUserPos() = 0;
    // Keeps a shown display reachable on the screen.
    virtual void KeepReachable() {}
    // Whether the user pressed its cancel button. Safe to poll from a worker
    // thread; every other call belongs to the main thread.
    virtual bool CancelByUser() const = 0;
    // Called on the main thread when the user presses the cancel button, so
    // that work running in slices or on a worker thread can stop at once
    // instead of waiting for its next poll.
    void SetOnCancel(std::function<void()> handler) { onCancel_ = std::move(handler); }
    // Hides the display (it may be shown again).
    virtual void Close() = 0;

protected:
    void NotifyCancel() {
        if (onCancel_) onCancel_();
    }

private:
    std::function<void()> onCancel_;
};

enum class TProgressKind { Steps, Timed };

class TProgressFactory {
public:
    virtual ~TProgressFactory() = default;
    virtual std::unique_ptr<TProgressView> CreateProgress(TProgressKind kind) = 0;
};

// Logs the caption when shown and when closed ("Progress: " lines); the
// messages go to the log only in maximum log mode; never cancelled.
class THeadlessProgressView : public TProgressView {
public:
    void SetCaption(const QString& caption) override { caption_ = caption; }
    void SetMessage(const QString& text) override;
    void SetRange(int minimum, int maximum) override;
    void SetPosition(int position) override { position_ = position; }
    int Position() const override { return position_; }
    void SetCancelVisible(bool) override {}
    void ShowAtScreenCenter() override;
    void ShowAtUserPos() override { ShowAtScreenCenter(); }
    bool CancelByUser() const override { return false; }
    void Close() override;

    const QString& Message() const { return message_; }
    const QString& Caption() const { return caption_; }

private:
    QString caption_, message_;
    int minimum_ = 0, maximum_ = 100, position_ = 0;
    bool shown_ = false;
};

class THeadlessProgressFactory : public TProgressFactory {
public:
    std::unique_ptr<TProgressView> CreateProgress(TProgressKind kind) override;
};

// Never null: the headless factory until the program installs another.
TProgressFactory& ProgressFactory();
void SetProgressFactory(TProgressFactory* factory);
