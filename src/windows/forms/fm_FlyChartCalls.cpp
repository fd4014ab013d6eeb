// The board's calls into the tick chart, the chart's menu entries and its
// templates.

#include "windows/forms/fm_FlyChartCalls.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectTools.h"
#include "history/sr_QBase.h"
#include "windows/fm_FlyBoard.h"
#include "windows/forms/fm_Fly.h"
#include "windows/forms/fm_FlyChart.h"

#include <QAction>
#include <QActionGroup>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Runs f and turns an exception into a log line starting with prefix, so nothing thrown in a menu
// command or board call leaves it. A result set through a captured variable keeps the value it had
// when f threw, which is why the callers start theirs at false. Guards nest: a failure caught
// inside an inner call is logged there and the outer body carries on.
template <class F>
void guardedChart(const char* prefix, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        LogError(QLatin1String(prefix) + ExceptionText(e));
    } catch (...) {
        LogError(QLatin1String(prefix) + QStringLiteral("unknown error"));
    }
}

// QColor::rgb() carries alpha in its top byte; the mask drops it, so opaque orange 0xFFFF8000
// becomes 0xFF8000.
TRgb ToRgb(const QColor& c) { return TRgb(c.rgb() & 0xFFFFFF); }

TRgb TooltipBackground() { return ToRgb(QToolTip::palette().color(QPalette::ToolTipBase)); }


// A symbol still in the global list and not deleted.
bool ValidSymbol(TSymbolBasic* s) { return s && !s->Deleted && GetSymbolByID(s->ID) == s; }

}  // namespace

// Replaces the database ticks of a series with the prices of the bars and returns how many bars
// were taken. The bars must come in ascending time, since the first one in the stop minute ends
// the loop: with bars at 10:00, 10:01 and 10:02 and a stop in minute 10:02, two are taken. If no
// bar falls in that minute, the whole list is used.
int LoadBarsIntoSeries(TTickLineSeries& series, const std::vector<RHistBar>& bars, double currGmt1) {
    const double stop = RoundMinute(true, currGmt1);
    series.ClearDBTicks(false);
    // Each bar contributes four prices (open, high, low, close), so 1,000 bars reserve room for
    // 4,000.
    series.DBTicks.Reserve(bars.size() * 4);
    int taken = 0;
    for (const RHistBar& b : bars) {
        // Compared before the conversion to local time, because stop is in GMT+1 like the bar
        // times.
        if (SameMinute(b.DT, stop)) break;
        series.AddDBTick(Gmt1ToLocal(b.DT), b.O, b.H, b.L, b.C, false);
        ++taken;
    }
    // Runs once after the loop, when the new database ticks are complete.
    series.RefillTicks();
    return taken;
}

// A replaceable function, so the dialog can be swapped without touching the menu command. A
// cancelled dialog gives an empty string, which mnuChartTemplateClick takes as "do nothing".
std::function<QString(QWidget*, const QString&)> TFlyChartPart::ChooseTemplateFile = [](QWidget* parent,
                                                                                       const QString& preset) {
    return QFileDialog::getOpenFileName(parent, QCoreApplication::translate("TfrmFly", "Открыть"), preset,
                                        QStringLiteral("Ravovazid chart template (*.kvc)"));
};
// The colour goes in as the dialog's starting value and is overwritten only on acceptance; on
// cancel the caller's colour stays as it was and false is returned.
std::function<bool(QWidget*, QColor&)> TFlyChartPart::ChooseColor = [](QWidget* parent, QColor& color) {
    const QColor c = QColorDialog::getColor(color, parent);
    if (!c.isValid()) return false;
    color = c;
    return true;
};
// Empty until someone assigns it, so LoadDBTicks tests it before the call; an empty one counts as
// "not starting up".
std::function<bool()> TFlyChartPart::StartupInProgress;

// The form becomes the QObject parent and so deletes this part with itself; fly_ is a plain back
// pointer that does not own the form.
TFlyChartPart::TFlyChartPart(TfrmFly* owner) : QObject(owner), fly_(owner) {}

QString TFlyChartPart::TemplateFolder() { return WorkPath(QStringLiteral("Chart")); }
// Holds the base look: written at creation when missing, and again by the background colour
// command and by Ctrl + click on the chart.
QString TFlyChartPart::DefaultTemplatePath() { return TemplateFolder() + QStringLiteral("/FlyChartDefault.kvc"); }
// Holds the look in use: ChartSaveSettings writes it and ChartCreate reads it back at the next
// start.
QString TFlyChartPart::CustomTemplatePath() { return TemplateFolder() + QStringLiteral("/FlyChartCustom.kvc"); }

