#pragma once
// The settings windows of the relay service (TfrmRedirector) and of the
// Portal Redirector (TfrmRedirectorMS): a "Редиректор" page with the local
// and remote addresses, the defaults button, the relayed connections and the
// refused count. TfrmPortalSpy is the traffic monitor: it shows the blocks
// relayed in both directions, keeping a bounded number of lines and at most
// kShownBytes of each block.

#include "core/forms/sr_ObjectForm.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TsrRedirector;
class TRedirectorRelay;

class TfrmPortalSpy : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2000;
    static constexpr int kShownBytes = 32;
    explicit TfrmPortalSpy(TsrRedirector* service, QWidget* parent = nullptr);
    ~TfrmPortalSpy() override;

    QPlainTextEdit* Memo;
    QLabel* lbTotals;
    QCheckBox* chPause;
    QPushButton* cmdClear;
    int64_t FromClientBytes = 0, FromServerBytes = 0;

    // One relayed block.
    void Traffic(bool fromClient, TRedirectorRelay* relay, const char* data, int count);
    // The service goes away: the monitor lets go of it.
    void Detach();

private:
    void showTotals();
    TsrRedirector* Sr;
};

class TfrmRedirector : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmRedirector(TService* service, QWidget* parent = nullptr);
    ~TfrmRedirector() override;

    QWidget* TabRedirector;
    QLabel *lbHost, *lbPort, *lbHostS, *lbPortS, *lbClients, *lbRefused;
    QLineEdit *edHost, *edPort, *edHostS, *edPortS, *edClientName, *edSubServerName;
    QCheckBox* chRDebug;
    QPushButton *cmdDefault, *cmdSpy;
    QListWidget* lbxClients;
    QPointer<TfrmPortalSpy> Spy;

    void LayoutPages() override;
    // Fills in the four default values.
    void DefaultClick();
    // Opens the traffic monitor.
    TfrmPortalSpy* OpenSpy();
    void RefreshClients();

protected:
    TsrRedirector* relay() const;
};

class TfrmRedirectorMS : public TfrmRedirector {
    Q_OBJECT
public:
    explicit TfrmRedirectorMS(TService* service, QWidget* parent = nullptr);
    // The local address stays "localhost" and the port "2189".
    void ApplyClick() override;
};

// Registers the settings window of the Portal Redirector.
void RegisterRedirectorForm();
