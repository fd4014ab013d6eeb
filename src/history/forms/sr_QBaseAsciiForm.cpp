/*
 * Shows the service's export tasks as rows and carries out the commands on them: switch on or off,
 * add, edit, delete and export now. Rows are built in the order of HTaskList, so a row number
 * doubles as an index into that list, and commands that alter the tasks end in RefreshHTask to
 * keep the two aligned. The commands return at once while the service reports its tasks as locked.
 * The service owns the tasks; the window holds just the remembered row.
 */
#include "history/forms/sr_QBaseAsciiForm.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Prompter.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "history/forms/sr_BaseExportForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>

TfrmQBaseAscii::TfrmQBaseAscii(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    try {
        TabExport = AddPage(QStringLiteral("TabExport"), tr("Экспорт"));
        hList = new QTreeWidget(TabExport);
        hList->setObjectName(QStringLiteral("hList"));
        hList->setRootIsDecorated(false);
        hList->setColumnCount(7);
        hList->setHeaderLabels({tr("Статус"), tr("Формат"), tr("Период"), tr("Длина"), tr("Экспорт"), tr("Выполнено"), tr("Запуск")});
        hList->setColumnHidden(5, true);  // "Выполнено"
        // Mouse presses reach the viewport and key presses reach the tree itself, so eventFilter
        // has to be installed on both.
        hList->viewport()->installEventFilter(this);
        hList->installEventFilter(this);
        cmdAdd = new QPushButton(tr("Добавить"), TabExport);
        cmdEdit = new QPushButton(tr("Изменить"), TabExport);
        cmdDelete = new QPushButton(tr("Удалить"), TabExport);
        cmdExport = new QPushButton(tr("Экспорт"), TabExport);
        cmdExport->setToolTip(tr("Обновить информацию в текстовых файлах"));
        // Without this, Enter pressed in the dialog could trigger one of these buttons.
        for (QPushButton* b : {cmdAdd, cmdEdit, cmdDelete, cmdExport}) b->setAutoDefault(false);
        connect(cmdAdd, &QPushButton::clicked, this, [this] { TaskAdd(); });
        connect(cmdEdit, &QPushButton::clicked, this, [this] { TaskEdit(); });
        connect(cmdDelete, &QPushButton::clicked, this, [this] { TaskDelete(); });
        connect(cmdExport, &QPushButton::clicked, this, [this] { cmdExportClick(); });
        connect(hList, &QTreeWidget::itemDoubleClicked, this, [this] { TaskEdit(); });
        // Remembers the row for the next rebuild; having no current row (-1) does not overwrite
        // the last known one.
        connect(hList, &QTreeWidget::currentItemChanged, this, [this] { selected_ = SelectedTask() >= 0 ? SelectedTask() : selected_; });
        // The hidden "Old" switch of the log page (Ctrl+O shows it).
        chOld = new QCheckBox(QStringLiteral("Old"), TabLog);
        chOld->setObjectName(QStringLiteral("chOld"));
        chOld->hide();
        PageMainData->setTabVisible(PageMainData->indexOf(pmdNews), false);
        RefreshHTask();
    } catch (const std::exception& e) {
        eo(".FormCreate ", e);
    }
}

void TfrmQBaseAscii::eo(const char* handler, const std::exception& e) {
    if (Sr) Sr->Eo(Sr->Caption + QString::fromLatin1(handler) + ExceptionText(e));
}

void TfrmQBaseAscii::LayoutPages() {
    TfrmObject::LayoutPages();
    try {
        // The lower bounds keep the sizes derived below positive when the page is very small or
        // not yet laid out.
        const int w = std::max(300, Page->width() - 12);
        const int h = std::max(200, Page->height() - 40);
        hList->setGeometry(4, 4, w - 8, h - 44);
        int x = 4;
        for (QPushButton* b : {cmdAdd, cmdEdit, cmdDelete, cmdExport}) {
            b->setGeometry(x, h - 34, 110, 28);
            x += 116;
        }
        chOld->setGeometry(400, Page->height() - 60, 80, 22);
        hList->setColumnWidth(0, 60);
    } catch (const std::exception& e) {
        eo(".FormResize: ", e);
    }
}