// Drops quote characters, question marks and asterisks wherever they stand. Slashes, colons and
// dots are not in the set, so a full path keeps its structure: C:/Chart/my?*look.kvc becomes
// C:/Chart/mylook.kvc.
QString TFlyChartPart::CleanTemplateName(QString name) {
    static const QString bad = QStringLiteral("\"\u201A\u201E\u2018\u2019\u201C\u201D?*'");
    for (const QChar c : bad) name.remove(c);
    return name;
}

// Reads a template into a copy of the current look and applies it only when the whole load
// succeeded, so a bad file leaves the chart as it was. False covers both a reported load error and
// an exception.
bool TFlyChartPart::LoadChartFromFileFly(const QString& path) {
    bool ok = false;
    guardedChart("LoadChartFromFileFly: ", [&] {
        TChartLook look = Chart->Look();
        QString error;
        if (!LoadChartTemplate(path, look, error)) {
            LogMain(QStringLiteral("LoadChartFromFileFly: ") + QCoreApplication::translate("TfrmFly", "шаблон не загружен: ") + path + QStringLiteral(": ") + error,
                    true, true);
            return;
        }
        Chart->SetLook(look);
        // Each series has a colour of its own, so the template's colour is pushed to the existing
        // ones; this replaces colours picked for single symbols.
        for (int id : Chart->SeriesIds()) Chart->SetSeriesColor(id, look.SeriesColor);
        ok = true;
    });
    return ok;
}

// Writes the look the chart holds at this moment, so a caller that has edited a copy must call
// SetLook first.
bool TFlyChartPart::SaveChartToFileFly(const QString& path) {
    bool ok = false;
    guardedChart("SaveChartToFileFly: ", [&] {
        QString error;
        ok = SaveChartTemplate(path, Chart->Look(), error);
        if (!ok) LogError(QStringLiteral("SaveChartToFileFly: ") + error);
    });
    return ok;
}

// Makes a window length current for the form, the chart and the menu. DefWin has to be set before
// ChartShow, which passes it to the chart again, and before the settings are saved.
void TFlyChartPart::SetWindowLength(int minutes) {
    fly_->DefWin = minutes;
    Chart->SetDefWin(minutes);
    // setChecked does not emit triggered, so moving the check mark here does not call this method
    // again. It is needed for the keypad route, where no menu entry was clicked.
    for (QAction* a : mnuWin) a->setChecked(a->data().toInt() == minutes);
    fly_->ChartShow();
    fly_->SaveSettings();
}

void TFlyChartPart::mnuChartClick() {
    guardedChart("mnuChartClick: ", [&] {
        fly_->ChartOn = !fly_->ChartOn;
        fly_->pnGripRight->setVisible(fly_->ChartOn);
        fly_->pnGripBottom->setVisible(fly_->ChartOn);
        if (fly_->ChartOn) {
            // Brings the grips in front of their sibling widgets, so the chart area cannot cover
            // them.
            fly_->pnGripRight->raise();
            fly_->pnGripBottom->raise();
        }
        mnuChart->setChecked(fly_->ChartOn);
        fly_->CheckForm();
        fly_->SaveSettings();
        // Comes after CheckForm, so the window already has its new layout when the series is
        // shown.
        if (fly_->ChartOn) fly_->ChartShow();
    });
}

// Shared tail of the template commands. History is loaded before ChartShow because showing a
// series rebuilds its axis breaks and anchors the window at the last point, both of which depend
// on the loaded ticks.
void TFlyChartPart::ReloadAfterTemplate(const char* prefix) {
    guardedChart(prefix, [&] {
        LogMainMax(QCoreApplication::translate("TfrmFly", "Загрузка истории в графики плавающего окна после применении шаблона"));
        fly_->LoadHistoryToLineSeries(NowLocal(), nullptr, true);
        fly_->ChartShow();
        fly_->SaveSettings();
    });
}

