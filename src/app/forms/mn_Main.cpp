/*
 * Runs the program's main window: the service grid, the protocol log, the tray icon, the floating
 * quote board and the shutdown. The constructor builds the widgets and reads the settings, but the
 * services are loaded by the first MainTick, which sets firstTickDone_; until then the service
 * buttons stay disabled and a close request waits. Afterwards the one-second tick saves the
 * geometry, ages the quote markers, refreshes the board and offers an update check. Commands act
 * on the service selected in the grid and then redraw its row and the buttons. ProgramClosing, set
 * early in Shutdown, turns ticks, board calls and button updates into no-ops while services are
 * stopped and destroyed in order.
 */
#include "app/forms/mn_Main.h"
#include "app/forms/mn_About.h"
#include "windows/forms/fm_Portfolio.h"

#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/mn_ConfigForm.h"
#include "core/forms/mn_Layout.h"
#include "core/forms/mn_TopForms.h"
#include "app/forms/mn_HotKey.h"
#include "app/forms/mn_Sleep.h"
#include "core/forms/sr_RegLang.h"
#include "core/forms/sr_ServiceAdd.h"
#include "core/forms/sr_ObjectForm.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "core/sr_Object.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "platform/pf_Sound.h"
#include "sources/sr_SSMC.h"
#include "support/forms/mn_NewVersion.h"
#include "support/mn_Progress.h"
#include "support/mn_UpdateCheck.h"
#include "windows/fm_FlyBoard.h"
#include "windows/forms/fm_Fly.h"
#include "windows/forms/fm_FlyChartCalls.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseAscii.h"

#include <QApplication>
#include "outputs/sr_TS.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextBlock>
#include <QThread>
#include <QWindowStateChangeEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <xcb/xcb.h>

namespace {
// Whether an X11 compositor runs (it owns the selection _NET_WM_CM_S<n>):
// only then are translucent windows shown as such.
bool x11CompositorRuns() {
    // The native interface is null when the program does not run on X11, so another platform ends
    // here with false and no xcb call is made.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* c = x11->connection();
    const QByteArray name = "_NET_WM_CM_S0";
    // The argument 1 asks for the atom only if it already exists. When nothing on the server has
    // ever named it, the reply carries XCB_ATOM_NONE, and no compositor can own the selection.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom) return false;
    const xcb_atom_t a = atom->atom;
    free(atom);
    if (a == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
    const bool runs = owner && owner->owner != XCB_WINDOW_NONE;
    // xcb replies are allocated with malloc and belong to the caller. A failed request gives a
    // null reply, which free accepts, so this line needs no test of its own.
    free(owner);
    return runs;
}

// A 12-pixel disc with a 2-pixel margin in a transparent 16 by 16 pixmap. Pixmaps need a running
// QGuiApplication, so callers keep the results in function-local statics, made at first use, and
// not in namespace-level constants.
QIcon dotIcon(const QColor& fill, const QColor& ring = QColor(60, 60, 60)) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(ring);
    p.setBrush(fill);
    p.drawEllipse(2, 2, 12, 12);
    return QIcon(pm);
}

template <class F>
void guarded(const char* prefix, F&& f) {
    // Logs a std::exception under the given prefix and lets the caller go on with its next step;
    // exceptions of other types pass through. Since the body is a lambda, a return inside it
    // leaves only that guarded step, not the method around it.
    try {
        f();
    } catch (const std::exception& e) {
        LogError(QString::fromLatin1(prefix) + ExceptionText(e));
    }
}

const QString kMain = QStringLiteral("Main");
// Two separate settings sections with similar names: MainForm holds the window's geometry and
// state, frmMain the panel and log options. Swapping the constants would lose the stored values.
const QString kMainForm = QStringLiteral("MainForm");
const QString kFrmMain = QStringLiteral("frmMain");
}  // namespace

// ---------------------------------------------------------------------------
// Service grid

int TServiceGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() || !live_ ? 0 : ServiceList.Count(); }
// The table is flat, so a valid parent has no columns, just as it has no rows.
int TServiceGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant TServiceGridModel::data(const QModelIndex& index, int role) const {
    // A grid row is the service's position in ServiceList. The row is checked against the list
    // itself because the list can shrink before the view is told by Reset.
    if (!live_ || !index.isValid() || index.row() >= ServiceList.Count()) return {};
    TService* s = ServiceList[index.row()];
    const int c = index.column();
    if (role == Qt::DisplayRole) {
        switch (c) {
            case 0: return s->Caption;
            case 2: return s->FQuote() ? QStringLiteral("Q") : QString();
            case 3: return s->FNews ? QStringLiteral("N") : QString();
            case 4: return s->Comment();
            default: return {};
        }
    }
    if (role == Qt::DecorationRole && c == 1) {
        // Running; a kept reserve waiting or standing in; stopped with auto start.
        static const QIcon running = dotIcon(QColor(40, 170, 60));
        static const QIcon waiting = dotIcon(QColor(240, 200, 40));
        static const QIcon standing = dotIcon(QColor(240, 120, 30));
        static const QIcon autoStart = dotIcon(QColor(200, 200, 200));
        if (s->Started()) {
            // The order of the tests decides the colour. A started service with clients in
            // RClientList is orange even if it also meets the waiting test; without clients,
            // cntService together with a nonzero RStart gives yellow, and anything else that runs
            // is green.
            if (!s->RClientList.empty()) return standing;
            if (s->cntService && s->RStart != 0) return waiting;
            return running;
        }
        if (s->AutoStart) return autoStart;
        return {};
    }
    if (role == Qt::ForegroundRole && c == 2 && s->FQuote()) return QColor(0, 120, 0);
    return {};
}

QVariant TServiceGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case 0: return QCoreApplication::translate("TfrmMain", "Сервис");
        case 1: return QStringLiteral("S");
        case 2: return QStringLiteral("Q");
        case 3: return QStringLiteral("N");
        case 4: return QCoreApplication::translate("TfrmMain", "Комментарий");
        default: return {};
    }
}

void TServiceGridModel::SetLive(bool live) {
    // With live_ false the model reports no rows and data returns nothing, so the view cannot
    // reach a service any more. Shutdown relies on this before it destroys the services.
    beginResetModel();
    live_ = live;
    endResetModel();
}

void TServiceGridModel::Reset() {
    // A model reset also clears the view's current row, so callers that want a row selected must
    // call SelectService afterwards.
    beginResetModel();
    endResetModel();
}

void TServiceGridModel::RedrawRow(int row, int column) {
    const int r = row - 1;  // rows follow SGR, which counts from 1
    // A negative column means the whole row: row 3 with column -1 redraws model row 2, cells 0 to
    // 4. A row of 0, a row past the end or a column of 5 and above is ignored.
    if (!live_ || r < 0 || r >= rowCount()) return;
    if (column < 0) emit dataChanged(index(r, 0), index(r, 4));
    else if (column < 5) emit dataChanged(index(r, column), index(r, column));
}

// ---------------------------------------------------------------------------
// Window

