/*
 * Shows a message with an icon and a row of buttons and carries the user's choice back to the
 * caller. MessageDlg2 builds a TMessageForm, whose constructor does all the measuring and placing
 * and registers the window. A button press goes through Clicked, which ends a modal window through
 * done or hands the result of a non-modal one to its handler. The language flag, help handler and
 * the current and previous window pointers are shared by all message windows. Whichever way a
 * window ends, Unregister takes it out of that shared state once.
 */
#include "core/forms/mn_CreateMessageDialog2.h"

#include "core/forms/mn_TopForms.h"
#include "core/mn_Config.h"
#include "core/mn_Error.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace {

bool g_english = false;
std::function<void(int)> g_helpHandler;
// QPointer turns null when its window is destroyed, so these two cannot dangle.
QPointer<QDialog> g_current;
QPointer<QDialog> g_previous;

struct TButtonTexts {
    const char* russian;
    const char* english;
};

// Bit order: Yes, No, OK, Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help, Close.
const TButtonTexts kButtonTexts[kMsgButtonCount] = {
    {"Да", "&Yes"},           {"Нет", "&No"},          {"ОК", "OK"},                 {"Отмена", "Cancel"},
    {"Прервать", "&Abort"},   {"Повтор", "&Retry"},    {"Пропустить", "&Ignore"},    {"Все", "&All"},
    {"Нет для всех", "N&o to All"}, {"Да для всех", "Yes to &All"}, {"Помощь", "&Help"}, {"Закрыть", "&Close"},
};

// Indexed directly by kind, so the order must match mtWarning, mtError, mtInformation,
// mtConfirmation.
const TButtonTexts kCaptions[4] = {
    {"Внимание", "Warning"},
    {"Ошибка", "Error"},
    {"Информация", "Information"},
    {"Подтверждение", "Confirm"},
};

QString Pick(const TButtonTexts& t) { return QString::fromUtf8(g_english ? t.english : t.russian); }

QString ApplicationTitle() {
    const QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

// Dialog units to pixels, from the average character width and the height of
// the window's font, as the platform's message boxes measure them.
struct TDialogUnits {
    // The sample has 52 letters, so dividing by 26, adding 1 and halving gives the rounded average
    // width: an advance of 364 gives (14 + 1) / 2 = 7.
    explicit TDialogUnits(const QFontMetrics& fm) {
        const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        avgWidth = (fm.horizontalAdvance(sample) / 26 + 1) / 2;
        height = fm.height();
    }
    // A horizontal unit is a quarter of the average width, a vertical one an eighth of the height;
    // the added 2 and 4 round to nearest. With width 7 and height 16, X(50) is 352 / 4 = 88 and
    // Y(14) is 228 / 8 = 28.
    int X(int du) const { return (du * avgWidth + 2) / 4; }
    int Y(int du) const { return (du * height + 4) / 8; }
    int avgWidth;
    int height;
};

// For a kind outside these four, has becomes false and the returned value is only a filler that
// the constructor does not use.
QStyle::StandardPixmap KindIcon(int kind, bool& has) {
    has = true;
    switch (kind) {
        case mtWarning: return QStyle::SP_MessageBoxWarning;
        case mtError: return QStyle::SP_MessageBoxCritical;
        case mtInformation: return QStyle::SP_MessageBoxInformation;
        case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
        default: has = false; return QStyle::SP_MessageBoxInformation;
    }
}

}  // namespace

// Texts are picked while a window is being built, so windows already open keep their language.
void SetInterfaceLanguageEnglish(bool english) { g_english = english; }
bool InterfaceLanguageEnglish() { return g_english; }
void SetMessageHelpHandler(std::function<void(int)> handler) { g_helpHandler = std::move(handler); }
QDialog* CurrentMessageWindow() { return g_current.data(); }
QDialog* PreviousMessageWindow() { return g_previous.data(); }

