/*
 * Shows the quote board as a frameless window with a self-painted grid on top and the chart area
 * below it. A quote marks its row dirty, a timer running at the screen's refresh rate flushes the
 * marked rows through measureRow into the row cache, and the grid paints from that cache without
 * laying out text. Columns grow with their texts and widen the window; CheckForm derives the
 * window height from the row count and the chart height and then places the children. Mouse events
 * of the grid, chart area and grips all reach mouseDown, mouseMove and mouseUp. After a change to
 * FlySymbols, the row cache and the symbol index have to be rebuilt before the next quote or
 * paint.
 */
#include "windows/forms/fm_Fly.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "windows/forms/fm_Select.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPaintEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <exception>

// True while the constructor runs create(). In that time SaveSettings returns at once, SelectRow
// does not store the selection and resizeEvent applies no limits, so half-loaded values cannot
// overwrite the stored ones.
bool TfrmFly::Loading = false;

// Replaceable, so the font choice can run without a dialog. The font is both input and result and
// stays untouched on a cancel, which returns false.
std::function<bool(QWidget*, QFont&)> TfrmFly::ChooseFont = [](QWidget* parent, QFont& font) {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, font, parent, QObject::tr("Шрифт таблицы"));
    if (ok) font = f;
    return ok;
};

// Empty by default; TranslucencySupported then answers false on every platform except Wayland.
std::function<bool()> TfrmFly::CompositorCheck;

namespace {

// Loading and saving the font must use the same pair of names.
const QString kFrmMain = QStringLiteral("frmMain");
const QString kFontPrefix = QStringLiteral("fdlg2");
// A window at this x counts as parked off the screen: the placement code leaves it there, and
// SaveSettings stores RememberedLeft instead of it.
constexpr int kParkedLeft = -10000;

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Logs whatever f throws under the given prefix, so that no exception escapes into Qt's event
// handling. The caller is not told: the rest of f is skipped and execution goes on after the call.
// A return inside the lambda leaves only the lambda.
template <class F>
void guarded(const char* prefix, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        LogError(QLatin1String(prefix) + what(e));
    } catch (...) {
        LogError(QLatin1String(prefix) + QStringLiteral("unknown error"));
    }
}

QFont fontFromSettings(const TFontSettings& fs) {
    QFont f(fs.Name);
    // A positive point size wins. Otherwise the absolute value of Height is taken as pixels, so
    // -16 gives 16 pixels; with both at 0 Qt's default size stays.
    if (fs.Size > 0) f.setPointSize(fs.Size);
    else if (fs.Height != 0) f.setPixelSize(std::abs(fs.Height));
    f.setBold(fs.Bold);
    f.setItalic(fs.Italic);
    f.setUnderline(fs.Underline);
    f.setStrikeOut(fs.Strikeout);
    return f;
}

TFontSettings settingsFromFont(const QFont& f, const TFontSettings& base) {
    // Starting from the previous settings keeps the fields a QFont does not supply.
    TFontSettings s = base;
    s.Name = f.family();
    // pointSize() is -1 for a font set in pixels; the earlier Size then stays. Height is stored
    // negative, and fontFromSettings removes the sign again.
    if (f.pointSize() > 0) s.Size = f.pointSize();
    s.Height = -QFontInfo(f).pixelSize();
    s.Bold = f.bold();
    s.Italic = f.italic();
    s.Underline = f.underline();
    s.Strikeout = f.strikeOut();
    return s;
}

// The order is the column order. Entry 7 is also used by applyFontSettings to measure the time
// heading.
QStringList headerTexts() {
    return {QObject::tr("Символ"), QStringLiteral(" "), QStringLiteral("Bid"), QStringLiteral("Ask"),
            QStringLiteral("Open"), QStringLiteral("High"), QStringLiteral("Low"), QObject::tr("Время")};
}

// The direction glyphs: a green triangle up, a red triangle down, a grey bar
// for an unchanged price; 12 x 10 pixels, drawn once into pixmaps.
QPixmap makeGlyph(fly::TGlyph g) {
    QPixmap pm(fly::kGlyphWidth, 10);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    if (g == fly::TGlyph::Up) {
        p.setBrush(QColor(0, 160, 0));
        // y grows downwards, so the base at 9 and the tip at 1 make a triangle pointing up.
        const QPointF pts[3] = {QPointF(1, 9), QPointF(11, 9), QPointF(6, 1)};
        p.drawPolygon(pts, 3);
    } else if (g == fly::TGlyph::Down) {
        p.setBrush(QColor(210, 0, 0));
        const QPointF pts[3] = {QPointF(1, 1), QPointF(11, 1), QPointF(6, 9)};
        p.drawPolygon(pts, 3);
    } else {
        p.setBrush(QColor(128, 128, 128));
        p.drawRect(QRectF(2, 4, 8, 3));
    }
    return pm;
}

void drawGlyph(QPainter& p, fly::TGlyph g, int x, int y) {
    if (g == fly::TGlyph::None) return;
    // Created at the first call rather than at program start, because a QPixmap needs a running
    // QGuiApplication.
    static const QPixmap up = makeGlyph(fly::TGlyph::Up), down = makeGlyph(fly::TGlyph::Down), same = makeGlyph(fly::TGlyph::Same);
    p.drawPixmap(x, y, g == fly::TGlyph::Up ? up : g == fly::TGlyph::Down ? down : same);
}

}  // namespace

// ---------------------------------------------------------------------------
// The grid

QStringList TFlyGrid::HeaderTexts() { return headerTexts(); }

TFlyGrid::TFlyGrid(TfrmFly* owner) : QWidget(owner), owner_(owner) {
    setObjectName(QStringLiteral("qGrid"));
    // Without tracking, moves would arrive only with a button held, and the cursor could not
    // change over the right edge.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background for such a widget, so paintEvent has to fill each exposed
    // pixel, including the strips below the rows and right of the columns.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

// Row 0 is the header. With a header of 20 and rows of 17 pixels, row 3 starts at 20 + 2 * 17 =
// 54. Called with RowCount it gives the lower edge of the last row.
int TFlyGrid::RowTop(int row) const { return row <= 0 ? 0 : HeaderHeight + (row - 1) * DefaultRowHeight; }

QRect TFlyGrid::RowRect(int row) const { return QRect(0, RowTop(row), width(), RowHeight(row)); }

// Hidden columns have width 0 and add nothing. With the default widths, column 2 starts at 33 + 16
// = 49.
int TFlyGrid::ColumnLeft(int col) const {
    int x = 0;
    for (int c = 0; c < col && c < fly::kColumns; ++c) x += Widths[size_t(c)];
    return x;
}

QRect TFlyGrid::CellRect(int row, int col) const { return QRect(ColumnLeft(col), RowTop(row), Widths[size_t(col)], RowHeight(row)); }

int TFlyGrid::TotalWidth() const {
    int s = 0;
    for (int w : Widths) s += w;
    return s;
}

// Inverse of RowTop: 0 for the header, -1 above the grid or below the last row. With a header of
// 20 and rows of 17, y = 53 gives row 2 and y = 54 gives row 3. An empty board still has a blank
// row 1, so callers also compare the result with the size of FlySymbols.
int TFlyGrid::RowAt(int y) const {
    if (y < 0) return -1;
    if (y < HeaderHeight) return 0;
    // Protects the division below.
    if (DefaultRowHeight <= 0) return -1;
    const int r = 1 + (y - HeaderHeight) / DefaultRowHeight;
    return r < RowCount ? r : -1;
}

void TFlyGrid::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QRect area = e->rect();
    const int rows = RowCount;
    const int bottom = RowTop(rows);
    if (bottom < height()) p.fillRect(QRect(0, bottom, width(), height() - bottom), palette().window());
    if (HeaderHeight > 0 && area.intersects(RowRect(0))) paintHeader(p);
    // RowAt may return 0 for the header or -1 below the rows; both start the loop at the first
    // data row.
    const int first = std::max(1, RowAt(area.top()));
    for (int r = first; r < rows; ++r) {
        const QRect rr = RowRect(r);
        if (rr.top() > area.bottom()) break;
        // The exposed region can consist of separate rows while its bounding rectangle spans those
        // between them; rows outside the region are skipped.
        if (!e->region().intersects(rr)) continue;
        paintRow(p, r, e->region());
    }
    const int right = std::min(TotalWidth(), width());
    // Only down to the last row, since the strip below the rows was already filled over the full
    // width.
    if (right < width()) p.fillRect(QRect(right, 0, width() - right, bottom), palette().window());
}

