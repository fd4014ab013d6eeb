#include "support/forms/mn_NewVersion.h"

#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/mn_OpenUrl.h"
#include "core/mn_Config.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kMargin = 10;
constexpr int kIconSize = 32;
constexpr int kMinQuestionWidth = 330;
constexpr int kDescriptionHeight = 160;

int textWidth(const QLabel* l) { return l->fontMetrics().horizontalAdvance(l->text()); }
}  // namespace

QString UpdateCheckCaption() { return QCoreApplication::translate("TfrmNewVersion", "Проверка обновлений Ravovazid"); }

TfrmNewVersion::TfrmNewVersion(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmNewVersion"));
    setWindowTitle(UpdateCheckCaption());
    QFont f = font();
    if (!Config.MainFont.isEmpty()) f.setFamily(Config.MainFont);
    if (Config.MainFontSize > 0) f.setPointSize(Config.MainFontSize);
    setFont(f);

    Icon = new QLabel(this);
    Icon->setObjectName(QStringLiteral("Icon"));
    Icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(kIconSize, kIconSize));
    lbNewVersion = new QLabel(this);
    lbNewVersion->setObjectName(QStringLiteral("lbNewVersion"));
    lbNewVersion->setTextFormat(Qt::PlainText);
    reDescription = new QTextEdit(this);
    reDescription->setObjectName(QStringLiteral("reDescription"));
    reDescription->setReadOnly(true);
    reDescription->setAcceptRichText(false);
    reDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lbQuestion = new QLabel(this);
    lbQuestion->setObjectName(QStringLiteral("lbQuestion"));
    lbQuestion->setTextFormat(Qt::PlainText);
    cmdYes = new QPushButton(tr("Да"), this);
    cmdYes->setObjectName(QStringLiteral("cmdYes"));
    cmdYes->setDefault(true);
    cmdNo = new QPushButton(tr("Нет "), this);
    cmdNo->setObjectName(QStringLiteral("cmdNo"));
    // Esc closes the dialog, which only hides it.
    connect(cmdYes, &QPushButton::clicked, this, [this] { cmdYesClick(); });
    connect(cmdNo, &QPushButton::clicked, this, [this] { hide(); });
}

void TfrmNewVersion::SetAnnouncement(const TUpdateAnnouncement& a) {
    a_ = a;
    lbNewVersion->setText(a.Title);
    lbQuestion->setText(a.Question);
    // The description is plain text from outside: it is inserted as text,
    // never interpreted as markup.
    reDescription->clear();
    // A list item is indented by one step of 10 pixels.
    reDescription->document()->setIndentWidth(10);
    if (!a.Description.isEmpty()) {
        QTextCursor c(reDescription->document());
        QTextBlockFormat plain;
        plain.setAlignment(Qt::AlignLeft);
        c.setBlockFormat(plain);
        c.insertText(a.Description.first());
        QTextListFormat bullets;
        bullets.setStyle(QTextListFormat::ListDisc);
        bullets.setIndent(1);
        for (int i = 1; i < a.Description.size(); ++i) {
            c.insertBlock(plain);  // the empty paragraph between items
            QTextBlockFormat item;
            item.setAlignment(Qt::AlignLeft);
            item.setTextIndent(0);
            c.insertBlock(item);
            c.createList(bullets);
            c.insertText(a.Description[i]);
        }
        reDescription->moveCursor(QTextCursor::Start);
    }
    QFont title = font();
    title.setBold(!a.Description.isEmpty());
    lbNewVersion->setFont(title);
    QFont desc = font();
    if (desc.pointSize() > 10) desc.setPointSize(desc.pointSize() - 2);
    reDescription->setFont(desc);
    LayoutWindow();
}

