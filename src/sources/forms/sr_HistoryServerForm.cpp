/*
 * Shows and edits the settings of a history service on three pages: history dates and import
 * switches, server and proxy fields, and two interval downloads. Date edits are only marked in
 * `changed_` until ApplyClick passes them to the service, which also starts the matching downloads
 * if it is running; ShowDates then reads the dates back and clears the marks. News travels the
 * other way through the callbacks in `Hs->View`, set in the constructor and cleared in the
 * destructor. Interval arrays use index 0 for XPO and 1 for TXT throughout.
 */
#include "sources/forms/sr_HistoryServerForm.h"

#include "core/forms/mn_Layout.h"
#include "core/mn_Error.h"
#include "core/mn_Time.h"
#include "history/sr_QBase.h"
#include "sources/sr_HistoryServer.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>

namespace {
constexpr auto check = &NamedCheck;
constexpr auto edit = &NamedEdit;
QSpinBox* spin(QWidget* page, const char* name, int lo, int hi) {
    auto* s = new QSpinBox(page);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    return s;
}
// Fractions of a second are dropped here, so a date that goes through a picker and back by fromQt
// can differ from the original by less than a second.
QDateTime toQt(double dt) {
    const TDateTimeParts p = DecodeDateTime(dt);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}
double fromQt(const QDateTime& d) {
    return EncodeDateTime(d.date().year(), d.date().month(), d.date().day(), d.time().hour(), d.time().minute(), d.time().second());
}
}  // namespace