TMessageForm::TMessageForm(const QString& text, int kind, unsigned buttons, const TMessageClick& onClick, bool modal,
                           const QString& caption, int helpContext)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      onClick_(onClick),
      modal_(modal),
      helpContext_(helpContext) {
    setObjectName(QStringLiteral("MessageDlg2"));
    // Must come before the metrics are taken below, since every size in the window derives from
    // this font.
    setFont(QApplication::font("QMessageBox"));
    setLayoutDirection(QGuiApplication::layoutDirection());

    // Caption: the given one, else the application title for a custom kind,
    // else the kind's caption.
    if (!caption.isEmpty()) setWindowTitle(caption);
    else if (kind >= mtWarning && kind <= mtConfirmation) setWindowTitle(Pick(kCaptions[kind]));
    else setWindowTitle(ApplicationTitle());

    const QFontMetrics fm(font());
    const TDialogUnits du(fm);
    const int hMargin = du.X(8), vMargin = du.Y(8), hSpacing = du.X(10), vSpacing = du.Y(10);
    const int buttonHeight = du.Y(14), buttonSpacing = du.X(4);

    // Buttons left to right in bit order; width fits the widest text.
    int buttonWidth = du.X(50);
    for (int i = 0; i < kMsgButtonCount; ++i) {
        const unsigned bit = 1u << i;
        if (!(buttons & bit)) continue;
        auto* b = new QPushButton(Pick(kButtonTexts[i]), this);
        b->setObjectName(QString::fromLatin1(MsgButtonName(bit)));
        const int result = MsgButtonResult(bit);
        b->setProperty("modalResult", result);
        connect(b, &QPushButton::clicked, this, [this, result, bit] { Clicked(result, bit); });
        buttons_.append({bit, b});
        // The ampersand only marks the shortcut letter and is not drawn, so it must not count
        // towards the width.
        QString plain = b->text();
        plain.remove(QLatin1Char('&'));
        buttonWidth = std::max(buttonWidth, fm.horizontalAdvance(plain) + 8);
    }

    // The text, word-wrapped within half the screen width.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The rectangle starts with height 0 and grows downwards as the text wraps. The limit never
    // falls below 100 pixels, even on a tiny screen.
    QRect textRect = fm.boundingRect(QRect(0, 0, std::max(desk.width() / 2, 100), 0),
                                     Qt::TextWordWrap | Qt::AlignLeft | Qt::TextExpandTabs, text);
    bool hasIcon = false;
    const QStyle::StandardPixmap iconKind = KindIcon(kind, hasIcon);
    int iconWidth = 0;
    if (hasIcon) {
        iconWidth = 32 + hSpacing;
        // A one-line text may be lower than the icon; without this minimum the buttons would
        // overlap the icon.
        textRect.setHeight(std::max(textRect.height(), 32));
    }
    const int n = int(buttons_.size());
    // All buttons share one width. Three of 88 with gaps of 7 take 3 * 88 + 2 * 7 = 278, and the
    // window widens to this when icon and text need less.
    const int buttonsWidth = n > 0 ? n * buttonWidth + (n - 1) * buttonSpacing : 0;
    const int clientWidth = 2 * hMargin + std::max(iconWidth + textRect.width(), buttonsWidth);
    const int clientHeight = 2 * vMargin + textRect.height() + vSpacing + buttonHeight;

    if (hasIcon) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("Image"));
        icon->setPixmap(style()->standardIcon(iconKind, nullptr, this).pixmap(32, 32));
        icon->setGeometry(hMargin, vMargin, 32, 32);
    }
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("Message"));
    message->setWordWrap(true);
    // Keeps markup in the text literal. Otherwise the label could render it as rich text, which
    // would no longer fit the size measured above.
    message->setTextFormat(Qt::PlainText);
    message->setGeometry(hMargin + iconWidth, vMargin, textRect.width() + 1, textRect.height());

    int x = (clientWidth - buttonsWidth) / 2;
    const int y = vMargin + textRect.height() + vSpacing;
    for (const auto& [bit, b] : buttons_) {
        b->setGeometry(x, y, buttonWidth, buttonHeight);
        x += buttonWidth + buttonSpacing;
    }

    // Default: OK, else Yes, else Retry. Escape: Cancel, else No, else OK.
    for (unsigned bit : {unsigned(mbOK), unsigned(mbYes), unsigned(mbRetry)})
        if ((defaultButton_ = Button(bit))) break;
    // Yes and No without Cancel gives Yes as default and No for Escape; a lone OK serves as both.
    // Either pointer stays null when none of its candidates is present.
    for (unsigned bit : {unsigned(mbCancel), unsigned(mbNo), unsigned(mbOK)})
        if ((cancelButton_ = Button(bit))) break;
    // Push buttons in a dialog are auto-default by default, so Enter would press whichever one has
    // the focus. Switching that off for the others keeps Enter on the default button.
    for (const auto& [bit, b] : buttons_) b->setAutoDefault(b == defaultButton_);
    if (defaultButton_) {
        defaultButton_->setDefault(true);
        defaultButton_->setFocus();
    }

    setFixedSize(clientWidth, clientHeight);
    move(desk.x() + (desk.width() - clientWidth) / 2, desk.y() + (desk.height() - clientHeight) / 2);

    // Register as a top window and as the current message window.
    TopFormAdd(this);
    registered_ = true;
    // The old current window must be saved before it is overwritten. Only two windows are
    // remembered, so a third one pushes the oldest out.
    g_previous = g_current;
    g_current = this;
}