TfrmMain::TfrmMain(const TStartOptions& options, QWidget* parent) : QMainWindow(parent), options_(options) {
    setObjectName(QStringLiteral("frmMain"));
    // The program ends at the end of its shutdown, not when its last window
    // closes: a message window closed while the main window sits in the tray
    // must not end it, and a window left open must not keep it running.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::setQuitOnLastWindowClosed(false);
    Sounds = new pf::EventSounds(this);
    Sounds->OnUnavailable = [](const QString& reason) { LogMain(tr("Звуки событий недоступны: ") + reason); };
    // The widgets must exist before the window becomes the host, because host calls such as
    // LogLine write straight into MainLog. The settings blocks below also set the state of buttons
    // and panels made here.
    buildWindow();
    SetHost(this);
    // Each start-up step has a guard of its own, so a failure in one is logged and the following
    // ones still run.
    guarded("Main.Create: ", [&] { restoreGeometryFromSettings(); });
    guarded("Main.Create: ", [&] {
        GIPSeparator = QStringLiteral("^");
        InitTime(0, true);
    });
    for (const char* dir : {"Log", "Database"}) {
        const QString path = WorkPath(QString::fromLatin1(dir));
        if (!QDir().mkpath(path)) LogError(tr("Не могу создать каталог ") + path);
    }
    guarded("Main.Create: ", [&] {
        InitConfig(logicalDpiX());
        InitWorkWeek();
        // A missing FirstRun counts as true, so the stored day data is dropped then as well. This
        // has to come before LoadDayData in the next block, which would otherwise load the old
        // values.
        if (MainIni().ReadBool(kMain, QStringLiteral("FirstRun"), true)) MainIni().EraseSection(QStringLiteral("DayData"));
    });
    guarded("Main.Create: ", [&] {
        InitSynonym();
        InitSymbol();
        MainLog->clear();
        // Works as a one-time marker: a missing value reads as 0, which differs from 11, so the
        // two grid sections are erased and 11 is written. Later starts find 11 and leave the
        // sections alone.
        if (MainIni().ReadInteger(kMain, QStringLiteral("frm"), 0) != 11) {
            TKVIniFile::Batch batch(MainIni());
            MainIni().WriteInteger(kMain, QStringLiteral("frm"), 11);
            MainIni().EraseSection(QStringLiteral("QServCalc-grid"));
            MainIni().EraseSection(QStringLiteral("QServSGrid-grid"));
            batch.Commit();
        }
        // Window-creation settings: the tool bar, the quote-grid width and the
        // service/log panel.
        ToolBar->setVisible(MainIni().ReadBool(kMain, QStringLiteral("ShowButtons"), true));
        // Stored sizes are held to at least 20 pixels, so a stored width of 5 becomes 20 and the
        // area cannot shrink out of sight. The panel height below follows the same rule.
        qGridWidth_ = std::max(20, MainIni().ReadInteger(QStringLiteral("QGrid"), QStringLiteral("Width"), 400));
        const int ptsHeight = std::max(20, MainIni().ReadInteger(kFrmMain, QStringLiteral("pts_height"), 220));
        pnServiceLog->setStretchFactor(0, 1);
        pnServiceLog->setStretchFactor(1, 0);
        // Only remembered here, because the splitter has no real size before the window is shown.
        // It must be set before the panel is switched on; showEvent then applies it through
        // applyPanelHeight.
        ptsHeightPending_ = ptsHeight;
        SetServicePanelVisible(MainIni().ReadBool(kFrmMain, QStringLiteral("pts"), true));
        // The toggled signals are already connected, so a call here that changes the button's
        // state writes the value back to the settings. For the automatic display of the log this
        // stores the default when the key was missing.
        cmdLogSound->setChecked(MainIni().ReadBool(kFrmMain, QStringLiteral("LogSound"), false));
        cmdLogAutoShow->setChecked(MainIni().ReadBool(kFrmMain, QStringLiteral("LogShow"), true));
        setWindowTitle(QStringLiteral("Zodezura Ravovazid ") + VersionText());
        LoadDayData();
    });
    guarded("Main.Create: ", [&] {
        // The update checker: its settings, the last valid answer, and the
        // first automatic check five minutes after the start.
        updateWindows_ = std::make_unique<TUpdateWindows>(this);
        updateWindows_->RaiseMainWindow = [this] {
            if (isMinimized() || !isVisible()) RestoreFromTray();
            raise();
            activateWindow();
        };
        httpCheckUpdates = new TUpdateChecker(this);
        httpCheckUpdates->setObjectName(QStringLiteral("httpCheckUpdates"));
        httpCheckUpdates->LoadSettings();
        httpCheckUpdates->Prepare();
        // Set last, once the settings are loaded. This is a plain pointer into updateWindows_, so
        // the destructor has to clear it.
        httpCheckUpdates->Ui = updateWindows_.get();
    });
    updateTray();
    RefreshButtonsNow();

    Timer.setInterval(1000);
    Timer.onTimeout = [this] { MainTick(); };
    TickTimer.setInterval(1000);
    // A timer of its own, because MainTick stops the main one while it works. AccessTick therefore
    // does not depend on when the main timer is started again.
    TickTimer.onTimeout = [] { ++AccessTick; };
    TickTimer.start();
    WorkWeek.onChange = [](bool active) {
        if (!active) {
            // The week's history is complete: one export pass of the ASCII Maker.
            AsciiMakerWorkWeekEnd();
            return;
        }
        // All four time stamps of a service start from one monotonic moment when the work week
        // opens, so the age of its connection and data is counted from here and not from before
        // the pause.
        const int64_t now = pf::CurrentClock().monotonicMs();
        for (TService* s : ServiceList) {
            s->cntConnectTime = s->cntConnectTimeAlt = s->cntDataTime = s->cntDataTimeAlt = now;
            s->WorkWeekChange();
        }
    };
    // Ctrl+Alt+Q brings up the quotes window from any application where the
    // desktop allows a global grab (X11); elsewhere only inside the program.
    TfrmFly::CompositorCheck = [] { return QGuiApplication::platformName() == QLatin1String("xcb") && x11CompositorRuns(); };
    hotKeyActive_ = MainIni().ReadBool(QStringLiteral("Fly"), QStringLiteral("HotKey"), true);
    // The flag is tested when the key is pressed, so switching the hot key on or off takes effect
    // without grabbing the key again. The same handler serves the global grab and the shortcut
    // that replaces it.
    auto quotesKey = [this] {
        if (!hotKeyActive_) return;
        LogMain(tr("Горячая клавиша Ctrl+Alt+Q"));
        FlyToggle();
    };
    auto* globalKey = new TGlobalHotKey(this);
    // The handler is in place before the key is grabbed, so the first press already finds it.
    globalKey->onActivated = quotesKey;
    if (!globalKey->Register()) {
        LogMain(tr("Глобальная горячая клавиша Ctrl+Alt+Q недоступна на этом рабочем столе; она действует в окне программы."));
        auto* hotKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Q")), this);
        connect(hotKey, &QShortcut::activated, this, quotesKey);
    }
    // On the application rather than on single widgets, because tool tips have to be caught for
    // any child of the window. As a result eventFilter sees the events of other windows too and
    // must tell them apart.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    SleepWatch = new TSleepWatch(this);
    SleepWatch->Connect();
    // The floating chart loads its history when the History Database
    // service starts, and not during the program's start-up.
    TFlyChartPart::StartupInProgress = [this] { return !firstTickDone_; };
    // This hook and StartupInProgress are global and capture the window, so the destructor must
    // clear them; otherwise a later call would use a destroyed object.
    HistoryHooks().AfterStart = [this] {
        if (!ProgramClosing && frmFly_) frmFly_->LoadDBTicks(2);
    };
    // The main timer runs from the first showing.
    Timer.start();
}

