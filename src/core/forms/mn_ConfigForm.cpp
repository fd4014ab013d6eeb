/*
 * Shows and stores the program settings in a modal window with three pages. buildPages creates the
 * controls and connects them, fillControls loads them from Config and the ini file, and ApplyClick
 * writes them back to both and puts them into effect. Between the two, the font and scale handlers
 * only preview a choice or show a note, and filling_ keeps them quiet while code rather than the
 * user changes a control. OpenProgramSettings allows one window at a time, tracked by g_window,
 * and ends the suppression of toolkit errors that a font preview starts.
 */
#include "core/forms/mn_ConfigForm.h"

#include "core/forms/mn_Layout.h"
#include "core/forms/mn_TopForms.h"
#include "core/forms/sr_ObjectForm.h"
#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"
#include "core/mn_Scale.h"
#include "core/mn_WorkWeek.h"
#include "platform/pf_Autostart.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

// Static hooks for the rest of the program, called from ApplyClick. An unset hook is skipped.
std::function<void(bool)> TfrmConfig::OnTrayOptionChanged;
std::function<void()> TfrmConfig::OnHintsChanged;

namespace {

// Becomes null by itself when the window is destroyed by whatever route, so a non-null value means
// that the window exists.
QPointer<TfrmConfig> g_window;

constexpr auto check = &NamedCheck;

// Converts a time in days to a clock time. The whole days are dropped, so 0.75 and 3.75 both give
// 64800000 ms, which is 18:00. A value just below midnight can round up to 86400000 ms; the
// remainder turns that into 00:00 instead of an invalid QTime.
QTime timeOfDay(double t) {
    const double frac = t - std::floor(t);
    const int ms = int(std::lround(frac * 86400000.0)) % 86400000;
    return QTime::fromMSecsSinceStartOfDay(ms);
}

// The inverse of timeOfDay: 18:00 gives 64800000 / 86400000 = 0.75. The result is at least 0 and
// below 1.
double fromTime(const QTime& t) { return t.msecsSinceStartOfDay() / 86400000.0; }

// Sizes above this need a confirmation in FontPreview: 20 is taken at once, 21 asks.
constexpr int kLargeFontSize = 20;

}  // namespace

// A failure while building or filling is logged and not passed on, so the caller still gets a
// window object.
TfrmConfig::TfrmConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(tr("Параметры"));
    try {
        TopFormAdd(this);
        buildPages();
        fillControls();
        Page->setCurrentIndex(pgGeneral);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmConfig.FormCreate: ") + ExceptionText(e));
    }
}

TfrmConfig::~TfrmConfig() { TopFormRemove(this); }

