/*
 * Builds the window's two tables and turns cell edits into calls of the portfolio functions. The
 * name cell of a row carries a pointer to its live object, so a handler reaches the object from
 * the row even after the rows were sorted. A typed change arrives through itemChanged in
 * SymbolEdited or SynonymEdited, and a refusal is reported through Refuse. The right table depends
 * on the left one: when the current symbol row changes, FillAliases rewrites the alias column.
 * Code that fills cells itself blocks the table's signals first, because itemChanged does not tell
 * a program's change from a typed one.
 */
#include "windows/forms/fm_Portfolio.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/sr_Object.h"
#include "core/sr_ObjectTools.h"
#include "windows/fm_PortfolioEdit.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Also the starting width: the splitter gets 1160 - 400 = 760 pixels for the symbols and 400 for
// the synonyms, above the minimums of 675 and 395 set on the two sides.
constexpr int kMinClientWidth = 1160;
// The values of both enums are column positions and must follow the order of the header labels set
// in the constructor.
enum SymCol { scName = 0, scRound = 1, scComment = 2 };
enum SynCol { ycId = 0, ycName = 1, ycValue = 2 };
// Object pointers live under a role of their own, so changing the text of a cell leaves its
// pointer alone.
constexpr int kObjectRole = Qt::UserRole + 1;

// T has to be the exact type that was stored, because the trip through an integer makes no base
// class adjustment. A null item and a cell without a pointer both give null; the latter is how a
// synonym row that is not stored yet is recognised.
template <class T>
T* objectOf(const QTableWidgetItem* item) {
    return item ? reinterpret_cast<T*>(item->data(kObjectRole).value<quintptr>()) : nullptr;
}

QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* it = new QTableWidgetItem(text);
    it->setTextAlignment(align);
    return it;
}

QToolButton* speedButton(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

}  // namespace

// ---- TfrmPortfolioAdd ----

