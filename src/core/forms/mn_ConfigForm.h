#pragma once
// TfrmConfig: the program settings window ("Параметры"). It shows and edits
// the program-wide options of section "Main": confirmations, tray and start
// behaviour, the update check, the interface scale, hints and font, and the
// logging options. Apply writes them at once and puts them into effect.
//
// Only one instance exists at a time: open it through OpenProgramSettings.

#include <QDialog>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;

class TfrmConfig : public QDialog {
    Q_OBJECT
public:
    enum TPage { pgGeneral = 0, pgView = 1, pgLog = 2 };

    explicit TfrmConfig(QWidget* parent = nullptr);
    ~TfrmConfig() override;

    QTabWidget* Page;
    QWidget *TabGeneral, *TabView, *TabLog;
    // General.
    QGroupBox *grConfirm, *grStart, *grUpdate;
    QCheckBox *chConfClose, *chConfDelService, *chConfStopService;
    QCheckBox *chConfHide, *chConfAutoStart, *chConfHideWinTB;
    QCheckBox* chConfAutoCheckUpdates;
    // Always hidden: their values are shown and written back unchanged (the
    // working week follows "ConfAutoWeek").
    QGroupBox* grWeek;
    QComboBox *cbWeekStart, *cbWeekEnd;
    QTimeEdit *edWeekStartTime, *edWeekEndTime;
    QCheckBox *chConfAutoWeek, *chConfAutoDownloadData, *chConfAni, *chConfFly;
    // View.
    QGroupBox *grDesign, *grInterface, *grFont;
    QLabel *lbScale, *lbScaleNote;
    QComboBox* cbScale;
    QCheckBox *chConfViewData, *chConfHint;
    QLabel *lbFont, *lbFontSize;
    QFontComboBox* cbFont;
    QComboBox* cbFontSize;
    // Log.
    QGroupBox *grLog, *grLogLevel;
    QCheckBox* chLogSave;
    QLabel *lbLogSize, *lbLogKb;
    QSpinBox* edLogSize;
    QRadioButton *rbLogMin, *rbLogNormal, *rbLogMax;
    QButtonGroup* LogLevel;
    // Buttons.
    QPushButton *cmdOk, *cmdCancel, *cmdApply;

    // Takes every option from its control, writes section "Main" and puts the
    // options into effect.
    void ApplyClick();
    void OkClick();
    // Font preview of this window; a size above 20 is applied only after the
    // user allowed it.
    void FontPreview();
    void ScaleChange(int index);
    // The size box and its labels follow "Хранить протоколы в файлах".
    void LogSaveClick();

    // Set by the main window: "ConfHide" changed on Apply (show the tray icon
    // when true, hide it when false).
    static std::function<void(bool)> OnTrayOptionChanged;
    // Set by the main window: "ConfHint" may have changed on Apply.
    static std::function<void()> OnHintsChanged;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildPages();
    void fillControls();
    void layoutPages();
    QFont previewFont(int size) const;
    bool filling_ = false;
    int shownFontSize_ = 0;
    QString filledFamily_;
};

// Opens the program settings window modally on a page (0 "Общие", 1 "Вид",
// 2 "Протокол") and returns its result (QDialog::Accepted after OK). While it
// is open a second call only raises it and returns -1. Closing it ends the
// suppression of application error logging, whichever window opened it.
int OpenProgramSettings(QWidget* parent, int page);
// The window while it is open (null otherwise).
TfrmConfig* ProgramSettingsWindow();
// Lets a service settings window's "Настройки протоколирования" button open
// the program settings window on its page "Протокол".
void InstallProgramSettingsHooks();
