#include "sources/forms/sr_NetClientForm.h"
#include "sources/forms/sr_MtTextForm.h"

#include "core/forms/mn_Layout.h"
#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "sources/sr_NetClient.h"
#include "sources/sr_NetClientFX.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <tuple>

namespace {
constexpr int kTrafficLines = 21;

constexpr auto check = &NamedCheck;
constexpr auto edit = &NamedEdit;
}  // namespace

TfrmNetClient::TfrmNetClient(TService* service, QWidget* parent)
    : TfrmObject(service, parent), Net(dynamic_cast<TSrNetClient*>(service)) {
    TabServer = AddPage(QStringLiteral("TabServer"), tr("Сервер"));
    lbHost = new QLabel(tr("Сервер:"), TabServer);
    edHost = new QComboBox(TabServer);
    edHost->setObjectName(QStringLiteral("edHost"));
    edHost->setEditable(true);
    lbPort = new QLabel(tr("Порт:"), TabServer);
    edPort = edit(TabServer, "edPort");
    chAutoScan = check(TabServer, "chAutoScan", tr("Автоматически переключаться на другой сервер"));
    chRealClient = check(TabServer, "chRealClient", tr("Реальный клиент"));
    chRealClient->setEnabled(false);
    lbSource = new QLabel(tr("Источник:"), TabServer);
    cbSource = new QComboBox(TabServer);
    cbSource->setObjectName(QStringLiteral("cbSource"));
    cbSource->setEnabled(false);
    chStreamOverride = check(TabServer, "chStreamOverride", tr("Заменять имя потока"));
    chHostTime = check(TabServer, "chHostTime", tr("Время котировок по локальным часам"));
    chCompress = check(TabServer, "chCompress", tr("Сжимать данные"));
    edServiceW = edit(TabServer, "edServiceW");
    edServiceWName = edit(TabServer, "edServiceWName");
    for (QWidget* w : {static_cast<QWidget*>(chStreamOverride), static_cast<QWidget*>(chHostTime),
                       static_cast<QWidget*>(chCompress), static_cast<QWidget*>(edServiceW), static_cast<QWidget*>(edServiceWName)})
        w->setVisible(false);

    TabProxy = AddPage(QStringLiteral("TabProxy"), tr("Прокси"));
    lbProxyKind = new QLabel(tr("Тип:"), TabProxy);
    lbProxy = new QComboBox(TabProxy);
    lbProxy->setObjectName(QStringLiteral("lbProxy"));
    lbProxy->addItems({tr("Нет"), QStringLiteral("Socks 4"), QStringLiteral("Socks 5"), QStringLiteral("HTTP")});
    lbProxyHost = new QLabel(tr("Сервер:"), TabProxy);
    edProxyHost = edit(TabProxy, "edProxyHost");
    lbProxyPort = new QLabel(tr("Порт:"), TabProxy);
    edProxyPort = edit(TabProxy, "edProxyPort");
    lbProxyUser = new QLabel(tr("Пользователь:"), TabProxy);
    edProxyUser = edit(TabProxy, "edProxyUser");
    lbProxyPass = new QLabel(tr("Пароль:"), TabProxy);
    edProxyPass = new TSecretEdit(TabProxy);
    edProxyPass->setObjectName(QStringLiteral("edProxyPass"));

    TabTraffic = AddPage(QStringLiteral("TabTraffic"), tr("Трафик"));
    mmTraffic = new QPlainTextEdit(TabTraffic);
    mmTraffic->setObjectName(QStringLiteral("mmTraffic"));
    mmTraffic->setReadOnly(true);
    QStringList blank;
    for (int i = 0; i < kTrafficLines; ++i) blank << QString();
    mmTraffic->setPlainText(blank.join(QLatin1Char('\n')));

    TabRealTime = AddPage(QStringLiteral("TabRealTime"), tr("Реальное время"));
    lbRealTime = new QListWidget(TabRealTime);
    lbRealTime->setObjectName(QStringLiteral("lbRealTime"));
    Page->setTabVisible(Page->indexOf(TabRealTime), false);
    FillRealTime();

    // The stream-override, dump, compression boxes are not offered.
    if (Net) {
        Net->View.HostChanged = [this](const QString& host) { edHost->setCurrentText(host); };
        Net->View.PortChanged = [this](const QString& port, bool real) {
            edPort->setText(port);
            chRealClient->setChecked(real);
        };
        Net->View.SourcesChanged = [this] {
            cbSource->setEnabled(true);
            FillSources();
        };
        Net->View.Disconnected = [this] { cbSource->setEnabled(false); };
        Net->View.TrafficLine = [this](int line, const QString& text) { SetTrafficLine(line, text); };
        Net->View.NewsTime = [this](double local) {
            const QDateTime dt = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(local * 86400000.0 + 0.5));
            nwDate->setDate(dt.date());
            nwTime->setTime(dt.time());
        };
        FillSources();
    }
}