TfrmPortfolioAdd::TfrmPortfolioAdd(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPortfolioAdd"));
    setWindowTitle(tr("Добавление символа"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    lbSym = new QLabel(tr("Введите название символа") + QLatin1Char(':'), this);
    edSym = new QLineEdit(this);
    edSym->setObjectName(QStringLiteral("edSym"));
    edSym->setMaxLength(32);
    lbSym->setBuddy(edSym);
    cmdOk = new QPushButton(tr("&Ok"), this);
    cmdCancel = new QPushButton(tr("Отме&на"), this);
    // Enter in the name field presses Ok.
    cmdOk->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(lbSym);
    row->addWidget(edSym, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOk);
    buttons->setSpacing(5);
    buttons->addWidget(cmdCancel);
    auto* v = new QVBoxLayout(this);
    v->addLayout(row);
    v->addLayout(buttons);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    edSym->setFocus();
    adjustSize();
}

// ---- TfrmPortfolio ----

std::function<QString(QWidget*)> TfrmPortfolio::AskSymbolName = [](QWidget* parent) {
    // Ok with an empty field returns the same empty string as a cancel, so cmdSymAddClick needs
    // only one test.
    TfrmPortfolioAdd dlg(parent);
    return dlg.exec() == QDialog::Accepted ? dlg.edSym->text() : QString();
};

// No is the default button and closing the box does not count as Yes, so a deletion takes an
// explicit choice.
std::function<bool(QWidget*, const QString&)> TfrmPortfolio::Confirm = [](QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, TfrmPortfolio::tr("Портфель"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
};

std::function<void(QWidget*, const QString&)> TfrmPortfolio::Refused = [](QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, TfrmPortfolio::tr("Портфель"), text);
};

TfrmPortfolio::TfrmPortfolio(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPortfolio"));
    setWindowTitle(tr("Портфель"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMinMaxButtonsHint);
    // Closing hides the window and keeps the object, so its tables and selection are still there
    // when it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    try {
        auto* splitter = new QSplitter(Qt::Horizontal, this);

        auto* left = new QWidget(splitter);
        left->setMinimumWidth(675);
        auto* lv = new QVBoxLayout(left);
        lv->setContentsMargins(0, 0, 0, 0);
        auto* symBar = new QToolBar(left);
        cmdSymAdd = speedButton(left, "cmdSymAdd", tr("Добавить"), tr("Добавить символ"));
        cmdSymDelete = speedButton(left, "cmdSymDelete", tr("Удалить"), tr("Удалить символ"));
        cmdSymSave = speedButton(left, "cmdSymSave", tr("Сохранить"), tr("Сохранить изменения"));
        cmdSymCancel = speedButton(left, "cmdSymCancel", tr("Отмена"), tr("Отменить изменения"));
        for (QToolButton* b : {cmdSymAdd, cmdSymDelete, cmdSymSave, cmdSymCancel}) symBar->addWidget(b);
        auto* spacer = new QWidget(left);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        symBar->addWidget(spacer);
        auto* lbSearch = new QLabel(tr("Поиск:"), left);
        edSearch = new QLineEdit(left);
        edSearch->setObjectName(QStringLiteral("edSearch"));
        lbSearch->setBuddy(edSearch);
        symBar->addWidget(lbSearch);
        symBar->addWidget(edSearch);
        gridSymbols = new QTableWidget(0, 3, left);
        gridSymbols->setObjectName(QStringLiteral("gridSymbols"));
        gridSymbols->setHorizontalHeaderLabels({tr("Символ"), tr("Дес. знаки"), tr("Описание")});
        gridSymbols->setSelectionBehavior(QAbstractItemView::SelectRows);
        gridSymbols->setSelectionMode(QAbstractItemView::SingleSelection);
        gridSymbols->verticalHeader()->setVisible(false);
        gridSymbols->setColumnWidth(scComment, 500);
        lv->addWidget(symBar);
        lv->addWidget(gridSymbols, 1);

        auto* right = new QWidget(splitter);
        right->setMinimumWidth(395);
        auto* rv = new QVBoxLayout(right);
        rv->setContentsMargins(0, 0, 0, 0);
        auto* synBar = new QToolBar(right);
        cmdSynAdd = speedButton(right, "cmdSynAdd", tr("Добавить"), tr("Добавить синоним"));
        cmdSynSave = speedButton(right, "cmdSynSave", tr("Сохранить"), tr("Сохранить изменения"));
        cmdSynCancel = speedButton(right, "cmdSynCancel", tr("Отмена"), tr("Отменить изменения"));
        for (QToolButton* b : {cmdSynAdd, cmdSynSave, cmdSynCancel}) synBar->addWidget(b);
        gridSynonyms = new QTableWidget(0, 3, right);
        gridSynonyms->setObjectName(QStringLiteral("gridSynonyms"));
        gridSynonyms->setHorizontalHeaderLabels({QStringLiteral("ID"), tr("Синоним"), tr("Название символа")});
        // The hidden column is still filled: SynonymEdited writes the new ID here once a typed
        // table has been created.
        gridSynonyms->setColumnHidden(ycId, true);
        gridSynonyms->setColumnWidth(ycValue, 150);
        gridSynonyms->setSelectionBehavior(QAbstractItemView::SelectItems);
        gridSynonyms->setSelectionMode(QAbstractItemView::SingleSelection);
        gridSynonyms->verticalHeader()->setVisible(false);
        // Any trigger opens the editor, including a mere move to another cell, so an alias can be
        // typed without a double click.
        gridSynonyms->setEditTriggers(QAbstractItemView::AllEditTriggers);
        rv->addWidget(synBar);
        rv->addWidget(gridSynonyms, 1);

        splitter->addWidget(left);
        splitter->addWidget(right);
        // When the window grows, the extra width goes to the symbols; the synonym side keeps its
        // width.
        splitter->setStretchFactor(0, 1);
        splitter->setStretchFactor(1, 0);
        splitter->setSizes({kMinClientWidth - 400, 400});

        cmdClose = new QPushButton(tr("&Закрыть"), this);
        cmdClose->setObjectName(QStringLiteral("cmdClose"));
        // Without this the dialog could take the button as its default one, and Enter would press
        // it.
        cmdClose->setAutoDefault(false);
        auto* bottom = new QHBoxLayout;
        bottom->addStretch(1);
        bottom->addWidget(cmdClose);
        auto* v = new QVBoxLayout(this);
        v->addWidget(splitter, 1);
        v->addLayout(bottom);
        setMinimumWidth(kMinClientWidth);
        resize(kMinClientWidth, 600);

        connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
        connect(cmdSymAdd, &QToolButton::clicked, this, [this] { cmdSymAddClick(); });
        connect(cmdSymDelete, &QToolButton::clicked, this, [this] { cmdSymDeleteClick(); });
        // Edits are posted as the editor closes; the save buttons close an
        // open editor (committing it), the cancel buttons discard it.
        // Moving the focus from an open editor to its grid commits the editor.
        connect(cmdSymSave, &QToolButton::clicked, this, [this] { gridSymbols->setFocus(); });
        connect(cmdSynSave, &QToolButton::clicked, this, [this] { gridSynonyms->setFocus(); });
        // Refilling from the live objects drops cell text that was not posted. The current symbol
        // stays selected, but rows sorted by a search return to list order.
        connect(cmdSymCancel, &QToolButton::clicked, this, [this] { FillSymbols(); });
        connect(cmdSynCancel, &QToolButton::clicked, this, [this] { FillAliases(); });
        connect(cmdSynAdd, &QToolButton::clicked, this, [this] { cmdSynAddClick(); });
        connect(edSearch, &QLineEdit::textChanged, this, [this](const QString& t) { Search(t); });
        // itemChanged also fires for changes made by code. flStart covers the construction, and
        // later each filling method holds a QSignalBlocker.
        connect(gridSymbols, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) { SymbolEdited(it); });
        connect(gridSynonyms, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) { SynonymEdited(it); });
        connect(gridSymbols, &QTableWidget::currentCellChanged, this, [this](int row, int, int prev, int) {
            // The aliases depend on the symbol only, so a move between columns of the same row
            // needs no refill.
            if (row != prev) FillAliases();
        });

        // Both tables must have their rows before the aliases can be matched, and flStart stays
        // true until then so that no filled cell is handled as an edit.
        FillSymbols();
        FillSynonyms();
        flStart = false;
        if (gridSymbols->rowCount() > 0) gridSymbols->setCurrentCell(0, scName);
        if (gridSynonyms->rowCount() > 0) gridSynonyms->setCurrentCell(0, ycValue);
        // Selecting row 0 has already filled the aliases through the signal; this call covers an
        // empty symbol table too, where no row change is reported.
        FillAliases();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FormCreate: ") + ExceptionText(e));
    }
}