void TfrmNewVersion::LayoutWindow() {
    const bool hasDescription = !a_.Description.isEmpty();
    reDescription->setVisible(hasDescription);
    const int left = kMargin + kIconSize + kMargin;
    const int titleW = textWidth(lbNewVersion);
    const int questionW = textWidth(lbQuestion);
    int w = std::max({kMinQuestionWidth, titleW, questionW});
    w = std::min(w, std::max(kMinQuestionWidth, int(std::lround(1.75 * titleW))));
    const int lineH = fontMetrics().height() + 4;
    Icon->setGeometry(kMargin, kMargin, kIconSize, kIconSize);
    lbNewVersion->setGeometry(left, kMargin, w, lineH);
    int y = kMargin + lineH + kMargin;
    if (hasDescription) {
        reDescription->setGeometry(left, y, w, kDescriptionHeight);
        y += kDescriptionHeight + kMargin;
    }
    lbQuestion->setWordWrap(questionW > w);
    const int questionH = questionW > w ? lbQuestion->heightForWidth(w) : lineH;
    lbQuestion->setGeometry(left, y, w, std::max(lineH, questionH));
    y += lbQuestion->height() + kMargin;
    const int bw = std::max(75, cmdNo->sizeHint().width());
    const int bh = cmdNo->sizeHint().height();
    cmdNo->setGeometry(left + w - bw, y, bw, bh);
    cmdYes->setGeometry(cmdNo->x() - kMargin - bw, y, bw, bh);
    setFixedSize(left + w + kMargin, y + bh + kMargin);
}

void TfrmNewVersion::showEvent(QShowEvent* e) {
    LayoutWindow();
    QDialog::showEvent(e);
    // Centred on the main window.
    if (QWidget* owner = parentWidget(); owner && owner->isVisible()) {
        const QRect g = owner->frameGeometry();
        move(g.center() - QPoint(width() / 2, height() / 2));
    } else if (QScreen* s = screen()) {
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    cmdYes->setFocus();
}

void TfrmNewVersion::cmdYesClick() {
    const QUrl url(a_.DownloadPage, QUrl::StrictMode);
    const bool web = url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) && !url.host().isEmpty();
    if (!web) {
        UpdateLog(tr("Страница загрузки не задана или неверна: %1").arg(a_.DownloadPage.left(200)));
        MessageDlg2(tr("Страница загрузки новой версии не задана."), mtWarning, mbOK, {}, false, UpdateCheckCaption());
    } else {
        UpdateLog(tr("Открывается страница загрузки: %1").arg(url.toString()));
        if (!OpenExternalUrl(url)) MessageDlg2(tr("Не удалось открыть страницу %1 в браузере.").arg(url.toString()), mtWarning, mbOK, {}, false, UpdateCheckCaption());
    }
    hide();
}

// ---------------------------------------------------------------------------

void TUpdateWindows::ShowAnnouncementAgain() {
    if (!frm_) return;
    frm_->show();
    frm_->raise();
    frm_->activateWindow();
}

void TUpdateWindows::CloseCheckMessages() {
    // The language is fixed for a run, so every window of an earlier check
    // has the caption of this one.
    const QString caption = UpdateCheckCaption();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == frm_.data() || !w->isVisible()) continue;
        auto* d = qobject_cast<QDialog*>(w);
        if (!d) continue;
        const bool ours = qobject_cast<TMessageForm*>(d) || qobject_cast<TfrmNewVersion*>(d);
        if (ours && d->windowTitle() == caption) d->close();
    }
}

void TUpdateWindows::ShowCheckMessage(const QString& text, bool error) {
    MessageDlg2(text, error ? mtError : mtInformation, mbOK, {}, false, UpdateCheckCaption());
}

void TUpdateWindows::BringMainWindowUp() {
    if (RaiseMainWindow) RaiseMainWindow();
}

void TUpdateWindows::ShowAnnouncement(const TUpdateAnnouncement& a) {
    if (!frm_) frm_ = new TfrmNewVersion(main_);
    frm_->SetAnnouncement(a);
    frm_->show();
    frm_->raise();
    frm_->activateWindow();
}
