#pragma once
// TfrmNewVersion: the announcement of a newer version (title, the change
// description as plain text, the question, "Да" and "Нет "). "Да" opens the
// download page in the browser; nothing is downloaded or run by the program.
// Closing hides the window; it lives as long as its owner.
//
// TUpdateWindows: the windows of the update check for the desktop program
// (the announcement and the check's message windows).

#include "support/mn_UpdateCheck.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class QTextEdit;

class TfrmNewVersion : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewVersion(QWidget* owner);

    QLabel* Icon;
    QLabel* lbNewVersion;
    QTextEdit* reDescription;
    QLabel* lbQuestion;
    QPushButton *cmdYes, *cmdNo;

    // Fills the window from an announcement and lays it out.
    void SetAnnouncement(const TUpdateAnnouncement& a);
    const TUpdateAnnouncement& Announcement() const { return a_; }
    // The layout of each showing (public for tests).
    void LayoutWindow();


protected:
    void showEvent(QShowEvent* e) override;

private:
    void cmdYesClick();
    TUpdateAnnouncement a_;
};

class TUpdateWindows : public TUpdateUi {
public:
    explicit TUpdateWindows(QWidget* mainWindow) : main_(mainWindow) {}
    ~TUpdateWindows() override = default;
    bool AnnouncementExists() override { return !frm_.isNull(); }
    void ShowAnnouncementAgain() override;
    void CloseCheckMessages() override;
    void ShowCheckMessage(const QString& text, bool error) override;
    void BringMainWindowUp() override;
    void ShowAnnouncement(const TUpdateAnnouncement& a) override;
    TfrmNewVersion* Announcement() const { return frm_; }
    // Restores and raises the main window (the main window sets it).
    std::function<void()> RaiseMainWindow;

private:
    QPointer<QWidget> main_;
    QPointer<TfrmNewVersion> frm_;
};

// The caption of the check's windows in the interface language.
QString UpdateCheckCaption();
