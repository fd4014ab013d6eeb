#pragma once
// The tick chart's part of the floating window: the chart widget in the
// board's chart area, the entries of the "График" menu and the window
// lengths, the template files and the chart's own state.

#include "windows/fl_ChartTemplate.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QWidget;
class TFlyChart;
class TfrmFly;

class TTickLineSeries;
struct RHistBar;

// Puts minute bars (database time, ascending) into a series' history store
// as ticks in local time, stopping at the bar of the running minute
// (currGmt1 rounded up), and rebuilds the line. Returns the bars taken.
int LoadBarsIntoSeries(TTickLineSeries& series, const std::vector<RHistBar>& bars, double currGmt1);

class TFlyChartPart : public QObject {
    Q_OBJECT
public:
    explicit TFlyChartPart(TfrmFly* owner);

    TFlyChart* Chart = nullptr;
    QMenu* mnuChartMenu = nullptr;
    QAction *mnuChart = nullptr, *mnuChartTemplate = nullptr, *mnuCFont = nullptr, *mnuChartBGColor = nullptr,
            *mnuCColor = nullptr, *mnuTimeAxis = nullptr, *mnuChartEdit = nullptr, *mnuChartDef1 = nullptr,
            *mnuChartDef2 = nullptr;
    std::vector<QAction*> mnuWin;  // window lengths, menu order, data = minutes
    // The look becomes the custom template at the first chart show of a new
    // installation.
    bool FirstShowSave = false;

    // Template folder and files under the working directory.
    static QString TemplateFolder();
    static QString DefaultTemplatePath();
    static QString CustomTemplatePath();
    // Load a template into the chart (nothing changes when it is refused;
    // the reason goes to the log panel) and save the chart's look.
    bool LoadChartFromFileFly(const QString& path);
    bool SaveChartToFileFly(const QString& path);
    // Name of a chosen template file without quotes, '?', '*' and apostrophes.
    static QString CleanTemplateName(QString name);

    // Seams of the dialogs (tests answer them).
    static std::function<QString(QWidget*, const QString& preset)> ChooseTemplateFile;
    static std::function<bool(QWidget*, QColor&)> ChooseColor;
    // Whether the main window is still starting the program (set by the
    // desktop program; the history is then loaded when the History
    // Database service starts).
    static std::function<bool()> StartupInProgress;

    void SetWindowLength(int minutes);
    void mnuChartClick();
    void mnuChartTemplateClick();
    void mnuCFontClick();
    void mnuChartBGColorClick();
    void mnuCColorClick();
    void mnuTimeAxisClick();
    void mnuChartDefClick(int which);
    void mnuChartEditClick();

private:
    void ReloadAfterTemplate(const char* prefix);
    TfrmFly* fly_;
};
