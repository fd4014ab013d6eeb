/*
 * Lets the user choose the interface language in two ways. ChooseLanguage runs a modal dialog with
 * two picture buttons and hands the choice back without storing it. AskLanguageSwitch works with
 * yes/no questions instead and writes the new language to the main ini itself. Both use the same
 * codes, 1 for English and 0 for Russian. The button pictures are painted at run time, so they
 * need no image files.
 */
#include "core/forms/sr_RegLang.h"

#include "core/forms/mn_TopForms.h"
#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Prompter.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

// Size of both pictures in pixels. The buttons take their size from it: at least 96 + 60 = 156
// wide and 64 + 16 = 80 high.
constexpr int kFlagW = 96, kFlagH = 64;

// A flag-like picture of the English language: blue field, white and red cross
// with diagonals.
QPixmap englishPicture() {
    QPixmap pm(kFlagW, kFlagH);
    // A new QPixmap has undefined content, so the field is filled before anything is drawn on it.
    pm.fill(QColor(0x01, 0x21, 0x69));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Wide white lines first, narrow red ones over them: 12 against 4 leaves about 4 pixels of
    // white on each side.
    p.setPen(QPen(Qt::white, 12));
    p.drawLine(0, 0, kFlagW, kFlagH);
    p.drawLine(0, kFlagH, kFlagW, 0);
    p.setPen(QPen(QColor(0xC8, 0x10, 0x2E), 4));
    p.drawLine(0, 0, kFlagW, kFlagH);
    p.drawLine(0, kFlagH, kFlagW, 0);
    // The upright cross covers the diagonals where they meet, so it is painted after them. White
    // is 20 wide and red 12, which again leaves a 4 pixel white edge.
    p.fillRect(QRect(kFlagW / 2 - 10, 0, 20, kFlagH), Qt::white);
    p.fillRect(QRect(0, kFlagH / 2 - 10, kFlagW, 20), Qt::white);
    p.fillRect(QRect(kFlagW / 2 - 6, 0, 12, kFlagH), QColor(0xC8, 0x10, 0x2E));
    p.fillRect(QRect(0, kFlagH / 2 - 6, kFlagW, 12), QColor(0xC8, 0x10, 0x2E));
    return pm;
}

// A flag-like picture of the Russian language: white, blue and red stripes.
QPixmap russianPicture() {
    QPixmap pm(kFlagW, kFlagH);
    QPainter p(&pm);
    // 64 / 3 gives 21, so the stripes start at rows 0, 21 and 42. The last one takes the remaining
    // 22 rows, which leaves no row of the pixmap unpainted.
    const int h = kFlagH / 3;
    p.fillRect(QRect(0, 0, kFlagW, h), Qt::white);
    p.fillRect(QRect(0, h, kFlagW, h), QColor(0x00, 0x39, 0xA6));
    p.fillRect(QRect(0, 2 * h, kFlagW, kFlagH - 2 * h), QColor(0xD5, 0x2B, 0x1E));
    // The outline sets the white stripe off from a light background. The size is reduced by one
    // because a one-pixel outline reaches one pixel past the given width and height.
    p.setPen(Qt::lightGray);
    p.drawRect(0, 0, kFlagW - 1, kFlagH - 1);
    return pm;
}

QPushButton* pictureButton(QWidget* parent, const QPixmap& pm, const QString& text, const char* name) {
    auto* b = new QPushButton(QIcon(pm), text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIconSize(pm.size());
    b->setMinimumSize(pm.width() + 60, pm.height() + 16);
    return b;
}

}  // namespace

TfrmRegLang::TfrmRegLang(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmRegLang"));
    setWindowTitle(QStringLiteral("Zodezura Ravovazid"));
    cmdEnglish = pictureButton(this, englishPicture(), QStringLiteral("English"), "cmdEnglish");
    cmdRussian = pictureButton(this, russianPicture(), QStringLiteral("Русский"), "cmdRussian");
    auto* l = new QHBoxLayout(this);
    l->addWidget(cmdEnglish);
    l->addWidget(cmdRussian);
    // Choice is set before accept(), because ChooseLanguage reads it as soon as exec() returns.
    // Closing the dialog another way leaves it at -1.
    connect(cmdEnglish, &QPushButton::clicked, this, [this] {
        Choice = 1;
        accept();
    });
    connect(cmdRussian, &QPushButton::clicked, this, [this] {
        Choice = 0;
        accept();
    });
    TopFormAdd(this);
}

TfrmRegLang::~TfrmRegLang() { TopFormRemove(this); }

int ChooseLanguage(QWidget* parent) {
    TfrmRegLang dlg(parent);
    return dlg.exec() == QDialog::Accepted ? dlg.Choice : -1;
}

bool AskLanguageSwitch(int currentLang, bool* changed) {
    if (changed) *changed = false;
    try {
        // Any value other than 1 is treated as Russian, so the question then offers English and 1
        // is written.
        const bool english = currentLang == 1;
        // Each question is asked only in the other language's mode, in that language.
        const QString question = english ? QStringLiteral("Do you want to change the language to Russian?")
                                         : QStringLiteral("Вы хотите изменить язык на английский?");
        // Only an explicit Yes goes on; any other answer leaves the ini untouched and *changed
        // false.
        if (Prompter().Ask(question, mtConfirmation, mbYes | mbNo, mrNo) != mrYes) return false;
        // Written before the restart question, so answering No there still keeps the new language:
        // *changed is then true while the function returns false.
        MainIni().WriteInteger(QStringLiteral("Main"), QStringLiteral("Lang"), english ? 0 : 1);
        if (changed) *changed = true;
        return Prompter().Ask(QCoreApplication::translate("TfrmRegLang",
                                                         "Язык будет изменен после перезапуска приложения. Выполнить перезапуск сейчас?\r\n"
                                                         "The language will be changed after the application is restarted. Do you "
                                                         "want to restart now?"),
                              mtConfirmation, mbYes | mbNo, mrNo) == mrYes;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdLanguage: ") + ExceptionText(e));
        return false;
    }
}
