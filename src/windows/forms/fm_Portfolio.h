#pragma once
// The portfolio window ("Портфель"): the symbol dictionary on the left (name,
// decimals, description), the alias tables on the right with the selected
// symbol's alias in each. Every confirmed edit goes through the portfolio
// edits (fm_PortfolioEdit.h): checked, written to the symbol file at once
// and applied to the live tables, so running services see it without a
// restart. TfrmPortfolioAdd asks for the name of a new symbol.

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;
class TSymbolBasic;
class TSynonym;

class TfrmPortfolioAdd : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPortfolioAdd(QWidget* parent = nullptr);
    QLabel* lbSym;
    QLineEdit* edSym;
    QPushButton *cmdOk, *cmdCancel;
};

class TfrmPortfolio : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPortfolio(QWidget* parent = nullptr);

    // Asks for a new symbol's name; tests replace it. Empty: cancelled.
    static std::function<QString(QWidget*)> AskSymbolName;
    // Asks to confirm a deletion; tests replace it.
    static std::function<bool(QWidget*, const QString&)> Confirm;
    // Shows a refused edit; tests replace it to collect the messages.
    static std::function<void(QWidget*, const QString&)> Refused;

    QToolButton *cmdSymAdd, *cmdSymDelete, *cmdSymSave, *cmdSymCancel;
    QToolButton *cmdSynAdd, *cmdSynSave, *cmdSynCancel;
    QLineEdit* edSearch;
    QTableWidget* gridSymbols;   // Символ, Дес. знаки, Описание
    QTableWidget* gridSynonyms;  // (id), Синоним, Название символа
    QPushButton* cmdClose;

    // The symbol of the current row, or null.
    TSymbolBasic* CurrentSymbol() const;
    // Selects the row of a symbol.
    void SelectSymbol(const TSymbolBasic* symbol);
    // The alias-table row of a table, or -1.
    int SynonymRow(const TSynonym* table) const;

    // The commands, as the buttons run them.
    void cmdSymAddClick();
    void cmdSymDeleteClick();
    void cmdSynAddClick();
    void DeleteSynonymRow(int row);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FillSymbols();
    void FillSynonyms();
    void FillAliases();
    void SymbolEdited(QTableWidgetItem* item);
    void SynonymEdited(QTableWidgetItem* item);
    void SymbolPosted();
    void Search(const QString& text);
    void Refuse(const QString& text);

    bool flStart = true;       // rows are being filled: edits are ignored
    bool restartPending = false;  // a symbol was added: restart the internet quote service at the next post
};
