/*
 * Builds the window of the history database service, with pages for settings, import and export,
 * deletion and bar editing, plus the candle chart used by the editor. Choosing a symbol or day
 * makes BaseRefresh read that day's minute bars into rows_, which feeds both the grid and the
 * chart; an edited cell travels back through onCellChanged and BarPost to the database. Signal
 * handlers test loading_, so code that fills widgets must raise it first and lower it on every
 * exit, exceptions included. Imports and exports finish in callbacks that may outlive the window.
 */
#include "history/forms/sr_QBaseForm.h"
#include "windows/forms/fm_Select.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Time.h"
#include "history/sr_QBaseExport.h"
#include "history/sr_QBaseFiles.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// One minute as a fraction of a day, the unit of the double timestamps used here: 10:05 is 605 *
// kMinute past midnight.
constexpr double kMinute = 1.0 / 1440.0;

// Seconds are dropped, so 10:05:59 becomes 10:05. Bars are kept per minute and the editors show no
// seconds either.
double ToDT(const QDateTime& t) {
    const QDate d = t.date();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.time().hour(), t.time().minute(), 0);
}
// The added 1e-9 day, under a tenth of a millisecond, keeps a minute whose double lies a hair too
// low from decoding as the minute before: 10:05 held as 10:04:59.99999 still gives 10:05. Seconds
// are discarded here too.
QDateTime FromDT(double dt) {
    const TDateTimeParts p = DecodeDateTime(dt + 1e-9);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute));
}
// Serves both for writing the time cell and for parsing it back in BarPost, so the two must stay
// the same. This is Qt notation, where mm is minutes; the FormatDateTime calls in this code write
// minutes as nn.
const QString kStampFormat = QStringLiteral("dd.MM.yyyy hh:mm");

// The decimals the grid shows: four for four-decimal symbols, the symbol's own
// when it has more, two otherwise.
int GridDecimals(const TSymbolBasic* s) {
    // A null symbol counts as two decimals. A three-decimal symbol also shows two, so 101.257
    // appears as 101.26; BarPost has to allow for this rounding when it reads the cell back.
    const int r = s ? s->Round() : 2;
    return r >= 4 ? r : 2;
}

// Parses a price typed into the grid ("." or ","); false for anything else or 0.
bool ParseGridPrice(const QString& text, float& out) {
    // The byte array is kept in a local because ParseImportPrice receives bare begin and end
    // pointers into it. A parsed zero may already be in out when false is returned, so callers
    // should use out only on success.
    const QByteArray b = text.trimmed().toLatin1();
    return ParseImportPrice(b.constData(), b.constData() + b.size(), true, out) && out > 0;
}

// A list of symbol names to tick in "Выбор символов" (all ticked at first,
// OK only while one is ticked); false when cancelled.
bool TickNames(QWidget* parent, const QStringList& names, QStringList& ticked) {
    // The list is emptied before the given names are added, so the dialog offers exactly these. On
    // cancel ticked keeps what the caller put there, since it is cleared only after the dialog was
    // accepted.
    TfrmSelect d(parent, false);
    d.List->clear();
    d.setWindowTitle(QObject::tr("Выбор символов"));
    for (const QString& n : names) d.AddItem(n, SymbolList.FindLiveUpper(n.toUpper()), true);
    d.MustChecked = true;
    if (d.Execute() != QDialog::Accepted) return false;
    ticked.clear();
    for (int i = 0; i < d.List->count(); ++i)
        if (d.Checked(i)) ticked << d.List->item(i)->text();
    return !ticked.isEmpty();
}

}  // namespace

// Held in a static std::function, so the file dialog can be swapped for another source of names
// without touching cmdImportClick. An empty list means the user cancelled.
std::function<QStringList(QWidget*, const QString&, const QString&)> TfrmQBase::ChooseImportFiles =
    [](QWidget* parent, const QString& caption, const QString& folder) {
        return QFileDialog::getOpenFileNames(parent, caption, folder, QCoreApplication::translate("TfrmQBase", "Все файлы (*);;ASCII (*.txt)"));
    };
// Replaceable in the same way. Cancelling is reported through ok, because an empty string alone
// could also be an accepted empty name; cmdExportClick stops on either.
std::function<QString(QWidget*, const QString&, bool&)> TfrmQBase::AskExportFile = [](QWidget* parent, const QString& prefilled, bool& ok) {
    return QInputDialog::getText(parent, QObject::tr("Экспорт"), QObject::tr("Имя файла?"), QLineEdit::Normal, prefilled, &ok);
};

// ---------------------------------------------------------------------------

TCandleChart::TCandleChart(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and the price line under
    // the pointer would not follow plain hovering.
    setMouseTracking(true);
    setMinimumHeight(120);
}

// The title described a bar of the previous set, so it is cleared along with it. An empty vector
// is valid and leaves a blank white chart.
void TCandleChart::SetBars(std::vector<Bar> bars) {
    bars_ = std::move(bars);
    title_.clear();
    update();
}

// Divides the width into equal slots, one per bar. With 10 bars on 320 pixels a slot is 32 wide,
// so x = 100 gives 3.125 and bar 3, while x = 320 gives 10, which is past the end and returns -1.
// Callers must test for -1 before indexing.
int TCandleChart::BarAt(int x) const {
    if (bars_.empty() || width() <= 0) return -1;
    const int i = int(double(x) * double(bars_.size()) / double(width()));
    return i >= 0 && i < int(bars_.size()) ? i : -1;
}

void TCandleChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (bars_.empty()) return;
    float lo = bars_[0].L, hi = bars_[0].H;
    for (const Bar& b : bars_) {
        lo = std::min(lo, b.L);
        hi = std::max(hi, b.H);
    }
    // The top 18 pixels are kept for the title and 4 are left free below. The height is held at
    // one or more so that a very small widget still gives a usable scale.
    const int top = 18, h = std::max(1, height() - top - 4);
    // When all prices are equal the range is zero; 1.0 takes its place to avoid dividing by zero,
    // and the flat bars are drawn at the top of the plot area.
    const double span = hi > lo ? double(hi - lo) : 1.0;
    // Screen y grows downwards, so the highest price gets the smallest y. With a height of 124, h
    // is 102; for prices from 1.0 to 2.0 the value 2.0 lands at 18, 1.5 at 69 and 1.0 at 120.
    auto y = [&](float v) { return top + int((double(hi) - double(v)) / span * h); };
    const double w = double(width()) / double(bars_.size());
    for (size_t i = 0; i < bars_.size(); ++i) {
        const Bar& b = bars_[i];
        const int x = int((double(i) + 0.5) * w);
        p.setPen(Qt::black);
        // The high-low line is drawn before the body, so the filled body covers its middle part
        // and only the wicks stay visible.
        p.drawLine(x, y(b.H), x, y(b.L));
        // The body takes about 70 percent of the slot, but at least one pixel to each side, so
        // candles stay visible when many bars share a narrow widget.
        const int half = std::max(1, int(w * 0.35));
        const QRect body(QPoint(x - half, y(std::max(b.O, b.C))), QPoint(x + half, y(std::min(b.O, b.C))));
        // A rising or unchanged bar is white and a falling one black. The outline drawn next keeps
        // white bodies visible on the white background.
        p.fillRect(body, b.C >= b.O ? Qt::white : Qt::black);
        p.drawRect(body);
    }
    p.drawText(4, 14, title_);
}

void TCandleChart::mouseMoveEvent(QMouseEvent* e) {
    // Exceptions are logged here because Qt does not support letting them pass through its event
    // dispatch.
    try {
        const int i = BarAt(int(e->position().x()));
        if (i < 0) return;
        const Bar& b = bars_[size_t(i)];
        title_ = FormatDateTime(QStringLiteral("hh:nn"), b.DT) + QLatin1Char(' ') +
                 QStringLiteral("%1, %2, %3, %4").arg(double(b.O)).arg(double(b.H)).arg(double(b.L)).arg(double(b.C));
        update();
    } catch (const std::exception& ex) {
        LogError(QStringLiteral("TfrmQBase.ChartMouseMove: ") + ExceptionText(ex));
    }
}

// Reports only an index; the owner decides what a click means by setting OnClick, which may be
// left empty.
void TCandleChart::mousePressEvent(QMouseEvent* e) {
    const int i = BarAt(int(e->position().x()));
    if (i >= 0 && OnClick) OnClick(i);
}

// ---------------------------------------------------------------------------