void TFlyChartPart::mnuChartTemplateClick() {
    guardedChart("mnuChartTemplateClick: ", [&] {
        // Creates the folder if needed, so the dialog's preset path points into an existing
        // directory.
        QDir().mkpath(TemplateFolder());
        const QString chosen = ChooseTemplateFile(fly_, DefaultTemplatePath());
        if (chosen.isEmpty()) return;
        const QString path = CleanTemplateName(chosen);
        // The height is remembered before the load and put back after it, so applying a template
        // does not change the chart height the user has set.
        const int height = fly_->CHeight;
        if (!LoadChartFromFileFly(path)) return;
        fly_->CHeight = height;
        fly_->CheckForm();
        ReloadAfterTemplate("mnuChartTemplateClick: ");
    });
}

// One choice sets the fonts of both axes and the title. The dialog starts from the right axis
// font, so differences between the three are lost once the user accepts.
void TFlyChartPart::mnuCFontClick() {
    guardedChart("TfrmFly.mnuCFontClick: ", [&] {
        TChartLook look = Chart->Look();
        QFont font(look.RightAxisFont.Family);
        font.setPointSize(look.RightAxisFont.Size);
        font.setBold(look.RightAxisFont.Bold);
        font.setItalic(look.RightAxisFont.Italic);
        // An unassigned ChooseFont is treated like a cancelled dialog.
        if (!TfrmFly::ChooseFont || !TfrmFly::ChooseFont(fly_, font)) return;
        for (TChartFont* f : {&look.RightAxisFont, &look.BottomAxisFont, &look.TitleFont}) {
            f->Family = font.family();
            // pointSize() is -1 for a font sized in pixels; 8 is used then. Other sizes are held
            // within 4 to 72, so 100 becomes 72.
            f->Size = std::clamp(font.pointSize() > 0 ? font.pointSize() : 8, 4, 72);
            f->Bold = font.bold();
            f->Italic = font.italic();
        }
        Chart->SetLook(look);
        fly_->SaveSettings();
    });
}

void TFlyChartPart::mnuChartBGColorClick() {
    guardedChart("TfrmFly.mnuChartBGColorClick: ", [&] {
        TChartLook look = Chart->Look();
        QColor c = QColor::fromRgb(QRgb(look.Background));
        if (!ChooseColor(fly_, c)) return;
        // Changes the copy of the look; the steps below depend on it, as SetLook, the template
        // file and the ini value all take their background from the changed look.
        SetFlyChartBGColor(look, ToRgb(c));
        Chart->SetLook(look);
        // Must follow SetLook, since saving reads the look back from the chart. Storing it in the
        // default template lets the colour reappear when that template is loaded later.
        SaveChartToFileFly(DefaultTemplatePath());
        TKVIniFile& ini = MainIni();
        ini.WriteBool(fly::kSecFly, QStringLiteral("ChartBG"), true);
        ini.WriteInteger(fly::kSecFly, QStringLiteral("ChartBGColor"), int(look.Background));
        fly_->Transparent();
        fly_->SaveSettings();
    });
}

void TFlyChartPart::mnuCColorClick() {
    guardedChart("TfrmFly.mnuCColorClick: ", [&] {
        const int id = Chart->ActiveId();
        // ActiveId is 0 while no symbol is shown, and then there is no line to colour.
        if (id <= 0) return;
        QColor c = QColor::fromRgb(QRgb(Chart->Series(id)->Color));
        if (!ChooseColor(fly_, c)) return;
        Chart->SetSeriesColor(id, ToRgb(c));
        fly_->SaveSettings();
    });
}

void TFlyChartPart::mnuTimeAxisClick() {
    guardedChart("mnuTimeAxisClick: ", [&] {
        Chart->SetBottomAxisVisible(!Chart->BottomAxisVisible());
        // The check mark is read back from the chart rather than toggled separately, so the two
        // cannot drift apart.
        mnuTimeAxis->setChecked(Chart->BottomAxisVisible());
        fly_->SaveSettings();
    });
}