TfrmMain::~TfrmMain() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    // The host is withdrawn only if it is still this window, so a host set later by someone else
    // is kept.
    if (&Host() == this) SetHost(nullptr);
    HistoryHooks().AfterStart = nullptr;
    TFlyChartPart::StartupInProgress = nullptr;
    // updateWindows_ is a member and is destroyed before the checker, which as a child object goes
    // with the QObject base. Clearing the pointer keeps the checker from holding a dead address in
    // between.
    if (httpCheckUpdates) httpCheckUpdates->Ui = nullptr;
}

// Creates the widgets and connects their signals. The constructor applies the stored panel and log
// settings afterwards, so the splitters and toggles made here have only their initial state.
void TfrmMain::buildWindow() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(4, 4, 4, 4);

    // The window is only the first parent of a button: the tool bar or layout that later receives
    // it takes it over.
    auto mk = [this](const char* name, const QString& text, bool checkable = false) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setCheckable(checkable);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        return b;
    };
    auto* top = new QToolBar(this);
    ToolBar = top;
    top->setObjectName(QStringLiteral("ToolBar"));
    top->setMovable(false);
    addToolBar(top);
    cmdConfig = mk("cmdConfig", tr("Настройки"));
    cmdFly = mk("cmdFly", tr("Котировки и график"));
    cmdPortfolio = mk("cmdPortfolio", tr("Портфель"));
    cmdLanguage = mk("cmdLanguage", QStringLiteral("Language"));
    cmdLanguage->setToolTip(QStringLiteral("Language - English / Russian"));
    cmdHelp = mk("cmdHelp", tr("Помощь"));
    cmdShowServices = mk("cmdShowServices", tr("Сервисы и протокол"), true);
    cmdShowServices->setToolTip(tr("Показать или скрыть панель сервисов и протокола"));
    for (QToolButton* b : {cmdConfig, cmdFly, cmdPortfolio, cmdLanguage, cmdHelp, cmdShowServices}) top->addWidget(b);
    connect(cmdFly, &QToolButton::clicked, this, [this] { FlyToggle(); });
    connect(cmdPortfolio, &QToolButton::clicked, this, [this] { PortfolioShow(); });
    // Enabled once the symbols are loaded.
    cmdPortfolio->setEnabled(SymbolList.Count() > 0);
    // The Help menu: the documentation pages in the browser, the About window.
    mnuHelp = new QMenu(this);
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuDocs = mnuHelp->addAction(tr("Документация"));
    connect(mnuDocs, &QAction::triggered, this, [] { OpenDocumentation(); });
    mnuCheckUpdates = mnuHelp->addAction(tr("Проверить наличие новой версии"));
    mnuCheckUpdates->setObjectName(QStringLiteral("mnuCheckUpdates"));
    connect(mnuCheckUpdates, &QAction::triggered, this, [this] {
        // True marks a check the user asked for; the main tick passes false for the automatic one.
        if (httpCheckUpdates) httpCheckUpdates->Check(true);
    });
    mnuHelp->addSeparator();
    mnuAbout = mnuHelp->addAction(tr("О программе"));
    connect(mnuAbout, &QAction::triggered, this, [this] { ShowAbout(this); });
    cmdHelp->setMenu(mnuHelp);
    cmdHelp->setPopupMode(QToolButton::InstantPopup);

    // The browser area above the service/log panel. This build has no
    // embedded browser: the area shows only while the panel is hidden, with a
    // way to bring the panel back.
    pnMain = new QSplitter(Qt::Vertical, central);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    v->addWidget(pnMain, 1);
    pnBrowser = new QWidget(pnMain);
    pnBrowser->setObjectName(QStringLiteral("pnBrowser"));
    {
        auto* bl = new QVBoxLayout(pnBrowser);
        auto* text = new QLabel(tr("Панель сервисов и протокола скрыта."), pnBrowser);
        text->setObjectName(QStringLiteral("lbPanelHidden"));
        text->setAlignment(Qt::AlignCenter);
        auto* back = new QToolButton(pnBrowser);
        back->setObjectName(QStringLiteral("cmdShowPanel"));
        back->setText(tr("Показать сервисы и протокол"));
        connect(back, &QToolButton::clicked, this, [this] { SetServicePanelVisible(true); });
        bl->addStretch(1);
        bl->addWidget(text);
        bl->addWidget(back, 0, Qt::AlignHCenter);
        bl->addStretch(1);
    }
    // A splitter inside pnMain's splitter. Index 0 is the service part and index 1 the log part;
    // the stretch factors, setSizes and the height saved at shutdown depend on this order.
    auto* split = new QSplitter(Qt::Vertical, pnMain);
    split->setObjectName(QStringLiteral("pnServiceLog"));
    pnServiceLog = split;

    auto* svcPanel = new QWidget(split);
    auto* sv = new QVBoxLayout(svcPanel);
    sv->setContentsMargins(0, 0, 0, 0);
    auto* svcBar = new QHBoxLayout;
    cmdSStart = mk("cmdSStart", tr("Старт"));
    cmdSStop = mk("cmdSStop", tr("Стоп"));
    cmdAutoStart = mk("cmdAutoStart", tr("Автостарт"), true);
    cmdSAdd = mk("cmdSAdd", tr("Создать"));
    cmdSDelete = mk("cmdSDelete", tr("Удалить"));
    cmdSConfig = mk("cmdSConfig", tr("Свойства"));
    cmdHideService = mk("cmdHideService", tr("Скрыть"));
    for (QToolButton* b : {cmdSStart, cmdSStop, cmdAutoStart, cmdSAdd, cmdSDelete, cmdSConfig, cmdHideService}) svcBar->addWidget(b);
    svcBar->addStretch(1);
    sv->addLayout(svcBar);
    gridModel = new TServiceGridModel(this);
    sg = new QTableView(svcPanel);
    sg->setObjectName(QStringLiteral("sg"));
    sg->setModel(gridModel);
    sg->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg->setSelectionMode(QAbstractItemView::SingleSelection);
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg->verticalHeader()->hide();
    sg->horizontalHeader()->setStretchLastSection(true);
    sg->setColumnWidth(0, 180);
    for (int c = 1; c <= 3; ++c) sg->setColumnWidth(c, 24);
    sg->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // In a table view the mouse events go to the viewport and not to the view itself, so dragging
    // rows and the context menu are handled by filtering there.
    sg->viewport()->installEventFilter(this);
    sv->addWidget(sg, 1);

    Srv = new QMenu(this);
    Srv->setObjectName(QStringLiteral("Srv"));
    Srv->addAction(tr("&Старт"), this, &TfrmMain::StartSelected);
    Srv->addAction(tr("С&топ"), this, &TfrmMain::StopSelected);
    // The action has no check mark of its own, so it asks for the opposite of the button's state.
    // That state mirrors the selected service, and a right click selects the row before this menu
    // opens.
    Srv->addAction(tr("Автостарт"), this, [this] { SetAutoStartSelected(!cmdAutoStart->isChecked()); });
    Srv->addAction(tr("C&войства"), this, &TfrmMain::PropertiesSelected);

    auto* logPanel = new QWidget(split);
    auto* lv = new QVBoxLayout(logPanel);
    lv->setContentsMargins(0, 0, 0, 0);
    auto* logBar = new QHBoxLayout;
    cmdLogClear = mk("cmdLogClear", tr("Очистить"));
    cmdLogAutoShow = mk("cmdLogAutoShow", tr("Автопоказ протокола"), true);
    cmdLogSound = mk("cmdLogSound", tr("Звуковое уведомление"), true);
    cmdLogErr = mk("cmdLogErr", tr("Оставить сообщения об ошибках"));
    cmdLogErr->hide();
    cmdLogHide = mk("cmdLogHide", tr("Скрыть"));
    for (QToolButton* b : {cmdLogClear, cmdLogAutoShow, cmdLogSound, cmdLogErr, cmdLogHide}) logBar->addWidget(b);
    logBar->addStretch(1);
    lv->addLayout(logBar);
    MainLog = new QPlainTextEdit(logPanel);
    MainLog->setObjectName(QStringLiteral("MainLog"));
    MainLog->setReadOnly(true);
    // Zero means no limit set by the widget; LogLine trims the text itself.
    MainLog->setMaximumBlockCount(0);
    lv->addWidget(MainLog, 1);

    StatPanel = new QWidget(central);
    StatPanel->setObjectName(QStringLiteral("StatPanel"));
    auto* sh = new QHBoxLayout(StatPanel);
    sh->setContentsMargins(2, 2, 2, 2);
    Stat = new QLabel(StatPanel);
    Stat->setObjectName(QStringLiteral("Stat"));
    sh->addWidget(Stat, 1);
    v->addWidget(StatPanel);
    StatPanel->hide();

    connect(cmdSStart, &QToolButton::clicked, this, &TfrmMain::StartSelected);
    connect(cmdSStop, &QToolButton::clicked, this, &TfrmMain::StopSelected);
    // By the time clicked arrives the button has already changed its state. SetAutoStartSelected
    // must therefore call RefreshButtonsNow even when it refuses the change.
    connect(cmdAutoStart, &QToolButton::clicked, this, [this](bool on) { SetAutoStartSelected(on); });
    connect(cmdSAdd, &QToolButton::clicked, this, &TfrmMain::AddService);
    connect(cmdSDelete, &QToolButton::clicked, this, &TfrmMain::DeleteSelected);
    connect(cmdSConfig, &QToolButton::clicked, this, &TfrmMain::PropertiesSelected);
    connect(cmdHideService, &QToolButton::clicked, this, [this] { SetServicePanelVisible(false); });
    connect(cmdShowServices, &QToolButton::clicked, this, [this](bool on) { SetServicePanelVisible(on); });
    connect(cmdConfig, &QToolButton::clicked, this, [this] {
        guarded("Main.Config: ", [&] { OpenProgramSettings(this, 0); });
    });
    connect(cmdLanguage, &QToolButton::clicked, this, [this] {
        guarded("Main.Language: ", [&] {
            bool changed = false;
            // The question follows the language the program runs in (after
            // "/ENG" or "/RUS" that is not the stored one).
            const int lang = InterfaceLanguageEnglish() ? 1 : 0;
            const bool restartNow = AskLanguageSwitch(lang, &changed);
            if (changed) cmdLanguage->setEnabled(false);
            if (restartNow) {
                // Set before close, because closeEvent skips its question when a language restart
                // is under way.
                LanguageRestart = true;
                close();
            }
        });
    });
    InstallProgramSettingsHooks();
    TfrmConfig::OnTrayOptionChanged = [this](bool) { updateTray(); };
    connect(cmdLogHide, &QToolButton::clicked, this, [this] { SetServicePanelVisible(false); });
    connect(sg, &QTableView::doubleClicked, this, [this] { PropertiesSelected(); });
    // The selection model is created by setModel, so this connection has to come after it. It
    // keeps the buttons in step when the row changes by keyboard as well as by mouse.
    connect(sg->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { RefreshButtonsNow(); });
    connect(cmdLogClear, &QToolButton::clicked, MainLog, &QPlainTextEdit::clear);
    connect(cmdLogErr, &QToolButton::clicked, this, [this] {
        QStringList keep;
        for (const QString& l : MainLog->toPlainText().split(QLatin1Char('\n')))
            if (l.contains(QLatin1String("ERROR"), Qt::CaseInsensitive)) keep << l;
        MainLog->setPlainText(keep.join(QLatin1Char('\n')));
    });
    // Captured by value in the two connections below, since those lambdas live on after
    // buildWindow returns. The guard inside keeps a failed write from throwing out of a Qt slot.
    auto storeToggle = [](const char* key, bool on) {
        guarded("Main.LogButtons: ", [&] { MainIni().WriteBool(kFrmMain, QString::fromLatin1(key), on); });
    };
    connect(cmdLogAutoShow, &QToolButton::toggled, this, [storeToggle](bool on) { storeToggle("LogShow", on); });
    connect(cmdLogSound, &QToolButton::toggled, this, [storeToggle](bool on) { storeToggle("LogSound", on); });
    resize(900, 600);
}

