#pragma once
// TfrmTS: the settings window of the TradeStation service, the common
// service window with a "TradeStation" page: the data-source switch, the
// platform's start after the history download, its launch parameter, the
// portable platform and a button that starts the platform now.

#include "core/forms/sr_ObjectForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TsrTS;

class TfrmTS : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmTS(TService* service, QWidget* parent = nullptr);
    QWidget* TabTS;
    QCheckBox *chDataSrc, *chRunTS, *chRunTSReq, *chPort;
    QLabel* lbTSParam;
    QLineEdit* edTSParam;
    QPushButton *cmdTSParam, *cmdStartTS;
    QPlainTextEdit* mmHelp;
    QLabel* lbLink;
    void LayoutPages() override;
    void ApplyClick() override;
    // Ctrl+X: the detailed library log on or off for this run.
    void ToggleDebugSDK();
    static QString HelpText();

private:
    TsrTS* ts() const;
};

void RegisterTSServiceForm();