// Builds a mixed look: fonts and other properties come from the default template file, background
// and gradient from a built-in look. A value of 2 selects the custom look, any other value the
// default one.
void TFlyChartPart::mnuChartDefClick(int which) {
    guardedChart("TfrmFly.mnuChartDefClick: ", [&] {
        const int height = fly_->CHeight;
        TChartLook look = FlyChartDefaultLook(TooltipBackground());
        QString error;
        LoadChartTemplate(DefaultTemplatePath(), look, error);  // else the default look
        // Kept apart from look because the template may have replaced the background and gradient
        // there; the five fields below are copied from this one.
        const TChartLook shortLook = which == 2 ? FlyChartCustomLook() : FlyChartDefaultLook(TooltipBackground());
        look.Background = shortLook.Background;
        look.Gradient = shortLook.Gradient;
        look.GradientStart = shortLook.GradientStart;
        look.GradientMiddle = shortLook.GradientMiddle;
        look.GradientEnd = shortLook.GradientEnd;
        look.Border = false;
        // Raises a small title to 8 and leaves larger ones alone: 6 becomes 8, 12 stays 12.
        look.TitleFont.Size = std::max(look.TitleFont.Size, 8);
        Chart->SetLook(look);
        fly_->CHeight = height;
        fly_->CheckForm();
        ReloadAfterTemplate("TfrmFly.mnuChartDefClick: ");
    });
}

// Reached from the hidden menu entry and from the chart's EditRequested signal, which ChartCreate
// connects.
void TFlyChartPart::mnuChartEditClick() {
    // The chart's properties: the font and colour commands edit the look;
    // Ctrl + click makes the current look the default template.
    guardedChart("mnuChartEditClick: ", [&] { SaveChartToFileFly(DefaultTemplatePath()); });
}

// ---------------------------------------------------------------------------
// The calls of the board

void TfrmFly::ChartCreate() {
    // Builds the chart inside ChartArea and restores its saved state. The part is created first
    // and receives its Chart pointer before any template call, because loading and saving work
    // through that pointer.
    guardedChart("TfrmFly.ChartCreate: ", [&] {
        ChartPart = new TFlyChartPart(this);
        auto* chart = new TFlyChart(ChartArea);
        chart->setObjectName(QStringLiteral("FlyChart"));
        chart->HandleMouse = false;
        auto* layout = new QVBoxLayout(ChartArea);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(chart);
        ChartPart->Chart = chart;
        chart->SetDefWin(DefWin);
        // Gives the chart a complete look before the files are consulted; on a first run this is
        // what gets written as the default template.
        chart->SetLook(FlyChartDefaultLook(TooltipBackground()));
        connect(chart, &TFlyChart::EditRequested, ChartPart, [this] { ChartPart->mnuChartEditClick(); });

        if (!QFileInfo::exists(TFlyChartPart::DefaultTemplatePath()))
            ChartPart->SaveChartToFileFly(TFlyChartPart::DefaultTemplatePath());
        if (QFileInfo::exists(TFlyChartPart::CustomTemplatePath())) {
            // A custom template that exists but cannot be loaded is rewritten with the built-in
            // custom look. The chart wears that look just long enough to be saved, then returns to
            // the default one.
            if (!ChartPart->LoadChartFromFileFly(TFlyChartPart::CustomTemplatePath())) {
                chart->SetLook(FlyChartCustomLook());
                ChartPart->SaveChartToFileFly(TFlyChartPart::CustomTemplatePath());
                chart->SetLook(FlyChartDefaultLook(TooltipBackground()));
            }
        } else {
            // With no custom file yet, writing it is left to the first ChartShow that has a
            // selected symbol.
            ChartPart->FirstShowSave = true;
        }
        const bool chartOn = MainIni().ReadBool(fly::kSecFly, QStringLiteral("Chart"), true);
        pnGripRight->setVisible(chartOn);
        pnGripBottom->setVisible(chartOn);
        pnGripRight->raise();
        pnGripBottom->raise();
        chart->SetBottomAxisVisible(MainIni().ReadBool(fly::kSecFly, QStringLiteral("Time"), true));
        // Forced, so the first window is computed at once instead of being subject to the
        // once-a-second limit.
        chart->ChartWin(NowLocal(), true);
    });
}

