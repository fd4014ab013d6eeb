#pragma once
// TfrmQBase: the settings window of the History Database service: the base
// file and the automatic import, the import and export commands, the
// deletion of a period, and the bar editor (grid and candle chart).

#include "core/forms/sr_ObjectForm.h"
#include "history/sr_QBase.h"

#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QMenu;
class QSpinBox;
class QTableWidget;
class QTreeWidget;

// A small candle chart of the editor's bars.
class TCandleChart : public QWidget {
    Q_OBJECT
public:
    explicit TCandleChart(QWidget* parent = nullptr);
    struct Bar {
        double DT;
        float O, H, L, C;
    };
    void SetBars(std::vector<Bar> bars);
    // The bar under a horizontal position, -1 when none.
    int BarAt(int x) const;
    QString Title() const { return title_; }
    std::function<void(int index)> OnClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    std::vector<Bar> bars_;
    QString title_;
};

class TfrmQBase : public TfrmObject, public TQBaseView {
    Q_OBJECT
public:
    explicit TfrmQBase(TService* service, QWidget* parent = nullptr);
    TSrQBase* QSr() const { return static_cast<TSrQBase*>(Sr); }

    // Settings page.
    QWidget* TabQBase;
    TPathEdit* edBaseFile;
    QPushButton *cmdBaseFile, *cmdHistParam;
    QCheckBox *chAutoImport, *chShowProgressWin;
    QLineEdit* edAutoImportDir;
    QSpinBox* edAutoImportInterval;
    QLabel *lbBaseFile, *lbAutoImportDir, *lbAutoImportInterval, *lbMinutes;
    // Kept settings without a visible control of their own.
    QLineEdit *edSelSym, *edHistDate, *edImportPath, *edImportPath2, *edImportPath3, *edImportPath4;
    QSpinBox *edProgressWinTop, *edProgressWinLeft;
    // Import and export page.
    QWidget* TabImport;
    QComboBox* cbImportIndex;
    QPushButton *cmdImport, *cmdExport, *cmdExportMT;
    QLineEdit *edDtext1, *edDtext2;
    QLabel* lbImportReport;
    // Deletion page.
    QWidget* TabDelete;
    QListWidget* lstDelete;
    QMenu* popDelete;
    QDateTimeEdit *dtDeleteStart, *dtDeleteFinish;
    QPushButton* cmdDeleteData;
    // Bar editor page.
    QWidget* TabEditor;
    QTreeWidget* lstSymbols;
    QDateEdit* calHist;
    QTableWidget* grdBars;
    TCandleChart* chart;
    QPushButton *cmdBarAdd, *cmdBarDelete;

    void LayoutPages() override;
    void ApplyClick() override;
    // TQBaseView
    void RefreshSymList() override;
    void BaseRefresh() override;

    void cmdImportClick();
    void cmdExportClick();
    void cmdDeleteDataClick();
    void cmdHistParamClick();
    void BarNewRecord();
    void BarDelete();
    // Validates and stores a grid row; false with the refusal shown.
    bool BarPost(int row);

    // Seams of the file dialogs (tests replace them).
    static std::function<QStringList(QWidget*, const QString& caption, const QString& folder)> ChooseImportFiles;
    static std::function<QString(QWidget*, const QString& prefilled, bool& ok)> AskExportFile;

private:
    void eo(const QString& handler, const std::exception& e);
    TSymbolBasic* selectedSymbol() const;
    void fillDeleteSymbols();
    void onCellChanged(int row, int col);
    struct RowBar {
        double DT;
        float O, H, L, C;
    };
    std::vector<RowBar> rows_;
    bool loading_ = false;
    int newRow_ = -1;            // the added row not yet stored (-1: none)
    int shownSym_ = -1;          // the symbol the bar view shows
    bool shownRunning_ = false;  // whether the database ran when it was loaded
};

void RegisterHistoryServiceForms();