TfrmNetClient::~TfrmNetClient() {
    if (Net) Net->View = TNetClientView();
}

void TfrmNetClient::LayoutPages() {
    TfrmObject::LayoutPages();
    lbHost->setGeometry(8, 12, 120, 22);
    edHost->setGeometry(132, 10, 240, 24);
    lbPort->setGeometry(8, 42, 120, 22);
    edPort->setGeometry(132, 40, 80, 24);
    chAutoScan->setGeometry(8, 72, 380, 22);
    chRealClient->setGeometry(8, 98, 380, 22);
    lbSource->setGeometry(8, 130, 120, 22);
    cbSource->setGeometry(132, 128, 240, 24);
    lbProxyKind->setGeometry(8, 12, 120, 22);
    lbProxy->setGeometry(132, 10, 160, 24);
    lbProxyHost->setGeometry(8, 42, 120, 22);
    edProxyHost->setGeometry(132, 40, 240, 24);
    lbProxyPort->setGeometry(8, 72, 120, 22);
    edProxyPort->setGeometry(132, 70, 80, 24);
    lbProxyUser->setGeometry(8, 102, 120, 22);
    edProxyUser->setGeometry(132, 100, 160, 24);
    lbProxyPass->setGeometry(8, 132, 120, 22);
    edProxyPass->setGeometry(132, 130, 160, 24);
    mmTraffic->setGeometry(8, 8, 380, 300);
    lbRealTime->setGeometry(8, 8, 380, 300);
}

void TfrmNetClient::FillRealTime() {
    lbRealTime->clear();
    realTimeShown_.clear();
    const QString rt = sini + QStringLiteral(".rt");
    const TKVIniFile& ini = MainIni();
    for (TSymbol* s : SymbolList) {
        if (s->Deleted) continue;
        auto* item = new QListWidgetItem(s->Name, lbRealTime);
        item->setData(Qt::UserRole, s->ID);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool on = ini.ReadBool(rt, QString::number(s->ID), true);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        if (!on) realTimeShown_ << s->ID;
    }
}

QList<int> TfrmNetClient::UncheckedRealTime() const {
    QList<int> ids;
    for (int i = 0; i < lbRealTime->count(); ++i) {
        const QListWidgetItem* item = lbRealTime->item(i);
        if (item->checkState() != Qt::Checked) ids << item->data(Qt::UserRole).toInt();
    }
    return ids;
}

void TfrmNetClient::FillSources() {
    if (!Net) return;
    const QSignalBlocker block(cbSource);
    cbSource->clear();
    for (const auto& [name, id] : Net->SList) cbSource->addItem(name, id);
    const int i = cbSource->findData(Net->ServiceW);
    cbSource->setCurrentIndex(i >= 0 ? i : 0);
}