TfrmQBase::TfrmQBase(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    // Settings.
    TabQBase = AddPage(QStringLiteral("TabQBase"), tr("База данных"));
    lbBaseFile = new QLabel(tr("Файл базы данных:"), TabQBase);
    edBaseFile = new TPathEdit(TabQBase);
    named(edBaseFile, "edBaseFile");
    cmdBaseFile = new QPushButton(QStringLiteral("..."), TabQBase);
    chAutoImport = new QCheckBox(tr("Автоматически импортировать историю"), TabQBase);
    named(chAutoImport, "chAutoImport");
    lbAutoImportDir = new QLabel(tr("Каталог с файлами (SYM-1.txt):"), TabQBase);
    edAutoImportDir = new QLineEdit(TabQBase);
    named(edAutoImportDir, "edAutoImportDir");
    lbAutoImportInterval = new QLabel(tr("Частота импорта:"), TabQBase);
    edAutoImportInterval = new QSpinBox(TabQBase);
    edAutoImportInterval->setRange(1, 100000);
    named(edAutoImportInterval, "edAutoImportInterval");
    lbMinutes = new QLabel(tr("(минут)"), TabQBase);
    chShowProgressWin = new QCheckBox(tr("Показывать окно прогресса импорта данных"), TabQBase);
    named(chShowProgressWin, "chShowProgressWin");
    cmdHistParam = new QPushButton(tr("Параметры загрузки истории"), TabQBase);
    // Editors without a place on the page. They carry the selected symbol, the shown day and the
    // four import folders as text, and the handlers below and cmdImportClick update them together
    // with the matching service fields.
    auto hiddenEdit = [&](const char* name) {
        auto* e = new QLineEdit(TabQBase);
        named(e, name);
        e->hide();
        return e;
    };
    edSelSym = hiddenEdit("edSelSym");
    edHistDate = hiddenEdit("edHistDate");
    edImportPath = hiddenEdit("edImportPath");
    edImportPath2 = hiddenEdit("edImportPath2");
    edImportPath3 = hiddenEdit("edImportPath3");
    edImportPath4 = hiddenEdit("edImportPath4");
    edProgressWinTop = new QSpinBox(TabQBase);
    edProgressWinLeft = new QSpinBox(TabQBase);
    for (QSpinBox* s : {edProgressWinTop, edProgressWinLeft}) {
        s->setRange(-100000, 100000);
        s->hide();
    }
    named(edProgressWinTop, "edProgressWinTop");
    named(edProgressWinLeft, "edProgressWinLeft");

    // Import and export.
    TabImport = AddPage(QStringLiteral("TabImport"), tr("Импорт/Экспорт"));
    cbImportIndex = new QComboBox(TabImport);
    named(cbImportIndex, "cbImportIndex");
    // The order of these entries matters: cmdImportClick casts the chosen index to TImportFormat
    // and uses it to pick the folder belonging to that format. A new format must be added in all
    // these places at the same position.
    cbImportIndex->addItems({QStringLiteral("MetaStock ASCII (*.txt)"), QStringLiteral("TradeStation ASCII (*.txt)"),
                             QStringLiteral("HyperTools ASCII (*.txt)"), QStringLiteral("Ravovazid ASCII (*.txt)")});
    cmdImport = new QPushButton(tr("Импорт"), TabImport);
    edDtext1 = new QLineEdit(TabImport);
    named(edDtext1, "eddtext1");
    edDtext2 = new QLineEdit(TabImport);
    named(edDtext2, "eddtext2");
    cmdExport = new QPushButton(tr("Экспорт в формате Ravovazid"), TabImport);
    cmdExportMT = new QPushButton(tr("Экспорт в формате MetaTrader"), TabImport);
    cmdExportMT->setEnabled(false);  // no MetaTrader format is written
    lbImportReport = new QLabel(TabImport);
    lbImportReport->setWordWrap(true);

    // Deletion.
    TabDelete = AddPage(QStringLiteral("TabDelete"), tr("Удаление"));
    lstDelete = new QListWidget(TabDelete);
    lstDelete->setViewMode(QListView::ListMode);
    lstDelete->setFlow(QListView::TopToBottom);
    lstDelete->setWrapping(true);
    // The group commands of the symbol lists: all, none, major pairs, metals, crosses.
    lstDelete->setContextMenuPolicy(Qt::CustomContextMenu);
    popDelete = new QMenu(lstDelete);
    popDelete->setObjectName(QStringLiteral("popDelete"));
    AddSymbolGroupEntries(popDelete, lstDelete);
    // A list widget reports the menu position in viewport coordinates, so the viewport, not the
    // list itself, has to map it to the screen.
    connect(lstDelete, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popDelete->popup(lstDelete->viewport()->mapToGlobal(p)); });
    dtDeleteStart = new QDateTimeEdit(TabDelete);
    dtDeleteFinish = new QDateTimeEdit(TabDelete);
    for (QDateTimeEdit* e : {dtDeleteStart, dtDeleteFinish}) e->setDisplayFormat(kStampFormat);
    cmdDeleteData = new QPushButton(tr("Удалить"), TabDelete);

    // Bar editor.
    TabEditor = AddPage(QStringLiteral("TabEditor"), tr("Редактор"));
    lstSymbols = new QTreeWidget(TabEditor);
    lstSymbols->setHeaderLabels({tr("Символ"), tr("Начало"), tr("Конец")});
    lstSymbols->setRootIsDecorated(false);
    calHist = new QDateEdit(TabEditor);
    calHist->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    calHist->setCalendarPopup(true);
    grdBars = new QTableWidget(0, 5, TabEditor);
    grdBars->setHorizontalHeaderLabels({tr("Дата/Время"), QStringLiteral("Open"), QStringLiteral("High"), QStringLiteral("Low"), QStringLiteral("Close")});
    grdBars->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdBars->verticalHeader()->hide();
    chart = new TCandleChart(TabEditor);
    cmdBarAdd = new QPushButton(tr("Добавить"), TabEditor);
    cmdBarDelete = new QPushButton(tr("Удалить бар"), TabEditor);

    // Defaults of the deletion period: today.
    const QDateTime now = FromDT(NowLocal());
    TKVIniFile& ini = MainIni();
    const QString s = service->Sini;
    // Date and time are stored under separate keys and joined here: the whole part of one plus the
    // fraction of the other, so 45000 and 0.5 give noon of day 45000. With nothing stored both
    // ends are today at 00:00, an empty period that cmdDeleteDataClick refuses until the user
    // changes it.
    auto period = [&](const QString& dateKey, const QString& timeKey) {
        const double d = ini.ReadDate(s, dateKey, std::floor(NowLocal()));
        const double t = ini.ReadTime(s, timeKey, 0);
        return FromDT(std::floor(d) + (t - std::floor(t)));
    };
    dtDeleteStart->setDateTime(period(QStringLiteral("DateDeleteStart"), QStringLiteral("timeDeleteStart")));
    dtDeleteFinish->setDateTime(period(QStringLiteral("DateDeleteFinish"), QStringLiteral("timeDeleteFinish")));
    (void)now;

    connect(cmdBaseFile, &QPushButton::clicked, this, [this] {
        // Only the edit field is filled here; the database in use stays the same until ApplyClick.
        // A cancelled dialog returns an empty name and leaves the field alone.
        const QString f = QFileDialog::getOpenFileName(this, tr("Файл базы данных"), QFileInfo(QSr()->BaseFile).absolutePath(),
                                                       QStringLiteral("Ravovazid Database (*.q1)"));
        if (!f.isEmpty()) edBaseFile->setText(f);
    });
    connect(cmdHistParam, &QPushButton::clicked, this, [this] { cmdHistParamClick(); });
    connect(cmdImport, &QPushButton::clicked, this, [this] { cmdImportClick(); });
    connect(cmdExport, &QPushButton::clicked, this, [this] { cmdExportClick(); });
    connect(cmdDeleteData, &QPushButton::clicked, this, [this] { cmdDeleteDataClick(); });
    connect(cmdBarAdd, &QPushButton::clicked, this, [this] { BarNewRecord(); });
    connect(cmdBarDelete, &QPushButton::clicked, this, [this] { BarDelete(); });
    // While loading_ is set the selection is being moved by RefreshSymList, not by the user, so
    // SelSym must not be overwritten and no reload is wanted.
    connect(lstSymbols, &QTreeWidget::currentItemChanged, this, [this] {
        if (loading_) return;
        if (TSymbolBasic* sym = selectedSymbol()) {
            QSr()->SelSym = sym->ID;
            edSelSym->setText(QString::number(sym->ID));
        }
        BaseRefresh();
    });
    // The date is recorded even while loading_ is set; only the reload is held back. The d.M.yyyy
    // form has to match the one parsed at the end of the constructor.
    connect(calHist, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        QSr()->HistDate = d.toString(QStringLiteral("d.M.yyyy"));
        edHistDate->setText(QSr()->HistDate);
        if (!loading_) BaseRefresh();
    });
    // cellChanged also fires when code calls setItem, which is why onCellChanged checks loading_
    // before treating a change as typed input.
    connect(grdBars, &QTableWidget::cellChanged, this, [this](int r, int c) { onCellChanged(r, c); });
    // The chart index is used directly as a row number, as BaseRefresh fills both from rows_ in
    // the same order. The bound check covers a grid with fewer rows than the chart has bars.
    chart->OnClick = [this](int i) {
        if (i < grdBars->rowCount()) grdBars->selectRow(i);
    };

    // A missing or unreadable saved date falls back to today. Setting the calendar under loading_
    // avoids a reload at this point, before the symbol list has been filled; RefreshSymList
    // decides on it afterwards.
    const QDate hd = QDate::fromString(QSr()->HistDate, QStringLiteral("d.M.yyyy"));
    loading_ = true;
    calHist->setDate(hd.isValid() ? hd : now.date());
    loading_ = false;
    RefreshSymList();
}