// The order of the addTab calls fixes the page numbers that OpenProgramSettings takes: 0 General,
// 1 View, 2 Log. The signals are connected at the end, before fillControls runs, which is why the
// preview handlers test filling_.
void TfrmConfig::buildPages() {
    auto* root = new QVBoxLayout(this);
    Page = new QTabWidget(this);
    Page->setObjectName(QStringLiteral("Page"));
    root->addWidget(Page);

    // ---- General ----
    TabGeneral = new QWidget;
    TabGeneral->setObjectName(QStringLiteral("TabGeneral"));
    Page->addTab(TabGeneral, tr("Общие"));
    auto* gl = new QVBoxLayout(TabGeneral);
    grConfirm = new QGroupBox(tr("Запрашивать подтверждение перед"), TabGeneral);
    chConfClose = check(grConfirm, "chConfClose", tr("закрытием программы"));
    chConfDelService = check(grConfirm, "chConfDelService", tr("удалением сервиса"));
    chConfStopService = check(grConfirm, "chConfStopService", tr("остановкой сервиса"));
    auto* l = new QVBoxLayout(grConfirm);
    l->addWidget(chConfClose);
    l->addWidget(chConfDelService);
    l->addWidget(chConfStopService);
    gl->addWidget(grConfirm);

    grStart = new QGroupBox(tr("Запуск"), TabGeneral);
    chConfHide = check(grStart, "chConfHide", tr("Прятать программу в tray при сворачивании"));
    chConfAutoStart = check(grStart, "chConfAutoStart", tr("Запускать при старте Windows"));
    chConfHideWinTB = check(grStart, "chConfHideWinTB", tr("Убирать программу с панели задач Windows"));
    chConfHideWinTB->setToolTip(tr("Если флажок включен, то при сворачивании программа будет исчезать с панели задач Windows."));
    l = new QVBoxLayout(grStart);
    l->addWidget(chConfHide);
    l->addWidget(chConfAutoStart);
    l->addWidget(chConfHideWinTB);
    gl->addWidget(grStart);

    grUpdate = new QGroupBox(tr("Обновление программы"), TabGeneral);
    chConfAutoCheckUpdates = check(grUpdate, "chConfAutoCheckUpdates", tr("Проверять наличие новой версии программы"));
    l = new QVBoxLayout(grUpdate);
    l->addWidget(chConfAutoCheckUpdates);
    gl->addWidget(grUpdate);

    // The working week and the options without a visible control.
    grWeek = new QGroupBox(tr("Рабочая неделя"), TabGeneral);
    grWeek->setObjectName(QStringLiteral("grWeek"));
    // The list index itself is stored as WeekStart and WeekEnd, so Monday has to stay 0 and Sunday
    // 6.
    const QStringList days{tr("Понедельник"), tr("Вторник"), tr("Среда"),      tr("Четверг"),
                           tr("Пятница"),     tr("Суббота"), tr("Воскресенье")};
    cbWeekStart = new QComboBox(grWeek);
    cbWeekStart->addItems(days);
    cbWeekEnd = new QComboBox(grWeek);
    cbWeekEnd->addItems(days);
    edWeekStartTime = new QTimeEdit(grWeek);
    edWeekEndTime = new QTimeEdit(grWeek);
    chConfAutoWeek = check(grWeek, "chConfAutoWeek", tr("Определять рабочую неделю автоматически"));
    chConfAutoDownloadData = check(grWeek, "chConfAutoDownloadData", tr("Докачивать историю автоматически"));
    chConfAni = check(grWeek, "chConfAni", tr("Анимация иконки в tray"));
    chConfFly = check(grWeek, "chConfFly", tr("Плавающее окно"));
    auto* wl = new QGridLayout(grWeek);
    wl->addWidget(cbWeekStart, 0, 0);
    wl->addWidget(edWeekStartTime, 0, 1);
    wl->addWidget(cbWeekEnd, 1, 0);
    wl->addWidget(edWeekEndTime, 1, 1);
    wl->addWidget(chConfAutoWeek, 2, 0, 1, 2);
    wl->addWidget(chConfAutoDownloadData, 3, 0, 1, 2);
    wl->addWidget(chConfAni, 4, 0, 1, 2);
    wl->addWidget(chConfFly, 5, 0, 1, 2);
    gl->addWidget(grWeek);
    // The group is hidden but still in use: fillControls loads its controls and ApplyClick stores
    // them, so these options keep their values when the window is applied.
    grWeek->hide();
    gl->addStretch(1);

    // ---- View ----
    TabView = new QWidget;
    TabView->setObjectName(QStringLiteral("TabView"));
    Page->addTab(TabView, tr("Вид"));
    auto* vl = new QVBoxLayout(TabView);
    grDesign = new QGroupBox(tr("Дизайн"), TabView);
    lbScale = new QLabel(tr("Масштаб:"), grDesign);
    cbScale = new QComboBox(grDesign);
    cbScale->setObjectName(QStringLiteral("cbScale"));
    // The position in this list is the number stored as ScaleMode, so entries must not be
    // reordered. A new one also has to agree with kScaleModeCount, which fillControls uses as the
    // limit.
    cbScale->addItems({QStringLiteral("100%"), QStringLiteral("125%"), QStringLiteral("150%"), QStringLiteral("200%"),
                       QStringLiteral("Auto"), QStringLiteral("OldMode"), QStringLiteral("VCL"), QStringLiteral("CustomPPI")});
    lbScaleNote = new QLabel(tr("Новый масштаб будет применен при следующем запуске программы."), grDesign);
    lbScaleNote->setWordWrap(true);
    auto* dl = new QGridLayout(grDesign);
    dl->addWidget(lbScale, 0, 0);
    dl->addWidget(cbScale, 0, 1);
    dl->addWidget(lbScaleNote, 1, 0, 1, 2);
    vl->addWidget(grDesign);

    grInterface = new QGroupBox(tr("Интерфейс"), TabView);
    chConfViewData = check(grInterface, "chConfViewData", tr("Отображать полученные сервисом данные"));
    chConfHint = check(grInterface, "chConfHint", tr("Показывать всплывающие подсказки"));
    l = new QVBoxLayout(grInterface);
    l->addWidget(chConfViewData);
    l->addWidget(chConfHint);
    vl->addWidget(grInterface);

    grFont = new QGroupBox(tr("Шрифт"), TabView);
    lbFont = new QLabel(tr("Шрифт подписей и элементов управления:"), grFont);
    cbFont = new QFontComboBox(grFont);
    cbFont->setObjectName(QStringLiteral("cbFont"));
    lbFontSize = new QLabel(tr("Размер шрифта:"), grFont);
    cbFontSize = new QComboBox(grFont);
    cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
    // Each entry carries its size as data, because the index differs from it: size 9 sits at index
    // 3. Lookups therefore go through findData and currentData.
    for (int size = 6; size <= 72; ++size) cbFontSize->addItem(QString::number(size), size);
    auto* fl = new QGridLayout(grFont);
    fl->addWidget(lbFont, 0, 0);
    fl->addWidget(cbFont, 0, 1);
    fl->addWidget(lbFontSize, 1, 0);
    fl->addWidget(cbFontSize, 1, 1);
    vl->addWidget(grFont);
    vl->addStretch(1);

    // ---- Log ----
    TabLog = new QWidget;
    TabLog->setObjectName(QStringLiteral("TabLog"));
    Page->addTab(TabLog, tr("Протокол"));
    auto* ll = new QVBoxLayout(TabLog);
    grLog = new QGroupBox(tr("Настройки протоколирования"), TabLog);
    chLogSave = check(grLog, "chLogSave", tr("Хранить протоколы в файлах"));
    lbLogSize = new QLabel(tr("Ограничить размер файлов протокола:"), grLog);
    edLogSize = new QSpinBox(grLog);
    edLogSize->setObjectName(QStringLiteral("edLogSize"));
    // The box counts kilobytes while Config and the ini file hold bytes, hence the factor 1024
    // here, in fillControls and in ApplyClick.
    edLogSize->setRange(int(kLogSizeMin / 1024), int(kLogSizeMax / 1024));
    lbLogKb = new QLabel(tr("Кб"), grLog);
    auto* gl2 = new QGridLayout(grLog);
    gl2->addWidget(chLogSave, 0, 0, 1, 3);
    gl2->addWidget(lbLogSize, 1, 0);
    gl2->addWidget(edLogSize, 1, 1);
    gl2->addWidget(lbLogKb, 1, 2);
    ll->addWidget(grLog);

    grLogLevel = new QGroupBox(tr("Уровень протоколирования"), TabLog);
    rbLogMin = new QRadioButton(tr("Минимальный уровень протоколирования"), grLogLevel);
    rbLogNormal = new QRadioButton(tr("Средний уровень протоколирования"), grLogLevel);
    rbLogMax = new QRadioButton(tr("Максимальный уровень протоколирования"), grLogLevel);
    rbLogMax->setToolTip(tr("Выбор этого уровня может снизить производительность системы"));
    // The button ids are the log mode values themselves, so checkedId gives the mode without a
    // table.
    LogLevel = new QButtonGroup(this);
    LogLevel->addButton(rbLogMin, glmMinimum);
    LogLevel->addButton(rbLogNormal, glmNormal);
    LogLevel->addButton(rbLogMax, glmMaximum);
    l = new QVBoxLayout(grLogLevel);
    l->addWidget(rbLogMin);
    l->addWidget(rbLogNormal);
    l->addWidget(rbLogMax);
    ll->addWidget(grLogLevel);
    ll->addStretch(1);

    // ---- Buttons ----
    cmdOk = new QPushButton(tr("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdCancel = new QPushButton(tr("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdApply = new QPushButton(tr("&Применить"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    auto* bl = new QHBoxLayout;
    bl->addStretch(1);
    bl->addWidget(cmdOk);
    bl->addWidget(cmdCancel);
    bl->addWidget(cmdApply);
    root->addLayout(bl);
    cmdOk->setDefault(true);

    connect(cmdOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { ApplyClick(); });
    connect(chLogSave, &QCheckBox::toggled, this, [this] { LogSaveClick(); });
    // The signal also fires when code sets the font, so filling the window would start a preview
    // without the check.
    connect(cbFont, &QFontComboBox::currentFontChanged, this, [this] {
        if (!filling_) FontPreview();
    });
    connect(cbFontSize, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (!filling_) FontPreview();
    });
    connect(cbScale, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (!filling_) ScaleChange(i);
    });
}

void TfrmConfig::fillControls() {
    // Raised for the whole fill: the setters below emit the same signals as the user's clicks and
    // could otherwise open the font size question.
    filling_ = true;
    const TProgramOptions& c = Config;
    chConfClose->setChecked(c.ConfClose);
    chConfDelService->setChecked(c.ConfDelService);
    chConfStopService->setChecked(c.ConfStopService);
    chConfHide->setChecked(c.ConfHide);
    chConfAutoStart->setChecked(c.ConfAutoStart);
    chConfHideWinTB->setChecked(c.ConfHideWinTB);
    chConfAutoCheckUpdates->setChecked(c.ConfAutoCheckUpdates);
    chConfAutoWeek->setChecked(c.ConfAutoWeek);
    chConfAutoDownloadData->setChecked(c.ConfAutoDownloadData);
    chConfAni->setChecked(c.ConfAni);
    chConfFly->setChecked(c.ConfFly);
    // A number out of range in the settings is pulled to the nearest day, for example 9 to 6
    // (Sunday) and -1 to 0 (Monday).
    cbWeekStart->setCurrentIndex(qBound(0, c.WeekStart, 6));
    cbWeekEnd->setCurrentIndex(qBound(0, c.WeekEnd, 6));
    edWeekStartTime->setTime(timeOfDay(c.WeekStartTime));
    edWeekEndTime->setTime(timeOfDay(c.WeekEndTime));
    chConfViewData->setChecked(c.ConfViewData);
    chConfHint->setChecked(c.ConfHint);
    chLogSave->setChecked(c.LogSave);
    // The division drops the remainder: if 1500000 bytes lie within the limits, 1464 is shown, and
    // Apply then stores 1464 * 1024 = 1499136.
    edLogSize->setValue(int(CheckLogSize(c.LogSize) / 1024));
    if (QAbstractButton* b = LogLevel->button(CheckLogMode(c.LogMode))) b->setChecked(true);
    // The scale is read from the ini file and not from Config; ApplyClick writes it back there
    // directly too.
    const int scale = MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("ScaleMode"), smAuto);
    // A stored number outside the list shows as Auto.
    cbScale->setCurrentIndex(scale >= 0 && scale < kScaleModeCount ? scale : smAuto);
    lbScaleNote->setVisible(false);
    cbFont->setCurrentFont(QFont(c.MainFont));
    // Remembers what the box really shows, which can differ from the stored family. ApplyClick
    // compares against this name to tell whether the user picked another font.
    filledFamily_ = cbFont->currentFont().family();
    // A stored size outside 6 to 72 gets an extra entry at the end, so 80 lands at index 67 and is
    // kept instead of being replaced by a listed size.
    int sizeIndex = cbFontSize->findData(c.MainFontSize);
    if (sizeIndex < 0) {
        cbFontSize->addItem(QString::number(c.MainFontSize), c.MainFontSize);
        sizeIndex = cbFontSize->count() - 1;
    }
    cbFontSize->setCurrentIndex(sizeIndex);
    // The starting point for FontPreview: a large size that is already in use is not questioned
    // again when only the family changes.
    shownFontSize_ = c.MainFontSize;
    filling_ = false;
    // Called directly because toggled fires only on a change. A box that was unchecked and stays
    // so would leave the size controls enabled.
    LogSaveClick();
}

void TfrmConfig::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    try {
        TopFormAdd(this);
        // Without hints the window shows no tool tips.
        if (!Config.ConfHint) installEventFilter(this);
        // A tool tip event goes to the widget under the mouse, so the filter has to sit on the
        // children as well. A repeated show does no harm, as Qt does not keep the same filter
        // twice on one object.
        for (QWidget* w : findChildren<QWidget*>())
            if (!Config.ConfHint) w->installEventFilter(this);
        layoutPages();
    } catch (const std::exception& ex) {
        LogError(QStringLiteral("TfrmConfig.FormShow: ") + ExceptionText(ex));
    }
}

