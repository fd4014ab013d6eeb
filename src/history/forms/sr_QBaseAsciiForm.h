#pragma once
// TfrmQBaseAscii: the settings window of the ASCII Maker, with the page
// "Экспорт" that lists the export tasks and edits them through the task
// dialog (TfrmBaseExport). Editing is locked while an export pass runs.

#include "core/forms/sr_ObjectForm.h"
#include "history/sr_QBaseAscii.h"

class QTreeWidget;
class QTreeWidgetItem;

class TfrmQBaseAscii : public TfrmObject, public TAsciiView {
    Q_OBJECT
public:
    explicit TfrmQBaseAscii(TService* service, QWidget* parent = nullptr);
    TSrQBaseAscii* ASr() const { return static_cast<TSrQBaseAscii*>(Sr); }

    QWidget* TabExport;
    QTreeWidget* hList;
    QPushButton *cmdAdd, *cmdEdit, *cmdDelete, *cmdExport;
    QCheckBox* chOld;

    // TAsciiView
    void RefreshHTask() override;

    void LayoutPages() override;
    void ApplyClick() override;
    // The commands of the page (also used by tests).
    void TaskOn(bool fromClick);
    void TaskAdd();
    void TaskEdit();
    void TaskDelete();
    void cmdExportClick();
    int SelectedTask() const;
    void SelectTask(int index);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    int selected_ = 0;
    void eo(const char* handler, const std::exception& e);
};

void RegisterAsciiServiceForms();