int TfrmQBaseAscii::SelectedTask() const {
    QTreeWidgetItem* it = hList->currentItem();
    return it ? hList->indexOfTopLevelItem(it) : -1;
}

// An index outside the list is ignored, so calling this with 0 on an empty list is harmless and
// leaves the remembered row alone.
void TfrmQBaseAscii::SelectTask(int index) {
    if (index >= 0 && index < hList->topLevelItemCount()) {
        hList->setCurrentItem(hList->topLevelItem(index));
        selected_ = index;
    }
}

void TfrmQBaseAscii::RefreshHTask() {
    try {
        TSrQBaseAscii* s = ASr();
        const int keep = selected_;
        const QIcon on = style()->standardIcon(QStyle::SP_DialogApplyButton);
        const QIcon off = style()->standardIcon(QStyle::SP_DialogCancelButton);
        // Clearing the tree changes the current item; with signals on, the handler could overwrite
        // the remembered row during the rebuild.
        hList->blockSignals(true);
        hList->clear();
        for (const auto& t : s->HTaskList) {
            auto* it = new QTreeWidgetItem(hList);
            it->setIcon(0, t->Enable ? on : off);
            it->setData(0, Qt::UserRole, t->Enable);
            it->setText(1, t->MetaStock() ? QStringLiteral("MetaStock") : QStringLiteral("TradeStation"));
            it->setText(2, IntervalNameRu(t->Interval));
            // The length column shows the start date for tasks in date mode and the number of days
            // for the others.
            it->setText(3, t->IntervalType == 1 ? FormatDateTime(QStringLiteral("dd.mm.yy"), t->StartDate) : QString::number(t->HistoryLen));
            it->setText(4, QString::number(t->Refresh));
            it->setText(5, t->LastStart > 0 ? FormatDateTime(QStringLiteral("hh:nn"), t->LastStart) : QString());
            it->setText(6, t->NextStart > 0 ? FormatDateTime(QStringLiteral("hh:nn"), t->NextStart) : QString());
        }
        hList->blockSignals(false);
        // Falls back to the first row when the remembered one is gone: with three tasks and row 2
        // deleted, 2 is not below the new count of 2, so row 0 is selected.
        SelectTask(keep < hList->topLevelItemCount() ? keep : 0);
        // The tasks cannot change while a pass works through them.
        const bool locked = s->TasksLocked();
        for (QPushButton* b : {cmdAdd, cmdEdit, cmdDelete, cmdExport}) b->setEnabled(!locked);
        hList->setToolTip(locked ? tr("Идёт экспорт истории: задания можно изменить после его окончания.") : QString());
    } catch (const std::exception& e) {
        eo(".RefreshHTask: ", e);
    }
}

void TfrmQBaseAscii::TaskOn(bool fromClick) {
    try {
        TSrQBaseAscii* s = ASr();
        if (s->TasksLocked()) return;
        const int i = SelectedTask();
        if (i < 0 || i >= int(s->HTaskList.size())) return;
        s->HTaskList[size_t(i)]->Enable = !s->HTaskList[size_t(i)]->Enable;
        if (fromClick) s->NeedSaveDT = NowLocal();
        RefreshHTask();
    } catch (const std::exception& e) {
        eo(".TaskOn: ", e);
    }
}

void TfrmQBaseAscii::TaskAdd() {
    try {
        TSrQBaseAscii* s = ASr();
        if (s->TasksLocked()) return;
        TfrmBaseExport d(s, nullptr, this);
        // StoredIndex is set by the dialog's Ok and points at the task just appended, so the
        // rebuilt list selects it.
        if (TfrmBaseExport::Exec(&d) == QDialog::Accepted && d.StoredIndex >= 0) {
            selected_ = d.StoredIndex;
            RefreshHTask();
        }
    } catch (const std::exception& e) {
        eo(".TaskAdd: ", e);
    }
}