TMessageForm::~TMessageForm() { Unregister(); }

QPushButton* TMessageForm::Button(unsigned bit) const {
    for (const auto& [b, button] : buttons_)
        if (b == bit) return button;
    return nullptr;
}

// Help leaves the window open in both modes. Otherwise a modal window ends with the result, while
// a non-modal one leaves closing to its handler, or closes itself if it has none. Exceptions from
// the handlers are logged here because they must not pass into Qt's event loop.
void TMessageForm::Clicked(int result, unsigned bit) {
    try {
        if (bit == mbHelp) {
            if (g_helpHandler) g_helpHandler(helpContext_);
            return;
        }
        if (modal_) {
            done(result);
            return;
        }
        if (onClick_) onClick_(this, result);
        else close();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MessageDlg2: ") + ExceptionText(e));
    }
}

// Closing this window unregisters this window; when it was the current
// message window, the previous one becomes current again.
void TMessageForm::Unregister() {
    // A modal window gets here twice, from done and then from the destructor; the flag turns the
    // second call into a no-op.
    if (!registered_) return;
    registered_ = false;
    TopFormRemove(this);
    // With A opened before B, closing B makes A current, while closing A leaves B current; both
    // ways the previous slot ends up empty.
    if (g_current == this) {
        g_current = g_previous;
        g_previous = nullptr;
    } else if (g_previous == this) {
        g_previous = nullptr;
    }
}

void TMessageForm::done(int result) {
    // Done first, so that code running on the finished signal or after exec no longer finds this
    // window as the current one.
    Unregister();
    QDialog::done(result);
}

// Closing by the title bar: a modal window answers Cancel, as the platform's
// modal windows do.
void TMessageForm::reject() { done(mrCancel); }

void TMessageForm::keyPressEvent(QKeyEvent* event) {
    // Handled here because QDialog would reject the window on Escape, giving mrCancel even where
    // no button offers it. Going through click makes Escape give the same result as the button
    // itself.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape presses the cancel button; without one it does nothing.
        if (cancelButton_) cancelButton_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

int MessageDlg2(const QString& text, int kind, unsigned buttons, const TMessageClick& onClick, bool modal,
                const QString& caption, int helpContext) {
    try {
        auto* form = new TMessageForm(text, kind, buttons, onClick, modal, caption, helpContext);
        if (!modal) {
            // The form has no parent and no pointer to it is kept here, so it has to delete itself
            // when closed.
            form->setAttribute(Qt::WA_DeleteOnClose);
            form->setModal(false);
            form->show();
            form->raise();
            return 0;
        }
        // The guard turns null if the form is destroyed while exec runs, and deleting null does
        // nothing.
        QPointer<TMessageForm> guard(form);
        const int result = form->exec();
        delete guard.data();
        return result;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MessageDlg2: ") + ExceptionText(e));
        return 0;
    }
}

// While the program is closing no window opens and the default answer is returned at once. Closing
// by the title bar arrives as mrCancel, so callers must expect that result even when they did not
// offer Cancel.
int TWindowPrompter::Ask(const QString& text, int kind, unsigned buttons, int defaultAnswer, const QString& caption) {
    if (ProgramClosing) return defaultAnswer;
    const int result = MessageDlg2(text, kind, buttons, {}, true, caption);
    return result == mrNone ? defaultAnswer : result;
}

void TWindowPrompter::Tell(const QString& text, int kind, const QString& caption) {
    // Returns without waiting; with no handler given, the OK button simply closes the window.
    MessageDlg2(text, kind, mbOK, {}, false, caption);
}
