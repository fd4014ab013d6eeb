#pragma once
// The language of the interface: the dialog of the first start (TfrmRegLang)
// and the questions of the main window's language button.

#include <QDialog>

class QPushButton;

// "Zodezura Ravovazid" with two picture buttons: English first, Russian second.
class TfrmRegLang : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRegLang(QWidget* parent = nullptr);
    ~TfrmRegLang() override;
    QPushButton *cmdEnglish, *cmdRussian;
    // 1 English, 0 Russian, -1 while nothing was chosen.
    int Choice = -1;
};

// Shows the dialog modally: 1 for English, 0 for Russian, -1 when it was
// closed otherwise (the program then ends). The caller stores the choice.
int ChooseLanguage(QWidget* parent);

// The language button of the main window: asks whether to switch from the
// current language (0 Russian, 1 English); on Yes writes "Main"/"Lang" and
// sets *changed, then asks whether to restart now. Returns true when the
// user wants the restart now.
bool AskLanguageSwitch(int currentLang, bool* changed = nullptr);