void TfrmMain::restoreGeometryFromSettings() {
    TKVIniFile& ini = MainIni();
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
    // Without stored values the window covers the available screen. The test below wants about 50
    // pixels to remain reachable: left -900 with width 800 ends at -100, below 50, so it becomes
    // left 0 and width 500.
    int left = ini.ReadInteger(kMainForm, QStringLiteral("nLeft"), 0);
    int top = ini.ReadInteger(kMainForm, QStringLiteral("nTop"), 0);
    int width = ini.ReadInteger(kMainForm, QStringLiteral("nWidth"), screen.width());
    int height = ini.ReadInteger(kMainForm, QStringLiteral("nHeight"), screen.height());
    // A window off the screen comes back: left 0 and width 500 (top 0 and height 500).
    if (left + width < 50 || left > screen.right() - 50) {
        left = 0;
        width = 500;
    }
    if (top + height < 50 || top > screen.bottom() - 50) {
        top = 0;
        height = 500;
    }
    setGeometry(left, top, width, height);
    // formSaveSettings compares against this rectangle, so a window that was not moved or resized
    // causes no write.
    savedGeometry_ = QRect(left, top, width, height);
    int state = ini.ReadInteger(kMainForm, QStringLiteral("PrevState"), 0);
    // Both 1 and 2 are read as maximised, while formSaveSettings writes only 2 or 0.
    if (state == 1) state = 2;
    if (state == 2) setWindowState(Qt::WindowMaximized);
    // The minimised flag is added to the state and does not replace it, so a window that was
    // maximised can come back maximised.
    if (ini.ReadBool(kMainForm, QStringLiteral("StartMini"), false)) setWindowState(windowState() | Qt::WindowMinimized);
}

