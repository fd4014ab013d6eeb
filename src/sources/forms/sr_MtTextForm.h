#pragma once
// TfrmMTText: the settings window of the Texter, with a page for the file,
// the time offset and expiry, the prefixes, the filters and the symbols that
// take part.

#include "core/forms/sr_ObjectForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

class TfrmMTText : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmMTText(TService* service, QWidget* parent = nullptr);
    QWidget* TabText;
    QLabel *lbSrcFile, *lbProtoDelta, *lbExpDelta, *lbLPref, *lbRPref, *lbMinChange, *lbNoQuote, *lbSymbols;
    QLineEdit *edSrcFile, *edProtoDelta, *edExpDelta, *edLPref, *edRPref, *edMinChange, *edNoQuote;
    QPushButton* cmdDefault;  // "По умолчанию": the terminal's file (hidden)
    QToolButton* cmdBrowse;
    QCheckBox *chAddZodezura, *chMakeSet, *chSkipCross, *chFltMinChange;
    QListWidget* lstSymbols;
    void LayoutPages() override;
    void ApplyClick() override;
    // Ticks each symbol as its switch says.
    void FillSymbols();

protected:
    void showEvent(QShowEvent* e) override;
};