// Adds the chart submenu and the window lengths to the form's menu. It needs ChartCreate to have
// run: without a part it adds nothing, and the initial check marks are taken from the ini file,
// the chart and DefWin.
void TfrmFly::ChartPopupMenu(QMenu* popup) {
    guardedChart("TfrmFly.ChartPopupMenu: ", [&] {
        if (!ChartPart) return;
        TFlyChartPart* part = ChartPart;
        auto add = [this](QMenu* m, const QString& text, const char* name, const QString& key = QString()) {
            return AddMenuAction(m, text, name, key);
        };
        part->mnuChartMenu = popup->addMenu(tr("График"));
        part->mnuChartMenu->setObjectName(QStringLiteral("mnuChartMenu"));
        QMenu* m = part->mnuChartMenu;
        part->mnuChart = add(m, tr("Показывать график"), "mnuChart", QStringLiteral("C"));
        part->mnuChart->setCheckable(true);
        part->mnuChart->setChecked(MainIni().ReadBool(fly::kSecFly, QStringLiteral("Chart"), true));
        connect(part->mnuChart, &QAction::triggered, part, [part] { part->mnuChartClick(); });
        part->mnuChartTemplate = add(m, tr("Шаблон..."), "mnuChartTemplate", QStringLiteral("T"));
        connect(part->mnuChartTemplate, &QAction::triggered, part, [part] { part->mnuChartTemplateClick(); });
        part->mnuCFont = add(m, tr("Шрифт графика..."), "mnuCFont");
        connect(part->mnuCFont, &QAction::triggered, part, [part] { part->mnuCFontClick(); });
        part->mnuChartBGColor = add(m, tr("Цвет фона..."), "mnuChartBGColor");
        connect(part->mnuChartBGColor, &QAction::triggered, part, [part] { part->mnuChartBGColorClick(); });
        part->mnuCColor = add(m, tr("&Цвет графика..."), "mnuCColor");
        connect(part->mnuCColor, &QAction::triggered, part, [part] { part->mnuCColorClick(); });
        // Present but never shown.
        part->mnuTimeAxis = add(m, tr("&Ось времени"), "mnuTimeAxis");
        part->mnuTimeAxis->setCheckable(true);
        part->mnuTimeAxis->setChecked(part->Chart->BottomAxisVisible());
        part->mnuTimeAxis->setVisible(false);
        connect(part->mnuTimeAxis, &QAction::triggered, part, [part] { part->mnuTimeAxisClick(); });
        part->mnuChartEdit = add(m, tr("С&войства"), "mnuChartEdit");
        part->mnuChartEdit->setVisible(false);
        connect(part->mnuChartEdit, &QAction::triggered, part, [part] { part->mnuChartEditClick(); });
        part->mnuChartDef1 = add(m, tr("Шаблон &1"), "mnuChartDef1");
        part->mnuChartDef1->setVisible(false);
        connect(part->mnuChartDef1, &QAction::triggered, part, [part] { part->mnuChartDefClick(1); });
        part->mnuChartDef2 = add(m, tr("Шаблон &2"), "mnuChartDef2");
        part->mnuChartDef2->setVisible(false);
        connect(part->mnuChartDef2, &QAction::triggered, part, [part] { part->mnuChartDefClick(2); });

        popup->addSeparator();
        struct Entry {
            int minutes;
            const char* text;
            const char* key;
        };
        // The minutes must stay ascending: ChartKey walks mnuWin in this order to find the
        // neighbouring length. The texts are only marked for translation here, as the table is
        // static; tr() below translates them when the menu is built.
        static const Entry entries[] = {
            {1, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 1 минуту"), nullptr},
            {5, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 5 минут"), nullptr},
            {10, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 10 минут"), nullptr},
            {30, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 30 минут"), nullptr},
            {60, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 1 час"), "H"},
            {120, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 2 часа"), nullptr},
            {240, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 4 часа"), nullptr},
            {480, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 8 часов"), nullptr},
            {960, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 16 часов"), nullptr},
            {1440, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 1 день"), "1"},
            {2880, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 2 дня"), "2"},
            {4320, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 3 дня"), "3"},
            {7200, QT_TRANSLATE_NOOP("TfrmFly", "Тики за 5 дней"), "5"},
        };
        // Exclusive, so checking one length unchecks the previous one.
        auto* group = new QActionGroup(part);
        group->setExclusive(true);
        for (const Entry& e : entries) {
            QAction* a = add(popup, tr(e.text), "mnuWin", e.key ? QString::fromLatin1(e.key) : QString());
            // Replaces the shared name with one per length, such as mnuWin60, so each entry can be
            // found by name.
            a->setObjectName(QStringLiteral("mnuWin%1").arg(e.minutes));
            a->setCheckable(true);
            // The length travels with the action; SetWindowLength and ChartKey read it back from
            // here.
            a->setData(e.minutes);
            a->setChecked(e.minutes == DefWin);
            group->addAction(a);
            const int minutes = e.minutes;
            connect(a, &QAction::triggered, part, [part, minutes] { part->SetWindowLength(minutes); });
            part->mnuWin.push_back(a);
        }
    });
}

// Stores the axis visibility in the ini file and the whole look in the custom template. Nothing is
// written before the chart exists.
void TfrmFly::ChartSaveSettings() {
    guardedChart("TfrmFly.ChartSaveSettings: ", [&] {
        if (!ChartPart) return;
        MainIni().WriteBool(fly::kSecFly, QStringLiteral("Time"), ChartPart->Chart->BottomAxisVisible());
        ChartPart->SaveChartToFileFly(TFlyChartPart::CustomTemplatePath());
    });
}

// Keypad minus moves to the next longer window and plus to the next shorter one: from 60 minutes,
// minus gives 120 and plus gives 30. True means the key was handled, which also holds at either
// end of the list, where the length stays unchanged.
bool TfrmFly::ChartKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!ChartPart || !(modifiers & Qt::KeypadModifier)) return false;
    if (key != Qt::Key_Plus && key != Qt::Key_Minus) return false;
    guardedChart("FormKeyUp: ", [&] {
        const auto& entries = ChartPart->mnuWin;
        int target = 0;
        if (key == Qt::Key_Minus) {
            // The first longer entry is the nearest because the list ascends, so the search stops
            // there.
            for (QAction* a : entries)
                if (a->data().toInt() > DefWin) {
                    target = a->data().toInt();
                    break;
                }
        } else {
            // Runs without a break, so the last shorter entry wins: for 60 the target goes through
            // 1, 5 and 10 and ends at 30.
            for (QAction* a : entries)
                if (a->data().toInt() < DefWin) target = a->data().toInt();
        }
        // A target still at 0 means there is no entry in that direction, as with minus at 7200.
        if (target > 0) ChartPart->SetWindowLength(target);
    });
    return true;
}

void TfrmFly::ChartRemoveSymbol(TSymbolBasic* s) {
    if (ChartPart && s) ChartPart->Chart->RemoveSeries(s->ID);
}

// Does nothing before ChartCreate has made the part, so the form may call it at any stage.
void TfrmFly::ChartSeeThrough(bool on) {
    if (ChartPart) ChartPart->Chart->SetSeeThrough(on);
}

// Brings the chart in line with the selected symbol. The series is made before ShowSeries, which
// works on an existing one, and without a selection id 0 and an empty title clear the display.
void TfrmFly::ChartShow() {
    guardedChart("TfrmFly.ChartShow: ", [&] {
        if (!ChartPart) return;
        TFlyChart* chart = ChartPart->Chart;
        TSymbolBasic* s = SelectedSymbol();
        if (!s) {
            chart->ShowSeries(0, 4);
            chart->SetTitleText(QString());
            return;
        }
        if (!chart->MakeSeries(s->ID, s->Name, s->Round())) return;
        SetTitle();
        chart->SetDefWin(DefWin);
        chart->ShowSeries(s->ID, s->Round());
        if (ChartPart->FirstShowSave) {
            // Cleared before the save, so a failure is not retried at each later show. The file is
            // then read back as a check, and if that fails the built-in custom look is applied.
            ChartPart->FirstShowSave = false;
            ChartPart->SaveChartToFileFly(TFlyChartPart::CustomTemplatePath());
            if (!ChartPart->LoadChartFromFileFly(TFlyChartPart::CustomTemplatePath())) chart->SetLook(FlyChartCustomLook());
        }
    });
}

// Feeds a live quote to its series. The series is made for symbols that are not on display too, so
// their ticks are already there when they are selected; the title changes only for the active
// symbol.
void TfrmFly::ChartValue(TSymbolBasic* s) {
    guardedChart("TfrmFly.ChartValue: ", [&] {
        if (!ChartPart || !s || s->ID <= 0) return;
        TFlyChart* chart = ChartPart->Chart;
        if (!chart->MakeSeries(s->ID, s->Name, s->Round())) return;
        chart->AddLiveTick(s->ID, s->DayDT, s->DayBid);
        if (s->ID == chart->ActiveId()) SetTitle();
    });
}

void TfrmFly::SetTitle() {
    guardedChart("TfrmFly.SetTitle: ", [&] {
        if (!ChartPart) return;
        TSymbolBasic* s = SelectedSymbol();
        if (!s) {
            ChartPart->Chart->SetTitleText(QString());
            return;
        }
        const int d = s->Round();
        QString text = s->Name + QLatin1Char(' ') + f2s(d, s->DayBid) + QStringLiteral(" / ") + f2s(d, s->DayAsk);
        if (s->DayDT > 0) {
            // The whole part of a date-time is its day, so 45000.9 and 45001.1 are different days
            // though hours apart. A quote from today shows the time alone, an older one its date
            // as well.
            const bool today = std::floor(s->DayDT) == std::floor(NowLocal());
            text += QStringLiteral(" | ") +
                    FormatDateTime(today ? QStringLiteral("hh:nn:ss") : QStringLiteral("dd.mm.yy hh:nn:ss"), s->DayDT);
        }
        ChartPart->Chart->SetTitleText(text);
    });
}

// Fills series from the last 14 days of history. fLoadAll takes precedence over symbol; with
// neither, the list stays empty and the chart is merely repainted.
void TfrmFly::LoadHistoryToLineSeries(double fCurrDT, TSymbolBasic* symbol, bool fLoadAll) {
    guardedChart("TfrmFly.LoadHistoryToLineSeries: ", [&] {
        if (!ChartPart) return;
        // Only while the History Database service runs; otherwise nothing is
        // loaded and nothing reported.
        auto* base = dynamic_cast<TSrQBase*>(HistoryDatabaseService);
        if (!base || !base->Running()) return;
        std::vector<TSymbolBasic*> list;
        if (fLoadAll) list = FlySymbols;
        else if (symbol) list.push_back(symbol);
        // The range is converted to GMT+1, the zone of the stored bars; LoadBarsIntoSeries
        // converts each bar back to local time.
        const double to = LocalToGmt1(fCurrDT);
        const double from = to - 14.0;
        for (TSymbolBasic* s : list) {
            if (!ValidSymbol(s)) continue;
            TTickLineSeries* series = ChartPart->Chart->MakeSeries(s->ID, s->Name, s->Round());
            if (!series) continue;
            THistList* bars = nullptr;
            double lastBar = 0;
            base->GetHistory(bars, 1, s->ID, lastBar, from, to, false);
            // With no bars the series is left alone, so ticks loaded earlier survive an empty
            // answer; clearing happens inside LoadBarsIntoSeries.
            if (bars && !bars->empty()) LoadBarsIntoSeries(*series, *bars, to);
            // The list belongs to this loop and is released on each pass, used or not.
            FreeHistory(bars);
        }
        ChartPart->Chart->update();
    });
}

// Drops the live ticks of the board's symbols for a list of mode 3 that is not from the cache.
// Returns true when at least one series was cleared, so the caller can tell whether anything
// changed.
bool TfrmFly::ClearRTTicks(int listMode, double fileDate, bool fCache) {
    bool any = false;
    guardedChart("TfrmFly.ClearRTTicks: ", [&] {
        if (!ChartPart || fCache || listMode != 3) return;
        // The same 14 days that LoadHistoryToLineSeries covers: at 45020.6 the limit is 45006, so
        // a file dated 45005.9 changes nothing.
        if (fileDate < std::floor(NowLocal()) - 14.0) return;
        for (TSymbolBasic* s : FlySymbols) {
            if (!ValidSymbol(s)) continue;
            // Series rather than MakeSeries: a symbol without a series has nothing to clear and
            // none is created for it.
            if (TTickLineSeries* series = ChartPart->Chart->Series(s->ID)) {
                series->ClearRTTicks(true);
                any = true;
            }
        }
    });
    return any;
}

// Loads history for the whole board and shows the chart. With kind 1 during program startup it
// logs and returns without loading; kind 2 differs in its log text, and other kinds load without a
// message.
void TfrmFly::LoadDBTicks(int kind) {
    guardedChart("LoadDBTicks: ", [&] {
        if (kind == 1) {
            if (TFlyChartPart::StartupInProgress && TFlyChartPart::StartupInProgress()) {
                LogMainMax(tr("Создание плавающего окна при запуске программы, загрузка истории не производится"));
                return;
            }
            LogMainMax(tr("Создание плавающего окна при его первом включении, загрузка истории"));
        } else if (kind == 2) {
            LogMainMax(tr("Загрузка истории в графики плавающего окна при старте сервиса History Database"));
        }
        LoadHistoryToLineSeries(NowLocal(), nullptr, true);
        ChartShow();
    });
}