// Rebuilds the rows from SymbolList and reselects the symbol that was current. Signals are blocked
// throughout, the reselection included, so FillAliases does not run from here; a caller that
// changes the current symbol has to see to it.
void TfrmPortfolio::FillSymbols() {
    const QSignalBlocker block(gridSymbols);
    // Taken before the rows go, since the answer comes from the current row's cell. It points to
    // the symbol and not to the table item, so it outlives setRowCount(0).
    const TSymbolBasic* current = CurrentSymbol();
    // With sorting on, a row could move as soon as its name is set, and the next cells would land
    // in another symbol's row.
    gridSymbols->setSortingEnabled(false);
    gridSymbols->setRowCount(0);
    for (TSymbol* s : SymbolList) {
        // Deleted symbols remain in the list, so a row number is not an index into SymbolList. The
        // pointer in the name cell is the only link between the two.
        if (s->Deleted) continue;
        const int row = gridSymbols->rowCount();
        gridSymbols->insertRow(row);
        QTableWidgetItem* name = cell(s->Name);
        // The cast comes before the conversion to an integer because objectOf reads the value back
        // as a TSymbolBasic pointer.
        name->setData(kObjectRole, QVariant::fromValue(quintptr(static_cast<TSymbolBasic*>(s))));
        gridSymbols->setItem(row, scName, name);
        gridSymbols->setItem(row, scRound, cell(QString::number(s->Round()), Qt::AlignCenter));
        gridSymbols->setItem(row, scComment, cell(portfolio::ShownComment(s)));
    }
    if (current) SelectSymbol(current);
}

