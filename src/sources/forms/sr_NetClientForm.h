#pragma once
// Settings windows of the network client (TfrmNetClient) and of the internet
// quote service (TfrmNetClientFX).

#include "core/forms/sr_ObjectForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class TSrNetClient;

class TfrmNetClient : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmNetClient(TService* service, QWidget* parent = nullptr);
    ~TfrmNetClient() override;

    TSrNetClient* Net;
    // Server page.
    QWidget* TabServer;
    QLabel *lbHost, *lbPort, *lbSource;
    QComboBox* edHost;  // editable; the drop-down lists candidate addresses
    QLineEdit* edPort;
    QCheckBox *chAutoScan, *chRealClient;
    QComboBox* cbSource;  // enabled only while connected
    // Hidden settings.
    QCheckBox *chStreamOverride, *chHostTime, *chCompress;
    QLineEdit *edServiceW, *edServiceWName;
    // Proxy page.
    QWidget* TabProxy;
    QLabel *lbProxyKind, *lbProxyHost, *lbProxyPort, *lbProxyUser, *lbProxyPass;
    QComboBox* lbProxy;
    QLineEdit *edProxyHost, *edProxyPort, *edProxyUser;
    TSecretEdit* edProxyPass;
    // Traffic page.
    QWidget* TabTraffic;
    QPlainTextEdit* mmTraffic;
    // Real-time symbol page (hidden; kept for the settings it writes): one
    // check box per symbol of the table, ticked when the symbol is asked for
    // in real time.
    QWidget* TabRealTime;
    QListWidget* lbRealTime;

    void ApplyClick() override;
    void LayoutPages() override;
    // Refills the source box from the service's list.
    void FillSources();
    void SetTrafficLine(int line, const QString& text);
    // Fills the real-time symbol page from the ".rt" section.
    void FillRealTime();
    // Symbol ids of the page's unticked symbols.
    QList<int> UncheckedRealTime() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QList<int> realTimeShown_;  // the unticked ids as the page was filled
};

class TfrmNetClientFX : public TfrmNetClient {
    Q_OBJECT
public:
    explicit TfrmNetClientFX(TService* service, QWidget* parent = nullptr);
    void ApplyClick() override;

protected:
    void showEvent(QShowEvent* e) override;
};

// Makes the settings windows of this library known by class name.
void RegisterSourceServiceForms();