void TfrmQBaseAscii::TaskEdit() {
    try {
        TSrQBaseAscii* s = ASr();
        if (s->TasksLocked()) return;
        const int i = SelectedTask();
        if (i < 0 || i >= int(s->HTaskList.size())) return;
        // The dialog works directly on the task owned by the list, so that task must not be erased
        // while the dialog is open.
        TfrmBaseExport d(s, s->HTaskList[size_t(i)].get(), this);
        if (TfrmBaseExport::Exec(&d) == QDialog::Accepted) RefreshHTask();
    } catch (const std::exception& e) {
        eo(".TaskEdit: ", e);
    }
}

void TfrmQBaseAscii::TaskDelete() {
    try {
        TSrQBaseAscii* s = ASr();
        if (s->TasksLocked()) return;
        const int i = SelectedTask();
        if (i < 0 || i >= int(s->HTaskList.size())) return;
        // Any answer other than Yes, including a closed prompt, keeps the task.
        if (Prompter().Ask(tr("Вы действительно хотите удалить задание?"), mtConfirmation, mbYes | mbNo, mrNo) != mrYes) return;
        s->HTaskList.erase(s->HTaskList.begin() + i);
        // A deletion is saved at once, without waiting for ApplyClick.
        s->SaveHTask();
        RefreshHTask();
    } catch (const std::exception& e) {
        eo(".TaskDelete: ", e);
    }
}

void TfrmQBaseAscii::cmdExportClick() {
    try {
        TSrQBaseAscii* s = ASr();
        if (s->TasksLocked()) return;
        // Clears the planned time and the trim mark of all tasks, disabled ones included, before
        // the export is requested.
        for (auto& t : s->HTaskList) {
            t->NextStart = 0;
            t->LastTrim = 0;
        }
        s->Export2text(false, 0, 0);
        RefreshHTask();
    } catch (const std::exception& e) {
        eo(".cmdExportClick: ", e);
    }
}

void TfrmQBaseAscii::ApplyClick() {
    try {
        ASr()->SaveHTask();
    } catch (const std::exception& e) {
        eo(".Apply: ", e);
    }
    // Runs even if saving the tasks threw, so the remaining settings of the window are still
    // applied.
    TfrmObject::ApplyClick();
}

void TfrmQBaseAscii::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_O && (e->modifiers() & Qt::ControlModifier)) {
        chOld->show();
        return;
    }
    TfrmObject::keyPressEvent(e);
}

bool TfrmQBaseAscii::eventFilter(QObject* o, QEvent* e) {
    try {
        if (o == hList && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space) {
            TaskOn(false);
            // Reports the key as handled, so the tree does not also act on Space.
            return true;
        }
        if (o == hList->viewport() && e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            QTreeWidgetItem* it = hList->itemAt(me->position().toPoint());
            // The row must already be current, so a first click on a status icon only selects the
            // row and a further click toggles the task. A press on empty space yields no item and
            // takes the normal path.
            if (it && it == hList->currentItem() && hList->columnAt(me->position().toPoint().x()) == 0) {
                TaskOn(true);
                return true;
            }
        }
    } catch (const std::exception& ex) {
        LogMain(QStringLiteral("hListKeyPress: ") + ExceptionText(ex));
    }
    return TfrmObject::eventFilter(o, e);
}

void RegisterAsciiServiceForms() {
    InstallServiceForms();
    // The window is created without a parent, so its lifetime is up to the code that calls this
    // factory.
    RegisterServiceForm(QStringLiteral("TfrmQBaseAscii"), [](TService* s) { return new TfrmQBaseAscii(s); });
}