void TFlyGrid::paintHeader(QPainter& p) {
    guarded("TfrmFly.qGridDrawCell: ", [&] {
        const QStringList heads = headerTexts();
        p.setFont(BoardFont);
        for (int c = 0; c < fly::kColumns; ++c) {
            const int w = Widths[size_t(c)];
            if (w <= 0) continue;
            const QRect r = CellRect(0, c);
            p.fillRect(r, palette().window());
            // Beyond the first two columns, a heading is drawn only when the column is wider than
            // 3 pixels; a narrower one gets just its background and frame.
            if (c < 2 || w > 3) {
                p.setPen(Qt::black);
                p.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, heads[c]);
            }
            // White on top and left, then gray on the right and bottom, which makes the cell look
            // raised.
            p.setPen(Qt::white);
            p.drawLine(r.left(), r.top(), r.right(), r.top());
            p.drawLine(r.left(), r.top(), r.left(), r.bottom());
            p.setPen(Qt::gray);
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        }
    });
}

// Paints one row from the owner's cache; prices are not read here. Cells outside the exposed
// region are skipped, so a changed price repaints a few cells rather than the row.
void TFlyGrid::paintRow(QPainter& p, int row, const QRegion& region) {
    try {
        ++RowsPainted;
        const QRect rr = RowRect(row);
        const size_t n = FlySymbols.size();
        // The row needs both a symbol and a cache entry. The blank row of an empty board has no
        // symbol and gets white cells and grid lines only.
        const bool data = n >= 1 && size_t(row) <= n && size_t(row) < owner_->rows_.size();
        const bool selected = data && row == owner_->SelectedRow;
        QColor color = Qt::black;
        // The selected row is blue only while the application is active; its bold font does not
        // depend on that.
        if (selected && QGuiApplication::applicationState() == Qt::ApplicationActive) color = Qt::blue;
        if (data) {
            if (selected) {
                QFont f = BoardFont;
                f.setBold(true);
                p.setFont(f);
            } else {
                p.setFont(BoardFont);
            }
        }
        const QFontMetrics& fm = selected ? owner_->boldMetrics_ : owner_->plainMetrics_;
        // Centres the text vertically: in a row of 17 pixels, a font 15 high with an ascent of 12
        // has its baseline at top + 1 + 12.
        const int baseline = rr.top() + (rr.height() - fm.height()) / 2 + fm.ascent();
        const QColor gridLine(224, 224, 224);
        // Room for two lines per column, the right and the lower edge. They are collected and
        // drawn in one call after the cells, so no cell background covers them.
        QLine lines[2 * fly::kColumns];
        int nLines = 0;
        int x = 0;
        for (int c = 0; c < fly::kColumns; ++c) {
            const int w = Widths[size_t(c)];
            if (w <= 0) continue;
            const QRect cell(x, rr.top(), w, rr.height());
            // Advanced before the region test, because a skipped cell still shifts the ones after
            // it.
            x += w;
            if (!region.intersects(cell)) continue;
            p.fillRect(cell, Qt::white);
            if (data) {
                const TfrmFly::TRowCache& rc = owner_->rows_[size_t(row)];
                if (c == 1) {
                    // 12 x 10 is the pixmap size; the triangles sit one pixel lower than the bar.
                    const int gx = cell.left() + (w - fly::kGlyphWidth) / 2;
                    const int gy = cell.top() + (cell.height() - 10) / 2;
                    drawGlyph(p, rc.Glyph, gx, rc.Glyph == fly::TGlyph::Same ? gy : gy + 1);
                } else if (!rc.Text[size_t(c)].isEmpty()) {
                    // Placed by the widths measured with the texts: no text layout here.
                    const int tw = selected ? rc.Bold[size_t(c)] : rc.Plain[size_t(c)];
                    int tx;
                    // The name is left-aligned, the time centred and the prices right-aligned just
                    // inside the grid line. A price 30 pixels wide in a cell from 49 to 89 starts
                    // at 89 - 1 - 30 = 58.
                    if (c == 0) tx = cell.left() + 2;
                    else if (c == 7) tx = cell.left() + (w - tw) / 2;
                    else tx = cell.right() - 1 - tw;
                    p.setPen(color);
                    p.drawText(tx, baseline, rc.Text[size_t(c)]);
                }
            }
            lines[nLines++] = QLine(cell.right(), cell.top(), cell.right(), cell.bottom());
            lines[nLines++] = QLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
        }
        if (nLines > 0) {
            p.setPen(gridLine);
            p.drawLines(lines, nLines);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmFly.qGridDrawCell: ") + what(e));
    }
}

void TFlyGrid::mousePressEvent(QMouseEvent* e) {
    // mouseDown returns false for buttons other than the left one; those presses take Qt's default
    // path.
    if (!owner_->mouseDown(this, e)) QWidget::mousePressEvent(e);
}
void TFlyGrid::mouseMoveEvent(QMouseEvent* e) { owner_->mouseMove(this, e); }
void TFlyGrid::mouseReleaseEvent(QMouseEvent* e) { owner_->mouseUp(this, e); }
void TFlyGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) owner_->ToggleHeader();
}
void TFlyGrid::contextMenuEvent(QContextMenuEvent* e) { owner_->popFly->popup(e->globalPos()); }

// ---------------------------------------------------------------------------
// The window

TfrmFly::TfrmFly(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmFly"));
    setWindowTitle(tr("Котировки и график"));
    // A translucent background is possible only on a window created with it.
    if (TranslucencySupported()) setAttribute(Qt::WA_TranslucentBackground, true);
    qGrid = new TFlyGrid(this);
    ChartArea = new QWidget(this);
    ChartArea->setObjectName(QStringLiteral("ChartArea"));
    // Events of the chart area and the two grips pass through eventFilter, so they share the
    // grid's mouse handling.
    ChartArea->installEventFilter(this);
    pnGripRight = new QWidget(this);
    pnGripRight->setObjectName(QStringLiteral("pnGripRight"));
    pnGripRight->setCursor(Qt::SizeHorCursor);
    pnGripRight->installEventFilter(this);
    pnGripBottom = new QWidget(this);
    pnGripBottom->setObjectName(QStringLiteral("pnGripBottom"));
    pnGripBottom->setCursor(Qt::SizeVerCursor);
    pnGripBottom->installEventFilter(this);
    // One shot per burst: QuoteArrived starts the timer again when the next quote finds it idle.
    frameTimer_.setSingleShot(true);
    frameTimer_.onTimeout = [this] { FlushRows(); };
    buildMenu();
    // create() catches its own exceptions, so the flag is cleared even when loading stops halfway.
    Loading = true;
    create();
    Loading = false;
    LoadDBTicks(1);
}