void TfrmMain::formSaveSettings() {
    guarded("FormSaveSettings: ", [&] {
        // A minimised window keeps the values stored last; its minimised state is stored
        // separately at shutdown.
        if (isMinimized()) return;
        // The rectangle the window has when it is not maximised, so a maximised window still
        // stores the size it returns to.
        const QRect g = normalGeometry();
        if (g == savedGeometry_ && !isMaximized()) return;
        TKVIniFile& ini = MainIni();
        TKVIniFile::Batch batch(ini);
        ini.WriteInteger(kMainForm, QStringLiteral("PrevState"), isMaximized() ? 2 : 0);
        ini.WriteInteger(kMainForm, QStringLiteral("nLeft"), g.left());
        ini.WriteInteger(kMainForm, QStringLiteral("nTop"), g.top());
        ini.WriteInteger(kMainForm, QStringLiteral("nWidth"), g.width());
        ini.WriteInteger(kMainForm, QStringLiteral("nHeight"), g.height());
        batch.Commit();
        savedGeometry_ = g;
    });
}

// ---------------------------------------------------------------------------
// Ticks

void TfrmMain::MainTick() {
    // Loading services and other work in a tick can run a nested event loop. The flag and the
    // stopped timer keep a second tick from starting inside the first.
    if (ProgramClosing || inTick_) return;
    inTick_ = true;
    Timer.stop();
    if (isVisible() && !restoringTopForms_) formSaveSettings();
    if (!firstTickDone_) initService();
    WorkWeek.Check(NowLocal());
    // Quote markers: shown for three further ticks after the last quote.
    bool busy = false;
    for (TService* s : ServiceList) {
        if (!s->FQuote()) continue;
        // Counting from 0, three ticks give 1, 2 and 3 and keep the marker; the fourth gives 4 and
        // clears it. One service still marked is enough to keep the tray icon busy.
        if (++s->FlQuoteTM < 4) busy = true;
        else s->SetFQuote(false);
    }
    // AnimateTray can turn the icon busy between ticks; this comparison turns it idle again once
    // no service has a marker. An unchanged state does not touch the tray.
    if (busy != trayBusy_) {
        trayBusy_ = busy;
        updateTray();
    }
    QuotesOperations(TQuotesOperation::otOnTimer_InvalidateCell, nullptr);
    // An automatic update check whenever its gate allows one (at most hourly,
    // daily after a valid answer).
    if (httpCheckUpdates && firstTickDone_ && !ProgramClosing) httpCheckUpdates->Check(false);
    inTick_ = false;
    if (!ProgramClosing) Timer.start();
    // Carries out a close that closeEvent put off because the services were not loaded yet. It
    // comes after inTick_ is reset, so the tick is over when the shutdown begins.
    if (closePending_ && !shutDown_) {
        closePending_ = false;
        close();
    }
}

void TfrmMain::initService() {
    guarded("InitService: ", [&] {
        ShowStatus(tr("Загрузка сервисов"));
        TLoadOptions opt;
        opt.NoAutoStart = options_.NoAutoStart;
        LoadServiceList(opt);
        CreateControlFileCheck();
        TSAutoMake();
        // The reset comes before the selection, since it would clear a row selected earlier.
        gridModel->Reset();
        if (ServiceList.Count() > 0) SelectService(0);
        HideStatus();
    });
    guarded("InitService: ", [&] {
        if (MainIni().ReadBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), true)) FlyShow(true);
    });
    // Set outside the guards, so it holds even if loading failed. Otherwise each tick would try to
    // load again and the window could never be closed.
    firstTickDone_ = true;
    RefreshButtonsNow();
}

// ---------------------------------------------------------------------------
// Commands

TService* TfrmMain::SelectedService() const {
    // Gives null when no row is current or the row lies past the end of the list; the commands
    // test for that.
    const int row = sg->currentIndex().isValid() ? sg->currentIndex().row() : -1;
    return row >= 0 && row < ServiceList.Count() ? ServiceList[row] : nullptr;
}

void TfrmMain::SelectService(int row) {
    // A row outside the grid is ignored. DeleteSelected counts on this when the last service is
    // gone and it passes -1.
    if (row < 0 || row >= gridModel->rowCount()) return;
    sg->setCurrentIndex(gridModel->index(row, 0));
    sg->selectRow(row);
    RefreshButtonsNow();
}

void TfrmMain::RefreshButtonsNow() {
    // Before the first tick and during shutdown no service is taken as selected, which disables
    // the buttons that act on one.
    TService* s = (firstTickDone_ && !ProgramClosing) ? SelectedService() : nullptr;
    cmdSStart->setEnabled(s && !s->Started());
    cmdSStop->setEnabled(s && s->Started());
    cmdSConfig->setEnabled(s != nullptr);
    cmdSDelete->setEnabled(s != nullptr);
    cmdAutoStart->setEnabled(s != nullptr);
    cmdSAdd->setEnabled(firstTickDone_ && !ProgramClosing);
    // setChecked emits toggled but not clicked, so following the service's state here does not run
    // the automatic start command again.
    cmdAutoStart->setChecked(s && s->AutoStart);
}

void TfrmMain::StartSelected() {
    guarded("Main.Start: ", [&] {
        TService* s = SelectedService();
        if (!s || s->Started()) return;
        s->Start();
        // Started is read again after Start, so what is shown is the state reached and not the one
        // asked for.
        if (s->fm) s->fm->SetStatusButton(s->Started());
        RedrawServiceRow(s->SGR, -1);
        RefreshButtonsNow();
    });
}

void TfrmMain::StopSelected() {
    guarded("Main.Stop: ", [&] {
        TService* s = SelectedService();
        if (!s || !s->Started()) return;
        // The question is asked only when ConfStopService is on; any answer but yes leaves the
        // service running.
        if (Config.ConfStopService &&
            Prompter().Ask(tr("Вы действительно хотите остановить сервис") + QLatin1Char(' ') + s->Caption + QLatin1Char('?'),
                           mtConfirmation, mbYes | mbNo, mrYes) != mrYes)
            return;
        s->Stop();
        // With RStart at 0 the grid's yellow waiting state no longer applies to a service the user
        // stopped.
        s->RStart = 0;
        if (s->fm) s->fm->SetStatusButton(s->Started());
        RedrawServiceRow(s->SGR, -1);
        RefreshButtonsNow();
    });
}