// The parts are joined without separators, so each caller supplies its own leading dot and
// trailing colon or space.
void TfrmQBase::eo(const QString& handler, const std::exception& e) { Sr->Eo(windowTitle() + handler + ExceptionText(e)); }

// The base class lays out its own part first. The positions below are fixed pixels relative to
// each widget's page, so a longer caption or an added control means shifting its neighbours by
// hand.
void TfrmQBase::LayoutPages() {
    TfrmObject::LayoutPages();
    lbBaseFile->setGeometry(8, 10, 160, 22);
    edBaseFile->setGeometry(170, 10, 330, 24);
    cmdBaseFile->setGeometry(504, 10, 30, 24);
    chAutoImport->setGeometry(8, 44, 400, 22);
    lbAutoImportDir->setGeometry(8, 72, 200, 22);
    edAutoImportDir->setGeometry(210, 72, 324, 24);
    lbAutoImportInterval->setGeometry(8, 102, 200, 22);
    edAutoImportInterval->setGeometry(210, 102, 80, 24);
    lbMinutes->setGeometry(296, 102, 80, 22);
    chShowProgressWin->setGeometry(8, 134, 400, 22);
    cmdHistParam->setGeometry(8, 166, 260, 26);

    cbImportIndex->setGeometry(8, 10, 260, 24);
    cmdImport->setGeometry(276, 10, 120, 26);
    edDtext1->setGeometry(8, 50, 120, 24);
    edDtext2->setGeometry(136, 50, 120, 24);
    cmdExport->setGeometry(264, 50, 240, 26);
    cmdExportMT->setGeometry(264, 82, 240, 26);
    lbImportReport->setGeometry(8, 116, 520, 80);

    lstDelete->setGeometry(8, 8, 520, 200);
    dtDeleteStart->setGeometry(8, 216, 160, 24);
    dtDeleteFinish->setGeometry(176, 216, 160, 24);
    cmdDeleteData->setGeometry(344, 216, 120, 26);

    lstSymbols->setGeometry(8, 8, 200, 300);
    calHist->setGeometry(216, 8, 120, 24);
    cmdBarAdd->setGeometry(344, 8, 90, 24);
    cmdBarDelete->setGeometry(440, 8, 90, 24);
    grdBars->setGeometry(216, 40, 320, 140);
    chart->setGeometry(216, 184, 320, 124);
}

// The row carries the symbol's ID, so the lookup does not depend on the displayed name. The result
// is null when no row is current or the ID no longer resolves, and callers have to handle that.
TSymbolBasic* TfrmQBase::selectedSymbol() const {
    QTreeWidgetItem* it = lstSymbols->currentItem();
    return it ? GetSymbolByID(it->data(0, Qt::UserRole).toInt()) : nullptr;
}

void TfrmQBase::RefreshSymList() {
    // Touches the symbol list only: its rows are updated in place, so the
    // selection stays, and the bar view is reloaded only when what it shows
    // changed (another symbol, or the database started or stopped). A row
    // being added or a cell being edited in the bar grid is left alone.
    try {
        loading_ = true;
        const int keep = QSr()->SelSym;
        // Existing rows indexed by symbol ID. Each live symbol takes its row out of this map, so
        // whatever is left after the loop belongs to no live symbol and is deleted, which also
        // removes it from the tree.
        QHash<int, QTreeWidgetItem*> items;
        for (int i = 0; i < lstSymbols->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = lstSymbols->topLevelItem(i);
            items.insert(it->data(0, Qt::UserRole).toInt(), it);
        }
        int row = 0;
        for (TSymbol* s : SymbolList) {
            if (s->Deleted) continue;
            // A start date of zero means there is no stored period for the symbol, and both date
            // columns then show a dash.
            const bool has = s->QBaseMin > 0;
            const QStringList texts = {s->Name, has ? FormatDateTime(QStringLiteral("dd.mm.yy"), s->QBaseMin) : QStringLiteral("-"),
                                       has ? FormatDateTime(QStringLiteral("dd.mm.yy"), s->QBaseMax) : QStringLiteral("-")};
            QTreeWidgetItem* it = items.take(s->ID);
            if (!it) {
                it = new QTreeWidgetItem(texts);
                it->setData(0, Qt::UserRole, s->ID);
                lstSymbols->insertTopLevelItem(row, it);
            } else {
                for (int c = 0; c < 3; ++c)
                    if (it->text(c) != texts[c]) it->setText(c, texts[c]);
                const int at = lstSymbols->indexOfTopLevelItem(it);
                // Rows above this position are already settled, so a misplaced row can only lie
                // further down and taking it out does not shift the insert position. If the order
                // changes from A, B, C to C, A, B, only C moves, from 2 to 0. Taking a row out
                // loses its current state, hence the restore.
                if (at != row) {
                    const bool current = lstSymbols->currentItem() == it;
                    lstSymbols->takeTopLevelItem(at);
                    lstSymbols->insertTopLevelItem(row, it);
                    if (current) lstSymbols->setCurrentItem(it);
                }
            }
            ++row;
        }
        // Symbols gone or marked deleted leave the list.
        for (QTreeWidgetItem* it : std::as_const(items)) delete it;
        // On the first fill no row is current yet, so the symbol remembered by the service is
        // looked up. An existing selection is left as it is.
        if (!lstSymbols->currentItem()) {
            for (int i = 0; i < lstSymbols->topLevelItemCount(); ++i)
                if (lstSymbols->topLevelItem(i)->data(0, Qt::UserRole).toInt() == keep) lstSymbols->setCurrentItem(lstSymbols->topLevelItem(i));
        }
        loading_ = false;
        // Filled only while empty: fillDeleteSymbols unticks everything, so refilling on each
        // refresh would wipe the user's choice.
        if (lstDelete->count() == 0) fillDeleteSymbols();
        TSymbolBasic* sym = selectedSymbol();
        // Zero stands for no symbol, the same convention BaseRefresh uses when it records what is
        // on display.
        const int shown = sym ? sym->ID : 0;
        if (shown != shownSym_ || QSr()->Running() != shownRunning_) BaseRefresh();
    } catch (const std::exception& e) {
        loading_ = false;
        eo(QStringLiteral(".RefreshSymList "), e);
    }
}

