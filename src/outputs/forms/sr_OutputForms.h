#pragma once
// TfrmDDEServer and TfrmRTDServer: the settings windows of the spreadsheet
// outputs, the common service window with a page for the item server's HTTP
// endpoint and a help page.

#include "core/forms/sr_ObjectForm.h"


class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The page with the HTTP address and port of the item server.
struct TItemServerPage {
    QWidget* Tab = nullptr;
    QLabel *lbHttpAddress = nullptr, *lbHttpPort = nullptr, *lbHint = nullptr;
    QLineEdit* edHttpAddress = nullptr;
    QSpinBox* edHttpPort = nullptr;
    void Make(QWidget* tab);
    void Layout();
};

class TfrmDDEServer : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmDDEServer(TService* service, QWidget* parent = nullptr);
    TItemServerPage Http;
    QWidget* TabHelp;
    QPlainTextEdit* mmHelp;
    void LayoutPages() override;
    static QString HelpText();
};

class TfrmRTDServer : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmRTDServer(TService* service, QWidget* parent = nullptr);
    TItemServerPage Http;
    QWidget* TabHelp;
    QPlainTextEdit* mmHelp;
    QPushButton* cmdOpenExample;
    void LayoutPages() override;
    void cmdOpenExampleClick();
    static QString HelpText(const QString& examplePath);
};

// Registers the settings windows of the outputs.
void RegisterOutputServiceForms();
