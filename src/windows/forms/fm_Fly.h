#pragma once
// TfrmFly: the floating quote board. One borderless, always-on-top window
// per program run: a painted grid of the board symbols (FlySymbols) with
// Bid, Ask, the day's Open, High and Low, the time of the last quote and a
// direction glyph, and below it the area of the tick chart (ChartArea).
//
// Repaints are cheap: a quote marks its row dirty and the rows are flushed
// at most once per screen refresh, each row repainting only itself. Column
// widths are computed when texts, the font or the columns change, never
// while painting.

#include "core/mn_Config.h"
#include "platform/pf_Clock.h"
#include "windows/fm_FlyBoard.h"

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class TKVIniFile;
class TSymbolBasic;
class TfrmFly;
class TFlyChartPart;

// The painted board grid: row 0 is the header, row n shows FlySymbols[n-1].
class TFlyGrid : public QWidget {
    Q_OBJECT
public:
    explicit TFlyGrid(TfrmFly* owner);
    fly::TWidths Widths = fly::kDefaultWidths;
    int DefaultRowHeight = fly::kDefaultRowHeight;
    int HeaderHeight = fly::kDefaultRowHeight;
    int RowCount = 2;
    QFont BoardFont;
    // Rectangles of a row and of a cell (pixel coordinates of the grid).
    int RowTop(int row) const;
    int RowHeight(int row) const { return row == 0 ? HeaderHeight : DefaultRowHeight; }
    QRect RowRect(int row) const;
    QRect CellRect(int row, int col) const;
    // The row under a vertical position, -1 below the last row.
    int RowAt(int y) const;
    int ColumnLeft(int col) const;
    int TotalWidth() const;
    // The header texts of the eight columns.
    static QStringList HeaderTexts();
    // Pixels of the last paint of each row (tests and the benchmark).
    int RowsPainted = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void paintHeader(QPainter& p);
    void paintRow(QPainter& p, int row, const QRegion& region);
    TfrmFly* owner_;
};

class TfrmFly : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFly(QWidget* parent = nullptr);
    ~TfrmFly() override;

    // ---- Controls ----
    TFlyGrid* qGrid;
    // The tick chart's place below the board: an empty widget here, filled by
    // the chart, with its two grips (width from the right, height from the
    // bottom), hidden until the chart shows them.
    QWidget* ChartArea;
    QWidget *pnGripRight, *pnGripBottom;
    QMenu* popFly;
    QAction *mnuFShowMain, *mnuFShowMainSep, *mnuFClose, *mnuFSymbols;
    QMenu* mnuTransparent;
    QAction* mnuTransparentBC;
    std::vector<QAction*> mnuTransparency;  // tags 80 ... 0, menu order
    QAction* mnuHotKey;
    QMenu* mnuGrid;
    QAction *mnuColumns, *mnuGridHeader, *mnuGridFont;

    // ---- Window state ----
    int SelectedRow = 0;
    int DefWin = 5;
    int QMinH = 0, QMinW = 0;
    bool WinCheck = true;
    bool fClose = false;
    bool FirstShow = true;
    int dr = -1;
    // Whether the chart part is shown and its height ([Fly] Chart, CHeight, CTop).
    bool ChartOn = true;
    int CHeight = 150;
    int CTop = 0;
    // The left edge remembered while the window is parked off screen.
    int RememberedLeft = 0;
    // Set from program start until the window's creation has finished: no
    // settings are written meanwhile.
    static bool Loading;

    // ---- Operations ----
    void SetOnTop(bool on);
    // Applies the opacity of [Fly] Transparent and the see-through chart
    // background of [Fly] TransparentBC, and checks the matching entry.
    void Transparent();
    void ResetFont();
    void CheckForm();
    void QMinCalc();
    void AutoWidth(bool f);
    void SaveSettings();
    void ToggleHeader();
    bool HeaderVisible() const { return qGrid->HeaderHeight > 0; }
    // Selects a grid row (1-based), repaints both rows, shows its chart and
    // (outside loading) stores the symbol as [QGridFly] ActSym.
    void SelectRow(int row);
    TSymbolBasic* SelectedSymbol() const;
    // Moves a board row (grid rows, 1-based) by drag and drop.
    void DropRow(int fromRow, int toRow);

    // ---- Menu commands ----
    void mnuFSymbolsClick();
    void mnuColumnsClick();
    void mnuGridFontClick();
    void mnuTransparencyClick(int percent);
    void mnuTransparentBCClick();
    void mnuHotKeyClick();
    void mnuFCloseClick();

    // ---- Notifications from the quote path (QuotesOperations) ----
    // A new quote of a symbol: its row is repainted at the next frame and its
    // chart gets the value.
    void QuoteArrived(TSymbolBasic* symbol);
    // The main timer's tick: the freshness marks count down.
    void TimerTick();
    // Repaints the whole board (texts and widths measured again).
    void RepaintBoard();
    // A symbol was deleted: off the board.
    void SymbolDeleted(TSymbolBasic* symbol);
    // The board list changed outside the window: rows and widths again.
    void BoardChanged();
    // Flushes the rows marked dirty now (the frame timer does this).
    void FlushRows();
    bool FlushPending() const { return frameTimer_.isActive(); }
    int FrameIntervalMs() const { return frameTimer_.interval(); }
    // Frames flushed so far (the benchmark counts them).
    int FramesFlushed = 0;

    // ---- The tick chart (filled by the chart; here they do nothing) ----
    void ChartShow();
    void ChartValue(TSymbolBasic* s);
    void SetTitle();
    void LoadHistoryToLineSeries(double fCurrDT, TSymbolBasic* s, bool fLoadAll);
    bool ClearRTTicks(int listMode, double fileDate, bool fCache);
    void LoadDBTicks(int kind);
    // Chart set-up at creation, its popup entries ("График", window
    // lengths, colours, template), its settings in SaveSettings, its keys
    // (C, T, H, 1, 2, 3, 5, keypad plus and minus) and the clearing of a
    // removed symbol's series.
    void ChartCreate();
    void ChartPopupMenu(QMenu* popup);
    void ChartSaveSettings();
    bool ChartKey(int key, Qt::KeyboardModifiers modifiers);
    void ChartRemoveSymbol(TSymbolBasic* s);
    // "Без фона": the chart leaves its background see-through.
    void ChartSeeThrough(bool on);
    // The chart, its menu entries and state (fm_FlyChartCalls.h); a child.
    TFlyChartPart* ChartPart = nullptr;

    // ---- Links to the main window ----
    std::function<void()> OnToggle;        // "&Закрыть", Esc, the close button
    std::function<void()> OnShowMain;      // "Показать главное окно"
    std::function<bool()> MainMinimized;   // shows that entry
    std::function<void(bool)> OnHotKey;    // the global hot key on or off
    bool HotKeyActive() const;
    // Seams of the modal dialogs (tests answer them): returns the dialog's result.
    // (The selection dialogs run through ExecSelectDialog of fm_Select.h.)
    static std::function<bool(QWidget*, QFont&)> ChooseFont;
    // Asks the window system whether a compositor shows translucent
    // windows; the desktop program installs the X11 check.
    static std::function<bool()> CompositorCheck;
    // Whether the window system shows translucent windows; otherwise an
    // opaque background is drawn (said once in the log).
    static bool TranslucencySupported();
    // What the last Transparent() applied.
    bool BackgroundSeeThrough() const { return seeThrough_; }