// Each entry stores the symbol ID, which cmdDeleteDataClick uses to find the symbol again. Entries
// start unticked, so nothing is deleted without a deliberate choice.
void TfrmQBase::fillDeleteSymbols() {
    try {
        lstDelete->clear();
        for (TSymbol* s : SymbolList) {
            if (s->Deleted) continue;
            auto* it = new QListWidgetItem(s->Name, lstDelete);
            it->setData(Qt::UserRole, s->ID);
            SetItemSymbol(it, s);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
        }
    } catch (const std::exception& e) {
        eo(QStringLiteral(".FillDeleteSymbols: "), e);
    }
}

// Rebuilds grid and chart from the database, dropping a new row that was not posted yet and any
// typed text. This makes it the way to undo a refused edit as well as to show another day. With no
// symbol or a stopped service both views end up empty.
void TfrmQBase::BaseRefresh() {
    try {
        loading_ = true;
        grdBars->setRowCount(0);
        rows_.clear();
        newRow_ = -1;
        std::vector<TCandleChart::Bar> bars;
        TSymbolBasic* sym = selectedSymbol();
        // What is about to be shown is recorded before reading, so RefreshSymList can compare
        // against it and skip needless reloads.
        shownSym_ = sym ? sym->ID : 0;
        shownRunning_ = QSr()->Running();
        if (sym && shownRunning_) {
            // The stored minute bars stamped 00:00 to 23:59 of the day, read
            // with the engine's cursor: the minute still being built is not
            // stored and not shown.
            const QDate d = calHist->date();
            const double day = EncodeDate(d.year(), d.month(), d.day());
            TQBase& base = *QSr()->QBase;
            QGet g;
            // GetRequest sets up the cursor, and each successful Get leaves the next bar in g.
            // BarMinute counts minutes on the same scale as the day numbers, so dividing by 1440
            // gives the timestamp: day 45000 at 10:05 is minute 64800605.
            if (base.GetRequest(sym->ID, day, day + 1.0 - 2 * kMinute, 1, g))
                while (base.Get(g, true)) rows_.push_back({double(g.BarMinute) / 1440.0, g.o, g.h, g.l, g.c});
            const int dec = GridDecimals(sym);
            // From here row i of the grid is rows_[i]. The cells hold rounded text while rows_
            // keeps the prices as read, which BarPost relies on.
            grdBars->setRowCount(int(rows_.size()));
            for (size_t i = 0; i < rows_.size(); ++i) {
                const RowBar& r = rows_[i];
                grdBars->setItem(int(i), 0, new QTableWidgetItem(FromDT(r.DT).toString(kStampFormat)));
                const float v[4] = {r.O, r.H, r.L, r.C};
                for (int c = 0; c < 4; ++c) grdBars->setItem(int(i), c + 1, new QTableWidgetItem(QString::number(double(v[c]), 'f', dec)));
                bars.push_back({r.DT, r.O, r.H, r.L, r.C});
            }
        }
        chart->SetBars(std::move(bars));
        loading_ = false;
    } catch (const std::exception& e) {
        loading_ = false;
        eo(QStringLiteral(".BaseRefresh: "), e);
    }
}

// A row made by BarNewRecord on an empty day has blank prices and waits here until all five cells
// hold text. A copied row is already full, so its first edited cell posts it; left untouched, it
// is never stored. When posting fails, the reload puts the stored values back.
void TfrmQBase::onCellChanged(int row, int) {
    if (loading_) return;
    // A new row is posted once all its cells are filled in.
    if (row == newRow_) {
        for (int c = 0; c < 5; ++c)
            if (!grdBars->item(row, c) || grdBars->item(row, c)->text().trimmed().isEmpty()) return;
    }
    if (!BarPost(row)) BaseRefresh();
    else if (row == newRow_) newRow_ = -1;
}

// Checks one grid row and writes it to the database. All changes are made on a copy, so a refused
// row leaves rows_ as it was; false tells onCellChanged to reload the view.
bool TfrmQBase::BarPost(int row) {
    try {
        TSymbolBasic* sym = selectedSymbol();
        if (!sym || !QSr()->Running() || row < 0 || row >= int(rows_.size())) return false;
        RowBar bar = rows_[size_t(row)];
        const int dec = GridDecimals(sym);
        auto refuse = [&](const QString& text) {
            Prompter().Tell(text, mtWarning, QStringLiteral("Ravovazid"));
            return false;
        };
        // A missing cell is read as an empty string, which fails to parse and is refused like any
        // other bad date.
        const QDateTime t = QDateTime::fromString(grdBars->item(row, 0) ? grdBars->item(row, 0)->text().trimmed() : QString(), kStampFormat);
        if (!t.isValid()) return refuse(tr("Не правильно заполнено поле Дата/Время."));
        bar.DT = ToDT(t);
        static const char* const kFieldMsg[4] = {QT_TR_NOOP("Не правильно заполнено поле Open."), QT_TR_NOOP("Не правильно заполнено поле High."),
                                                 QT_TR_NOOP("Не правильно заполнено поле Low."), QT_TR_NOOP("Не правильно заполнено поле Close.")};
        // Same order as the grid's price columns and the messages above: entry c belongs to column
        // c + 1, since column 0 is the time.
        float* fields[4] = {&bar.O, &bar.H, &bar.L, &bar.C};
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem* it = grdBars->item(row, c + 1);
            // For example, a stored 1.23456 shown with four decimals reads 1.2346; if only Close
            // is edited, the other prices must not be cut to their displayed form. The test for a
            // positive value sends a zero price on to ParseGridPrice, which refuses it.
            const QString text = it ? it->text().trimmed() : QString();
            // A cell still showing the rounded value of the stored price keeps
            // the stored price; only a changed cell takes the typed value.
            if (text == QString::number(double(*fields[c]), 'f', dec) && *fields[c] > 0) continue;
            float v = 0;
            if (!ParseGridPrice(text, v)) return refuse(tr(kFieldMsg[c]));
            *fields[c] = v;
        }
        // Tested before CheckBar so that swapped High and Low get their own message instead of the
        // general one about Open and Close.
        if (bar.H < bar.L) return refuse(tr("Не правильно заполнены поля High, Low: High < Low."));
        if (!CheckBar(bar.O, bar.H, bar.L, bar.C, false))
            return refuse(tr("Бар не сохранен: Open и Close должны лежать между Low и High."));
        QSr()->QBase->Put(sym->ID, bar.DT, bar.O, bar.H, bar.L, bar.C);
        // Updated only after Put returned. If Put throws, rows_ still holds the previous values.
        rows_[size_t(row)] = bar;
        return true;
    } catch (const std::exception& e) {
        eo(QStringLiteral(".BarBeforePost: "), e);
        return false;
    }
}