TfrmFly::~TfrmFly() = default;

void TfrmFly::buildMenu() {
    popFly = new QMenu(this);
    popFly->setObjectName(QStringLiteral("popFly"));
    auto add = [this](QMenu* m, const QString& text, const char* name, const QString& key = QString()) {
        return AddMenuAction(m, text, name, key);
    };
    mnuFShowMain = add(popFly, tr("Показать главное окно"), "mnuFShowMain", QStringLiteral("Q"));
    connect(mnuFShowMain, &QAction::triggered, this, [this] {
        // The entry applies only while the main window is minimized; the visibility test keeps the
        // command from acting at other times.
        if (mnuFShowMain->isVisible() && OnShowMain) OnShowMain();
    });
    mnuFShowMainSep = popFly->addSeparator();
    mnuFClose = add(popFly, tr("&Закрыть"), "mnuFClose", QStringLiteral("Esc"));
    connect(mnuFClose, &QAction::triggered, this, [this] { mnuFCloseClick(); });
    mnuFSymbols = add(popFly, tr("&Символы..."), "mnuFSymbols", QStringLiteral("S"));
    connect(mnuFSymbols, &QAction::triggered, this, [this] { mnuFSymbolsClick(); });
    mnuTransparent = popFly->addMenu(tr("&Прозрачность"));
    mnuTransparent->setObjectName(QStringLiteral("mnuTransparent"));
    mnuTransparentBC = mnuTransparent->addAction(tr("Без фона"));
    mnuTransparentBC->setObjectName(QStringLiteral("mnuTransparentBC"));
    mnuTransparentBC->setCheckable(true);
    connect(mnuTransparentBC, &QAction::triggered, this, [this] { mnuTransparentBCClick(); });
    mnuTransparent->addSeparator();
    for (int tag : fly::kTransparencyTags) {
        QAction* a = mnuTransparent->addAction(QStringLiteral("&") + QString::number(tag) + QStringLiteral("%"));
        a->setObjectName(QStringLiteral("mnuT") + QString::number(tag));
        a->setCheckable(true);
        // Transparent() compares this number with the tag found for the current opacity to decide
        // which entry is checked.
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { mnuTransparencyClick(tag); });
        mnuTransparency.push_back(a);
    }
    mnuHotKey = add(popFly, QStringLiteral("Ctrl + Alt + Q"), "mnuHotKey");
    mnuHotKey->setCheckable(true);
    mnuHotKey->setChecked(true);
    connect(mnuHotKey, &QAction::triggered, this, [this] { mnuHotKeyClick(); });
    mnuGrid = popFly->addMenu(tr("Таблица котировок"));
    mnuGrid->setObjectName(QStringLiteral("mnuGrid"));
    mnuColumns = add(mnuGrid, tr("Стол&бцы..."), "mnuColumns");
    connect(mnuColumns, &QAction::triggered, this, [this] { mnuColumnsClick(); });
    mnuGridHeader = add(mnuGrid, tr("З&аголовки столбцов"), "mnuGridHeader");
    mnuGridHeader->setCheckable(true);
    mnuGridHeader->setChecked(true);
    connect(mnuGridHeader, &QAction::triggered, this, [this] { ToggleHeader(); });
    mnuGridFont = add(mnuGrid, tr("&Шрифт таблицы..."), "mnuGridFont");
    connect(mnuGridFont, &QAction::triggered, this, [this] { mnuGridFontClick(); });
    // The main window can be minimized or restored at any time, so the visibility is decided each
    // time the menu opens. Without a MainMinimized callback the entry stays hidden.
    connect(popFly, &QMenu::aboutToShow, this, [this] {
        const bool minimized = MainMinimized && MainMinimized();
        mnuFShowMain->setVisible(minimized);
        mnuFShowMainSep->setVisible(minimized);
    });
    mnuFShowMain->setVisible(false);
    mnuFShowMainSep->setVisible(false);
}

// Restores the window in an order that matters: the board and font come before the row cache, the
// widths before the first measurement, and the row heights before the window size. Placement comes
// near the end, when the final size is known.
void TfrmFly::create() {
    guarded("TfrmFly.Create: ", [&] {
        TKVIniFile& ini = MainIni();
        pnGripRight->hide();
        pnGripBottom->hide();
        setFont(QFont(Config.MainFont, Config.MainFontSize));
        DefWin = ini.ReadInteger(fly::kSecFly, QStringLiteral("Win"), 5);
        ChartCreate();
        ChartPopupMenu(popFly);
        // The designed window: as wide as the default columns, near the top
        // left corner of the screen.
        setGeometry(screenRect().left() + 100, screenRect().top() + 100, qGrid->TotalWidth(), 200);
        const int act = fly::LoadBoard(ini, FlySymbols);
        applyFontSettings();
        setGridRows();
        if (!FlySymbols.empty()) ChartShow();
        SelectedRow = FlySymbols.empty() ? 0 : 1;
        // LoadBoard gives a 0-based position, or -1 when the stored symbol is not on the board;
        // grid rows start at 1.
        if (act >= 0 && HeaderVisible()) SelectedRow = act + 1;
        fly::LoadWidths(ini, qGrid->Widths);
        SetOnTop(true);
        // The key is stored inverted: SaveSettings writes true when the header is hidden. With the
        // header showing at this point, true hides it.
        if (ini.ReadBool(fly::kSecFly, QStringLiteral("GridHeader"), true)) ToggleHeader();
        RepaintBoard();
        CheckForm();
        // FlyChart tells whether a geometry has been stored before. If not, the other branch
        // writes the present values as the starting point.
        if (ini.ReadBool(fly::kSecFly, QStringLiteral("FlyChart"), false)) {
            const int left = ini.ReadInteger(fly::kSecFly, QStringLiteral("Left"), x());
            const int top = ini.ReadInteger(fly::kSecFly, QStringLiteral("Top"), y());
            const int w = ini.ReadInteger(fly::kSecFly, QStringLiteral("Width"), width());
            ChartOn = ini.ReadBool(fly::kSecFly, QStringLiteral("Chart"), true);
            CHeight = std::max(0, ini.ReadInteger(fly::kSecFly, QStringLiteral("CHeight"), CHeight));
            CTop = ini.ReadInteger(fly::kSecFly, QStringLiteral("CTop"), CTop);
            WinCheck = false;
            // The height is computed from the chart height and QMinH, which CheckForm has just
            // set; the stored Height is not read. A board of another length thus still gets the
            // right height.
            setGeometry(left, top, std::max(40, w), ChartOn ? CHeight + QMinH + 2 : QMinH + 2);
            WinCheck = true;
        } else {
            // Groups the writes, which Commit then finishes.
            TKVIniFile::Batch batch(ini);
            ini.WriteBool(fly::kSecFly, QStringLiteral("FlyChart"), true);
            ini.WriteInteger(fly::kSecFly, QStringLiteral("Left"), x());
            ini.WriteInteger(fly::kSecFly, QStringLiteral("Top"), y());
            ini.WriteInteger(fly::kSecFly, QStringLiteral("Width"), width());
            ini.WriteInteger(fly::kSecFly, QStringLiteral("Height"), height());
            ini.WriteBool(fly::kSecFly, QStringLiteral("Chart"), ChartOn);
            ini.WriteInteger(fly::kSecFly, QStringLiteral("CHeight"), CHeight);
            ini.WriteInteger(fly::kSecFly, QStringLiteral("CTop"), CTop);
            batch.Commit();
        }
        hotKey_ = ini.ReadBool(fly::kSecFly, QStringLiteral("HotKey"), true);
        mnuHotKey->setChecked(hotKey_);
        if (OnHotKey) OnHotKey(hotKey_);
        // Repeated because ChartOn and CHeight may have changed since the first call. Only then is
        // the height compared with the screen and the position corrected.
        CheckForm();
        if (height() > screenHeight()) resizeSelf(width(), screenHeight());
        placeOnScreen();
        Transparent();
    });
}

