/*
 * Lets the user edit one export task, or describe a new one, and writes the result into the
 * service's task list. The constructor builds the controls, connects their signals and calls fill
 * last, so filling the fields already runs the change handlers that keep file name, time base and
 * length mode in step. Ok validates the fields before it touches a task, and the dialog closes as
 * accepted only when it returns true. The task list changes in memory here; the file on disk is
 * left to whoever calls SaveHTask.
 */
#include "history/forms/sr_BaseExportForm.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_FileOperations.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "windows/forms/fm_Select.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

std::function<int(TfrmBaseExport*)> TfrmBaseExport::Exec = [](TfrmBaseExport* d) { return d->exec(); };
std::function<QString(QWidget*, const QString&)> TfrmBaseExport::ChooseFolder = [](QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QString(), start);
};

namespace {

// Drops the time of day, so a start date that passes through the dialog comes back as midnight of
// that day.
QDate toQDate(double dt) {
    const TDateTimeParts p = DecodeDateTime(dt);
    return QDate(p.year, p.month, p.day);
}
double fromQDate(const QDate& d) { return EncodeDate(d.year(), d.month(), d.day()); }

void setBase(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

}  // namespace

// The service and task pointers are borrowed, so both must outlive the dialog. A failure while
// building is logged and not passed on to the caller.
TfrmBaseExport::TfrmBaseExport(TSrQBaseAscii* service, THTask* task, QWidget* parent) : QDialog(parent), sr_(service), task_(task) {
    setObjectName(QStringLiteral("frmBaseExport"));
    setWindowTitle(tr("Параметры задания"));
    try {
        auto named = [](QWidget* w, const char* name) { w->setObjectName(QString::fromLatin1(name)); };
        FormatList = new QComboBox(this);
        named(FormatList, "FormatList");
        FormatList->addItems({QStringLiteral("MetaStock"), QStringLiteral("TradeStation (InvestorDream, Ewa, ElWave)")});
        Interval = new QComboBox(this);
        named(Interval, "Interval");
        // Editable, so periods outside the list can be typed; Ok checks the text. The negative
        // codes added below stand for periods shown by name instead of by a number of minutes.
        Interval->setEditable(true);
        for (const char* n : {"1", "5", "10", "30", "60", "120", "240", "480"}) Interval->addItem(QString::fromLatin1(n));
        for (int c : {-1, -2, -3}) Interval->addItem(IntervalNameRu(c));
        StartDate = new QDateEdit(this);
        named(StartDate, "StartDate");
        StartDate->setCalendarPopup(true);
        StartDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        HistoryLen = new QLineEdit(this);
        named(HistoryLen, "HistoryLen");
        Refresh = new QLineEdit(this);
        named(Refresh, "Refresh");
        TimeType = new QComboBox(this);
        named(TimeType, "TimeType");
        TimeType->addItems({tr("Локальное"), QStringLiteral("GMT+1 (CET/CEST)")});
        WeekEnd = new QCheckBox(tr("Включать данные за воскресенье"), this);
        named(WeekEnd, "WeekEnd");
        lbFile = new QLabel(tr("Файл:"), this);
        filename = new QLineEdit(this);
        named(filename, "filename");
        filename->setReadOnly(true);
        TextPathDir = new QLineEdit(this);
        named(TextPathDir, "TextPathDir");
        cmdBrowse = new QPushButton(QStringLiteral("..."), this);
        List = new QListWidget(this);
        named(List, "List");
        List->setFlow(QListView::TopToBottom);
        List->setWrapping(true);
        List->setResizeMode(QListView::Adjust);
        List->setContextMenuPolicy(Qt::CustomContextMenu);
        popList = new QMenu(this);
        AddSymbolGroupEntries(popList, List);
        connect(List, &QListWidget::customContextMenuRequested, this, [this](const QPoint& p) { popList->popup(List->viewport()->mapToGlobal(p)); });
        cmdOk = new QPushButton(tr("&Ok"), this);
        cmdCancel = new QPushButton(tr("Отмена"), this);

        auto* grid = new QGridLayout;
        int r = 0;
        grid->addWidget(new QLabel(tr("Формат текстового файла:"), this), r, 0);
        grid->addWidget(FormatList, r++, 1, 1, 2);
        grid->addWidget(new QLabel(tr("Период данных:"), this), r, 0);
        grid->addWidget(Interval, r++, 1);
        grid->addWidget(new QLabel(tr("Начальная дата:"), this), r, 0);
        grid->addWidget(StartDate, r++, 1);
        grid->addWidget(new QLabel(tr("Длина истории:"), this), r, 0);
        grid->addWidget(HistoryLen, r, 1);
        grid->addWidget(new QLabel(tr("(дней)"), this), r++, 2);
        grid->addWidget(new QLabel(tr("Частота экспорта:"), this), r, 0);
        grid->addWidget(Refresh, r, 1);
        grid->addWidget(new QLabel(tr("(минут)"), this), r++, 2);
        grid->addWidget(new QLabel(tr("Время:"), this), r, 0);
        grid->addWidget(TimeType, r++, 1);
        grid->addWidget(WeekEnd, r++, 0, 1, 3);
        grid->addWidget(lbFile, r, 0);
        grid->addWidget(filename, r++, 1, 1, 2);
        grid->addWidget(new QLabel(tr("Каталог:"), this), r, 0);
        auto* pathRow = new QHBoxLayout;
        pathRow->addWidget(TextPathDir);
        pathRow->addWidget(cmdBrowse);
        grid->addLayout(pathRow, r++, 1, 1, 2);
        auto* main = new QVBoxLayout(this);
        main->addLayout(grid);
        main->addWidget(new QLabel(tr("Символы для экспорта:"), this));
        main->addWidget(List, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cmdOk);
        buttons->addWidget(cmdCancel);
        main->addLayout(buttons);
        resize(620, 560);

        connect(Interval, &QComboBox::currentTextChanged, this, [this] { IntervalChanged(); });
        connect(FormatList, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
        connect(TextPathDir, &QLineEdit::textChanged, this, [this] { FormatChanged(); });
        // dateChanged also fires when code sets the date, whereas textEdited on the next line
        // fires for typing alone. That is why fill has to set the length mode after it has set the
        // date.
        connect(StartDate, &QDateEdit::dateChanged, this, [this] { SetLengthMode(1); });
        connect(HistoryLen, &QLineEdit::textEdited, this, [this] { SetLengthMode(0); });
        connect(cmdBrowse, &QPushButton::clicked, this, [this] {
            const QString start = TSrQBaseAscii::ReadTextPath(CheckRelativPath_write(TextPathDir->text(), 1));
            const QString chosen = ChooseFolder ? ChooseFolder(this, start) : QString();
            // An empty result means the choice was cancelled, and the current folder stays.
            if (!chosen.isEmpty()) TextPathDir->setText(IncludeTrailingBackSlashCheck(chosen));
        });
        connect(cmdOk, &QPushButton::clicked, this, [this] {
            if (Ok()) accept();
        });
        connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

        TKVIniFile& ini = MainIni();
        const int left = ini.ReadInteger(QStringLiteral("QBaseExport"), QStringLiteral("Left"), -1);
        const int top = ini.ReadInteger(QStringLiteral("QBaseExport"), QStringLiteral("Top"), -1);
        // A position that was never stored reads as -1. If either coordinate is negative the
        // dialog is centred on the primary screen instead, which relies on the resize above having
        // set its final size.
        if (left >= 0 && top >= 0) move(left, top);
        else if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
        fill();
    } catch (const std::exception& e) {
        LogMain(QStringLiteral("BaseExport.FormCreate: ") + ExceptionText(e));
    }
}

// Loads the controls from the task, or from defaults and the last used folder and symbols when
// there is no task. It changes controls only; the task itself is written in Ok.
void TfrmBaseExport::fill() {
    try {
        TKVIniFile& ini = MainIni();
        QString symbols;
        if (task_) {
            FormatList->setCurrentIndex(task_->HistoryType == 0 ? 0 : 1);
            Interval->setCurrentText(IntervalNameRu(task_->Interval));
            HistoryLen->setText(QString::number(task_->HistoryLen));
            Refresh->setText(QString::number(task_->Refresh));
            TimeType->setCurrentIndex(task_->TimeType == 0 ? 0 : 1);
            // A task without a start date offers today, so the field holds a usable date if the
            // user switches to that mode.
            StartDate->setDate(toQDate(task_->StartDate > 0 ? task_->StartDate : NowLocal()));
            WeekEnd->setChecked(task_->WeekEnd);
            TextPathDir->setText(task_->TextPath.isEmpty() ? TSrQBaseAscii::DefaultTextPath() : task_->TextPath);
            symbols = task_->SymbolList;
            // Has to follow setDate: the date's change signal switches to mode 1, and this call
            // puts the task's own mode back.
            SetLengthMode(task_->IntervalType);
        } else {
            FormatList->setCurrentIndex(1);
            Interval->setCurrentText(QStringLiteral("60"));
            HistoryLen->setText(QStringLiteral("2"));
            Refresh->setText(QStringLiteral("20"));
            TimeType->setCurrentIndex(0);
            StartDate->setDate(toQDate(NowLocal()));
            WeekEnd->setChecked(false);
            TextPathDir->setText(
                TSrQBaseAscii::ReadTextPath(ini.ReadString(QStringLiteral("AsciiMaker"), QStringLiteral("LastUserPath"), QString())));
            // Symbol IDs are kept as one string with a comma before and after every ID. Ok builds
            // the same form, and the lookup below depends on both outer commas.
            symbols = ini.ReadString(QStringLiteral("AsciiMaker"), QStringLiteral("LastSymbol"), QStringLiteral(",2,9,15,20,"));
            SetLengthMode(0);
        }
        // The catalogue's symbols first, in catalogue order, then the others.
        List->clear();
        std::vector<TSymbol*> order;
        // A symbol whose name matches several catalogue entries is still listed once, because the
        // search in order rejects repeats. Deleted symbols are left out in both passes.
        for (const TBuiltInSymbol& b : BuiltInSymbols)
            for (TSymbol* s : SymbolList)
                if (!s->Deleted && s->UpperName == QString::fromLatin1(b.Code) &&
                    std::find(order.begin(), order.end(), s) == order.end())
                    order.push_back(s);
        for (TSymbol* s : SymbolList)
            if (!s->Deleted && std::find(order.begin(), order.end(), s) == order.end()) order.push_back(s);
        for (TSymbol* s : order) {
            auto* item = new QListWidgetItem(s->Name, List);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Ties the row to its symbol, so that Ok can read the ID back without relying on row
            // order or the displayed name.
            SetItemSymbol(item, s);
            // The commas make the match exact: ID 2 searches for ",2,", which is found in ",2,9,"
            // but not in ",20,9,".
            const bool on = symbols.contains(QLatin1Char(',') + QString::number(s->ID) + QLatin1Char(','));
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
        // Called directly because a control that is set to the value it already had emits no
        // change signal, which would leave the file name and the time base lock unset.
        IntervalChanged();
        FormatChanged();
    } catch (const std::exception& e) {
        LogMain(windowTitle() + QStringLiteral(".FormShow: ") + ExceptionText(e));
    }
}

// Mode 0 measures history by length in days, mode 1 by start date. The grey background marks the
// field not in use but does not disable it: editing that field is how the user switches modes.
void TfrmBaseExport::SetLengthMode(int mode) {
    IntervalType = mode;
    setBase(StartDate, mode == 1 ? QColor(Qt::white) : QColor(192, 192, 192));
    setBase(HistoryLen, mode == 0 ? QColor(Qt::white) : QColor(192, 192, 192));
}

void TfrmBaseExport::IntervalChanged() {
    const int iv = ParseInterval(Interval->currentText());
    // Periods of 0 or below, such as the named ones coded -1 to -3, are tied to the second time
    // base and the choice is locked. Going back to a positive period unlocks the box but leaves
    // the second entry selected.
    if (iv <= 0) {
        TimeType->setCurrentIndex(1);
        TimeType->setEnabled(false);
    } else {
        TimeType->setEnabled(true);
    }
    FormatChanged();
}

void TfrmBaseExport::FormatChanged() {
    const int iv = ParseInterval(Interval->currentText());
    // Entry 1 writes a file per symbol, so the name shown is a pattern with %Symbol% in it; the
    // other format puts all symbols into a single file named after the period alone.
    if (FormatList->currentIndex() == 1) {
        filename->setText(QStringLiteral("%Symbol%-") + ascii::IntervalFilePart(iv) + QStringLiteral(".txt"));
        lbFile->setText(tr("Файл (каждый символ в отдельном файле):"));
    } else {
        filename->setText(ascii::MetaStockFileName(iv));
        lbFile->setText(tr("Файл (все символы в одном файле):"));
    }
}

// All checks come before the first assignment to a task, so a refused field leaves the list and
// the task as they were. A refusal also moves the focus to the control concerned.
bool TfrmBaseExport::Ok() {
    try {
        auto refuse = [this](QWidget* w, const QString& text) {
            w->setFocus();
            Prompter().Tell(text, mtError);
            return false;
        };
        // The window tests the lock before opening the dialog, but an export may have begun while
        // it was open, so it is tested again before the list is changed.
        if (sr_->TasksLocked()) return refuse(cmdOk, tr("Идёт экспорт истории: задания можно изменить после его окончания."));
        const QString ivText = Interval->currentText().trimmed();
        const int iv = ParseInterval(ivText);
        // Converting the text to a code and back must give the same text, which rejects input that
        // the parser accepts only in part or reads as something else.
        if (ivText != IntervalNameRu(iv)) return refuse(Interval, tr("Проверьте правильность заполнения поля \"Период данных\"."));
        const QString lenText = HistoryLen->text().trimmed();
        const int len = SafeStrToInt(lenText);
        // The same round trip for a number: "07" or "7 d" is refused whatever the conversion
        // returns, since no integer prints that way. The length must be valid even when the start
        // date is the mode in use.
        if (lenText != QString::number(len) || len <= 0)
            return refuse(HistoryLen, tr("Проверьте правильность заполнения поля \"Длина истории\"."));
        const QString refText = Refresh->text().trimmed();
        const int ref = SafeStrToInt(refText);
        if (refText != QString::number(ref) || ref <= 0)
            return refuse(Refresh, tr("Проверьте правильность заполнения поля \"Частота экспорта\"."));
        // Starts with the leading comma, so ticking IDs 2 and 9 gives ",2,9,", and a lone comma
        // afterwards means that nothing was ticked.
        QString symbols = QStringLiteral(",");
        for (int i = 0; i < List->count(); ++i) {
            QListWidgetItem* it = List->item(i);
            if (it->checkState() != Qt::Checked) continue;
            if (TSymbolBasic* s = ItemSymbolOf(it)) symbols += QString::number(s->ID) + QLatin1Char(',');
        }
        if (symbols == QStringLiteral(",")) return refuse(List, tr("Не выбран ни один символ."));
        THTask* t = task_;
        if (!t) {
            auto fresh = std::make_unique<THTask>();
            // A new task starts switched off; the user enables it in the task list.
            fresh->Enable = false;
            // The raw pointer is taken before the move. It stays valid because moving a unique_ptr
            // hands over ownership without relocating the task.
            t = fresh.get();
            sr_->HTaskList.push_back(std::move(fresh));
            StoredIndex = int(sr_->HTaskList.size()) - 1;
        } else {
            // Finds the edited task by address, so that StoredIndex is also set when no task was
            // added.
            for (size_t i = 0; i < sr_->HTaskList.size(); ++i)
                if (sr_->HTaskList[i].get() == t) StoredIndex = int(i);
        }
        t->HistoryType = FormatList->currentIndex();
        t->Interval = iv;
        t->HistoryLen = len;
        t->Refresh = ref;
        t->LastStart = 0;
        t->SymbolList = symbols;
        t->TimeType = TimeType->currentIndex();
        t->IntervalType = IntervalType;
        QString path = TextPathDir->text().trimmed();
        if (path.isEmpty()) path = TSrQBaseAscii::DefaultTextPath();
        t->TextPath = IncludeTrailingBackSlashCheck(path);
        // Length and start date are both stored whichever mode is active; IntervalType records
        // which one applies, and the other is there again at the next edit.
        t->StartDate = fromQDate(StartDate->date());
        t->WeekEnd = WeekEnd->isChecked();
        TKVIniFile& ini = MainIni();
        TKVIniFile::Batch batch(ini);
        // These two settings become the starting values that fill offers for the next new task.
        ini.WriteString(QStringLiteral("AsciiMaker"), QStringLiteral("LastSymbol"), symbols);
        ini.WriteString(QStringLiteral("AsciiMaker"), QStringLiteral("LastUserPath"), CheckRelativPath_write(t->TextPath, 1));
        batch.Commit();
        return true;
    } catch (const std::exception& e) {
        LogMain(windowTitle() + QStringLiteral(".Ok: ") + ExceptionText(e));
        return false;
    }
}

// QDialog comes through here on both accept and reject, so the window position is remembered after
// a cancel too. Errors are swallowed because a failed write of the position must not keep the
// dialog from closing.
void TfrmBaseExport::done(int r) {
    try {
        TKVIniFile& ini = MainIni();
        TKVIniFile::Batch batch(ini);
        ini.WriteInteger(QStringLiteral("QBaseExport"), QStringLiteral("Left"), x());
        ini.WriteInteger(QStringLiteral("QBaseExport"), QStringLiteral("Top"), y());
        batch.Commit();
    } catch (...) {
    }
    QDialog::done(r);
}
