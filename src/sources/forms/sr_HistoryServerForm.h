#pragma once
// Settings window of the history download service (TfrmHistoryServer): the
// history dates, the kind and reload switches, the shared folder, the server
// and proxy, and the two interval panels with their volume estimate.

#include "core/forms/sr_ObjectForm.h"

class QCheckBox;
class QDateTimeEdit;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TsrHistoryServer;

class TfrmHistoryServer : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmHistoryServer(TService* service, QWidget* parent = nullptr);
    ~TfrmHistoryServer() override;

    TsrHistoryServer* Hs;
    // History page.
    QWidget* TabHistory;
    QCheckBox *chHistBID, *chHistTrade, *chHistText;
    QDateTimeEdit *dtHistBidDT, *dtHistTradeDT, *dtHistTextDT;
    QCheckBox *chReloadXPO, *chReloadTXT, *chReImport, *chHReplace, *chHistFile, *chSend2Global, *chGlobalMini;
    QLineEdit* edHistPath;
    QPushButton *cmdLoadXPO, *cmdLoadTXT, *cmdImport, *cmdReload;
    // Server page.
    QWidget* TabHistServer;
    QLineEdit *edHistHost, *edHistServer, *edControlUrl, *edExtraCaFile;
    QSpinBox *edMaxFileMB, *edNoDataTime, *edArhDays;
    QCheckBox* chProxy;
    QLineEdit *edProxyHost, *edProxyPort, *edProxyUser;
    TSecretEdit* edProxyPass;
    // Captions of the server page's fields, in the order of the fields.
    QList<QLabel*> ServerLabels;
    // Interval panels (0 XPO, 1 text).
    QWidget* TabInterval;
    QDateEdit* dtFrom[2];
    QDateEdit* dtTo[2];
    QLabel* lbVolume[2];
    QPushButton* cmdInterval[2];
    QPlainTextEdit* mmInterval[2];

    void ApplyClick() override;
    void LayoutPages() override;
    // Shows the service's dates in the pickers (the user's edits in blue).
    void ShowDates();
    void UpdateVolume(int group);
    // The start/stop button of a panel follows its group's state.
    void UpdateIntervalButtons();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool changed_[4] = {};
};

void RegisterHistoryServerForm();