// The cast gives null when the service is of another class. The pages are still built then, which
// is why the handlers and methods below test Hs before using it.
TfrmHistoryServer::TfrmHistoryServer(TService* service, QWidget* parent)
    : TfrmObject(service, parent), Hs(dynamic_cast<TsrHistoryServer*>(service)) {
    TabHistory = AddPage(QStringLiteral("TabHistory"), tr("История"));
    chHistBID = check(TabHistory, "chHistBID", tr("Загружать историю Bid (XPO)"));
    chHistTrade = check(TabHistory, "chHistTrade", tr("Загружать историю Trade (XPO)"));
    chHistText = check(TabHistory, "chHistText", tr("Загружать историю в базу данных"));
    dtHistBidDT = new QDateTimeEdit(TabHistory);
    dtHistTradeDT = new QDateTimeEdit(TabHistory);
    dtHistTextDT = new QDateTimeEdit(TabHistory);
    int k = 0;
    // The order of this list fixes the meaning of `changed_`: 0 is Bid, 1 is Trade, 2 is Text.
    // ShowDates walks the same order and ApplyClick reads the flags by these numbers, so all three
    // must change together.
    for (QDateTimeEdit* e : {dtHistBidDT, dtHistTradeDT, dtHistTextDT}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
        e->setCalendarPopup(true);
        const int idx = k++;
        // ShowDates sets the pickers with their signals blocked: a change
        // signalled here is the user's.
        connect(e, &QDateTimeEdit::dateTimeChanged, this, [this, e, idx] {
            // Nothing reaches the service yet. The flag and the blue text stay until ShowDates
            // runs, at the end of a successful ApplyClick or when the service reports new dates.
            changed_[idx] = true;
            e->setStyleSheet(QStringLiteral("color: blue"));
        });
    }
    chReloadXPO = check(TabHistory, "chReloadXPO", tr("Повторно скачивать файлы с сервера") + QStringLiteral(" (XPO)"));
    chReloadTXT = check(TabHistory, "chReloadTXT", tr("Повторно скачивать файлы с сервера"));
    chReImport = check(TabHistory, "chReImport", tr("Производить повторный импорт загруженных файлов"));
    chHReplace = check(TabHistory, "chHReplace", tr("Полностью замещать историю в базе данных"));
    chHistFile = check(TabHistory, "chHistFile", tr("Копировать файлы в общий каталог истории"));
    edHistPath = edit(TabHistory, "edHistPath");
    chSend2Global = check(TabHistory, "chSend2Global", tr("Импортировать XPO в GlobalServer"));
    chGlobalMini = check(TabHistory, "chGlobalMini", tr("Сворачивать GlobalServer после импорта"));
    cmdLoadXPO = new QPushButton(tr("Загрузить") + QStringLiteral(" XPO"), TabHistory);
    cmdLoadTXT = new QPushButton(tr("Загрузить"), TabHistory);
    cmdImport = new QPushButton(tr("Импорт"), TabHistory);
    cmdReload = new QPushButton(tr("Перезагрузить историю за выбранную дату"), TabHistory);
    connect(cmdLoadXPO, &QPushButton::clicked, this, [this] {
        if (Hs && Hs->Started()) Hs->DownloadXPO();
    });
    connect(cmdLoadTXT, &QPushButton::clicked, this, [this] {
        if (Hs && Hs->Started()) Hs->DownloadTXT();
    });
    connect(cmdImport, &QPushButton::clicked, this, [this] {
        if (Hs) Hs->StartGlobalImport();
    });
    // Pending edits are applied first; ApplyClick handles its own standard exceptions, so the
    // reload continues even if applying failed. The cached files of the chosen day are then
    // deleted, a running service is restarted, and the text date is set again before the download
    // is requested.
    connect(cmdReload, &QPushButton::clicked, this, [this] {
        try {
            if (!Hs) return;
            ApplyClick();
            // The picker shows local time while files are deleted by day number in the converted
            // time, so close to midnight the day can differ from the one on screen. The floor
            // drops the time of day: 45000.9 gives day 45000.
            const double ref = GmtToGmt1(LocalToGmt(fromQt(dtHistTextDT->dateTime())));
            Hs->DeleteDateFiles(int(std::floor(ref)));
            if (Hs->Started()) {
                Hs->Stop();
                Hs->Start();
            }
            Hs->SetHistDT(hkText, fromQt(dtHistTextDT->dateTime()));
            Hs->DownloadTXT();
        } catch (const std::exception& ex) {
            if (Hs) Hs->Eo(Hs->Caption + QStringLiteral(".Reload: ") + ExceptionText(ex));
        }
    });

    TabHistServer = AddPage(QStringLiteral("TabHistServer"), tr("Сервер"));
    edHistHost = edit(TabHistServer, "edHistHost");
    edHistServer = edit(TabHistServer, "edHistServer");
    edControlUrl = edit(TabHistServer, "edControlUrl");
    edExtraCaFile = edit(TabHistServer, "edExtraCaFile");
    edMaxFileMB = spin(TabHistServer, "edMaxFileMB", 1, 4096);
    edNoDataTime = spin(TabHistServer, "edNoDataTime", 0, 1440);
    edArhDays = spin(TabHistServer, "edArhDays", 1, 3650);
    chProxy = check(TabHistServer, "chProxy", tr("HTTP прокси"));
    edProxyHost = edit(TabHistServer, "edProxyHost");
    edProxyPort = edit(TabHistServer, "edProxyPort");
    edProxyUser = edit(TabHistServer, "edProxyUser");
    edProxyPass = new TSecretEdit(TabHistServer);
    edProxyPass->setObjectName(QStringLiteral("edProxyPass"));
    // Captions pair with the `fields` array below by position, eleven in each. A new setting needs
    // an entry at the same place in both; a caption without a field would read past the end of the
    // array. LayoutPages also relies on the caption at index 7 being the proxy host.
    for (const QString& text : {tr("Сервер истории"), tr("Резервный сервер истории"), tr("Адрес контрольного файла"),
                                tr("Дополнительные сертификаты (PEM)"), tr("Наибольший размер файла, Мб"),
                                tr("Перерыв в котировках для дозагрузки XPO, мин"), tr("Срок хранения кэша, дней"), tr("Прокси сервер"),
                                tr("Порт"), tr("Пользователь"), tr("Пароль")}) {
        auto* l = new QLabel(text, TabHistServer);
        ServerLabels << l;
    }
    {
        QWidget* fields[] = {edHistHost, edHistServer, edControlUrl, edExtraCaFile, edMaxFileMB, edNoDataTime,
                             edArhDays, edProxyHost, edProxyPort, edProxyUser, edProxyPass};
        // The buddy link does more than move keyboard focus: LayoutPages finds the field to place
        // beside a caption through it, so a label without a buddy would crash there.
        for (int i = 0; i < ServerLabels.size(); ++i) ServerLabels[i]->setBuddy(fields[i]);
    }

    TabInterval = AddPage(QStringLiteral("TabInterval"), tr("Загрузка истории за выбранный интервал дат"));
    for (int g = 0; g < 2; ++g) {
        dtFrom[g] = new QDateEdit(TabInterval);
        dtTo[g] = new QDateEdit(TabInterval);
        for (QDateEdit* e : {dtFrom[g], dtTo[g]}) {
            e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
            e->setCalendarPopup(true);
            // Also fires when showEvent fills the dates, so the estimate is recalculated for
            // changes made by code as well as by the user.
            connect(e, &QDateEdit::dateChanged, this, [this, g] { UpdateVolume(g); });
        }
        lbVolume[g] = new QLabel(TabInterval);
        cmdInterval[g] = new QPushButton(tr("Загрузить"), TabInterval);
        mmInterval[g] = new QPlainTextEdit(TabInterval);
        mmInterval[g]->setReadOnly(true);
        // One button both starts and stops. Whether the interval is running is asked of the
        // service at the moment of the click, not taken from the button's caption, which may lag
        // behind.
        connect(cmdInterval[g], &QPushButton::clicked, this, [this, g] {
            if (!Hs) return;
            if ((g == 0 ? Hs->IntervalXpo : Hs->IntervalTxt).Running) {
                const QString t = Hs->StopInterval(g);
                if (!t.isEmpty()) mmInterval[g]->appendPlainText(t);
                UpdateIntervalButtons();
                return;
            }
            // StartInterval receives only the group number, so the bounds must be stored in the
            // service before the call. The references write straight into its fields, and
            // showEvent reads the same fields when the form is shown again.
            double& d1 = g == 0 ? Hs->XpoIntervalDT1 : Hs->TxtIntervalDT1;
            double& d2 = g == 0 ? Hs->XpoIntervalDT2 : Hs->TxtIntervalDT2;
            d1 = fromQt(dtFrom[g]->dateTime());
            d2 = fromQt(dtTo[g]->dateTime());
            mmInterval[g]->appendPlainText(Hs->StartInterval(g));
            UpdateIntervalButtons();
        });
    }
    if (Hs) {
        // Both callbacks capture this form, so they must not outlive it; the destructor resets
        // them.
        Hs->View.DatesChanged = [this] { ShowDates(); };
        Hs->View.IntervalText = [this](int g, const QString& t) {
            mmInterval[g == 0 ? 0 : 1]->appendPlainText(t);
            // The service's message may mean that the interval has ended, so the button captions
            // are refreshed with every text.
            UpdateIntervalButtons();
        };
    }
}