// Adds a row to the view only; nothing reaches the database until onCellChanged posts it. Just one
// such row can be pending, so a second call does nothing while newRow_ is set.
void TfrmQBase::BarNewRecord() {
    try {
        if (!selectedSymbol() || newRow_ >= 0) return;
        int row = grdBars->currentRow();
        // With no usable selection the last row is taken. On an empty day this gives -1, which
        // selects the branch for a first bar below.
        if (row < 0 || row >= int(rows_.size())) row = int(rows_.size()) - 1;
        // A new row starts one minute after the selected row (the last row
        // when none is selected) and copies its prices; the first row of an
        // empty day starts at the day's first minute with empty prices.
        RowBar b{};
        if (row >= 0) {
            b = rows_[size_t(row)];
            // Counting in whole minutes stops rounding errors from building up along a chain of
            // new rows: 10:05 is rounded to its minute number, raised by one and divided back,
            // giving exactly the value for 10:06.
            b.DT = double(std::llround(b.DT * 1440.0) + 1) / 1440.0;
        } else {
            const QDate d = calHist->date();
            // The first bar of an empty day is therefore stamped 00:01.
            b.DT = EncodeDate(d.year(), d.month(), d.day()) + kMinute;
        }
        loading_ = true;
        // rows_ and the grid get the new entry at the same index, because all later lookups go by
        // row number. With row at -1 it goes to the front.
        rows_.insert(rows_.begin() + row + 1, b);
        grdBars->insertRow(row + 1);
        const int dec = GridDecimals(selectedSymbol());
        grdBars->setItem(row + 1, 0, new QTableWidgetItem(FromDT(b.DT).toString(kStampFormat)));
        const float v[4] = {b.O, b.H, b.L, b.C};
        for (int c = 0; c < 4; ++c)
            grdBars->setItem(row + 1, c + 1, new QTableWidgetItem(v[c] > 0 ? QString::number(double(v[c]), 'f', dec) : QString()));
        newRow_ = row + 1;
        loading_ = false;
        grdBars->selectRow(row + 1);
    } catch (const std::exception& e) {
        loading_ = false;
        eo(QStringLiteral(".BarNewRecord: "), e);
    }
}

// Removes a bar by writing four zero prices for its minute, then reloads. Typing zeros into the
// grid cannot do the same, since ParseGridPrice refuses them.
void TfrmQBase::BarDelete() {
    try {
        TSymbolBasic* sym = selectedSymbol();
        const int row = grdBars->currentRow();
        if (!sym || !QSr()->Running() || row < 0 || row >= int(rows_.size())) return;
        QSr()->QBase->Put(sym->ID, rows_[size_t(row)].DT, 0, 0, 0, 0);
        BaseRefresh();
    } catch (const std::exception& e) {
        eo(QStringLiteral(".BarBeforeDelete: "), e);
    }
}

