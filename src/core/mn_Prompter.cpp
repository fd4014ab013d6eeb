/*
 * Supplies the log-only defaults for questions, notices and progress, and the global pointers
 * through which a program replaces them. Prompter() and ProgressFactory() test their pointer on
 * every call and fall back to a static headless object while it is null, so callers need no
 * set-up. The button table turns button bits and modal results into the names used in the log
 * lines.
 */
#include "core/mn_Prompter.h"

#include "core/mn_Config.h"

namespace {

struct TButtonRow {
    const char* name;
    int result;
};

// Row i belongs to bit 1u << i, so the order must follow TMsgDlgBtn: mbCancel is 1u << 3 and takes
// row 3.
const TButtonRow kButtons[kMsgButtonCount] = {
    {"Yes", mrYes},     {"No", mrNo},       {"OK", mrOk},       {"Cancel", mrCancel},       {"Abort", mrAbort},
    {"Retry", mrRetry}, {"Ignore", mrIgnore}, {"All", mrAll}, {"NoToAll", mrNoToAll}, {"YesToAll", mrYesToAll},
    {"Help", mrNone},   {"Close", mrClose},
};

// Matches exactly one known bit. A combination such as mbYes | mbNo (3) gives -1.
int BitIndex(unsigned bit) {
    for (int i = 0; i < kMsgButtonCount; ++i)
        if (bit == (1u << i)) return i;
    return -1;
}

QString ButtonNames(unsigned buttons) {
    QString names;
    for (int i = 0; i < kMsgButtonCount; ++i) {
        if (!(buttons & (1u << i))) continue;
        if (!names.isEmpty()) names += QLatin1Char(',');
        names += QLatin1String(kButtons[i].name);
    }
    return names;
}

// mrNone is excluded because the Help row carries it; otherwise result 0 would be logged as
// "Help". A result without a row is written as its number.
QString ResultName(int result) {
    for (const auto& b : kButtons)
        if (b.result == result && result != mrNone) return QLatin1String(b.name);
    return QString::number(result);
}

// One line of text for the log: line breaks become " | ".
QString OneLine(QString text) {
    // The pair goes first, or one "\r\n" would become two separators.
    text.replace(QLatin1String("\r\n"), QLatin1String(" | "));
    text.replace(QLatin1Char('\n'), QLatin1String(" | "));
    text.replace(QLatin1Char('\r'), QLatin1String(" | "));
    return text;
}

THeadlessPrompter g_headlessPrompter;
// Not owned: the installed object must outlive its use here, until another one or nullptr is set.
TPrompter* g_prompter = nullptr;
THeadlessProgressFactory g_headlessProgress;
TProgressFactory* g_progress = nullptr;

}  // namespace

int MsgButtonResult(unsigned buttonBit) {
    const int i = BitIndex(buttonBit);
    return i < 0 ? mrNone : kButtons[i].result;
}

const char* MsgButtonName(unsigned buttonBit) {
    const int i = BitIndex(buttonBit);
    return i < 0 ? "" : kButtons[i].name;
}

int THeadlessPrompter::Ask(const QString& text, int kind, unsigned buttons, int defaultAnswer, const QString& caption) {
    LogMain(QStringLiteral("Prompter: ") + (caption.isEmpty() ? QString() : caption + QStringLiteral(": ")) + OneLine(text) +
            QStringLiteral(" [") + ButtonNames(buttons) + QStringLiteral("] kind ") + QString::number(kind) +
            QStringLiteral(" -> ") + ResultName(defaultAnswer) + QStringLiteral(" (default)"));
    return defaultAnswer;
}

void THeadlessPrompter::Tell(const QString& text, int kind, const QString& caption) {
    LogMain(QStringLiteral("Prompter: ") + (caption.isEmpty() ? QString() : caption + QStringLiteral(": ")) + OneLine(text) +
            QStringLiteral(" kind ") + QString::number(kind));
}

TPrompter& Prompter() { return g_prompter ? *g_prompter : g_headlessPrompter; }
void SetPrompter(TPrompter* prompter) { g_prompter = prompter; }

void THeadlessProgressView::SetMessage(const QString& text) {
    message_ = text;
    // The text is kept even while hidden, but it is not logged later when the display is shown.
    if (shown_) LogMainMax(QStringLiteral("Progress: ") + caption_ + QStringLiteral(": ") + OneLine(text));
}

void THeadlessProgressView::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void THeadlessProgressView::ShowAtScreenCenter() {
    // Showing twice logs one "started" line, and Close() logs "ended" only after a show, so the
    // lines come in pairs.
    if (shown_) return;
    shown_ = true;
    LogMain(QStringLiteral("Progress: ") + caption_ + QStringLiteral(" started"));
}

void THeadlessProgressView::Close() {
    if (!shown_) return;
    shown_ = false;
    LogMain(QStringLiteral("Progress: ") + caption_ + QStringLiteral(" ended"));
}

std::unique_ptr<TProgressView> THeadlessProgressFactory::CreateProgress(TProgressKind) {
    return std::make_unique<THeadlessProgressView>();
}

TProgressFactory& ProgressFactory() { return g_progress ? *g_progress : g_headlessProgress; }
void SetProgressFactory(TProgressFactory* factory) { g_progress = factory; }
