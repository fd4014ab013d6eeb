#pragma once
// TfrmPortalClient: the settings window of a Portal Client: the served
// program, the record formats (or the MetaStock 7.x switch for a MetaStock
// peer) and, for a GlobalServer client, the GlobalServer watchdog.

#include "core/forms/sr_ObjectForm.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class TfrmPortalClient : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmPortalClient(TService* service, QWidget* parent = nullptr);
    QWidget* TabPortal;
    QLabel* lbApp;
    QLineEdit* edApp;
    QGroupBox *gbMetaStock, *gbRecords, *gbGlobal, *gbRedirector;
    QCheckBox *chMs7x, *chBidRecord, *chTradeRecord;
    QCheckBox *chGlobalOnLine, *chGlobalStart, *chGlobalMini;
    QLabel* lbGlobalWait;
    QSpinBox* edGlobalWait;
    QCheckBox* chRedirector;
    QLineEdit *edRedirectorHost, *edRedirectorPort;
    void LayoutPages() override;
    void ApplyClick() override;
    // Whether the window shows the MetaStock group instead of the record formats.
    static bool ShowsMetaStock(TService* service);
};

void RegisterPortalClientForm();
