#pragma once
// The symbol selection dialogs: TfrmSelect, a check list the caller fills
// and reads (symbols or grid columns), with the group commands of
// PopSelectSymbols in its context menu; TfrmSelectSym, a single choice among
// all symbols (ChooseSymbol).

#include <QDialog>
#include <functional>
#include <vector>

class QAction;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class TSymbolBasic;

// Runs a modal dialog and returns its result. Tests replace it to answer the
// dialogs without a user.
extern std::function<int(QDialog*)> ExecSelectDialog;

class TfrmSelect : public QDialog {
    Q_OBJECT
public:
    // With fNoSymbols the context menu offers only "Выбрать все" and
    // "Cнять выделение" (lists whose items are not symbols).
    TfrmSelect(QWidget* owner, bool fNoSymbols);
    QListWidget* List;
    QPushButton *cmdOk, *cmdCancel;
    QMenu* popSymSelect;
    // The entries of popSymSelect in menu order (the separator included).
    std::vector<QAction*> MenuEntries;
    // "&Ok" only while at least one item is ticked.
    bool MustChecked = false;

    QListWidgetItem* AddItem(const QString& text, TSymbolBasic* symbol, bool checked);
    TSymbolBasic* ItemSymbol(int index) const;
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    // Enables "&Ok", or disables it when MustChecked is set and nothing is ticked.
    void CheckOk();
    // Shows the dialog modally through ExecSelectDialog.
    int Execute();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};

// The group commands of a symbol check list (menu positions 0-based):
// 0 tick all, 1 untick all, 2 separator, 3 the major pairs, 4 the metals,
// 5..11 the crosses of EUR, GBP, JPY, CHF, CAD, AUD, NZD. A symbol item is
// matched by the FXName of its symbol; an item without a symbol keeps its tick.
enum class TSelectKind { Symbols };
void PopSelectSymbols(QListWidget* list, int position, TSelectKind kind = TSelectKind::Symbols);
// The same for an entry of a menu (nothing for an entry that is not visible).
void PopSelectSymbols(QListWidget* list, QAction* entry, TSelectKind kind = TSelectKind::Symbols);
// Fills a menu with the group entries (names above), each running
// PopSelectSymbols on the list and then `after`.
std::vector<QAction*> AddSymbolGroupEntries(QMenu* menu, QListWidget* list, std::function<void()> after = {});
// The symbol an item stands for (stored with the item), or null.
TSymbolBasic* ItemSymbolOf(const QListWidgetItem* item);
void SetItemSymbol(QListWidgetItem* item, TSymbolBasic* symbol);

class TfrmSelectSym : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectSym(QWidget* owner = nullptr);
    QListWidget* List;
    QPushButton *cmdOk, *cmdCancel;
    bool Confirmed = false;
};

// Lets the user choose one of all symbols ("Выберите символ"); true with its
// id when confirmed with an item selected. The dialog is made on first use
// and kept for the rest of the run.
bool ChooseSymbol(int& id);
// The kept dialog (null before the first use).
TfrmSelectSym* SelectSymDialog();
