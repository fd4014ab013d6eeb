#include "sources/forms/sr_MtTextForm.h"

#include "core/mn_Const.h"
#include "sources/sr_MtText.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

TfrmMTText::TfrmMTText(TService* service, QWidget* parent) : TfrmObject(service, parent) {
    TabText = AddPage(QStringLiteral("TabText"), QStringLiteral("Texter"));
    auto label = [this](const QString& text) { return new QLabel(text, TabText); };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(TabText);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto check = [this](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, TabText);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    lbSrcFile = label(tr("Текстовый файл с котировками:"));
    edSrcFile = edit("edSrcFile");
    cmdBrowse = new QToolButton(TabText);
    cmdBrowse->setText(QStringLiteral("..."));
    cmdBrowse->setToolTip(tr("Выбрать файл"));
    cmdDefault = new QPushButton(tr("По умолчанию"), TabText);
    cmdDefault->setVisible(false);
    lbProtoDelta = label(tr("Разница c временем из файла:"));
    edProtoDelta = edit("edProtoDelta");
    edProtoDelta->setToolTip(tr("В минутах; прибавляется ко времени из файла, чтобы получить время GMT."));
    lbExpDelta = label(tr("Время устаревания котировки:"));
    edExpDelta = edit("edExpDelta");
    edExpDelta->setToolTip(tr("В секундах: строка, время которой отстает от самой новой прочитанной строки больше чем на это время, пропускается."));
    lbLPref = label(tr("Левый префикс (xxxEURUSD):"));
    edLPref = edit("edLPref");
    lbRPref = label(tr("Правый префикс (EURUSDxxx):"));
    edRPref = edit("edRPref");
    chAddZodezura = check("chAddZodezura", tr("Принимать символы, которых нет в таблице синонимов"));
    chMakeSet = check("chMakeSet", tr("Генерировать список символов KV.Set"));
    chSkipCross = check("chSkipCross", tr("Не запрашивать котировки кроссов"));
    chFltMinChange = check("chFltMinChange", tr("Фильтр минимальных изменений входящих потоков"));
    lbMinChange = label(tr("Минимальное изменение котировки BID/ASK:"));
    edMinChange = edit("edMinChange");
    lbNoQuote = label(tr("Пропускать, если не было котировок:"));
    edNoQuote = edit("edNoQuote");
    lbSymbols = label(tr("Символы:"));
    lstSymbols = new QListWidget(TabText);
    lstSymbols->setObjectName(QStringLiteral("lstSymbols"));
    connect(cmdDefault, &QPushButton::clicked, this, [this] { edSrcFile->setText(TSrMtText::DefaultTerminalFile()); });
    connect(cmdBrowse, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, lbSrcFile->text(), edSrcFile->text());
        if (!f.isEmpty()) edSrcFile->setText(f);
    });
}

void TfrmMTText::LayoutPages() {
    TfrmObject::LayoutPages();
    int y = 10;
    lbSrcFile->setGeometry(8, y + 2, 200, 22);
    edSrcFile->setGeometry(210, y, 330, 24);
    cmdBrowse->setGeometry(544, y, 28, 24);
    y += 30;
    const std::pair<QLabel*, QLineEdit*> rows[] = {{lbProtoDelta, edProtoDelta}, {lbExpDelta, edExpDelta}, {lbLPref, edLPref},
                                                   {lbRPref, edRPref}};
    for (const auto& [l, e] : rows) {
        l->setGeometry(8, y + 2, 260, 22);
        e->setGeometry(270, y, 100, 24);
        y += 28;
    }
    for (QCheckBox* c : {chAddZodezura, chMakeSet, chSkipCross, chFltMinChange}) {
        c->setGeometry(8, y, 400, 22);
        y += 24;
    }
    for (const auto& [l, e] : {std::pair<QLabel*, QLineEdit*>{lbMinChange, edMinChange}, {lbNoQuote, edNoQuote}}) {
        l->setGeometry(28, y + 2, 240, 22);
        e->setGeometry(270, y, 100, 24);
        y += 28;
    }
    lbSymbols->setGeometry(400, 40, 150, 20);
    lstSymbols->setGeometry(400, 62, 172, std::max(80, y - 62));
}

void TfrmMTText::FillSymbols() {
    auto* t = dynamic_cast<TSrMtText*>(Sr);
    lstSymbols->clear();
    if (!t) return;
    for (TSymbol* s : SymbolList) {
        if (s->Deleted) continue;
        auto* it = new QListWidgetItem(s->Name, lstSymbols);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(t->SymbolEnabled(s->ID) ? Qt::Checked : Qt::Unchecked);
        it->setData(Qt::UserRole, s->ID);
    }
}

void TfrmMTText::showEvent(QShowEvent* e) {
    TfrmObject::showEvent(e);
    FillSymbols();
}

void TfrmMTText::ApplyClick() {
    if (auto* t = dynamic_cast<TSrMtText*>(Sr)) {
        for (int i = 0; i < lstSymbols->count(); ++i) {
            QListWidgetItem* it = lstSymbols->item(i);
            t->SetSymbolEnabled(it->data(Qt::UserRole).toInt(), it->checkState() == Qt::Checked);
        }
    }
    TfrmObject::ApplyClick();
}