bool TfrmConfig::eventFilter(QObject* o, QEvent* e) {
    // Config is read anew for each event, so once Apply turns the hints on, they appear even
    // though the filters are still installed.
    if (e->type() == QEvent::ToolTip && !Config.ConfHint) return true;
    return QDialog::eventFilter(o, e);
}

// Called on show and after each font preview. The minimum size is taken from the new size hint, so
// controls in a larger font are not cut off.
void TfrmConfig::layoutPages() {
    adjustSize();
    setMinimumSize(sizeHint());
}

void TfrmConfig::LogSaveClick() {
    const bool on = chLogSave->isChecked();
    edLogSize->setEnabled(on);
    lbLogSize->setEnabled(on);
    lbLogKb->setEnabled(on);
}

// Takes the family from the list and the size from the caller. A size of 0 or less becomes 9,
// because Qt rejects point sizes that are not positive.
QFont TfrmConfig::previewFont(int size) const {
    QFont f = cbFont->currentFont();
    f.setPointSize(size > 0 ? size : 9);
    return f;
}

// Previews the chosen font on this window alone. With 10 shown, picking 24 asks first, since it is
// above 20 and differs from 10. After Yes, 24 becomes the shown size, and a later change of family
// does not ask again. After No, the size goes back to the one in Config, not to the last one
// previewed.
void TfrmConfig::FontPreview() {
    try {
        int size = cbFontSize->currentData().toInt();
        if (size > kLargeFontSize && size != shownFontSize_) {
            const int answer = Prompter().Ask(
                tr("Разрешить установку размера шрифта") + QStringLiteral(" ") + QString::number(size) + QStringLiteral("?"),
                mtConfirmation, mbYes | mbNo, mrNo);
            if (answer != mrYes) {
                // Back to the interface size.
                filling_ = true;
                // Under filling_ again, because setting the index would otherwise call FontPreview
                // from within itself.
                const int i = cbFontSize->findData(Config.MainFontSize);
                if (i >= 0) cbFontSize->setCurrentIndex(i);
                filling_ = false;
                size = Config.MainFontSize;
            }
        }
        shownFontSize_ = size;
        // A font change may make the style engine complain about sizes that
        // do not fit; those reports are not logged while the window is open.
        SuppressAppErrors = true;
        // Only the dialog changes here; the application font follows in ApplyClick, so Cancel
        // needs nothing undone.
        setFont(previewFont(size));
        layoutPages();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmConfig.FontPreview: ") + ExceptionText(e));
    }
}