void TfrmNetClient::SetTrafficLine(int line, const QString& text) {
    QStringList lines = mmTraffic->toPlainText().split(QLatin1Char('\n'));
    while (lines.size() < kTrafficLines) lines << QString();
    if (line < 1 || line > lines.size()) return;
    lines[line - 1] = text;
    mmTraffic->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmNetClient::showEvent(QShowEvent* e) {
    TfrmObject::showEvent(e);
    if (Net) cbSource->setEnabled(Net->Connected());
}

void TfrmNetClient::ApplyClick() {
    if (!Net) {
        TfrmObject::ApplyClick();
        return;
    }
    try {
        const QString oldHost = Net->Host, oldPort = Net->Port;
        const int32_t oldSource = Net->ServiceW;
        auto newsSettings = [this] {
            return std::make_tuple(Net->NeedNews, Net->NewsHist, Net->NewsLive, Net->NewsTop, Net->NewsPlay, Net->NewsLast, Net->NewsStart,
                                   Net->NewsStartFL);
        };
        const auto oldNews = newsSettings();
        // The source choice: the first entry is "all sources".
        int sourceId = 0;
        QString sourceName = QStringLiteral("Все источники");
        if (cbSource->currentIndex() > 0) {
            sourceId = cbSource->currentData().toInt();
            sourceName = cbSource->currentText();
        }
        edServiceW->setText(QString::number(sourceId));
        edServiceWName->setText(sourceName);
        TfrmObject::ApplyClick();
        // The ".rt" section holds one false entry per unticked symbol.
        const QList<int> unchecked = UncheckedRealTime();
        const bool realTimeEdited = unchecked != realTimeShown_;
        {
            TKVIniFile& ini = MainIni();
            TKVIniFile::Batch batch(ini);
            const QString rt = sini + QStringLiteral(".rt");
            ini.EraseSection(rt);
            for (int id : unchecked) ini.WriteBool(rt, QString::number(id), false);
            ini.WriteInteger(sini, QStringLiteral("ClientCount"), 0);
            batch.Commit();
        }
        realTimeShown_ = unchecked;
        const bool restart = Net->Host != oldHost || Net->Port != oldPort || realTimeEdited || newsSettings() != oldNews ||
                             (sourceId > 0 && sourceId != oldSource);
        if (Net->Started() && restart) {
            Net->Stop();
            Net->Start();
        }
    } catch (const std::exception& ex) {
        Net->Eo(Net->Caption + QStringLiteral(".cmdApplyClick: ") + ExceptionText(ex));
    }
}

// ---------------------------------------------------------------------------

TfrmNetClientFX::TfrmNetClientFX(TService* service, QWidget* parent) : TfrmNetClient(service, parent) {
    try {
        if (Net) {
            const QSignalBlocker block(edHost);
            edHost->addItems(Net->HostList);
            edHost->setCurrentText(Net->Host);
        }
        PageMainData->setTabVisible(PageMainData->indexOf(pmdNews), false);
    } catch (const std::exception& ex) {
        if (Net) Net->Eo(Net->Caption + QStringLiteral(".Create: ") + ExceptionText(ex));
    }
}

void TfrmNetClientFX::showEvent(QShowEvent* e) {
    TfrmNetClient::showEvent(e);
    try {
        lbSynonymID->setEnabled(false);
        lbSource->setVisible(false);
        cbSource->setVisible(false);
        chHostTime->setVisible(false);
        chCompress->setVisible(false);
        Page->setTabVisible(Page->indexOf(TabMainSource), false);
    } catch (const std::exception& ex) {
        if (Net) Net->Eo(Net->Caption + QStringLiteral(".FormShow: ") + ExceptionText(ex));
    }
}

void TfrmNetClientFX::ApplyClick() {
    try {
        if (edNewsHist->value() > 5) edNewsHist->setValue(5);
        for (QSpinBox* s : {edcntCTime, edCNTDelta1, edCNTDelta2})
            if (s->value() < 10) s->setValue(10);
        QString base = edName->text();
        int i = base.indexOf(QStringLiteral(" | "));
        if (i >= 0) base = base.left(i);
        i = base.indexOf(QStringLiteral(" - "));
        if (i >= 0) base = base.left(i);
        edName->setText(base.trimmed() + QStringLiteral(" - ") + edHost->currentText().trimmed() + QStringLiteral(" : ") +
                        edPort->text().trimmed());
        TfrmNetClient::ApplyClick();
        if (Net) MainIni().WriteInteger(QStringLiteral("Main"), QStringLiteral("NewsLive"), Net->NewsLive);
    } catch (const std::exception& ex) {
        if (Net) Net->Eo(Net->Caption + QStringLiteral(".cmdApplyClick: ") + ExceptionText(ex));
    }
}

void RegisterSourceServiceForms() {
    InstallServiceForms();
    RegisterServiceForm(QStringLiteral("TfrmNetClient"), [](TService* s) { return new TfrmNetClient(s); });
    RegisterServiceForm(QStringLiteral("TfrmNetClientFX"), [](TService* s) { return new TfrmNetClientFX(s); });
    RegisterServiceForm(QStringLiteral("TfrmMTText"), [](TService* s) { return new TfrmMTText(s); });
}