// ---------------------------------------------------------------------------
// Geometry

QRect TfrmFly::screenRect() const {
    // Uses the available area, without taskbars and the like, for placing the window. screenWidth
    // and screenHeight use the full screen for size limits. Without any screen, 1920 x 1080 is
    // assumed.
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
}
int TfrmFly::screenWidth() const {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1920;
}
int TfrmFly::screenHeight() const {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 1080;
}

// For resizes made by the code itself: with WinCheck off, resizeEvent only lays out the children
// and neither limits the size nor changes CHeight. The former value is restored rather than set to
// true, so a call made while the check is off leaves it off.
void TfrmFly::resizeSelf(int w, int h) {
    const bool was = WinCheck;
    WinCheck = false;
    resize(std::max(1, w), std::max(1, h));
    WinCheck = was;
}

void TfrmFly::QMinCalc() {
    guarded("QMinCalc: ", [&] {
        // RowCount includes the header, hence the - 1. With a header of 20, rows of 17 and five
        // symbols this is 20 + 5 * 17 + 3 = 108. An empty board counts one blank row.
        QMinH = (HeaderVisible() ? qGrid->HeaderHeight : 0) + qGrid->DefaultRowHeight * (qGrid->RowCount - 1) + 3;
        QMinW = std::min(qGrid->TotalWidth(), screenWidth());
    });
}

// Makes the window height fit the rows and the chart. Call it after anything that changes the row
// count, the row height, the header or the chart.
void TfrmFly::CheckForm() {
    guarded("CheckForm: ", [&] {
        QMinCalc();
        int chart = 0;
        if (ChartOn) {
            chart = std::max(CHeight, 30);
            // The chart gets what the screen leaves beside the board, but at least 30 pixels: with
            // QMinH at 108 on a screen 1080 high, at most 969. CHeight is touched only while the
            // chart is on, so a hidden chart keeps its height for later.
            chart = std::min(chart, std::max(screenHeight() - QMinH - 3, 30));
            CHeight = chart;
        }
        const int h = QMinH + chart + 2;
        const int w = std::max(width(), 40);
        if (qGrid->height() != QMinH || height() != h || w != width()) resizeSelf(w, h);
        layoutChildren();
    });
}

void TfrmFly::layoutChildren() {
    // One pixel above the grid and one at the bottom edge stay free for the frame; they are the +
    // 2 in the height calculations.
    qGrid->setGeometry(0, 1, width(), QMinH);
    const int chartTop = 1 + QMinH;
    const int chartH = std::max(0, height() - QMinH - 2);
    ChartArea->setVisible(ChartOn);
    ChartArea->setGeometry(0, chartTop, width(), chartH);
    if (pnGripRight->isVisible()) pnGripRight->setGeometry(width() - 6, chartTop, 6, chartH);
    if (pnGripBottom->isVisible()) pnGripBottom->setGeometry(0, height() - 6, width(), 6);
}

void TfrmFly::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // These limits are meant for resizes by the user. With the chart on, the height may vary and
    // CHeight follows it; with the chart off, the height is fixed by the rows.
    if (WinCheck && !Loading) {
        int h = height(), w = width();
        const int sh = screenHeight();
        // QMinH + 32 is the board, the smallest chart of 30 and the two frame pixels. The inner
        // min is needed because std::clamp requires its lower bound not to exceed the upper one.
        if (ChartOn) h = std::clamp(h, std::min(QMinH + 32, sh), sh);
        else h = std::min(QMinH + 2, sh);
        w = std::max(w, QMinW);
        if (h != height() || w != width()) resizeSelf(w, h);
        if (ChartOn) CHeight = std::max(0, height() - QMinH - 2);
    }
    layoutChildren();
}

// Tells whether the window is fitted to its columns, within 5 pixels. Menu commands ask this
// before they change anything and pass the answer to AutoWidth, so a fitted window stays fitted
// and a wider one keeps its extra room.
bool TfrmFly::widthNearColumns() const { return std::abs(width() - qGrid->TotalWidth()) <= 5; }

void TfrmFly::widenWindowToColumns() {
    const int sum = std::min(qGrid->TotalWidth(), screenWidth());
    QMinW = sum;
    // Only grows the window; AutoWidth(true) is the way to shrink it.
    if (width() >= sum) return;
    resizeSelf(sum, height());
    const QRect sr = screenRect();
    // QRect::right() is the last pixel inside, hence the + 1. On a screen 1920 wide, a window at
    // 1700 that grows to 300 would end at 2000 and is moved to 1620.
    if (x() != kParkedLeft && x() + width() > sr.right() + 1) move(std::max(sr.left(), sr.right() + 1 - width()), y());
    layoutChildren();
}

void TfrmFly::AutoWidth(bool f) {
    guarded("AutoWidth: ", [&] {
        // The widths follow the texts; an empty board keeps its widths, as
        // it has no texts to measure.
        if (!FlySymbols.empty()) {
            // measureRow can only enlarge a column, so visible ones are first reduced to 1 pixel
            // and then grow to what the texts need. A width of 0 means hidden and must stay 0.
            for (int& w : qGrid->Widths)
                if (w != 0) w = 1;
            for (int r = 1; r <= int(FlySymbols.size()); ++r) measureRow(r);
        }
        const int sum = std::min(qGrid->TotalWidth(), screenWidth());
        QMinW = sum;
        // With f set, the window takes exactly the width of the columns; without it, it is widened
        // only when they do not fit.
        if (f || width() < sum) {
            resizeSelf(sum, height());
            const QRect sr = screenRect();
            if (x() != kParkedLeft && x() + width() > sr.right() + 1) move(std::max(sr.left(), sr.right() + 1 - width()), y());
        }
        qGrid->update();
        CheckForm();
    });
}

void TfrmFly::placeOnScreen() {
    // A place left on a monitor that is gone comes back onto the nearest screen.
    if (x() == kParkedLeft) return;
    const QRect g = frameGeometry();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return;
    for (QScreen* s : screens) {
        const QRect inter = s->availableGeometry().intersected(g);
        // A visible part of 20 x 10 pixels on one screen is enough to leave the window there, with
        // at most a small correction.
        if (inter.width() >= 20 && inter.height() >= 10) {
            const QRect r = KeepReachableRect(g, s->availableGeometry());
            if (r.topLeft() != g.topLeft()) move(r.topLeft());
            return;
        }
    }
    QScreen* best = screens.first();
    qint64 bestDist = -1;
    const QPoint c = g.center();
    for (QScreen* s : screens) {
        const QRect a = s->availableGeometry();
        // Squared distance from the window's centre to the screen's rectangle, 0 in a direction
        // where the centre lies within it. A centre at x = 2100 beside a screen ending at 1919
        // gives 181 * 181 = 32761.
        const int dx = c.x() < a.left() ? a.left() - c.x() : c.x() > a.right() ? c.x() - a.right() : 0;
        const int dy = c.y() < a.top() ? a.top() - c.y() : c.y() > a.bottom() ? c.y() - a.bottom() : 0;
        const qint64 d = qint64(dx) * dx + qint64(dy) * dy;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = s;
        }
    }
    const QRect a = best->availableGeometry();
    QRect r = g;
    // Shrunk before it is moved; a window larger than the screen would make the upper bound of the
    // clamps smaller than the lower one.
    if (r.width() > a.width()) r.setWidth(a.width());
    if (r.height() > a.height()) r.setHeight(a.height());
    r.moveLeft(std::clamp(r.left(), a.left(), a.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), a.top(), a.bottom() + 1 - r.height()));
    LogMain(tr("Окно котировок было за пределами экранов и перенесено на ближайший экран"));
    move(r.topLeft());
    if (r.size() != g.size()) resizeSelf(r.width(), r.height());
}

