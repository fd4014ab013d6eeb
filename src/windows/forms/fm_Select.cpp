/*
 * Provides two modal pickers for lists: TfrmSelect, where several items are ticked, and
 * TfrmSelectSym, where one symbol is chosen. List items carry a pointer to their symbol, set and
 * read through SetItemSymbol and ItemSymbolOf. A caller of TfrmSelect adds items, runs Execute and
 * reads the ticks back; its context menu ticks whole groups through PopSelectSymbols. ChooseSymbol
 * keeps one TfrmSelectSym, refills it on each call and returns the chosen ID.
 */
#include "windows/forms/fm_Select.h"

#include "core/forms/mn_TopForms.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <exception>

// Both dialogs are run through this function, so replacing it lets code answer them without a
// modal loop.
std::function<int(QDialog*)> ExecSelectDialog = [](QDialog* d) { return d->exec(); };

namespace {

constexpr int kSymbolRole = Qt::UserRole + 1;

// One row of the group table: a count (255 tick all, 0 untick all, 254 the
// separator, otherwise the number of patterns) and up to seven patterns.
struct TGroupRow {
    int Count;
    std::array<const char*, 7> Patterns;
};
// The position in this table is the group number. It must match the order of groupNames, since
// AddSymbolGroupEntries stores the index of a name as the entry's data.
constexpr std::array<TGroupRow, 12> kGroups = {{
    {255, {}},
    {0, {}},
    {254, {}},
    {7, {"EURUSD", "GBPUSD", "USDCHF", "USDJPY", "USDCAD", "AUDUSD", "NZDUSD"}},
    {2, {"XAU", "XAG"}},
    {1, {"EUR"}},
    {1, {"GBP"}},
    {1, {"JPY"}},
    {1, {"CHF"}},
    {1, {"CAD"}},
    {1, {"AUD"}},
    {1, {"NZD"}},
}};

// The empty name at index 2 stands for the separator, so the later names keep the same numbers as
// their rows in kGroups.
QStringList groupNames() {
    return {QObject::tr("Выбрать все"),           QObject::tr("Cнять выделение"),     QString(),
            QObject::tr("Выделить основные валюты"), QObject::tr("Выделить металлы"),    QObject::tr("Выделить кроссы EUR"),
            QObject::tr("Выделить кроссы GBP"),   QObject::tr("Выделить кроссы JPY"), QObject::tr("Выделить кроссы CHF"),
            QObject::tr("Выделить кроссы CAD"),   QObject::tr("Выделить кроссы AUD"), QObject::tr("Выделить кроссы NZD")};
}

// Reads the configuration on each call, so a dialog created after a change of font gets the new
// one.
QFont interfaceFont() { return QFont(Config.MainFont, Config.MainFontSize); }

}  // namespace

TSymbolBasic* ItemSymbolOf(const QListWidgetItem* item) {
    return item ? reinterpret_cast<TSymbolBasic*>(item->data(kSymbolRole).value<quintptr>()) : nullptr;
}

// Only the address is kept: the item does not own the symbol, which has to live as long as the
// item is used.
void SetItemSymbol(QListWidgetItem* item, TSymbolBasic* symbol) {
    if (item) item->setData(kSymbolRole, QVariant::fromValue(quintptr(symbol)));
}