void TfrmPortfolio::FillSynonyms() {
    const QSignalBlocker block(gridSynonyms);
    gridSynonyms->setRowCount(0);
    for (TSynonym* syn : SynonymList) {
        if (syn->Deleted) continue;
        const int row = gridSynonyms->rowCount();
        gridSynonyms->insertRow(row);
        gridSynonyms->setItem(row, ycId, cell(QString::number(syn->ID)));
        QTableWidgetItem* name = cell(syn->Name);
        name->setData(kObjectRole, QVariant::fromValue(quintptr(syn)));
        gridSynonyms->setItem(row, ycName, name);
        // Left empty here; FillAliases writes the value once a symbol is current.
        gridSynonyms->setItem(row, ycValue, cell(QString()));
    }
}

// For each table row, looks for the link that belongs to the current symbol and shows its name.
// Rows without such a link become empty, and so does the whole column when no symbol is current. A
// row not stored yet has no object, so an alias typed there before its name is cleared as well.
void TfrmPortfolio::FillAliases() {
    try {
        const QSignalBlocker block(gridSynonyms);
        TSymbolBasic* sym = CurrentSymbol();
        for (int row = 0; row < gridSynonyms->rowCount(); ++row) {
            TSynonym* syn = objectOf<TSynonym>(gridSynonyms->item(row, ycName));
            QString value;
            if (syn && sym) {
                for (const TSymLink& l : syn->SymList()) {
                    if (l.Symbol == sym) {
                        value = l.Name;
                        break;
                    }
                }
            }
            if (!gridSynonyms->item(row, ycValue)) gridSynonyms->setItem(row, ycValue, cell(QString()));
            gridSynonyms->item(row, ycValue)->setText(value);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SymbolAfterScroll: ") + ExceptionText(e));
    }
}

TSymbolBasic* TfrmPortfolio::CurrentSymbol() const {
    const int row = gridSymbols->currentRow();
    return row < 0 ? nullptr : objectOf<TSymbolBasic>(gridSymbols->item(row, scName));
}

// A symbol without a row leaves the selection as it was. Unless the caller has blocked signals,
// moving to another row also refills the aliases.
void TfrmPortfolio::SelectSymbol(const TSymbolBasic* symbol) {
    for (int row = 0; row < gridSymbols->rowCount(); ++row) {
        if (objectOf<TSymbolBasic>(gridSymbols->item(row, scName)) == symbol) {
            gridSymbols->setCurrentCell(row, scName);
            return;
        }
    }
}

// Null finds the first row that is not stored yet, because its name cell holds no pointer.
int TfrmPortfolio::SynonymRow(const TSynonym* table) const {
    for (int row = 0; row < gridSynonyms->rowCount(); ++row) {
        if (objectOf<TSynonym>(gridSynonyms->item(row, ycName)) == table) return row;
    }
    return -1;
}

void TfrmPortfolio::Refuse(const QString& text) {
    // A failure that gives no text is passed over silently, and so is one when Refused has been
    // emptied.
    if (!text.isEmpty() && Refused) Refused(this, text);
}

// After a symbol was added the internet quote service asks the server for
// the new list at its next start: it is restarted once, at the next posting.
void TfrmPortfolio::SymbolPosted() {
    if (!restartPending) return;
    restartPending = false;
    // A service that is not running needs no restart, as it asks for the list when it starts. The
    // pending flag is cleared in that case too.
    if (InternetQuoteService && InternetQuoteService->Started()) {
        InternetQuoteService->Stop();
        InternetQuoteService->Start();
    }
}

// Saves the whole row whichever cell was changed: name, decimals and description are read from the
// table and go to SaveSymbol together. On refusal the three cells are written back from the
// symbol, so the row shows stored values again.
void TfrmPortfolio::SymbolEdited(QTableWidgetItem* item) {
    if (flStart || !item) return;
    try {
        const int row = item->row();
        TSymbolBasic* sym = objectOf<TSymbolBasic>(gridSymbols->item(row, scName));
        if (!sym) return;
        const QString name = gridSymbols->item(row, scName)->text();
        bool ok = false;
        // Only text that is not a whole number is stopped here: " 5 " gives 5, while "5a" or an
        // empty cell is refused without calling SaveSymbol. A number such as 9 is passed on to
        // SaveSymbol.
        const int round = gridSymbols->item(row, scRound)->text().trimmed().toInt(&ok);
        const QString comment = gridSymbols->item(row, scComment)->text();
        QString error;
        if (!ok) error = QCoreApplication::translate("TfrmPortfolio", "Число десятичных знаков должно быть от 0 до 8.");
        if (!ok || !portfolio::SaveSymbol(sym, name, round, comment, &error)) {
            Refuse(error);
            // Without the blocker the first setText would enter this method again with a row that
            // is only partly restored.
            const QSignalBlocker block(gridSymbols);
            gridSymbols->item(row, scName)->setText(sym->Name);
            gridSymbols->item(row, scRound)->setText(QString::number(sym->Round()));
            gridSymbols->item(row, scComment)->setText(portfolio::ShownComment(sym));
            return;
        }
        SymbolPosted();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Symbol.AfterPost: ") + ExceptionText(e));
    }
}

// Handles three cases by column and row state: a name typed in a new row creates the table, a name
// in a stored row renames it, and a value sets the current symbol's alias in that table. The ID
// column is ignored.
void TfrmPortfolio::SynonymEdited(QTableWidgetItem* item) {
    if (flStart || !item) return;
    try {
        const int row = item->row();
        QTableWidgetItem* nameItem = gridSynonyms->item(row, ycName);
        QTableWidgetItem* valueItem = gridSynonyms->item(row, ycValue);
        if (!nameItem || !valueItem) return;
        TSynonym* syn = objectOf<TSynonym>(nameItem);
        QString error;
        if (item->column() == ycName) {
            if (!syn) {
                // A new table: created when its name is typed.
                if (nameItem->text().trimmed().isEmpty()) return;
                syn = portfolio::AddSynonym(nameItem->text(), QString(), &error);
                // The typed name stays in the cell after a refusal and the row stays without an
                // object, so the next edit of the name tries again.
                if (!syn) {
                    Refuse(error);
                    return;
                }
                // Storing the pointer changes the item as well; with signals on, it would come
                // back here as a rename.
                const QSignalBlocker block(gridSynonyms);
                nameItem->setData(kObjectRole, QVariant::fromValue(quintptr(syn)));
                nameItem->setText(syn->Name);
                gridSynonyms->item(row, ycId)->setText(QString::number(syn->ID));
                // An alias typed before the name was only left in its cell, as there was no table
                // to put it in. It is posted now by a direct call, because the signals are still
                // blocked.
                if (!valueItem->text().isEmpty()) SynonymEdited(valueItem);
                return;
            }
            if (!portfolio::RenameSynonym(syn, nameItem->text(), &error)) {
                Refuse(error);
                const QSignalBlocker block(gridSynonyms);
                nameItem->setText(syn->Name);
            }
            return;
        }
        // A value in an unnamed row waits for the name.
        if (item->column() != ycValue || !syn) return;
        TSymbolBasic* sym = CurrentSymbol();
        if (!sym) return;
        if (!portfolio::SetAlias(sym, syn, valueItem->text(), &error)) Refuse(error);
        // Runs after success and refusal alike: the column is read again from the links, so a
        // refused text gives way to the stored alias.
        FillAliases();
        SymbolPosted();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SynonymAfterPost: ") + ExceptionText(e));
    }
}

void TfrmPortfolio::cmdSymAddClick() {
    try {
        const QString name = AskSymbolName ? AskSymbolName(this) : QString();
        if (name.isEmpty()) return;
        QString error;
        TSymbol* s = portfolio::AddSymbol(name, &error);
        if (!s) {
            Refuse(error);
            return;
        }
        // The rebuild comes first, because SelectSymbol can find the new symbol only once it has a
        // row.
        FillSymbols();
        SelectSymbol(s);
        FillAliases();
        // Only a mark: the restart waits for the next posting, so several symbols added in a row
        // cause one restart.
        restartPending = true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSymAddClick: ") + ExceptionText(e));
    }
}

void TfrmPortfolio::cmdSymDeleteClick() {
    try {
        TSymbolBasic* sym = CurrentSymbol();
        if (!sym) return;
        // An empty Confirm means no question, and the deletion goes ahead.
        if (Confirm && !Confirm(this, tr("Удалить символ %1?").arg(sym->Name))) return;
        QString error;
        if (!portfolio::DeleteSymbol(sym, &error)) {
            Refuse(error);
            return;
        }
        const int row = gridSymbols->currentRow();
        {
            // Removing the current row makes Qt choose another one; blocked signals keep the
            // aliases from being refilled in the middle of that.
            const QSignalBlocker block(gridSymbols);
            gridSymbols->removeRow(row);
        }
        // The row below moves up into the freed place and becomes current. With five rows,
        // deleting row 2 selects row 2 again, and deleting the last row, 4, selects min(4, 3) = 3.
        if (gridSymbols->rowCount() > 0) gridSymbols->setCurrentCell(std::min(row, gridSymbols->rowCount() - 1), scName);
        // Needed even after setCurrentCell: Qt may already stand on that row and report no change,
        // and an emptied table must clear the aliases.
        FillAliases();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSymDeleteClick: ") + ExceptionText(e));
    }
}

// Adds a row that exists only on screen. Its name cell has no pointer, and nothing is stored until
// SynonymEdited receives a name for it.
void TfrmPortfolio::cmdSynAddClick() {
    try {
        const QSignalBlocker block(gridSynonyms);
        const int row = gridSynonyms->rowCount();
        gridSynonyms->insertRow(row);
        gridSynonyms->setItem(row, ycId, cell(QStringLiteral("0")));
        gridSynonyms->setItem(row, ycName, cell(QString()));
        gridSynonyms->setItem(row, ycValue, cell(QString()));
        gridSynonyms->setCurrentCell(row, ycName);
        // The editor is opened only in a visible window; a hidden one still gets the row and can
        // have its cells set by code.
        if (isVisible()) gridSynonyms->editItem(gridSynonyms->item(row, ycName));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSynAddClick: ") + ExceptionText(e));
    }
}

void TfrmPortfolio::DeleteSynonymRow(int row) {
    try {
        TSynonym* syn = objectOf<TSynonym>(gridSynonyms->item(row, ycName));
        if (!syn) {
            const QSignalBlocker block(gridSynonyms);
            gridSynonyms->removeRow(row);  // a new row not yet stored
            return;
        }
        // Such a table is passed over without a message.
        if (syn->CanDelete != 1) return;  // ZODEZURA and SIGNAL stay
        if (Confirm && !Confirm(this, tr("Удалить таблицу синонимов %1?").arg(syn->Name))) return;
        QString error;
        if (!portfolio::DeleteSynonym(syn, &error)) {
            Refuse(error);
            return;
        }
        // Held until the method returns, so the change of current cell caused by the removal
        // raises no signals.
        const QSignalBlocker block(gridSynonyms);
        gridSynonyms->removeRow(row);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SynonymAfterPost: ") + ExceptionText(e));
    }
}

// Selects the first name that is not less than the typed text, ignoring case. With AUDUSD, EURUSD
// and GBPUSD, "eu" skips AUDUSD and stops at EURUSD. Empty text selects the first row, and text
// beyond the last name leaves the selection alone.
void TfrmPortfolio::Search(const QString& text) {
    try {
        // The scan stops at the first hit, which is the nearest name only in sorted rows. The new
        // order stays until FillSymbols runs again.
        gridSymbols->sortItems(scName, Qt::AscendingOrder);
        const QString upper = text.toUpper();
        for (int row = 0; row < gridSymbols->rowCount(); ++row) {
            if (gridSymbols->item(row, scName)->text().toUpper() >= upper) {
                gridSymbols->setCurrentCell(row, scName);
                return;
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SymbolAfterScroll: ") + ExceptionText(e));
    }
}

void TfrmPortfolio::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete) {
        // While a cell is being edited its editor has the focus and not the grid, so Delete inside
        // the editor removes characters and not the row.
        if (gridSymbols->hasFocus()) {
            cmdSymDeleteClick();
            return;
        }
        if (gridSynonyms->hasFocus() && gridSynonyms->currentRow() >= 0) {
            DeleteSynonymRow(gridSynonyms->currentRow());
            return;
        }
    }
    // Enter posts the edit of a grid (the editor commits itself); it does not
    // close the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    // Other keys keep the usual dialog behaviour, such as Escape closing the window.
    QDialog::keyPressEvent(e);
}