QRect TfrmFly::KeepReachableRect(QRect r, const QRect& d) {
    // At least 20 pixels of the window stay on the desktop, and it is at
    // least 10 x 10.
    constexpr int m = 20;
    if (r.width() < 10) r.setWidth(10);
    if (r.height() < 10) r.setHeight(10);
    // A window that is too far out is brought in whole, not just by 20 pixels: with a desktop
    // ending at x = 1919, one at 1910 and 300 wide moves to 1620.
    if (r.bottom() - m < d.top()) r.moveTop(d.top());
    if (r.right() - m < d.left()) r.moveLeft(d.left());
    if (r.top() + m > d.bottom()) r.moveTop(d.bottom() - r.height() + 1);
    if (r.left() + m > d.right()) r.moveLeft(d.right() - r.width() + 1);
    return r;
}

// ---------------------------------------------------------------------------
// Rows, texts and widths

void TfrmFly::setGridRows() {
    // Sizes the per-row data for the current list. The vectors are indexed by grid row, so entry 0
    // belongs to the header. The cached texts are emptied and have to be measured again before
    // they show. Pending dirty marks are dropped, as their row numbers may now mean other symbols.
    qGrid->RowCount = fly::RowCountFor(int(FlySymbols.size()));
    const size_t rows = size_t(qGrid->RowCount);
    rows_.assign(rows, TRowCache{});
    dirty_.assign(rows, 0);
    dirtyRows_.clear();
    rebuildIndex();
}

void TfrmFly::rebuildIndex() {
    // Maps a symbol to its 1-based row, so that a quote finds its row without searching the list.
    // It must be rebuilt whenever the order or content of the list changes.
    rowOf_.clear();
    for (size_t i = 0; i < FlySymbols.size(); ++i) rowOf_.insert(FlySymbols[i], int(i) + 1);
}

int TfrmFly::textWidth(const QString& text, bool bold) const {
    // Texts of plain characters are summed from the advance table; others
    // are measured by the font.
    const auto& table = bold ? advBold_ : advPlain_;
    int w = 0;
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        // A character beyond the table discards the partial sum, and the font measures the whole
        // text.
        if (u >= table.size()) return (bold ? boldMetrics_ : plainMetrics_).horizontalAdvance(text);
        w += table[u];
    }
    return w;
}

// Brings one row's cache up to date. The result tells whether a column had to grow; changed
// receives one bit per altered column, so a new bid and a new time give 4 + 128 = 132. Nothing is
// repainted here, that is left to the caller.
bool TfrmFly::measureRow(int row, unsigned* changed) {
    TSymbolBasic* s = nullptr;
    if (changed) *changed = 0;
    if (!GetTListSymbolCheck(s, row - 1, &FlySymbols) || size_t(row) >= rows_.size()) return false;
    TRowCache& rc = rows_[size_t(row)];
    const std::array<QString, fly::kColumns> t = fly::RowTexts(s);
    const fly::TGlyph g = fly::GlyphFor(s);
    unsigned mask = 0;
    if (g != rc.Glyph) mask |= 1u << 1;
    rc.Glyph = g;
    for (int c = 0; c < fly::kColumns; ++c) {
        // Column 1 has no text; its bit stands for the glyph. Unchanged texts keep their measured
        // widths, which is why a new font has to empty the cache first.
        if (c == 1 || t[size_t(c)] == rc.Text[size_t(c)]) continue;
        mask |= 1u << c;
        rc.Text[size_t(c)] = t[size_t(c)];
        rc.Plain[size_t(c)] = textWidth(t[size_t(c)], false);
        rc.Bold[size_t(c)] = textWidth(t[size_t(c)], true);
    }
    if (changed) *changed = mask;
    bool widened = false;
    // Columns grow on demand and never shrink here, so the board does not jitter as prices change
    // length. Hidden columns are left alone.
    auto need = [&](int col, int w) {
        int& cw = qGrid->Widths[size_t(col)];
        if (cw != 0 && cw < w) {
            cw = w;
            widened = true;
        }
    };
    // The bold width counts, so selecting a row cannot make its text overflow. A bid 38 pixels
    // wide in bold needs 42, and a column of 41 grows by one.
    need(0, rc.Bold[0] + 2);
    need(1, fly::kGlyphWidth);
    for (int c = 2; c <= 6; ++c) need(c, rc.Bold[size_t(c)] + 4);
    // While a row has no time yet, the column is kept wide enough for its heading.
    need(7, (rc.Text[7].isEmpty() ? headerTimeWidth_ : rc.Bold[7]) + 6);
    return widened;
}

void TfrmFly::RepaintBoard() {
    guarded("TfrmFly.RepaintBoard: ", [&] {
        if (rows_.size() != size_t(qGrid->RowCount)) setGridRows();
        bool widened = false;
        for (int r = 1; r <= int(FlySymbols.size()); ++r) widened |= measureRow(r);
        // Each row has just been measured and the whole grid is redrawn, so quotes still waiting
        // for the timer are already included.
        for (int r : dirtyRows_) dirty_[size_t(r)] = 0;
        dirtyRows_.clear();
        if (widened) widenWindowToColumns();
        qGrid->update();
    });
}

// To be called after symbols were added to or removed from FlySymbols. The rows come first,
// because clamping, measuring and the window height depend on the new count.
void TfrmFly::BoardChanged() {
    guarded("TfrmFly.BoardChanged: ", [&] {
        setGridRows();
        SelectedRow = fly::ClampSelectedRow(SelectedRow, int(FlySymbols.size()));
        RepaintBoard();
        CheckForm();
    });
}

void TfrmFly::QuoteArrived(TSymbolBasic* symbol) {
    // 0 stands for a symbol that is not on the board; such quotes are ignored.
    const int row = rowOf_.value(symbol, 0);
    if (row <= 0 || size_t(row) >= dirty_.size()) return;
    // The flag keeps a row from being listed twice, so many quotes for one symbol within a frame
    // cost a single measurement.
    if (!dirty_[size_t(row)]) {
        dirty_[size_t(row)] = 1;
        dirtyRows_.push_back(row);
    }
    // A running timer is not restarted, otherwise a steady stream of quotes would keep postponing
    // the repaint. At 60 Hz the delay is 1000 / 60, rounded to 17 ms.
    if (!frameTimer_.isActive()) {
        QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        const double hz = s && s->refreshRate() > 1 ? s->refreshRate() : 60.0;
        frameTimer_.start(std::max<int64_t>(1, std::lround(1000.0 / hz)));
    }
    ChartValue(symbol);
}

