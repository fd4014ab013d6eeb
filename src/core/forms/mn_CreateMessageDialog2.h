#pragma once
// The program's message window: an icon, a text and a row of buttons. By
// default it is non-modal and stays on top, so a service can report something
// without stopping the program's timers; on request it is modal and returns
// the button pressed. Captions and button texts follow the program's
// interface language.

#include "core/mn_Prompter.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QPushButton;

// Called by a button of a non-modal window (Help excepted) with the window
// and the button's modal result; the handler decides whether to close it.
using TMessageClick = std::function<void(QDialog* window, int modalResult)>;

// Non-modal: shows the window and returns 0 at once. Modal: returns the modal
// result of the button pressed and destroys the window. A failure is logged
// as "MessageDlg2: " + message and gives 0.
int MessageDlg2(const QString& text, int kind, unsigned buttons, const TMessageClick& onClick = {}, bool modal = false,
                const QString& caption = QString(), int helpContext = 0);

// The interface language of the message windows: Russian unless set.
void SetInterfaceLanguageEnglish(bool english);
bool InterfaceLanguageEnglish();

// The help viewer hook, called with the help context of a window's Help button.
void SetMessageHelpHandler(std::function<void(int helpContext)> handler);

// The two most recently created message windows that are still open.
QDialog* CurrentMessageWindow();
QDialog* PreviousMessageWindow();

// The window itself (exposed for tests).
class TMessageForm : public QDialog {
    Q_OBJECT
public:
    TMessageForm(const QString& text, int kind, unsigned buttons, const TMessageClick& onClick, bool modal,
                 const QString& caption, int helpContext);
    ~TMessageForm() override;

    QPushButton* DefaultButton() const { return defaultButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QPushButton* Button(unsigned bit) const;

    void done(int result) override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Clicked(int result, unsigned bit);
    void Unregister();

    TMessageClick onClick_;
    bool modal_;
    int helpContext_;
    bool registered_ = false;
    QPushButton* defaultButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QList<QPair<unsigned, QPushButton*>> buttons_;
};

// The prompter of the desktop program: questions in modal message windows,
// notices in non-modal ones.
class TWindowPrompter : public TPrompter {
public:
    int Ask(const QString& text, int kind, unsigned buttons, int defaultAnswer, const QString& caption = QString()) override;
    void Tell(const QString& text, int kind, const QString& caption = QString()) override;
};