// The note shows only while the choice differs from the stored scale, so going back to the old
// entry hides it again.
void TfrmConfig::ScaleChange(int index) {
    try {
        const int stored = MainIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("ScaleMode"), smAuto);
        lbScaleNote->setVisible(index != stored);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cbScaleChange: ") + ExceptionText(e));
    }
}

// Works in a fixed order: controls to Config, Config to the ini file, then the effects on the
// running program, and the scale last. An exception skips the remaining steps and is logged, while
// changes already made in Config stay.
void TfrmConfig::ApplyClick() {
    try {
        TProgramOptions& c = Config;
        // Taken before Config is overwritten, as the old value is needed below to see whether the
        // tray option changed.
        const bool hideWas = c.ConfHide;
        c.ConfHide = chConfHide->isChecked();
        c.ConfHideWinTB = chConfHideWinTB->isChecked();
        c.ConfAni = chConfAni->isChecked();
        c.ConfAutoStart = chConfAutoStart->isChecked();
        c.ConfClose = chConfClose->isChecked();
        c.ConfDelService = chConfDelService->isChecked();
        c.ConfStopService = chConfStopService->isChecked();
        c.ConfAutoDownloadData = chConfAutoDownloadData->isChecked();
        c.ConfAutoCheckUpdates = chConfAutoCheckUpdates->isChecked();
        c.ConfAutoWeek = chConfAutoWeek->isChecked();
        c.WeekStart = cbWeekStart->currentIndex();
        c.WeekEnd = cbWeekEnd->currentIndex();
        c.WeekStartTime = fromTime(edWeekStartTime->time());
        c.WeekEndTime = fromTime(edWeekEndTime->time());
        c.ConfViewData = chConfViewData->isChecked();
        c.ConfHint = chConfHint->isChecked();
        c.ConfFly = chConfFly->isChecked();
        // The font list shows a stand-in when the stored family is not
        // installed; the stored name stays until the user picks another.
        const QString family = cbFont->currentFont().family();
        if (family != filledFamily_) c.MainFont = family;
        // Uses the size FontPreview accepted, not the list entry, so a size that was refused
        // cannot be stored.
        c.MainFontSize = shownFontSize_ > 0 ? shownFontSize_ : c.MainFontSize;
        c.LogSave = chLogSave->isChecked();
        c.LogSize = CheckLogSize(int64_t(edLogSize->value()) * 1024);
        c.LogMode = CheckLogMode(LogLevel->checkedId());
        // Kept aside here because the scale has no place in Config and is written at the end.
        const int scale = cbScale->currentIndex();

        TKVIniFile& ini = MainIni();
        const QString m = QStringLiteral("Main");
        {
            // The braces end the batch before the hooks below run. Commit has to follow the last
            // write; an exception in between goes past it to the handler.
            TKVIniFile::Batch batch(ini);
            ini.WriteBool(m, QStringLiteral("ConfHide"), c.ConfHide);
            ini.WriteBool(m, QStringLiteral("ConfHideWinTB"), c.ConfHideWinTB);
            ini.WriteBool(m, QStringLiteral("ConfAni"), c.ConfAni);
            ini.WriteBool(m, QStringLiteral("ConfAutoStart"), c.ConfAutoStart);
            ini.WriteBool(m, QStringLiteral("ConfClose"), c.ConfClose);
            ini.WriteBool(m, QStringLiteral("ConfDelService"), c.ConfDelService);
            ini.WriteBool(m, QStringLiteral("ConfStopService"), c.ConfStopService);
            ini.WriteBool(m, QStringLiteral("ConfAutoDownloadData"), c.ConfAutoDownloadData);
            ini.WriteBool(m, QStringLiteral("ConfAutoCheckUpdates"), c.ConfAutoCheckUpdates);
            ini.WriteBool(m, QStringLiteral("ConfAutoWeek"), c.ConfAutoWeek);
            ini.WriteInteger(m, QStringLiteral("WeekStart"), c.WeekStart);
            ini.WriteInteger(m, QStringLiteral("WeekEnd"), c.WeekEnd);
            ini.WriteTime(m, QStringLiteral("WeekStartTime"), c.WeekStartTime);
            ini.WriteTime(m, QStringLiteral("WeekEndTime"), c.WeekEndTime);
            ini.WriteBool(m, QStringLiteral("ConfViewData"), c.ConfViewData);
            ini.WriteBool(m, QStringLiteral("ConfHint"), c.ConfHint);
            ini.WriteBool(m, QStringLiteral("ConfFly"), c.ConfFly);
            ini.WriteString(m, QStringLiteral("MainFont"), c.MainFont);
            ini.WriteInteger(m, QStringLiteral("MainFontSize"), c.MainFontSize);
            ini.WriteBool(m, QStringLiteral("LogSave"), c.LogSave);
            ini.WriteInt64(m, QStringLiteral("LogSize"), c.LogSize);
            ini.WriteInteger(m, QStringLiteral("LogMode"), int(c.LogMode));
            // No control here changes this value; it is written back as Config holds it.
            // RunDesktop reads it together with ScaleMode at the next start.
            ini.WriteInteger(m, QStringLiteral("PPI"), c.PPI);
            batch.Commit();
        }

        // Called only when the option really changed, whereas OnHintsChanged below runs on each
        // Apply.
        if (hideWas != c.ConfHide && OnTrayOptionChanged) OnTrayOptionChanged(c.ConfHide);

        // Start with the desktop session: an autostart entry that runs this
        // program by its absolute path on this working directory.
        const QString program = QCoreApplication::applicationFilePath();
        // The working directory is passed along, so that the copy started at login uses the same
        // settings. A failure is only logged: the option stays as chosen and the remaining steps
        // still run.
        if (!pf::SetAutostart(c.ConfAutoStart, program, {QStringLiteral("/W:") + WorkDir()}))
            LogError(QStringLiteral("TfrmConfig.Apply: ") + tr("Не удалось изменить автозапуск: ") + pf::AutostartFile());

        if (OnHintsChanged) OnHintsChanged();
        // QApplication::setFont needs a widget application, hence the test of the instance type.
        // The new font then applies to the running program without a restart.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QFont font(c.MainFont);
            font.setPointSize(c.MainFontSize);
            QApplication::setFont(font);
        }

        // Follows the saving, as InitWorkWeek works on the options just stored. The controls are
        // then filled from Config again, so that a week it has set replaces the one typed in and
        // the next Apply does not bring the old values back.
        if (c.ConfAutoWeek) {
            InitWorkWeek();
            filling_ = true;
            cbWeekStart->setCurrentIndex(qBound(0, c.WeekStart, 6));
            cbWeekEnd->setCurrentIndex(qBound(0, c.WeekEnd, 6));
            edWeekStartTime->setTime(timeOfDay(c.WeekStartTime));
            edWeekEndTime->setTime(timeOfDay(c.WeekEndTime));
            filling_ = false;
        }

        // Takes effect at the next start, when RunDesktop reads it before creating QApplication.
        // Choice and stored value now agree, so the note goes.
        ini.WriteInteger(m, QStringLiteral("ScaleMode"), scale);
        lbScaleNote->setVisible(false);
    } catch (const std::exception& e) {
        // The exception may have come while the week controls were being refilled; without this
        // the font and scale handlers would stay silent.
        filling_ = false;
        LogError(QStringLiteral("TfrmConfig.Apply: ") + ExceptionText(e));
    }
}