// The service is still used here, so it must outlive the form. Without the reset, its next
// notification would call into a destroyed window.
TfrmHistoryServer::~TfrmHistoryServer() {
    if (Hs) Hs->View = {};
}

// Showing the form rereads the dates from the service, so edits that were not applied are lost.
void TfrmHistoryServer::showEvent(QShowEvent* e) {
    TfrmObject::showEvent(e);
    ShowDates();
    if (!Hs) return;
    dtFrom[0]->setDateTime(toQt(Hs->XpoIntervalDT1));
    dtTo[0]->setDateTime(toQt(Hs->XpoIntervalDT2));
    dtFrom[1]->setDateTime(toQt(Hs->TxtIntervalDT1));
    dtTo[1]->setDateTime(toQt(Hs->TxtIntervalDT2));
    // Setting the dates above may already have updated the volume, but with one new and one old
    // bound, or not at all if the date stayed the same. These calls work from the finished pair.
    UpdateVolume(0);
    UpdateVolume(1);
    UpdateIntervalButtons();
}

void TfrmHistoryServer::UpdateIntervalButtons() {
    for (int g = 0; g < 2; ++g) {
        const bool running = Hs && (g == 0 ? Hs->IntervalXpo : Hs->IntervalTxt).Running;
        cmdInterval[g]->setText(running ? tr("Остановить") : tr("Загрузить"));
    }
}

// Makes the pickers match the service and forgets unapplied edits. Signals are blocked because the
// constructor's handler would otherwise mark these values as user changes, and the next ApplyClick
// would start downloads nobody asked for.
void TfrmHistoryServer::ShowDates() {
    if (!Hs) return;
    int k = 0;
    for (QDateTimeEdit* e : {dtHistBidDT, dtHistTradeDT, dtHistTextDT}) {
        const int kind = k == 0 ? hkBid : k == 1 ? hkTrade : hkText;
        e->blockSignals(true);
        e->setDateTime(toQt(Hs->HistDT(kind)));
        e->blockSignals(false);
        e->setStyleSheet(QString());
        changed_[k++] = false;
    }
}

void TfrmHistoryServer::UpdateVolume(int g) {
    if (!Hs) return;
    const double mb = Hs->IntervalVolumeMB(g, fromQt(dtFrom[g]->dateTime()), fromQt(dtTo[g]->dateTime()));
    lbVolume[g]->setText(tr("Примерный объем данных к загрузке") + QStringLiteral(": ") + QString::number(mb, 'f', 1) + QStringLiteral(" Mb"));
}

