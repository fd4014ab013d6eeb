#pragma once
// TfrmObject: the settings window every service shares, and the binding of
// a service's settings to the window's controls by name.
//
// A control named with a two-letter kind prefix and a setting's key shows
// and writes that setting: `chAutoStart` the key "AutoStart", `edName` the
// key "Name". A derived window only adds controls named after its own
// settings, on pages of its own.

#include "core/sr_Object.h"

#include <QDialog>
#include <QLineEdit>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;

// An edit box that holds a path: Apply stores its text relative to the
// program folder and without the characters a path must not carry.
class TPathEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

// An edit box whose setting is a secret: shown masked, kept in the secret store.
class TSecretEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TSecretEdit(QWidget* parent = nullptr) : QLineEdit(parent) { setEchoMode(QLineEdit::Password); }
};

class TfrmObject : public QDialog, public TServiceView {
    Q_OBJECT
public:
    explicit TfrmObject(TService* service, QWidget* parent = nullptr);
    ~TfrmObject() override;

    TService* Sr;
    bool flShow = false;
    bool FormLoaded = false;
    QString sini;

    // Page control and pages.
    QTabWidget* Page;
    QWidget *TabMain, *TabControl, *TabMainSource, *TabLog;
    QTabWidget* PageMainData;
    QWidget *pmdSource, *pmdNews;
    QPushButton *cmdStartStop, *cmdOk, *cmdCancel, *cmdApply;
    // General.
    QLabel *lbName, *lbServiceType, *mnlbStream;
    QLineEdit *edName, *edServiceType, *edStreamName;
    QGroupBox* grParams;
    QCheckBox *chCanDelete, *chAutoStart;
    // Watchdog.
    QGroupBox *grConnect, *grData, *grMeasures;
    QCheckBox* chCNTConnect;
    QSpinBox *edcntCTime, *edcntCTimeAlt;
    QLabel *lbCTimeSec, *lbCTimeAlt;
    QCheckBox* chCNTData;
    QTimeEdit *edCNTTime1, *edCNTTime2, *edCNTTime1n, *edCNTTime2n;
    QSpinBox *edCNTDelta1, *edCNTDelta1alt, *edCNTDelta2, *edCNTDelta2alt;
    QLabel *lbRestart, *lbAlert;
    QCheckBox *chCNTSound, *chCNTAlert;
    QPushButton* cmdControlDefault;
    QCheckBox *chcntService, *chCNTUseAlt, *chCNTEquStream, *chReserv, *chCNTUp, *chCNTSms, *chCNTWinpopup;
    QComboBox* lbCntServiceID;
    // Data.
    QLabel *mnlb4, *mnlbSynonym;
    QListWidget* SBox;
    QComboBox* lbSynonymID;
    QCheckBox *chNeedNews, *chNewsTop, *chNewsLast, *chNewsPlay;
    QSpinBox *edNewsHist, *edNewsLive;
    QDateEdit* nwDate;
    QTimeEdit* nwTime;
    // Log.
    QPlainTextEdit* Log;
    QPushButton *cmdLogClearClient, *cmdLogSettingsOpen;
    QWidget* pnLogHidden;
    QCheckBox *chLogEnable, *chLogSave;
    TPathEdit* edLogFile;

    virtual void TranslateForm() {}
    virtual void FontRefresh() {}

    // TServiceView
    void AppendLog(const QString& text, bool keepSelection) override;
    void SetStatusButton(bool started) override;
    void CloseView() override;

    // Show handler: fills the lists and binds the controls.
    void ShowService();
    // Binding: pairs every setting with the control of its name and fills it.
    // Returns the keys that found no control (each reported through Eo).
    QStringList BindControls();
    // Writes the bound controls back to their settings and the section.
    void WriteBoundControls();
    // Apply button.
    virtual void ApplyClick();
    void OkClick();
    void StartStopClick();
    void LoadSBox();
    void SaveSBox();
    void LoadPageIndex(QTabWidget* page);
    void SavePageIndex(QTabWidget* page);
    // The day window runs from edCNTTime1 to edCNTTime2; the night window is
    // the rest. Applied when the user changes a picker: a window chosen to
    // start at or after its end is turned round. A stored or default window
    // that wraps past midnight (the reference day seen from a far zone) is
    // shown as it is.
    void DayWindowRule();
    // The defaults button.
    void ControlDefaults();
    // Memo lines kept: over kLogMaxLines the memo is cut to the last kLogKeepLines.
    static constexpr int kLogMaxLines = 1500;
    static constexpr int kLogKeepLines = 1000;

    // Lays the pages out (derived windows call it first, then lay out their own).
    virtual void LayoutPages();

    // Opens the program settings window on its log page (installed by the desktop program).
    static std::function<void()> OpenLogSettings;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    // Adds a page of a derived window before the log page.
    QWidget* AddPage(const QString& objectName, const QString& caption);
    void StoreGeometry();
    // The one close path of the window, whichever way it was closed (OK,
    // Cancel, the close button, Escape): stores the geometry and the active
    // pages, leaves the top-window list, and destroys the window when the
    // service's MustClose is set (otherwise the window is only hidden).
    virtual void FormClose();

private:
    // Stores the active pages, unbinds the controls and lets the service go.
    void detachFromService();
    bool closing_ = false;
    void buildPages();
    void fillControl(RProp* p);
    void eo(const QString& handler, const std::exception& e);
    void showNightWindow();
    bool applyingRule_ = false;
};

// The settings-window classes by name; the desktop program registers them
// and installs the factory services use to open their window.
using TFormMaker = std::function<TfrmObject*(TService*)>;
void RegisterServiceForm(const QString& formClass, TFormMaker make);
void InstallServiceForms();
// Opens the service's settings window for the user: create it when needed,
// lay it out and show it (modal when asked).
TfrmObject* OpenServiceSettings(TService* service, bool modal);
