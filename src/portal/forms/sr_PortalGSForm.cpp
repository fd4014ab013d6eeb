#include "portal/forms/sr_PortalGSForm.h"

#include "core/forms/mn_CreateMessageDialog2.h"
#include "core/forms/mn_TopForms.h"
#include "core/mn_Config.h"
#include "core/mn_Error.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStringList>

TfrmGS::TfrmGS(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmGS"));
    setWindowTitle(tr("Сервер данных для GlobalServer"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);

    Src = new QGroupBox(tr(" Источник данных для GlobalServer "), this);
    Src->setObjectName(QStringLiteral("Src"));
    Src->setGeometry(8, 8, kClientWidth - 16, 86);
    SrcLocal = new QRadioButton(tr("Локальный"), Src);
    SrcLocal->setObjectName(QStringLiteral("SrcLocal"));
    SrcLocal->setGeometry(12, 24, 200, 22);
    SrcRemote = new QRadioButton(tr("Удаленный:"), Src);
    SrcRemote->setObjectName(QStringLiteral("SrcRemote"));
    SrcRemote->setGeometry(12, 52, 110, 22);
    Host = new QLineEdit(TPortalGS::kLocalAddress, Src);
    Host->setObjectName(QStringLiteral("Host"));
    Host->setGeometry(126, 51, 250, 24);
    Host->setMaxLength(253);
    SrcLocal->setChecked(true);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setGeometry(8, 102, kClientWidth - 16, 266);
    QPalette pal = Memo1->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(pal);
    QFont memoFont = Memo1->font();
    memoFont.setPixelSize(13);
    Memo1->setFont(memoFont);

    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setTextFormat(Qt::PlainText);
    lbStatus->setWordWrap(true);
    lbStatus->setGeometry(8, 372, kClientWidth - 16, 36);

    cmdOk = new QPushButton(tr("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    cmdOk->setGeometry(kClientWidth - 8 - 2 * 88 - 8, kClientHeight - 8 - 28, 88, 28);
    cmdCancel = new QPushButton(tr("Отмена"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(kClientWidth - 8 - 88, kClientHeight - 8 - 28, 88, 28);

    connect(SrcLocal, &QRadioButton::toggled, this, [this] { SrcClick(); });
    connect(SrcRemote, &QRadioButton::toggled, this, [this] { SrcClick(); });
    connect(cmdOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });
    FormCreate();
}

TfrmGS::~TfrmGS() { TopFormRemove(this); }

void TfrmGS::FormCreate() {
    try {
        TopFormAdd(this);
        Memo1->setPlainText(InterfaceLanguageEnglish() ? EnglishExplanation() : RussianExplanation());
        SrcClick();
        // Nothing can be written until the values are read.
        cmdOk->setEnabled(false);
        lbStatus->setText(tr("Чтение настроек GlobalServer..."));
        gs_.Read([this](const TGsReadResult& r) { ReadDone(r); });
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".FormCreate: ") + ExceptionText(e));
    }
}

void TfrmGS::ReadDone(const TGsReadResult& r) {
    try {
        const TGsChoice choice = TPortalGS::ChoiceFromRead(r.Remembered, r.SignalHost);
        SetSrcIndex(choice.Local ? 0 : 1);
        Host->setText(choice.Host);
        SrcClick();
        wineReady_ = r.Wine == pf::WineState::Ready;
        if (!wineReady_)
            lbStatus->setText(WineMissingText(r.Wine));
        else if (!r.Error.isEmpty())
            lbStatus->setText(tr("Не удалось прочитать настройки GlobalServer: %1").arg(r.Error));
        else
            lbStatus->clear();
        cmdOk->setEnabled(wineReady_);
    } catch (const std::exception& e) {
        LogError(windowTitle() + QStringLiteral(".FormCreate: ") + ExceptionText(e));
    }
}

QString TfrmGS::WineMissingText(pf::WineState state) {
    switch (state) {
        case pf::WineState::Ready:
            return QString();
        case pf::WineState::NoPrefix:
            return tr("Папка Wine %1 не найдена: настройки GlobalServer не могут быть изменены").arg(pf::WinePrefix());
        case pf::WineState::NoWine:
            break;
    }
    return tr("Wine не найден: настройки GlobalServer не могут быть изменены");
}

int TfrmGS::SrcIndex() const { return SrcRemote->isChecked() ? 1 : 0; }

void TfrmGS::SetSrcIndex(int index) {
    if (index == 1)
        SrcRemote->setChecked(true);
    else
        SrcLocal->setChecked(true);
}

void TfrmGS::SrcClick() { Host->setEnabled(SrcIndex() == 1 && !writing_); }

bool TfrmGS::Busy() const { return gs_.Busy(); }

void TfrmGS::OkClick() {
    if (gs_.Busy() || !cmdOk->isEnabled()) return;
    const TGsWritePlan plan = TPortalGS::PlanWrite(SrcIndex() == 0, Host->text());
    if (plan.Refusal != TGsRefusal::None) {
        const QString text = plan.Refusal == TGsRefusal::EmptyRemote
                                 ? tr("Укажите адрес удаленного компьютера.")
                                 : tr("Неверный адрес удаленного компьютера. Укажите IP-адрес или имя компьютера: "
                                      "латинские буквы, цифры, знак '-' и точки, без пробелов.");
        MessageDlg2(text, mtWarning, mbOK, {}, false, windowTitle());
        Host->setFocus();
        Host->selectAll();
        return;
    }
    const pf::WineState wine = pf::CurrentWineState();
    if (wine != pf::WineState::Ready) {
        // Wine went away since the dialog was opened: `reg` would create a prefix.
        wineReady_ = false;
        lbStatus->setText(WineMissingText(wine));
        cmdOk->setEnabled(false);
        return;
    }
    if (SrcIndex() == 1) Host->setText(plan.Host);
    SetWriting(true);
    lbStatus->setText(tr("Запись настроек GlobalServer..."));
    gs_.Write(plan, [this](bool ok, const QString& error) { WriteDone(ok, error); });
}

void TfrmGS::WriteDone(bool ok, const QString& error) {
    SetWriting(false);
    if (ok) {
        lbStatus->clear();
        accept();
        return;
    }
    const QString text = tr("Не удалось записать настройки GlobalServer: %1").arg(error);
    lbStatus->setText(text);
    MessageDlg2(text, mtError, mbOK, {}, false, windowTitle());
}

void TfrmGS::SetWriting(bool writing) {
    writing_ = writing;
    Src->setEnabled(!writing);
    cmdOk->setEnabled(!writing && wineReady_);
    cmdCancel->setEnabled(!writing);
    SrcClick();
}

// While the values are being written the window stays, so that the user sees
// how the write ended (each `reg` run has its own time limit).
void TfrmGS::reject() {
    if (writing_) return;
    QDialog::reject();
}

void TfrmGS::closeEvent(QCloseEvent* e) {
    if (writing_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TfrmGS::showEvent(QShowEvent* e) {
    ApplyInterfaceFont();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.x() + (desk.width() - width()) / 2, desk.y() + (desk.height() - height()) / 2);
    }
    QDialog::showEvent(e);
}

void TfrmGS::ApplyInterfaceFont() {
    QFont f = font();
    if (!Config.MainFont.isEmpty()) f.setFamily(Config.MainFont);
    if (Config.MainFontSize > 0) f.setPointSize(Config.MainFontSize);
    setFont(f);
    Src->setFont(f);
    // The explanation keeps its own 13-pixel size in the interface's face.
    QFont m = Memo1->font();
    if (!Config.MainFont.isEmpty()) m.setFamily(Config.MainFont);
    m.setPixelSize(13);
    Memo1->setFont(m);
}