// Validates the choice and the period, asks for confirmation, then deletes symbol by symbol and
// logs the counts. Every check comes before the question, so a refused request changes neither the
// data nor the saved period.
void TfrmQBase::cmdDeleteDataClick() {
    try {
        std::vector<TSymbolBasic*> syms;
        for (int i = 0; i < lstDelete->count(); ++i)
            if (lstDelete->item(i)->checkState() == Qt::Checked)
                if (TSymbolBasic* s = GetSymbolByID(lstDelete->item(i)->data(Qt::UserRole).toInt())) syms.push_back(s);
        const QString cap = QStringLiteral("Ravovazid");
        // Rounds up to a whole minute. The small allowance keeps a value that is already whole
        // from being pushed on: minute 605.00000001 would otherwise become 606. The same is done
        // for the end, so both lie on the minute grid.
        const double start = std::ceil(ToDT(dtDeleteStart->dateTime()) * 1440.0 - 1e-6) / 1440.0;
        const double end = std::ceil(ToDT(dtDeleteFinish->dateTime()) * 1440.0 - 1e-6) / 1440.0;
        if (syms.empty()) return Prompter().Tell(tr("Нельзя удалить данные: ни один символ не выбран."), mtWarning, cap);
        if (start >= end) return Prompter().Tell(tr("Нельзя удалить данные: начальная дата больше или равна конечной."), mtWarning, cap);
        // The 1e-9 allowance lets a period of exactly one minute through when subtracting the two
        // doubles gives slightly less than 1/1440.
        if (end - start < kMinute - 1e-9)
            return Prompter().Tell(tr("Нельзя удалить данные: выбранный интервал времени меньше одной минуты."), mtWarning, cap);
        // The end may lie one day past the last permitted day number, so that the last day can be
        // covered up to its closing midnight.
        if (start < kMinDayNumber || end > kMaxDayNumber + 1)
            return Prompter().Tell(tr("Нельзя удалить данные: даты выходят за допустимые пределы (1968-2104 гг)."), mtWarning, cap);
        const QString period = tr("Выбран(о) %1 символ(а/ов). Начальная дата: %2 . Конечная дата: %3")
                                   .arg(syms.size())
                                   .arg(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), start), FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), end));
        if (Prompter().Ask(tr("Удалить данные?") + QLatin1Char('\n') + period, mtConfirmation, mbYes | mbNo, mrNo, cap) != mrYes) return;
        // Saved only after the user agreed, split into whole days and day fraction as the
        // constructor reads them back.
        TKVIniFile& ini = MainIni();
        ini.WriteDate(Sr->Sini, QStringLiteral("DateDeleteStart"), std::floor(start));
        ini.WriteTime(Sr->Sini, QStringLiteral("timeDeleteStart"), start - std::floor(start));
        ini.WriteDate(Sr->Sini, QStringLiteral("DateDeleteFinish"), std::floor(end));
        ini.WriteTime(Sr->Sini, QStringLiteral("timeDeleteFinish"), end - std::floor(end));
        if (!StartHD()) return Prompter().Tell(tr("Для работы сервиса требуется работающий сервис History Database."), mtWarning, cap);
        // Stays disabled for the whole run. Both the normal end and the exception handler enable
        // it again, so an added early return would have to do so too.
        cmdDeleteData->setEnabled(false);
        // An estimate for the log only: the minutes of the period plus ten percent. One day gives
        // 1440 * 1.1 = 1584 bars per symbol, or 4752 for three symbols.
        const int64_t limit = std::llround((end - start) * 1.1 * 1440.0);
        LogMain(tr("Удаление данных... "), true, true);
        LogMain(period, true, true);
        LogMain(tr("Предполагаемое количество удаляемых баров: ") + QString::number(int64_t(syms.size()) * limit), true, true);
        int64_t total = 0;
        for (TSymbolBasic* s : syms) {
            LogMain(tr("Удаление данных ") + s->Name + QStringLiteral("..."), true, true);
            const int64_t n = QSr()->DeleteRange(s->ID, start, end);
            LogMain(tr("Удаление данных ") + s->Name + tr(" завершено. Удалено баров: ") + QString::number(n), true, true);
            total += n;
        }
        LogMain(tr("Всего удалено баров: ") + QString::number(total), true, true);
        LogMain(tr("Удаление данных завершено."), true, true);
        // Called once after the last symbol, not after each one, and before the user is told that
        // the deletion is complete.
        QSr()->QBase->SaveData(false);
        Prompter().Tell(tr("Удаление данных завершено. Всего удалено баров:") + QLatin1Char(' ') + QString::number(total), mtInformation, cap);
        cmdDeleteData->setEnabled(true);
        BaseRefresh();
    } catch (const std::exception& e) {
        cmdDeleteData->setEnabled(true);
        eo(QStringLiteral(".cmdDeleteDataClick: "), e);
    }
}

// Starts the service if needed, asks for files and hands them to a background import. The button
// stays disabled until the completion callback runs, and a second import is refused while one is
// active.
void TfrmQBase::cmdImportClick() {
    try {
        TSrQBase* s = QSr();
        if (!s->Running()) s->Start();
        if (!s->Running()) {
            Prompter().Tell(tr("Перед импортом данных необходимо запустить сервис") + QLatin1Char(' ') + s->Caption, mtWarning);
            return;
        }
        if (s->ImportRunning()) return;
        s->SetComment(tr("Импорт данных."));
        // A combo box with nothing selected reports -1; clamping turns that into the first format,
        // so the arrays below are never indexed out of range.
        const int index = std::clamp(cbImportIndex->currentIndex(), 0, 3);
        s->ImportIndex = index;
        QString* folders[4] = {&s->ImportPath, &s->ImportPath2, &s->ImportPath3, &s->ImportPath4};
        QLineEdit* edits[4] = {edImportPath, edImportPath2, edImportPath3, edImportPath4};
        THistoryDownloader* dl = HistoryDownloader();
        // True unless a downloader is running with HReplace off. So an import with no downloader,
        // or with an idle one, passes true, while a running download passes its own replace
        // setting.
        const bool clear = !(dl && dl->Running()) || dl->HReplace();
        const QStringList files = ChooseImportFiles(this, tr("Открыть") + QStringLiteral(" (") + *folders[index] + QLatin1Char(')'), *folders[index]);
        if (files.isEmpty()) {
            s->SetComment(QString());
            return;
        }
        *folders[index] = QFileInfo(files.first()).absolutePath() + QLatin1Char('/');
        // Service field and hidden editor are kept equal, with the folder of the first chosen
        // file, so the next import in this format opens there.
        edits[index]->setText(*folders[index]);
        cmdImport->setEnabled(false);
        // The window may be closed before the import ends. The QPointer then turns null and the
        // callback leaves the widgets alone; the service comment is set before that test because
        // it does not depend on the window. The service pointer itself is captured raw and has to
        // outlive the import.
        QPointer<TfrmQBase> self(this);
        const bool started = s->ImportAsync(TImportFormat(index), files, chShowProgressWin->isChecked(), clear, true,
                                            [self, s](const std::vector<TImportReport>& reports) {
                                                s->SetComment(QObject::tr("Импорт данных завершен."));
                                                if (!self) return;
                                                QStringList lines;
                                                for (const TImportReport& r : reports) lines << QFileInfo(r.FileName).fileName() + QStringLiteral(": ") + r.Summary();
                                                self->lbImportReport->setText(lines.join(QLatin1Char('\n')));
                                                self->cmdImport->setEnabled(true);
                                                self->RefreshSymList();
                                            });
        // When the import did not start, the button is enabled here instead of waiting for the
        // callback.
        if (!started) cmdImport->setEnabled(true);
    } catch (const std::exception& e) {
        cmdImport->setEnabled(true);
        eo(QStringLiteral(".cmdImportClick: "), e);
    }
}