void TfrmFly::FlushRows() {
    guarded("TfrmFly.FlushRows: ", [&] {
        frameTimer_.stop();
        bool widened = false;
        for (int r : dirtyRows_) {
            dirty_[size_t(r)] = 0;
            unsigned changed = 0;
            widened |= measureRow(r, &changed);
            // Only the cells from the first to the last changed one are drawn
            // again: one rectangle per row keeps the repaint region simple
            // (rows with the same span merge into one rectangle).
            if (!widened && changed) {
                // Both loops end because at least one bit is set. With bid and time changed, the
                // rectangle reaches from column 2 to column 7.
                int first = 0, last = fly::kColumns - 1;
                while (!(changed & (1u << first))) ++first;
                while (!(changed & (1u << last))) --last;
                const QRect a = qGrid->CellRect(r, first), b = qGrid->CellRect(r, last);
                qGrid->update(QRect(a.topLeft(), b.bottomRight()));
            }
        }
        dirtyRows_.clear();
        ++FramesFlushed;
        if (widened) {
            widenWindowToColumns();
            qGrid->update();
        }
    });
}

void TfrmFly::TimerTick() {
    guarded("QuotesOperations: ", [&] {
        for (int r : fly::TickStatus(FlySymbols)) {
            // The list can be longer than the cache until the rows have been rebuilt.
            if (size_t(r) >= rows_.size()) continue;
            TSymbolBasic* s = nullptr;
            if (!GetTListSymbolCheck(s, r - 1, &FlySymbols)) continue;
            // Only the glyph depends on the countdown, so the row's texts are neither built nor
            // measured again.
            rows_[size_t(r)].Glyph = fly::GlyphFor(s);
            qGrid->update(qGrid->CellRect(r, 1));
        }
    });
}

void TfrmFly::SymbolDeleted(TSymbolBasic* symbol) {
    guarded("QuotesOperations: ", [&] {
        // Nothing to refresh when the symbol was not on the board.
        if (fly::RemoveSymbol(FlySymbols, symbol)) BoardChanged();
    });
}

TSymbolBasic* TfrmFly::SelectedSymbol() const {
    // Starts as null because the result of the check is not used: with no valid selection the
    // caller gets null.
    TSymbolBasic* s = nullptr;
    GetTListSymbolCheck(s, SelectedRow - 1, &FlySymbols);
    return s;
}

void TfrmFly::SelectRow(int row) {
    guarded("qGridSelectCell: ", [&] {
        // Refuses the header and the blank row of an empty board.
        if (row < 1 || row > int(FlySymbols.size())) return;
        const int old = SelectedRow;
        SelectedRow = row;
        // The old row has to lose its bold, coloured look as well, so both rows are redrawn.
        if (old > 0) qGrid->update(qGrid->RowRect(old));
        qGrid->update(qGrid->RowRect(row));
        ChartShow();
        if (!Loading) fly::SaveActSym(MainIni(), SelectedSymbol());
    });
}

void TfrmFly::DropRow(int fromRow, int toRow) {
    try {
        if (toRow < 1 || fromRow < 1 || fromRow == toRow) return;
        if (!fly::MoveRow(FlySymbols, fromRow - 1, toRow - 1)) return;
        // The number of rows stays the same, so the cache is kept; RepaintBoard overwrites the
        // texts that differ. The moved symbol ends up exactly in the target row in either
        // direction, so toRow becomes the selection.
        rebuildIndex();
        SelectedRow = toRow;
        RepaintBoard();
        ChartShow();
        SaveSettings();
    } catch (...) {
    }
}

void TfrmFly::ToggleHeader() {
    guarded("TfrmFly.ToggleHeader: ", [&] {
        const QFontMetrics fm(qGrid->BoardFont);
        // A height of 0 hides the header. The menu entry is set here because a double click on the
        // grid also leads to this method.
        if (HeaderVisible()) {
            qGrid->DefaultRowHeight = fm.height();
            qGrid->HeaderHeight = 0;
            mnuGridHeader->setChecked(false);
        } else {
            qGrid->HeaderHeight = headerHeight();
            mnuGridHeader->setChecked(true);
        }
        qGrid->update();
        CheckForm();
    });
}

// A font of 13 pixels gives a header of 18.
int TfrmFly::headerHeight() const { return QFontInfo(qGrid->BoardFont).pixelSize() + 5; }

// ---------------------------------------------------------------------------
// Font

void TfrmFly::applyFontSettings() {
    // Loads the stored font and everything derived from it: both metrics, both advance tables, the
    // row height and the header height. The caller has to measure the rows and fit the window
    // afterwards, as ResetFont does.
    TFontSettings fs;
    LoadFontFromIni(kFrmMain, kFontPrefix, fs);
    fontSettings_ = fs;
    qGrid->BoardFont = fontFromSettings(fs);
    QFont bold = qGrid->BoardFont;
    bold.setBold(true);
    boldMetrics_ = QFontMetrics(bold);
    plainMetrics_ = QFontMetrics(qGrid->BoardFont);
    // One width for each low character code; textWidth adds these up instead of asking the font
    // for each new price.
    for (int c = 0; c < int(advPlain_.size()); ++c) {
        advPlain_[size_t(c)] = plainMetrics_.horizontalAdvance(QChar(c));
        advBold_[size_t(c)] = boldMetrics_.horizontalAdvance(QChar(c));
    }
    headerTimeWidth_ = boldMetrics_.horizontalAdvance(headerTexts()[7]);
    // Texts are measured again with the new font.
    for (TRowCache& rc : rows_) rc = TRowCache{};
    qGrid->DefaultRowHeight = QFontMetrics(qGrid->BoardFont).height();
    // A hidden header stays hidden.
    if (HeaderVisible()) qGrid->HeaderHeight = headerHeight();
}

void TfrmFly::ResetFont() {
    if (ProgramClosing) return;
    guarded("TfrmFly.ResetFont: ", [&] {
        applyFontSettings();
        RepaintBoard();
        CheckForm();
        // A larger font can push the window past the edge of the screen.
        placeOnScreen();
    });
}

void TfrmFly::mnuGridFontClick() {
    guarded("TfrmFly.mnuGridFontClick: ", [&] {
        // Both states are noted before the font changes, since the new metrics alter the widths
        // they are judged by.
        QGWF = widthNearColumns();
        QGRF = !HeaderVisible();
        // Reads the stored font again, so that the dialog starts from it and fontSettings_ is
        // current as the base for saving.
        applyFontSettings();
        QFont f = qGrid->BoardFont;
        if (!ChooseFont(this, f)) return;
        SaveFontToIni(kFrmMain, kFontPrefix, settingsFromFont(f, fontSettings_));
        ResetFont();
        if (QGRF) qGrid->HeaderHeight = 0;
        AutoWidth(QGWF);
        SaveSettings();
    });
}

// ---------------------------------------------------------------------------
// Menu commands

void TfrmFly::mnuFSymbolsClick() {
    guarded("TfrmFly.mnuFSymbolsClick: ", [&] {
        QGWF = widthNearColumns();
        TfrmSelect d(this, false);
        d.List->clear();
        d.setWindowTitle(tr("Выбор символов"));
        // Deleted symbols are not offered; a tick shows that the symbol is on the board.
        for (TSymbol* s : SymbolList)
            if (!s->Deleted) d.AddItem(s->Name, s, fly::IndexOf(FlySymbols, s) >= 0);
        if (d.Execute() == QDialog::Accepted) {
            std::vector<std::pair<TSymbolBasic*, bool>> entries;
            // Unticked entries are passed as well, because ApplyChoice removes symbols on the
            // strength of them.
            for (int i = 0; i < d.List->count(); ++i) entries.emplace_back(d.ItemSymbol(i), d.Checked(i));
            const fly::TChoiceResult r = fly::ApplyChoice(FlySymbols, entries);
            for (TSymbolBasic* s : r.Removed) ChartRemoveSymbol(s);
            for (TSymbolBasic* s : r.Added) {
                LogMainMax(tr("Загрузка истории в графики плавающего окна при добавлении символа %1").arg(s->Name));
                LoadHistoryToLineSeries(NowGmt(), s, false);
            }
        }
        // Also runs after a cancel, with the list unchanged. The cache is rebuilt first, then the
        // selection is limited to the new count.
        setGridRows();
        SelectedRow = fly::ClampSelectedRow(SelectedRow, int(FlySymbols.size()));
        RepaintBoard();
        AutoWidth(QGWF);
        ChartShow();
        SaveSettings();
    });
}