protected:
    // A popup entry with its object name and, when given, its plain-key shortcut.
    QAction* AddMenuAction(QMenu* m, const QString& text, const char* name, const QString& key = QString());
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    friend class TFlyGrid;
    void create();
    void buildMenu();
    void applyFontSettings();
    // Measures the texts of a row and widens columns that are too narrow;
    // true when a width changed.
    bool measureRow(int row, unsigned* changed = nullptr);
    // After columns were widened: the window follows up to the screen width.
    void widenWindowToColumns();
    void setGridRows();
    void rebuildIndex();
    void placeOnScreen();
    int screenWidth() const;
    int screenHeight() const;
    QRect screenRect() const;
    bool widthNearColumns() const;
    // Window moving and resizing by mouse (board, chart area and grips).
    bool mouseDown(QWidget* w, QMouseEvent* e);
    void mouseMove(QWidget* w, QMouseEvent* e);
    void mouseUp(QWidget* w, QMouseEvent* e);
    void resizeSelf(int w, int h);
    void layoutChildren();
    void raiseWindow();
    int headerHeight() const;
    static QRect KeepReachableRect(QRect r, const QRect& desktop);
    TFontSettings fontSettings_;
    QFontMetrics boldMetrics_{QFont()};

    // The texts of each grid row with their widths in the plain and the bold
    // board font, refreshed when the row's symbol changes.
    struct TRowCache {
        std::array<QString, fly::kColumns> Text;
        std::array<int, fly::kColumns> Plain{}, Bold{};
        fly::TGlyph Glyph = fly::TGlyph::None;
    };
    std::vector<TRowCache> rows_;
    std::array<int, 128> advPlain_{}, advBold_{};
    int headerTimeWidth_ = 0;
    QFontMetrics plainMetrics_{QFont()};
    int textWidth(const QString& text, bool bold) const;
    std::vector<char> dirty_;
    std::vector<int> dirtyRows_;
    QHash<TSymbolBasic*, int> rowOf_;
    pf::Timer frameTimer_;
    // Mouse state.
    QPoint pressGlobal_;
    QRect pressGeometry_;
    QElapsedTimer mouseDownTime_, mouseUpTime_;
    bool fMouse = false, fMouseDown = false, fMouseRight = false, fMouseRightQG = false, fMouseDownQG = false;
    bool fMouseBlock = false, fMouseUp = false;
    bool QGWF = false, QGRF = false;
    bool seeThrough_ = false;
    bool hotKey_ = true;
};
