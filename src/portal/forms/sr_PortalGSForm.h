#pragma once
// TfrmGS: points GlobalServer at the Portal Server of this computer or of
// another computer of the local network (TPortalGS does the reading and
// writing). Opened window-modal from the Portal Server settings window; it
// reads on creation and writes on OK, both without blocking, and shows what
// it is doing and what went wrong in its status line.

#include "portal/sr_PortalGS.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TfrmGS : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGS(QWidget* parent = nullptr);
    ~TfrmGS() override;

    static constexpr int kClientWidth = 421;
    static constexpr int kClientHeight = 446;

    QGroupBox* Src;
    QRadioButton *SrcLocal, *SrcRemote;  // items 0 and 1 of Src
    QLineEdit* Host;
    QPlainTextEdit* Memo1;
    QLabel* lbStatus;
    QPushButton *cmdOk, *cmdCancel;

    // The chosen item of Src: 0 this computer, 1 another one.
    int SrcIndex() const;
    void SetSrcIndex(int index);
    // Enables the address box exactly while another computer is chosen.
    void SrcClick();
    void OkClick();
    // A read or write is running.
    bool Busy() const;

    // The explanation of the memo in the Russian interface and in any other.
    static QString RussianExplanation();
    static QString EnglishExplanation();

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate();
    void ReadDone(const TGsReadResult& r);
    void WriteDone(bool ok, const QString& error);
    void SetWriting(bool writing);
    // The status text for Wine or its prefix missing; empty when Wine is ready.
    static QString WineMissingText(pf::WineState state);
    void ApplyInterfaceFont();

    TPortalGS gs_;
    bool writing_ = false;
    bool wineReady_ = false;
};
