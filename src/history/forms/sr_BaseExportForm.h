#pragma once
// TfrmBaseExport: the dialog "Параметры задания" that edits one export task of
// the ASCII Maker, or creates one: format, bar size, history length or start
// date, export period, time base, Sunday bars, output folder and symbols.

#include "history/sr_QBaseAscii.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

class TfrmBaseExport : public QDialog {
    Q_OBJECT
public:
    // task null: a new task is appended to the service's list on OK.
    TfrmBaseExport(TSrQBaseAscii* service, THTask* task, QWidget* parent = nullptr);

    QComboBox* FormatList;
    QComboBox* Interval;
    QDateEdit* StartDate;
    QLineEdit* HistoryLen;
    QLineEdit* Refresh;
    QComboBox* TimeType;
    QCheckBox* WeekEnd;
    QLabel* lbFile;
    QLineEdit* filename;
    QLineEdit* TextPathDir;
    QPushButton* cmdBrowse;
    QListWidget* List;
    QMenu* popList;
    QPushButton *cmdOk, *cmdCancel;
    int IntervalType = 0;

    // Checks the controls and stores the task; false (with the message shown)
    // when a field is wrong.
    bool Ok();
    // The index of the task stored by the last Ok (a new task: the last).
    int StoredIndex = -1;

    void IntervalChanged();
    void FormatChanged();
    void SetLengthMode(int mode);

    // Runs the dialog modally; tests replace it to answer without a user.
    static std::function<int(TfrmBaseExport*)> Exec;
    // Chooses a folder starting from the given one; empty when cancelled.
    static std::function<QString(QWidget*, const QString&)> ChooseFolder;

protected:
    void done(int r) override;

private:
    TSrQBaseAscii* sr_;
    THTask* task_;
    void fill();
};