// ApplyClick handles its own exceptions, so the window closes with Accepted even when one was
// logged.
void TfrmConfig::OkClick() {
    ApplyClick();
    accept();
}

// Returns the dialog result, or -1 if the window was already open. In that case it is brought to
// the front and the requested page is ignored. An exception gives Rejected.
int OpenProgramSettings(QWidget* parent, int page) {
    if (g_window) {
        g_window->raise();
        g_window->activateWindow();
        return -1;
    }
    int result = QDialog::Rejected;
    try {
        auto* w = new TfrmConfig(parent);
        // Set before exec, whose event loop can lead to a second call of this function while the
        // window is open.
        g_window = w;
        // Page numbers outside the three tabs go to the nearest one, so 7 opens the log page.
        w->Page->setCurrentIndex(qBound(0, page, 2));
        result = w->exec();
        // The dialog may already be gone if its parent was destroyed during exec. The pointer is
        // null then, and deleting null does nothing.
        delete g_window.data();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmConfig: ") + ExceptionText(e));
    }
    // Whoever opened it, closing the window ends the suppression of error
    // logging that a font change started.
    SuppressAppErrors = false;
    return result;
}

// Null while no settings window is open. The window belongs to OpenProgramSettings, so callers
// must not delete or keep it.
TfrmConfig* ProgramSettingsWindow() { return g_window.data(); }

// Lets the service windows open the log page through a hook, without including this form. It has
// to run before that hook is used.
void InstallProgramSettingsHooks() {
    TfrmObject::OpenLogSettings = [] { OpenProgramSettings(QApplication::activeWindow(), TfrmConfig::pgLog); };
}