// Only dates the user touched are written. A stopped service just stores them; a running one also
// starts a download, one for XPO if Bid or Trade changed and one for TXT. If an exception comes
// before ShowDates, that call is skipped and the pickers are not reread.
void TfrmHistoryServer::ApplyClick() {
    try {
        TfrmObject::ApplyClick();
        if (!Hs) return;
        const bool run = Hs->Started();
        const bool xpo = changed_[0] || changed_[1], txt = changed_[2];
        if (changed_[0]) Hs->SetHistDT(hkBid, fromQt(dtHistBidDT->dateTime()));
        if (changed_[1]) Hs->SetHistDT(hkTrade, fromQt(dtHistTradeDT->dateTime()));
        if (changed_[2]) Hs->SetHistDT(hkText, fromQt(dtHistTextDT->dateTime()));
        // Only a zero is replaced; another value of `com` is kept. This happens for a stopped
        // service too.
        if (xpo && Hs->com == 0) Hs->com = 1;
        if (run && xpo) {
            Hs->SetComment(tr("Загрузка %1 истории после смены интервала дат").arg(QStringLiteral("XPO")));
            Hs->DownloadXPO();
        }
        if (run && txt) {
            Hs->SetComment(tr("Загрузка %1 истории после смены интервала дат").arg(QStringLiteral("TXT")));
            Hs->DownloadTXT();
        }
        ShowDates();
    } catch (const std::exception& ex) {
        if (Hs) Hs->Eo(Hs->Caption + QStringLiteral(".Apply: ") + ExceptionText(ex));
    }
}

void TfrmHistoryServer::LayoutPages() {
    TfrmObject::LayoutPages();
    int y = 8;
    // Places one row and moves `y` down by 26. A pair gets 230 and 160 pixels with the second at x
    // 244; a single widget gets 400. The three date rows land at 8, 34 and 60, the eight single
    // rows start at 86, and the buttons follow at 294.
    auto row = [&](QWidget* a, QWidget* b = nullptr) {
        a->setGeometry(8, y, b ? 230 : 400, 22);
        if (b) b->setGeometry(244, y, 160, 22);
        y += 26;
    };
    row(chHistBID, dtHistBidDT);
    row(chHistTrade, dtHistTradeDT);
    row(chHistText, dtHistTextDT);
    for (QWidget* w : {static_cast<QWidget*>(chReloadXPO), static_cast<QWidget*>(chReloadTXT), static_cast<QWidget*>(chReImport),
                       static_cast<QWidget*>(chHReplace),
                       static_cast<QWidget*>(chHistFile), static_cast<QWidget*>(edHistPath), static_cast<QWidget*>(chSend2Global),
                       static_cast<QWidget*>(chGlobalMini)})
        row(w);
    cmdLoadXPO->setGeometry(8, y, 96, 26);
    cmdLoadTXT->setGeometry(108, y, 96, 26);
    cmdImport->setGeometry(208, y, 96, 26);
    y += 30;
    cmdReload->setGeometry(8, y, 300, 26);
    y = 8;
    // Caption on the left, field on the right; the proxy switch heads the
    // proxy fields.
    for (int i = 0; i < ServerLabels.size(); ++i) {
        // Index 7 is the proxy host caption. Seven rows precede it, so the switch sits at 8 + 7 *
        // 26 = 190 and the host row moves to 216.
        if (i == 7) {
            chProxy->setGeometry(8, y, 400, 22);
            y += 26;
        }
        ServerLabels[i]->setGeometry(8, y, 230, 22);
        ServerLabels[i]->buddy()->setGeometry(244, y, 160, 22);
        y += 26;
    }
    for (int g = 0; g < 2; ++g) {
        // The two groups stand side by side, XPO at x 8 and TXT at x 208.
        const int x = 8 + g * 200;
        dtFrom[g]->setGeometry(x, 8, 92, 22);
        dtTo[g]->setGeometry(x + 96, 8, 92, 22);
        lbVolume[g]->setGeometry(x, 34, 190, 22);
        cmdInterval[g]->setGeometry(x, 60, 100, 26);
        mmInterval[g]->setGeometry(x, 90, 190, 200);
    }
}

void RegisterHistoryServerForm() {
    RegisterServiceForm(QStringLiteral("TfrmHistoryServer"), [](TService* s) { return new TfrmHistoryServer(s); });
}