void TfrmMain::SetAutoStartSelected(bool on) {
    guarded("Main.AutoStart: ", [&] {
        TService* s = SelectedService();
        if (!s) return;
        // The question comes before any change, and a refusal restores the button, which the click
        // has already toggled.
        if (Config.ConfStopService &&
            Prompter().Ask(tr("Вы действительно хотите изменить статус автозапуска сервиса") + QLatin1Char(' ') + s->Caption +
                               QLatin1Char('?'),
                           mtConfirmation, mbYes | mbNo, mrYes) != mrYes) {
            RefreshButtonsNow();
            return;
        }
        if (!s->AutoStartEn) {
            RefreshButtonsNow();  // the toggle springs back
            return;
        }
        s->AutoStart = on;
        if (auto* f = dynamic_cast<TfrmObject*>(s->fm)) f->chAutoStart->setChecked(on);
        // Switching on also starts a stopped service at once. Switching off leaves a running one
        // alone unless the user agrees to a second question, whose default answer is no.
        if (on && !s->Started()) s->Start();
        else if (!on && s->Started() && Prompter().Ask(tr("Остановить сервис?"), mtConfirmation, mbYes | mbNo, mrNo) == mrYes) s->Stop();
        MainIni().WriteBool(s->Sini, QStringLiteral("AutoStart"), on);
        RedrawServiceRow(s->SGR, -1);
        RefreshButtonsNow();
    });
}

void TfrmMain::PropertiesSelected() {
    guarded("Main.Properties: ", [&] {
        // It is enough that the variable exists, whatever its value, to open the settings without
        // blocking.
        if (TService* s = SelectedService()) OpenServiceSettings(s, !qEnvironmentVariableIsSet("RAVOVAZID_NONMODAL"));
        RefreshButtonsNow();
    });
}

// The add dialog and the delete command (tests replace them).
std::function<TService*(QWidget*)> AddServiceHook = [](QWidget* parent) { return AddServiceDialog(parent); };
std::function<bool(TService*)> DeleteServiceHook = [](TService* s) { return DeleteServiceCommand(s); };

void TfrmMain::AddService() {
    guarded("Main.Add: ", [&] {
        // An empty hook turns the command off, as it does in DeleteSelected.
        if (!AddServiceHook) return;
        TService* s = AddServiceHook(this);
        gridModel->Reset();
        if (s) SelectService(ServiceList.IndexOf(s));
    });
}

void TfrmMain::DeleteSelected() {
    guarded("Service.Delete: ", [&] {
        TService* s = SelectedService();
        if (!s || !DeleteServiceHook) return;
        // Read before the deletion, since the service pointer and the current row cannot be used
        // afterwards.
        const int row = sg->currentIndex().row();
        if (DeleteServiceHook(s)) {
            gridModel->Reset();
            // Selects the row that moved up into the gap, or the new last one. Of 5 services with
            // row 4 deleted, 4 remain and row 3 is chosen; when none remain the result is -1,
            // which SelectService ignores.
            SelectService(std::min(row, ServiceList.Count() - 1));
        }
        RefreshButtonsNow();
    });
}

void TfrmMain::MoveService(int from, int to) {
    guarded("Main.Move: ", [&] {
        if (from == to || from < 0 || to < 0 || from >= ServiceList.Count() || to >= ServiceList.Count()) return;
        // The list is changed and renumbered before the grid is reset, so the view reads the final
        // order. The order is stored last, once the move has gone through.
        ServiceList.Move(from, to);
        ServiceList.Renumber();
        gridModel->Reset();
        SelectService(to);
        SaveServiceOrder();
    });
}

bool TfrmMain::eventFilter(QObject* o, QEvent* e) {
    // Hints of the main window follow "ConfHint".
    if (e->type() == QEvent::ToolTip && !Config.ConfHint) {
        auto* w = qobject_cast<QWidget*>(o);
        // Returning true swallows the tool tip. Widgets of other windows do not match and keep
        // theirs.
        if (w && (w == this || w->window() == this)) return true;
    }
    if (o == sg->viewport()) {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            const int row = sg->rowAt(int(me->position().y()));
            // rowAt gives -1 below the last row, so a press on empty space starts no drag.
            if (me->button() == Qt::LeftButton) dragRow_ = row;
            if (me->button() == Qt::RightButton && row >= 0) {
                // The menu's actions work on the selected service, so the clicked row has to be
                // selected first.
                SelectService(row);
                Srv->popup(me->globalPosition().toPoint());
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(e);
            const int row = sg->rowAt(int(me->position().y()));
            if (me->button() == Qt::LeftButton && dragRow_ >= 0 && row >= 0 && row != dragRow_) MoveService(dragRow_, row);
            // The filter is installed on both the application and the viewport, so a release
            // arrives here twice. Clearing the drag row after the first pass keeps the service
            // from being moved a second time.
            dragRow_ = -1;
        }
    }
    return QMainWindow::eventFilter(o, e);
}

// ---------------------------------------------------------------------------
// Host

void TfrmMain::LogLine(const QString& line, bool showPanel) {
    // Shutdown clears this flag after its last messages, and from then on nothing is added to the
    // widget.
    if (!OnScreenLogging) return;
    MainLog->appendPlainText(line);
    if (MainLog->blockCount() > 400) {
        // Keep the last 200 lines.
        QTextCursor c(MainLog->document());
        c.movePosition(QTextCursor::Start);
        // With lines that do not wrap, 401 blocks select the first 201 and leave 200. Trimming by
        // half means it is done about once in 200 lines and not for each new one.
        c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, MainLog->blockCount() - 200);
        c.removeSelectedText();
    }
    if (showPanel) showLogPanel();
}

void TfrmMain::showLogPanel() {
    SetServicePanelVisible(true);
    if (isMinimized() || !isVisible()) RestoreFromTray();
}

void TfrmMain::applyPanelHeight() {
    // The stored height of the log part is applied once the panel has its real size.
    if (ptsHeightPending_ <= 0 || !isVisible() || !pnServiceLog->isVisible()) return;
    // Layout changes are normally put off until the event loop runs. Activating the layouts now
    // makes the heights read below the current ones.
    if (layout()) layout()->activate();
    if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
    pnMain->refresh();
    const int total = pnServiceLog->height() - pnServiceLog->handleWidth();
    // A panel too small for the stored height keeps it pending for a later call. With 220 pending
    // and a total of 600 the parts become 380 and 220; with a total of 240 or less nothing is set.
    if (total <= ptsHeightPending_ + 20) return;
    pnServiceLog->setSizes({total - ptsHeightPending_, ptsHeightPending_});
    ptsHeightPending_ = 0;
}

void TfrmMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    applyPanelHeight();
}

void TfrmMain::SetServicePanelVisible(bool visible) {
    pnServiceLog->setVisible(visible);
    pnBrowser->setVisible(!visible);
    cmdShowServices->setChecked(visible);
    if (visible) applyPanelHeight();
    // During shutdown the setting is left alone, because Shutdown stores the panel's state itself.
    if (ProgramClosing) return;
    guarded("Main.Panel: ", [&] { MainIni().WriteBool(kFrmMain, QStringLiteral("pts"), visible); });
}

void TfrmMain::RestoreFromTray() {
    Qt::WindowStates state = windowState() & ~Qt::WindowMinimized;
    // changeEvent recorded this when the window was minimised. The new state is set before show,
    // so the window appears at its proper size at once.
    if (wasMaximized_) state |= Qt::WindowMaximized;
    setWindowState(state);
    show();
    raise();
    activateWindow();
}

void TfrmMain::PlaySound(int n) {
    if (!cmdLogSound->isChecked()) return;
    // The number is recorded before playing, so the list tells which sounds were asked for even if
    // no device can play them. With the sound button off nothing is recorded.
    SoundsPlayed << n;
    Sounds->Play(n);
}