void TfrmFly::mnuColumnsClick() {
    guarded("qGridFlyLC: ", [&] {
        QGWF = widthNearColumns();
        TfrmSelect d(this, true);
        d.List->clear();
        d.setWindowTitle(tr("Выбор столбцов"));
        const QStringList names = {tr("Символ"), tr("Статус"), QStringLiteral("Bid"), QStringLiteral("Ask"),
                                   QStringLiteral("Open"), QStringLiteral("High"), QStringLiteral("Low"), tr("Время")};
        // A column counts as shown when its width is not 0; there is no separate flag.
        for (int c = 0; c < fly::kColumns; ++c) d.AddItem(names[c], nullptr, qGrid->Widths[size_t(c)] != 0);
        if (d.Execute() != QDialog::Accepted) return;
        std::array<bool, fly::kColumns> shown{};
        for (int c = 0; c < fly::kColumns; ++c) shown[size_t(c)] = d.Checked(c);
        // Changes the widths in place: a hidden column becomes 0 and a returning one gets a width,
        // which RepaintBoard then enlarges if its texts need more.
        fly::ApplyColumnChoice(MainIni(), qGrid->Widths, shown);
        RepaintBoard();
        SaveSettings();
        AutoWidth(QGWF);
    });
}

void TfrmFly::mnuTransparencyClick(int percent) {
    guarded("TfrmFly.N801Click: ", [&] {
        // Written first, since Transparent() reads the value from the settings. The entry for 80
        // percent stores 255 - 204 = 51.
        MainIni().WriteInteger(fly::kSecFly, QStringLiteral("Transparent"), fly::AlphaForPercent(percent));
        Transparent();
        SaveSettings();
    });
}

void TfrmFly::mnuTransparentBCClick() {
    guarded("TfrmFly.N801Click: ", [&] {
        TKVIniFile& ini = MainIni();
        // Inverts the stored value, not the state of the menu entry; Transparent() then sets the
        // check mark from the settings.
        ini.WriteBool(fly::kSecFly, QStringLiteral("TransparentBC"), !ini.ReadBool(fly::kSecFly, QStringLiteral("TransparentBC"), false));
        Transparent();
        SaveSettings();
    });
}

void TfrmFly::mnuHotKeyClick() {
    guarded("mnuHotKeyClick: ", [&] {
        // Here the menu entry leads: Qt has already toggled it when the handler runs.
        hotKey_ = mnuHotKey->isChecked();
        if (OnHotKey) OnHotKey(hotKey_);
        SaveSettings();
    });
}

bool TfrmFly::HotKeyActive() const { return hotKey_; }

void TfrmFly::mnuFCloseClick() {
    guarded("mnuFCloseClick: ", [&] {
        // A set callback decides what closing means; otherwise the window is hidden and not
        // destroyed.
        if (OnToggle) OnToggle();
        else hide();
    });
}

// ---------------------------------------------------------------------------
// Transparency and topmost

bool TfrmFly::TranslucencySupported() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("wayland")) return true;
    if (CompositorCheck) return CompositorCheck();
    return false;
}

void TfrmFly::Transparent() {
    guarded("TfrmFly.Transparent: ", [&] {
        TKVIniFile& ini = MainIni();
        int a = ini.ReadInteger(fly::kSecFly, QStringLiteral("Transparent"), 255);
        const bool bc = ini.ReadBool(fly::kSecFly, QStringLiteral("TransparentBC"), false);
        int tag = fly::TransparencyTagFor(a);
        // An opacity between the entries is reset to opaque and stored: 240 corresponds to 94
        // percent, which misses both the 10 and the 0 entry by more than the tolerance.
        if (tag < 0) {
            a = 255;
            tag = 0;
            ini.WriteInteger(fly::kSecFly, QStringLiteral("Transparent"), a);
        }
        for (QAction* m : mnuTransparency) m->setChecked(m->data().toInt() == tag);
        mnuTransparentBC->setChecked(bc);
        setWindowOpacity(std::clamp(a, 0, 255) / 255.0);
        // The attribute was fixed in the constructor, so the setting alone cannot make an existing
        // window translucent.
        const bool can = testAttribute(Qt::WA_TranslucentBackground);
        if (bc && !can) {
            // Static, so the message is logged once per program run although this method is called
            // for each change.
            static bool told = false;
            if (!told) {
                told = true;
                LogMain(tr("Прозрачный фон графика недоступен: оконная система не показывает прозрачные окна; фон рисуется непрозрачным"));
            }
        }
        seeThrough_ = bc && can;
        ChartSeeThrough(seeThrough_);
        update();
    });
}

QAction* TfrmFly::AddMenuAction(QMenu* m, const QString& text, const char* name, const QString& key) {
    QAction* a = m->addAction(text);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) {
        // A plain-key shortcut of the popup works while the board has the focus.
        a->setShortcut(QKeySequence(key));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    return a;
}

void TfrmFly::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor bg = palette().window().color();
    // When opaque, the whole window gets the background colour, which also draws the frame pixels
    // around the children.
    if (!seeThrough_) {
        p.fillRect(rect(), bg);
    } else {
        // The chart's part stays see-through; the frame lines and the board are opaque.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.fillRect(QRect(0, 0, width(), 1 + QMinH), bg);
        p.fillRect(QRect(0, height() - 1, width(), 1), bg);
    }
}

void TfrmFly::raiseWindow() {
    // The offscreen platform of the tests has no stacking order.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
}

void TfrmFly::SetOnTop(bool on) {
    guarded("TfrmFly.SetOnTop: ", [&] {
        const bool has = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        if (has != on) {
            // Changing a window flag hides the window in Qt, so a visible one has to be shown
            // again. The flag is changed only when it differs, which avoids needless flicker.
            const bool shown = isVisible();
            setWindowFlag(Qt::WindowStaysOnTopHint, on);
            if (shown) show();
        }
        if (on && isVisible()) raiseWindow();
    });
}

// ---------------------------------------------------------------------------
// Settings

void TfrmFly::SaveSettings() {
    if (Loading) return;
    guarded("TfrmFly.SaveSettings: ", [&] {
        TKVIniFile& ini = MainIni();
        // The board, the widths and the window state are written as one group ending with Commit.
        TKVIniFile::Batch batch(ini);
        fly::SaveBoard(ini, FlySymbols);
        fly::SaveWidths(ini, qGrid->Widths);
        ini.WriteBool(fly::kSecFly, QStringLiteral("HotKey"), hotKey_);
        ini.WriteInteger(fly::kSecFly, QStringLiteral("Left"), x() == kParkedLeft ? RememberedLeft : x());
        ini.WriteInteger(fly::kSecFly, QStringLiteral("Top"), y());
        ini.WriteInteger(fly::kSecFly, QStringLiteral("Width"), width());
        ini.WriteInteger(fly::kSecFly, QStringLiteral("Height"), height());
        // Stored inverted, true for a hidden header; create() toggles the header when it reads
        // true.
        ini.WriteBool(fly::kSecFly, QStringLiteral("GridHeader"), !HeaderVisible());
        ini.WriteBool(fly::kSecFly, QStringLiteral("Chart"), ChartOn);
        ini.WriteInteger(fly::kSecFly, QStringLiteral("CHeight"), CHeight);
        ini.WriteInteger(fly::kSecFly, QStringLiteral("CTop"), CTop);
        ini.WriteInteger(fly::kSecFly, QStringLiteral("Win"), DefWin);
        ChartSaveSettings();
        batch.Commit();
    });
}