// Applies one group to the whole list. The first two entries set or clear every item, with or
// without a symbol. The others only add ticks, so groups can be combined: metals and then EUR
// leaves both ticked. An unknown position does nothing.
void PopSelectSymbols(QListWidget* list, int position, TSelectKind /*kind*/) {
    try {
        if (!list || position < 0 || position >= int(kGroups.size())) return;
        const TGroupRow& row = kGroups[size_t(position)];
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* it = list->item(i);
            if (row.Count == 255) {
                it->setCheckState(Qt::Checked);
                continue;
            }
            if (row.Count == 0) {
                it->setCheckState(Qt::Unchecked);
                continue;
            }
            const TSymbolBasic* s = ItemSymbolOf(it);
            const QString text = s ? s->FXName : QString();
            // Items without a symbol or a name cannot match a pattern and keep their state.
            if (text.isEmpty()) continue;
            // The separator's 254 is a marker and not a length, so it counts as no patterns.
            const int n = row.Count == 254 ? 0 : row.Count;
            for (int k = 0; k < n && k < 7; ++k) {
                // The pattern may stand anywhere in the name, so EURGBP is ticked by the EUR group
                // and by the GBP group. The comparison is case-sensitive.
                if (text.contains(QLatin1String(row.Patterns[size_t(k)]))) {
                    it->setCheckState(Qt::Checked);
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("PopSelectSymbols: ") + QString::fromUtf8(e.what()));
    }
}

void PopSelectSymbols(QListWidget* list, QAction* entry, TSelectKind kind) {
    // A hidden entry does nothing even when it is passed in directly, which keeps the groups
    // hidden by fNoSymbols out of reach.
    if (!list || !entry || !entry->isVisible()) return;
    bool ok = false;
    const int position = entry->data().toInt(&ok);
    if (ok) PopSelectSymbols(list, position, kind);
}

// The index in the returned vector equals the group number, separator included. The handlers keep
// the bare list pointer and are bound to the menu, so the list must live as long as the menu can
// be used.
std::vector<QAction*> AddSymbolGroupEntries(QMenu* menu, QListWidget* list, std::function<void()> after) {
    std::vector<QAction*> out;
    const QStringList names = groupNames();
    for (int i = 0; i < names.size(); ++i) {
        QAction* a = i == 2 ? menu->addSeparator() : menu->addAction(names[i]);
        a->setData(i);
        if (i != 2)
            QObject::connect(a, &QAction::triggered, menu, [list, a, after] {
                PopSelectSymbols(list, a, TSelectKind::Symbols);
                // Runs once after the whole group has been applied.
                if (after) after();
            });
        out.push_back(a);
    }
    return out;
}

// ---------------------------------------------------------------------------

TfrmSelect::TfrmSelect(QWidget* owner, bool fNoSymbols) : QDialog(owner) {
    setObjectName(QStringLiteral("frmSelect"));
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(interfaceFont());
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    List->setViewMode(QListView::ListMode);
    List->setFlow(QListView::TopToBottom);
    // With the top-to-bottom flow, a full column continues in the next one to its right.
    List->setWrapping(true);
    List->setResizeMode(QListView::Adjust);
    // Five columns of 19-pixel items in a 531-pixel wide client area.
    List->setGridSize(QSize((531 - 16) / 5, 19));
    List->setUniformItemSizes(true);
    List->setContextMenuPolicy(Qt::CustomContextMenu);
    popSymSelect = new QMenu(this);
    popSymSelect->setObjectName(QStringLiteral("popSymSelect"));
    MenuEntries = AddSymbolGroupEntries(popSymSelect, List, [this] {
        if (MustChecked) CheckOk();
    });
    // Leaves only the first two entries, which need no symbol to work; the separator is hidden
    // with the groups.
    if (fNoSymbols)
        for (size_t i = 2; i < MenuEntries.size(); ++i) MenuEntries[i]->setVisible(false);
    connect(List, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { popSymSelect->popup(List->viewport()->mapToGlobal(p)); });
    // Covers ticks set by the mouse, by the menu and by code alike.
    connect(List, &QListWidget::itemChanged, this, [this] { CheckOk(); });
    connect(List, &QListWidget::itemClicked, this, [this] { CheckOk(); });
    cmdOk = new QPushButton(tr("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    cmdCancel = new QPushButton(tr("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addWidget(List, 1);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(cmdOk);
    h->addWidget(cmdCancel);
    v->addLayout(h);
    resize(531, 441);
}

QListWidgetItem* TfrmSelect::AddItem(const QString& text, TSymbolBasic* symbol, bool checked) {
    // The list given to the constructor appends the item and owns it, so indexes follow the order
    // of the calls.
    auto* it = new QListWidgetItem(text, List);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    SetItemSymbol(it, symbol);
    return it;
}

TSymbolBasic* TfrmSelect::ItemSymbol(int index) const { return ItemSymbolOf(List->item(index)); }

// An index outside the list counts as not ticked.
bool TfrmSelect::Checked(int index) const {
    const QListWidgetItem* it = List->item(index);
    return it && it->checkState() == Qt::Checked;
}

void TfrmSelect::SetChecked(int index, bool checked) {
    if (QListWidgetItem* it = List->item(index)) it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Ok is enabled when no tick is required or at least one item is ticked; the loop stops at the
// first tick. An empty list with MustChecked set leaves Ok disabled.
void TfrmSelect::CheckOk() {
    bool any = !MustChecked;
    for (int i = 0; i < List->count() && !any; ++i) any = Checked(i);
    cmdOk->setEnabled(any);
}

int TfrmSelect::Execute() {
    // MustChecked may have been set after the items were added, which raises no signal, so the
    // button is brought up to date before the run.
    CheckOk();
    return ExecSelectDialog(this);
}

void TfrmSelect::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    CheckOk();
    // Paired with TopFormRemove in hideEvent, so the dialog is registered just while it is shown.
    TopFormAdd(this);
}

void TfrmSelect::hideEvent(QHideEvent* e) {
    TopFormRemove(this);
    QDialog::hideEvent(e);
}

// ---------------------------------------------------------------------------

TfrmSelectSym::TfrmSelectSym(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmSelectSym"));
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(interfaceFont());
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    List->setFont(interfaceFont());
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setGridSize(QSize(0, 22));
    List->setUniformItemSizes(true);
    cmdOk = new QPushButton(tr("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdCancel = new QPushButton(tr("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdOk, &QPushButton::clicked, this, [this] {
        // ChooseSymbol looks at this flag and not at the dialog's result, so it has to be set
        // before accept ends the run.
        Confirmed = true;
        accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click takes the same path as the button and so sets Confirmed too.
    connect(List, &QListWidget::itemDoubleClicked, cmdOk, &QPushButton::click);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    v->addWidget(List, 1);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(cmdOk);
    // Adds what the layout spacing lacks to 16 pixels: a spacing of 6 adds 10, and 16 or more adds
    // nothing.
    h->addSpacing(16 - h->spacing() > 0 ? 16 - h->spacing() : 0);
    h->addWidget(cmdCancel);
    v->addLayout(h);
    resize(260, 420);
}

namespace {
// Turns null by itself when the dialog is destroyed, for example with its owner window, and
// ChooseSymbol then creates a new one.
QPointer<TfrmSelectSym> selectSym;
}

TfrmSelectSym* SelectSymDialog() { return selectSym; }

// Returns true with the symbol's ID in id; after a cancel, without a selection or on an exception
// it returns false and id stays 0.
bool ChooseSymbol(int& id) {
    id = 0;
    try {
        if (!selectSym) {
            QWidget* owner = nullptr;
            // The owner is found by its object name; without such a window the dialog gets no
            // parent.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("frmMain")) owner = w;
            selectSym = new TfrmSelectSym(owner);
        }
        TfrmSelectSym& d = *selectSym;
        // The dialog is kept between calls, so the old items go and the list is read anew from
        // SymbolList.
        d.List->clear();
        d.setWindowTitle(QObject::tr("Выберите символ"));
        for (TSymbol* s : SymbolList) {
            auto* it = new QListWidgetItem(s->Name, d.List);
            SetItemSymbol(it, s);
        }
        // The flag may still be true from the previous call, and a cancel would then look like a
        // choice.
        d.Confirmed = false;
        ExecSelectDialog(&d);
        QListWidgetItem* it = d.List->currentItem();
        // Qt can have a current item that is not selected, so Ok without a picked row counts as no
        // choice.
        if (!d.Confirmed || !it || !it->isSelected()) return false;
        TSymbolBasic* s = ItemSymbolOf(it);
        if (!s) return false;
        id = s->ID;
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ChooseSymbol: ") + QString::fromUtf8(e.what()));
        return false;
    }
}