void TfrmMain::ShowStatus(const QString& text) {
    Stat->setText(text);
    StatPanel->show();
}

void TfrmMain::HideStatus() {
    Stat->clear();
    StatPanel->hide();
}

void TfrmMain::ShowMessage(const QString& text, TMsgKind kind) {
    const int k = kind == TMsgKind::Error ? mtError : kind == TMsgKind::Warning ? mtWarning : mtInformation;
    MessageDlg2(text, k, mbOK);
}

void TfrmMain::ShowMessage(const QString& text, TMsgKind kind, const QString& caption, int helpContext) {
    const int k = kind == TMsgKind::Error ? mtError : kind == TMsgKind::Warning ? mtWarning : mtInformation;
    // The help button appears only for a nonzero help context.
    MessageDlg2(text, k, helpContext ? (mbOK | mbHelp) : mbOK, {}, false, caption, helpContext);
}

void TfrmMain::RedrawServiceRow(int row, int column) { gridModel->RedrawRow(row, column); }
void TfrmMain::RefreshButtons() { RefreshButtonsNow(); }

void TfrmMain::AnimateTray() {
    // Does nothing while the icon is already busy, so a run of events redraws it once; a later
    // tick turns it back.
    if (!Config.ConfAni || trayBusy_) return;
    trayBusy_ = true;
    updateTray();
}

void TfrmMain::AlertAdd(const QString& caption, const QString& text, bool bringUp) {
    LogMainFile(caption.isEmpty() ? text : caption + QLatin1Char(' ') + text);
    // The text is logged in either case; only an alert that asks for it may bring up a minimised
    // window or play a sound.
    if (!bringUp) return;
    if (cmdLogAutoShow->isChecked() && isMinimized()) showNormal();
    if (cmdLogSound->isChecked()) PlaySound(3);
}

bool TfrmMain::AlertSoundOn() { return cmdLogSound->isChecked(); }

void TfrmMain::updateTray() {
    // The icon and its menu are made on the first call. Later calls reach only the part below,
    // which updates the picture, the hint and the visibility.
    if (!Tray) {
        Tray = new QSystemTrayIcon(this);
        TrayMenu = new QMenu(this);
        TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
        acTrayShowMain = TrayMenu->addAction(tr("Показать главное окно"), this, [this] { RestoreFromTray(); });
        acTrayShowFly = TrayMenu->addAction(tr("Показать плавающее окно"), this, [this] {
            if (cmdFly->isEnabled()) cmdFly->click();
        });
        TrayMenu->addSeparator();
        acTrayExit = TrayMenu->addAction(tr("&Выход"), this, &QWidget::close);
        connect(TrayMenu, &QMenu::aboutToShow, this, [this] { acTrayShowFly->setEnabled(cmdFly->isEnabled()); });
        Tray->setContextMenu(TrayMenu);
        connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A right click already opens the context menu, so it must not bring up the window as
            // well.
            if (reason == QSystemTrayIcon::Context) return;
            RestoreFromTray();
        });
    }
    static const QIcon busy = dotIcon(QColor(40, 170, 60));
    static const QIcon idle = dotIcon(QColor(150, 150, 150));
    Tray->setIcon(trayBusy_ ? busy : idle);
    Tray->setToolTip(windowTitle());
    // The icon shows while "hide to the tray" is on, and only then.
    const bool want = Config.ConfHide && !ProgramClosing;
    if (Tray->isVisible() != want) Tray->setVisible(want);
}

void TfrmMain::RestoreTopForms() {
    // While this is set MainTick does not store the geometry, so positions passed through during
    // the restore are not saved.
    restoringTopForms_ = true;
    if (!isMinimized() && !isMaximized() && savedGeometry_.isValid()) setGeometry(savedGeometry_);
    for (QWidget* w : TopForms()) {
        // The guard is inside the loop, so one window that fails to show does not keep the rest
        // from coming back.
        try {
            w->show();
            w->raise();
        } catch (const std::exception& ex) {
            LogError(QStringLiteral("RestoreForm.1: ") + ExceptionText(ex));
        }
    }
    restoringTopForms_ = false;
}

