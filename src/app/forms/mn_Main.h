#pragma once
// TfrmMain: the program's main window and heartbeat. It shows the services
// in a grid with their status, the program log and a status panel; owns the
// main timers (freshness marks, working week, tray animation, the deferred
// start of the services on the first tick); and runs the orderly shutdown.

#include "core/mn_Host.h"
#include "core/mn_Startup.h"
#include "core/mn_WorkWeek.h"
#include "platform/pf_Clock.h"

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
namespace pf {
class EventSounds;
}
class QSystemTrayIcon;
class QTableView;
class QToolButton;
class TService;
class TSleepWatch;
class TfrmFly;
class TUpdateChecker;
class TUpdateWindows;

// The service grid: one row per service of ServiceList.
class TServiceGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows are drawn only while the services are live.
    void SetLive(bool live);
    void Reset();
    void RedrawRow(int row, int column);

private:
    bool live_ = true;
};

// The add-service dialog and the delete command, installed by the program.
extern std::function<TService*(QWidget* parent)> AddServiceHook;
extern std::function<bool(TService*)> DeleteServiceHook;

class TfrmMain : public QMainWindow, public THost {
    Q_OBJECT
public:
    explicit TfrmMain(const TStartOptions& options, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Tool bar.
    QToolButton *cmdConfig = nullptr, *cmdFly = nullptr, *cmdPortfolio = nullptr, *cmdLanguage = nullptr, *cmdHelp = nullptr;
    // "Помощь": its menu opens at once, with the documentation and the About window.
    QMenu* mnuHelp = nullptr;
    QAction *mnuDocs = nullptr, *mnuAbout = nullptr;
    // "Проверить наличие новой версии": a manual update check.
    QAction* mnuCheckUpdates = nullptr;
    // The update check (manual from the menu, automatic from the main timer)
    // and its windows.
    TUpdateChecker* httpCheckUpdates = nullptr;
    TUpdateWindows* UpdateWindows() const { return updateWindows_.get(); }
    // Service panel.
    QToolButton *cmdSStart, *cmdSStop, *cmdAutoStart, *cmdSAdd, *cmdSDelete, *cmdSConfig, *cmdHideService;
    QTableView* sg;
    TServiceGridModel* gridModel;
    QMenu* Srv;
    // Log panel.
    QToolButton *cmdLogClear, *cmdLogAutoShow, *cmdLogSound, *cmdLogErr, *cmdLogHide;
    QPlainTextEdit* MainLog;
    // The service/log panel ("frmMain"/"pts", "pts_height") below the
    // browser area; the hide buttons hide it and cmdShowServices brings it back.
    QSplitter* pnMain;
    QWidget* pnBrowser;
    QSplitter* pnServiceLog;
    QToolButton* cmdShowServices;
    QToolBar* ToolBar;
    // Tray menu: show the main window, show the floating window, exit.
    QMenu* TrayMenu = nullptr;
    QAction *acTrayShowMain = nullptr, *acTrayShowFly = nullptr, *acTrayExit = nullptr;
    // Status panel.
    QWidget* StatPanel;
    QLabel* Stat;
    QSystemTrayIcon* Tray = nullptr;

    // The main timer (1000 ms) and the access tick timer (1000 ms).
    pf::Timer Timer;
    pf::Timer TickTimer;

    // Set once the first tick has loaded and started the services.
    bool FirstTickDone() const { return firstTickDone_; }
    // Set when the shutdown has run.
    bool ShutDown() const { return shutDown_; }
    // A close for a language restart (no question; the program starts again).
    bool LanguageRestart = false;
    // Called once the shutdown has finished (the program quits).
    std::function<void()> OnShutdown;

    // ---- Commands on the selected service ----
    TService* SelectedService() const;
    void SelectService(int row);
    void StartSelected();
    void StopSelected();
    void SetAutoStartSelected(bool on);
    void PropertiesSelected();
    void AddService();
    void DeleteSelected();
    void MoveService(int from, int to);
    void RefreshButtonsNow();

    // ---- Ticks ----
    void MainTick();
    // Closes without the exit question (signals, end of the desktop session).
    void CloseWithoutQuestion();
    // The shutdown steps (also run by closeEvent).
    void Shutdown();

    // ---- THost ----
    void LogLine(const QString& line, bool showPanel) override;
    void PlaySound(int n) override;
    void ShowStatus(const QString& text) override;
    void HideStatus() override;
    void ShowMessage(const QString& text, TMsgKind kind) override;
    void ShowMessage(const QString& text, TMsgKind kind, const QString& caption, int helpContext) override;
    void RedrawServiceRow(int row, int column) override;
    void RefreshButtons() override;
    void AnimateTray() override;
    void AlertAdd(const QString& caption, const QString& text, bool bringUp) override;
    bool AlertSoundOn() override;
    void QuotesOperations(TQuotesOperation op, TSymbolBasic* symbol) override;
    void EnablePortfolio() override;
    // "Портфель": the portfolio window, modal.
    void PortfolioShow();
    void RedrawFloatingGrid() override;
    // The history download service's calls into the floating chart.
    bool FlyClearRTTicks(int listMode, double fileDate, bool fCache) override;
    void FlyLoadHistoryToLineSeries(double fCurrDT, bool fLoadAll) override;
    void FlyChartShow() override;

    // ---- The floating quote board ----
    // The one board of the run (null until it is first shown).
    TfrmFly* frmFly() const;
    // The quotes-and-chart command: shows the board (creating it the first
    // time) or hides it, and stores [Fly] FlyShow.
    void FlyToggle();
    void FlyShow(bool show);
    bool FlyVisible() const;

    // Sounds played so far (1 error, 2 service alert, 3 alert added).
    QList<int> SoundsPlayed;
    pf::EventSounds* Sounds;
    // Shows or hides the service/log panel and stores "frmMain"/"pts".
    void SetServicePanelVisible(bool visible);
    // Brings the window back from the tray or the task bar in the state it
    // had (a maximised window stays maximised).
    void RestoreFromTray();
    // "QGrid"/"Width": the width of the quote grid beside the browser area
    // (read at creation, at least 20; this build shows no quote grid there).
    int QGridWidth() const { return qGridWidth_; }
    TWorkWeekCheck WorkWeek;
    TSleepWatch* SleepWatch;
    // Shows the main window at its remembered place and then every open
    // dialog of the top-window list, in list order.
    void RestoreTopForms();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildWindow();
    void restoreGeometryFromSettings();
    void formSaveSettings();
    void initService();
    void updateTray();
    void showLogPanel();
    void applyPanelHeight();
    int ptsHeightPending_ = 0;
    TStartOptions options_;
    bool firstTickDone_ = false;
    bool closePending_ = false;
    bool closeConfirmed_ = false;
    bool shutDown_ = false;
    bool inTick_ = false;
    int dragRow_ = -1;
    QRect savedGeometry_;
    bool trayBusy_ = false;
    bool restoringTopForms_ = false;
    bool wasMaximized_ = false;
    int qGridWidth_ = 400;
    QPointer<TfrmFly> frmFly_;
    std::unique_ptr<TUpdateWindows> updateWindows_;
    bool hotKeyActive_ = true;
};