// Collects dates, file name and symbols in turn, and leaving at any of these steps starts no
// export. The texts typed as dates are stored in the service before they are checked.
void TfrmQBase::cmdExportClick() {
    try {
        if (!StartHD()) {
            Prompter().Tell(tr("Для работы сервиса требуется работающий сервис History Database."), mtWarning);
            return;
        }
        TSrQBase* s = QSr();
        s->dtext1 = edDtext1->text().trimmed();
        s->dtext2 = edDtext2->text().trimmed();
        const QDate d1 = QDate::fromString(s->dtext1, QStringLiteral("d.M.yyyy"));
        const QDate d2 = QDate::fromString(s->dtext2, QStringLiteral("d.M.yyyy"));
        if (!d1.isValid() || !d2.isValid()) {
            Prompter().Tell(tr("Не правильно заполнено поле Дата/Время."), mtWarning);
            return;
        }
        TKVIniFile& ini = MainIni();
        // Offers the name used last time; only when none is stored is one built from the two
        // dates.
        const QString prev = ini.ReadString(QStringLiteral("QBase"), QStringLiteral("PrevExportFile"), DefaultExportFile(s->dtext1, s->dtext2));
        bool ok = false;
        const QString file = AskExportFile(this, prev, ok).trimmed();
        if (!ok || file.isEmpty()) return;
        ini.WriteString(QStringLiteral("QBase"), QStringLiteral("PrevExportFile"), file);
        QStringList names;
        std::vector<TSymbolBasic*> all;
        for (TSymbol* sym : SymbolList)
            if (!sym->Deleted) {
                names << sym->Name;
                all.push_back(sym);
            }
        // All symbols count as ticked from the start, so without a ChooseSymbols hook everything
        // not marked deleted is exported. A hook returning false cancels the export.
        QStringList ticked = names;
        if (HistoryHooks().ChooseSymbols && !HistoryHooks().ChooseSymbols(names, ticked)) return;
        std::vector<TSymbolBasic*> chosen;
        for (TSymbolBasic* sym : all)
            if (ticked.contains(sym->Name)) chosen.push_back(sym);
        const double dt1 = EncodeDate(d1.year(), d1.month(), d1.day());
        const double dt2 = EncodeDate(d2.year(), d2.month(), d2.day());
        // The export runs from the event loop: the window stays alive and
        // the progress window's cancel button works.
        cmdExport->setEnabled(false);
        // Guards the callback against a window closed during the export, as in the import.
        QPointer<TfrmQBase> self(this);
        // A relative file name is resolved through WorkPath. The callback tells three outcomes
        // apart: written, with the counts; cancelled by the user; or failed, with the error text.
        const bool started = ExportHistoryAsync(*s, QFileInfo(file).isAbsolute() ? file : WorkPath(file), chosen, dt1, dt2, true,
                                                [self](bool written, const TExportReport& rep) {
                                                    if (!self) return;
                                                    if (written)
                                                        self->lbImportReport->setText(tr("Экспорт: %1 символов, %2 баров").arg(rep.Symbols).arg(rep.Bars));
                                                    else
                                                        self->lbImportReport->setText(rep.Cancelled ? tr("Экспорт отменен") : rep.Error);
                                                    self->cmdExport->setEnabled(true);
                                                });
        if (!started) cmdExport->setEnabled(true);
    } catch (const std::exception& e) {
        cmdExport->setEnabled(true);
        eo(QStringLiteral(".Export2text: "), e);
    }
}

void TfrmQBase::cmdHistParamClick() {
    try {
        QSr()->HistParam(false, false);
    } catch (const std::exception& e) {
        eo(QStringLiteral(".cmdHistParam: "), e);
    }
}

void TfrmQBase::ApplyClick() {
    try {
        TSrQBase* s = QSr();
        // Typographic and plain quotes and the wildcards ? and * are stripped before the path is
        // resolved, so a name pasted in quotes works. The cleaned text is put back, and the user
        // sees what is applied.
        QString name = edBaseFile->text();
        for (const QChar c : {QChar(0x201A), QChar(0x201E), QChar(0x2018), QChar(0x2019), QChar(0x201C), QChar(0x201D), QChar('?'), QChar('*'),
                              QChar('\''), QChar('"')})
            name.remove(c);
        edBaseFile->setText(name);
        const QString resolved = ResolveBaseFile(name);
        // Compared without regard to case, so retyping the same path in other letters does not
        // lead to a restart question.
        const bool changed = resolved.toLower() != s->BaseFile.toLower();
        bool restart = false;
        // Only a running service needs the question. Answering no puts the old path back into the
        // editor, so the other settings are still applied while the database stays the same.
        if (changed && s->Running()) {
            if (Prompter().Ask(tr("Имя файла базы данных изменено. Перезапустить сервис?"), mtConfirmation, mbYes | mbNo, mrNo) == mrYes)
                restart = true;
            else
                edBaseFile->setText(s->BaseFile);
        }
        // The order matters: the editor text is final before the base class applies the settings,
        // BaseFile is resolved after that, and only then is the service restarted, so Start finds
        // the full path.
        TfrmObject::ApplyClick();
        s->BaseFile = ResolveBaseFile(s->BaseFile);
        if (restart) {
            s->Stop();
            s->Start();
        }
    } catch (const std::exception& e) {
        eo(QStringLiteral("TfrmQBase.cmdApplyClick "), e);
    }
}

// Makes the window available under its class name and supplies default symbol dialogs. A hook is
// set only while empty, so one installed earlier stays in force and calling this again does not
// replace it.
void RegisterHistoryServiceForms() {
    InstallServiceForms();
    RegisterServiceForm(QStringLiteral("TfrmQBase"), [](TService* s) { return new TfrmQBase(s); });
    THistoryHooks& h = HistoryHooks();
    // Returns null when the dialog is cancelled, so users of the hook must expect no symbol.
    if (!h.ChooseSymbol)
        h.ChooseSymbol = [](const QString& /*fileName*/) -> TSymbolBasic* {
            int id = 0;
            return ChooseSymbol(id) ? GetSymbolByID(id) : nullptr;
        };
    // The hook has no window to pass on, so the dialog opens without a parent.
    if (!h.ChooseSymbols) h.ChooseSymbols = [](const QStringList& names, QStringList& ticked) { return TickNames(nullptr, names, ticked); };
}