// ---------------------------------------------------------------------------
// Events

void TfrmFly::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The first time the window appears, the font is applied and the layout fitted again; later
    // shows keep them.
    if (FirstShow) {
        FirstShow = false;
        ResetFont();
        CheckForm();
    }
}

void TfrmFly::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        guarded("FormActivate: ", [&] {
            // The colour of the selected row depends on the application being active, so the grid
            // is redrawn on activation.
            qGrid->update();
            if (windowFlags().testFlag(Qt::WindowStaysOnTopHint)) raiseWindow();
        });
    }
}

void TfrmFly::closeEvent(QCloseEvent* e) {
    // Unless fClose is set, a close request is turned into the menu's close command and the window
    // lives on. With fClose set, the settings are saved before it closes.
    if (!fClose) {
        e->ignore();
        mnuFCloseClick();
        return;
    }
    SaveSettings();
    e->accept();
}

void TfrmFly::keyPressEvent(QKeyEvent* e) {
    guarded("FormKeyUp: ", [&] {
        const int k = e->key();
        if ((k == Qt::Key_Up || k == Qt::Key_Down) && !(e->modifiers() & Qt::KeypadModifier && false)) {
            const int last = qGrid->RowCount - 1;
            int r = SelectedRow + (k == Qt::Key_Up ? -1 : 1);
            // The selection stops at the first and last row instead of wrapping around. On an
            // empty board the result is 1, which the size test below rejects.
            r = std::clamp(r, 1, std::max(1, last));
            if (r != SelectedRow && r <= int(FlySymbols.size())) SelectRow(r);
            qGrid->update();
            return;
        }
        // Other keys are offered to the chart first; what it does not take goes to Qt.
        if (!ChartKey(k, e->modifiers())) QWidget::keyPressEvent(e);
    });
}

void TfrmFly::keyReleaseEvent(QKeyEvent* e) { QWidget::keyReleaseEvent(e); }

bool TfrmFly::eventFilter(QObject* o, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && (w == ChartArea || w == pnGripRight || w == pnGripBottom)) {
        switch (e->type()) {
            // The result decides whether the child still sees the press: left presses are
            // consumed. Moves and releases are only observed and passed on.
            case QEvent::MouseButtonPress: return mouseDown(w, static_cast<QMouseEvent*>(e));
            case QEvent::MouseMove: mouseMove(w, static_cast<QMouseEvent*>(e)); return false;
            case QEvent::MouseButtonRelease: mouseUp(w, static_cast<QMouseEvent*>(e)); return false;
            case QEvent::ContextMenu: popFly->popup(static_cast<QContextMenuEvent*>(e)->globalPos()); return true;
            default: break;
        }
    }
    return QWidget::eventFilter(o, e);
}

// ---------------------------------------------------------------------------
// Mouse: moving and resizing the window, selecting and dragging rows

bool TfrmFly::mouseDown(QWidget* w, QMouseEvent* e) {
    try {
        if (e->button() != Qt::LeftButton) return false;
        // A press within 100 ms of the last release is swallowed, and the flag is cleared so that
        // this happens at most once per release.
        if (fMouseUp && mouseUpTime_.isValid() && mouseUpTime_.elapsed() < 100) {
            fMouseUp = false;
            return true;
        }
        fMouseBlock = true;
        const QPoint p = e->position().toPoint();
        if (w == qGrid) {
            const int row = qGrid->RowAt(p.y());
            if (row >= 1 && row <= int(FlySymbols.size())) SelectRow(row);
            // With Ctrl held, the press starts dragging a row and returns before the window's own
            // drag is set up, so the window stays put. dr holds the 1-based row, or -1 when no row
            // was hit.
            if (e->modifiers() & Qt::ControlModifier) {
                dr = row >= 1 ? row : -1;
                if (dr > 0) qGrid->setCursor(Qt::DragMoveCursor);
                fMouseBlock = false;
                return true;
            }
        }
        // Moves are computed from this fixed start in screen coordinates. Positions relative to
        // the widget would shift along with the window being dragged.
        pressGlobal_ = e->globalPosition().toPoint();
        pressGeometry_ = geometry();
        mouseDownTime_.start();
        if (w == qGrid) {
            // The last 10 pixels on the right change the width and the rest moves the window. With
            // the chart off the height is fixed, so a press on the lowest 10 pixels only sets
            // fMouseDownQG, which mouseMove does not act on.
            if (p.x() >= qGrid->width() - 10) fMouseRightQG = true;
            else if (ChartOn || p.y() < qGrid->height() - 10) fMouse = true;
            else fMouseDownQG = true;
        } else if (w == ChartArea) {
            // Near its right and lower edges the chart area starts neither a move nor a resize.
            if (p.x() < w->width() - 10 && p.y() < w->height() - 10) fMouse = true;
        } else if (w == pnGripRight) {
            fMouseRight = true;
        } else if (w == pnGripBottom) {
            fMouseDown = true;
        }
        fMouseBlock = false;
        return true;
    } catch (...) {
        fMouseBlock = false;
        return true;
    }
}

void TfrmFly::mouseMove(QWidget* w, QMouseEvent* e) {
    try {
        const QPoint p = e->position().toPoint();
        // The resize cursor is not shown during a row drag, which has a cursor of its own.
        if ((w == qGrid || w == ChartArea) && dr < 0)
            w->setCursor(p.x() >= w->width() - 10 ? Qt::SizeHorCursor : Qt::ArrowCursor);
        if (!(e->buttons() & Qt::LeftButton)) return;
        const QPoint d = e->globalPosition().toPoint() - pressGlobal_;
        // Moving starts only 100 ms after the press, so a quick click with a slightly unsteady
        // hand does not shift the window. The resizes go through resizeEvent with its limits,
        // unlike those made by resizeSelf.
        if (fMouse && mouseDownTime_.isValid() && mouseDownTime_.elapsed() > 100) move(pressGeometry_.topLeft() + d);
        else if (fMouseDown) resize(width(), std::max(1, pressGeometry_.height() + d.y()));
        else if (fMouseRight || fMouseRightQG) resize(std::max(40, pressGeometry_.width() + d.x()), height());
    } catch (...) {
    }
}

void TfrmFly::mouseUp(QWidget* w, QMouseEvent* e) {
    guarded("qGridMouseUp: ", [&] {
        if (e->button() != Qt::LeftButton) return;
        if (w == qGrid && dr > 0) {
            // The button may be released over the header, the blank row or outside the grid; such
            // targets are ignored, and so is the starting row itself.
            const int target = qGrid->RowAt(e->position().toPoint().y());
            // Copied before dr is cleared, so the drag is already over when DropRow redraws and
            // saves.
            const int from = dr;
            dr = -1;
            qGrid->setCursor(Qt::ArrowCursor);
            if (target >= 1 && target <= int(FlySymbols.size()) && target != from) DropRow(from, target);
        }
        dr = -1;
        // Read by mouseDown to recognise a press that follows this release too closely.
        mouseUpTime_.start();
        fMouseUp = true;
        fMouse = fMouseDown = fMouseRight = fMouseRightQG = fMouseDownQG = false;
        // Stores the position and size after each left release, so a move or resize by mouse needs
        // no saving of its own.
        SaveSettings();
        activateWindow();
        qGrid->setFocus();
    });
}