void TfrmMain::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !ProgramClosing) RestoreTopForms();
    if (e->type() != QEvent::WindowStateChange) return;
    // Remember whether a minimised window was maximised, to restore it so.
    if (isMinimized()) wasMaximized_ = (static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMaximized) || isMaximized();
    else wasMaximized_ = isMaximized();
    if (!isMinimized() && !ProgramClosing) RestoreTopForms();
    if (isMinimized() && frmFly_ && frmFly_->isVisible()) frmFly_->SetOnTop(true);
    if (isMinimized() && Config.ConfHide) {
        // The tray icon has to show before the window is hidden, since it is the way back to it.
        // The hide is queued to run after this state change has been handled, and checks again
        // that the window is still minimised.
        updateTray();
        // Off the task bar: the window is hidden while it stays minimised.
        if (Config.ConfHideWinTB && Tray && Tray->isVisible())
            QMetaObject::invokeMethod(this, [this] { if (isMinimized()) hide(); }, Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------------------
// Shutdown

void TfrmMain::CloseWithoutQuestion() {
    // The flag outlasts the call, so a close put off until the first tick also goes through
    // without the question.
    closeConfirmed_ = true;
    close();
}

void TfrmMain::closeEvent(QCloseEvent* e) {
    if (shutDown_) {
        e->accept();
        return;
    }
    // Before the first tick has loaded the services, a close waits for it.
    if (!firstTickDone_) {
        closePending_ = true;
        e->ignore();
        return;
    }
    if (!closeConfirmed_ && !LanguageRestart && Config.ConfClose) {
        // The window is disabled during the question so that no other command can be started in it
        // meanwhile.
        setEnabled(false);
        const int answer = Prompter().Ask(tr("Вы действительно хотите закрыть программу?"), mtConfirmation, mbYes | mbNo, mrYes);
        setEnabled(true);
        if (answer != mrYes) {
            e->ignore();
            return;
        }
    }
    closeConfirmed_ = true;
    Shutdown();
    e->accept();
}

void TfrmMain::Shutdown() {
    if (shutDown_) return;
    TStepProgress progress;
    guarded("Main.Close.1: ", [&] {
        progress.SetCaption(tr("Подождите"));
        progress.View().SetRange(0, 4);
        progress.View().SetCancelVisible(false);
        progress.ShowAtScreenCenter();
        progress.Lg(tr("Сохранение настроек"));
        // Comes before ProgramClosing is set and before the windows are taken down, while the
        // geometry is still the one the user left.
        formSaveSettings();
        LogMain(QString());
    });
    ProgramClosing = true;
    guarded("Main.Close.2: ", [&] {
        // Stored on its own, because formSaveSettings writes nothing for a minimised window.
        MainIni().WriteBool(kMainForm, QStringLiteral("StartMini"), isMinimized());
    });
    guarded("MCSS1 ", [&] { SaveDayData(); });
    guarded("MCSS2 ", [&] { CloseControlFileCheck(); });
    guarded("Main.Close.Fly: ", [&] {
        if (frmFly_) {
            // The board is closed directly and not through FlyShow, which would return at once now
            // and otherwise store it as hidden. The stored choice thus survives, and the board
            // comes back at the next start.
            frmFly_->fClose = true;
            frmFly_->close();
            delete frmFly_;
        }
    });
    if (Tray) Tray->hide();
    guarded("MCSF0: ", [&] {
        TKVIniFile::Batch batch(MainIni());
        MainIni().WriteBool(kFrmMain, QStringLiteral("LogSound"), cmdLogSound->isChecked());
        MainIni().WriteBool(kFrmMain, QStringLiteral("LogShow"), cmdLogAutoShow->isChecked());
        // isVisibleTo tells whether the panel itself is switched on even while the main window is
        // minimised or hidden in the tray; isVisible would give false there. The log height is
        // read only when the panel is on.
        MainIni().WriteBool(kFrmMain, QStringLiteral("pts"), pnServiceLog->isVisibleTo(this));
        if (pnServiceLog->isVisibleTo(this) && pnServiceLog->sizes().size() > 1)
            MainIni().WriteInteger(kFrmMain, QStringLiteral("pts_height"), std::max(20, pnServiceLog->sizes().at(1)));
        batch.Commit();
        SaveServiceOrder();
    });
    Timer.stop();
    TickTimer.stop();
    guarded("MCSF1 ", [&] {
        progress.Lg(tr("Остановка сервисов"));
        // The services are stopped while the grid can still show them. The grid is cut off from
        // the list before the next step destroys them.
        StopServicesInOrder();
        gridModel->SetLive(false);
    });
    guarded(".MCSF2: ", [&] {
        progress.Lg(tr("Удаление сервисов"));
        LogMain(tr("Удаление сервисов"));
        // Takes the first service until none is left, so DestroyService has to remove it from the
        // list for the loop to end. The widget tied to a service is deleted before the service
        // itself.
        while (ServiceList.Count() > 0) {
            TService* s = ServiceList[0];
            LogMainFile(s->Caption + QStringLiteral(".Free"));
            if (auto* w = dynamic_cast<QWidget*>(s->fm)) delete w;
            DestroyService(s);
        }
    });
    guarded("MCTF: ", [&] {
        progress.Lg(tr("Освобождение ресурсов таймера"));
        LogMain(tr("Освобождение ресурсов таймера"));
        progress.Close();
        LogMain(tr("Освобождение списков"));
        OnScreenLogging = false;
    });
    shutDown_ = true;
    if (OnShutdown) OnShutdown();
    // The end of the shutdown ends the program, whatever windows are still
    // open (every event loop of the main thread returns).
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

// ---------------------------------------------------------------------------
// The floating quote board

bool TfrmMain::FlyVisible() const { return frmFly_ && frmFly_->isVisible() && frmFly_->x() != -10000; }

void TfrmMain::FlyToggle() {
    guarded("cmdFlyClick: ", [&] { FlyShow(!FlyVisible()); });
}

void TfrmMain::FlyShow(bool show) {
    guarded("cmdFlyClick: ", [&] {
        if (ProgramClosing) return;
        if (show) {
            if (!frmFly_) {
                // The board has no parent, so it is not deleted along with this window; Shutdown
                // does that.
                frmFly_ = new TfrmFly();
                frmFly_->OnToggle = [this] { FlyToggle(); };
                frmFly_->OnShowMain = [this] { RestoreFromTray(); };
                frmFly_->MainMinimized = [this] { return isMinimized() || !isVisible(); };
                frmFly_->OnHotKey = [this](bool on) { hotKeyActive_ = on; };
                // Once the board exists its own setting replaces the value read at start-up, and
                // OnHotKey reports later changes.
                hotKeyActive_ = frmFly_->HotKeyActive();
            } else if (frmFly_->x() == -10000) {
                // An x of -10000 marks a board parked off the screen. It returns to the left edge
                // remembered when it was hidden, with its height on the screen unchanged.
                frmFly_->move(frmFly_->RememberedLeft, frmFly_->y());
            }
            frmFly_->show();
            frmFly_->SetOnTop(true);
        } else if (frmFly_) {
            frmFly_->SetOnTop(false);
            // The position has to be saved before the move, or the parking place itself would be
            // remembered.
            frmFly_->RememberedLeft = frmFly_->x();
            frmFly_->move(-10000, frmFly_->y());
            frmFly_->hide();
        }
        MainIni().WriteBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), show);
    });
}

void TfrmMain::QuotesOperations(TQuotesOperation op, TSymbolBasic* symbol) {
    // Before the board is first shown, or while it has no symbols, quote events end here at no
    // cost. The two operations on a single symbol also ignore a null one.
    if (ProgramClosing || !frmFly_ || FlySymbols.empty()) return;
    try {
        switch (op) {
            case TQuotesOperation::otOnTimer_InvalidateCell: frmFly_->TimerTick(); break;
            case TQuotesOperation::otOnDayQuote_InvalidateRow:
                if (symbol) frmFly_->QuoteArrived(symbol);
                break;
            case TQuotesOperation::otOnNetClient_Repaint: frmFly_->RepaintBoard(); break;
            case TQuotesOperation::otSymAfterDel_DelSym:
                if (symbol) frmFly_->SymbolDeleted(symbol);
                break;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("QuotesOperations: ") + QString::fromUtf8(e.what()));
    }
}

void TfrmMain::RedrawFloatingGrid() {
    if (!ProgramClosing && frmFly_) frmFly_->RepaintBoard();
}

bool TfrmMain::FlyClearRTTicks(int listMode, double fileDate, bool fCache) {
    if (ProgramClosing || !frmFly_) return false;
    // Live ticks dropped for a fresh download: the chart shows the history again.
    const bool cleared = frmFly_->ClearRTTicks(listMode, fileDate, fCache);
    // The chart is redrawn only if ticks were really dropped.
    if (cleared) frmFly_->ChartShow();
    return cleared;
}

void TfrmMain::FlyLoadHistoryToLineSeries(double fCurrDT, bool /*fLoadAll*/) {
    // The download service passes database time; the chart takes local time.
    // An import can touch any symbol, so every board symbol is reloaded.
    if (!ProgramClosing && frmFly_) frmFly_->LoadHistoryToLineSeries(Gmt1ToLocal(fCurrDT), nullptr, true);
}

void TfrmMain::FlyChartShow() {
    if (!ProgramClosing && frmFly_) frmFly_->ChartShow();
}

TfrmFly* TfrmMain::frmFly() const { return frmFly_; }

void TfrmMain::EnablePortfolio() {
    // The constructor leaves this button disabled when no symbols are loaded at that moment; this
    // call enables it later.
    if (cmdPortfolio) cmdPortfolio->setEnabled(true);
}

void TfrmMain::PortfolioShow() {
    try {
        TfrmPortfolio dlg(this);
        dlg.exec();
        // Names and descriptions may have changed: the board shows them anew.
        QuotesOperations(TQuotesOperation::otOnNetClient_Repaint, nullptr);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main.Portfolio ") + ExceptionText(e));
    }
}
