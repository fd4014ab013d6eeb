/*
 * Runs a service through its life and carries quotes to the services linked to it. QuotePost
 * checks a quote, resolves its symbol and pushes copies into the clients' queues; a client's queue
 * timer passes them through QuoteProcess to its own QuotePost with one more hop. Meanwhile Timer
 * compares the connection and data clocks with their limits. AlertRestart restarts a silent
 * service and may engage a reserve, which HaveData releases when the service's own quotes return.
 */
#include "core/sr_Object.h"

#include "platform/pf_SecretStore.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectTools.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {
// PrepareCreate leaves the ID and form class here for the next constructor, which takes no
// arguments. It must therefore be called before each construction, or the new service takes over
// the values of the one before.
int g_prepId = 0;
QString g_prepForm;
TServiceViewFactory g_viewFactory;

// Earliest plausible quote time: 1990-01-01.
constexpr double kFirstQuoteDay = 32874.0;

int64_t monoNow() { return pf::CurrentClock().monotonicMs(); }

// Uses floor, not truncation, so a negative value still gives a time of day: -0.25 becomes 0.75.
// Zone conversions that step back over midnight depend on this.
double frac(double x) { return x - std::floor(x); }

// Whole minutes are compared as integers, because two doubles for the same minute can differ in
// their last bits after arithmetic.
int64_t minuteIndex(double minuteDt) { return std::llround(minuteDt * 1440.0); }

QString kRuNoConnect() {
    const QString s = QCoreApplication::translate("TService", "Нет связи");
    return s;
}
QString kRuNoData() {
    const QString s = QCoreApplication::translate("TService", "Нет данных");
    return s;
}
QString kRuUntilReconnect() {
    const QString s = QCoreApplication::translate("TService", "До повторного подключения осталось");
    return s;
}

// Removes each occurrence of the pointer and does nothing when it is absent, so callers need not
// check first.
template <class T>
void removeAll(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
}  // namespace

double ServerGmtOffset = 0;

// The upper bound for quote times: the later of the machine's and the server's clock, plus two
// days. An offset of +1 gives now + 3, while -1 still gives now + 2, so a server running behind
// never tightens the limit.
double LatestPlausibleGmt() {
    const double now = NowGmt();
    return std::max(now, now + ServerGmtOffset) + 2.0;
}

void SetServiceViewFactory(TServiceViewFactory factory) { g_viewFactory = std::move(factory); }

// Negative durations show as zero, and the hours wrap at 24. For 90061000 ms the seconds are
// 90061: 25 hours become 1, and the text is "01:01:01".
QString ElapsedText(int64_t ms) {
    if (ms < 0) ms = 0;
    const int64_t s = ms / 1000;
    const int h = int((s / 3600) % 24), m = int((s / 60) % 60), sec = int(s % 60);
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(sec, 2, 10, QLatin1Char('0'));
}

void TService::PrepareCreate(int id, const QString& formClass) {
    g_prepId = id;
    g_prepForm = formClass;
}

// The timers are built here but not started. gTimer ticks once a second for the watchdog; qTimer,
// at 10 ms, runs just while quotes are queued.
TService::TService() : fmClass(g_prepForm), ID(g_prepId) {
    Sini = QStringLiteral("Service_") + QString::number(ID);
    gTimer = std::make_unique<pf::Timer>([this] { TimerEvent(); });
    gTimer->setInterval(1000);
    qTimer = std::make_unique<pf::Timer>([this] { QTimerEvent(); });
    qTimer->setInterval(10);
}

// ---------------------------------------------------------------------------
// Life cycle

void TService::Create() {
    try {
        SkipList.reset();
        SkipFirst = false;
        fm = nullptr;
        Sini = QStringLiteral("Service_") + QString::number(ID);
        TKVIniFile& ini = MainIni();
        // The settings are handled in one batch. The sv calls below both read a value and bind the
        // member to its key, so that SaveProps can write it back later.
        TKVIniFile::Batch batch(ini);
        svStr(&Caption, QStringLiteral("Name"), QStringLiteral("Service") + QString::number(ID));
        SetDebug(ini.ReadBool(Sini, QStringLiteral("Debug"), false));
        RStart = RStartID = 0;
        fDestroy = ManualStart = false;
        MustClose = true;
        QuoteWork = false;
        CanDelete = true;
        OnlyOne = false;
        FlQuote = false;
        FNews = false;
        FStatus = 0;
        NeedData = 0;
        Tick = 1;
        History = NewsClient = false;
        AutoStartEn = LogEnable = LogSave = true;
        LogEnd = false;
        Caption = Caption.trimmed();

        const QString defLog = QStringLiteral("Service") + QString::number(ID) + QStringLiteral(".log");
        svStr(&LogFileName, QStringLiteral("LogFile"), defLog);
        // The log stays in the log folder whatever the settings say.
        LogFileName = PlainLogFileName(LogFileName);
        // A name that PlainLogFileName reduces to nothing falls back to the default, so the log
        // always has a file name.
        if (LogFileName.isEmpty()) LogFileName = defLog;
        CanDelete = ini.ReadBool(Sini, QStringLiteral("CanDelete"), true);
        svBool(&AutoStart, QStringLiteral("AutoStart"), false);
        svBool(&NeedNews, QStringLiteral("NeedNews"), true);
        svInt(&NewsHist, QStringLiteral("NewsHist"), 3);
        svInt(&NewsLive, QStringLiteral("NewsLive"), 3);
        svBool(&NewsTop, QStringLiteral("NewsTop"), true);
        svBool(&NewsPlay, QStringLiteral("NewsPlay"), true);
        svBool(&NewsLast, QStringLiteral("NewsLast"), true);
        NewsStart = NewsLast;
        NewsStartFL = false;
        svStr(&StreamName, QStringLiteral("StreamName"), QString());
        svStr(&ServiceTypeName, QStringLiteral("ServiceType"), QString());
        svIndex(&SynonymID, QStringLiteral("SynonymID"), 0, 1);
        FindSynonym(NeedSyn, SynonymID);
        QuoteTerm = false;
        TimeBar = 0;

        svBool(&cntConnect, QStringLiteral("cntConnect"), true);
        svInt(&cntCTime, QStringLiteral("cntCTime"), 15);
        // The default here is the value just read into cntCTime, so this line must stay after the
        // one above.
        svInt(&cntCTimeAlt, QStringLiteral("cntCTimeAlt"), cntCTime);
        svBool(&cntData, QStringLiteral("cntData"), true);
        svInt(&cntDelta1, QStringLiteral("cntDelta1"), 30);
        svInt(&cntDelta1Alt, QStringLiteral("cntDelta1alt"), 120);
        svInt(&cntDelta2, QStringLiteral("cntDelta2"), 60);
        svInt(&cntDelta2Alt, QStringLiteral("cntDelta2alt"), 180);
        svBool(&cntSound, QStringLiteral("cntSound"), true);
        svBool(&cntAlert, QStringLiteral("cntAlert"), true);
        svBool(&cntUp, QStringLiteral("cntUp"), true);
        svBool(&cntSMS, QStringLiteral("cntSms"), false);
        svBool(&cntWinPopup, QStringLiteral("cntWinPopup"), false);
        svBool(&cntService, QStringLiteral("cntService"), false);
        svIndex(&cntServiceID, QStringLiteral("cntServiceID"), 0, 1);

        // The day window: 06:00 to 19:00 of the reference zone by default,
        // stored in GMT, used in local time. Conversions take today's date so
        // that the zone rules of today apply.
        const double today = std::floor(NowGmt());
        // Reference time of day to GMT. In winter 06:00 becomes 05:00, in summer 04:00. The
        // fraction alone is kept, since 00:30 of the reference zone falls on the previous GMT day.
        auto refToGmt = [&](double tod) { return frac(Gmt1ToGmt(today + tod)); };
        const QString kT1 = QStringLiteral("cntTime1"), kT2 = QStringLiteral("cntTime2");
        double t1 = 0, t2 = 0;
        if (ini.ReadBool(Sini, QStringLiteral("TranslateTimeToGmt"), false)) {
            t1 = ini.ReadDateTime(Sini, kT1, refToGmt(6.0 / 24));
            t2 = ini.ReadDateTime(Sini, kT2, refToGmt(19.0 / 24));
        } else {
            // Sections without the flag hold local times. They are converted once, written back as
            // GMT and marked, so the next start does not shift them again. A value of 0 counts as
            // unset and takes the default. On a machine at GMT+3 a stored 08:00 becomes 05:00.
            ini.WriteBool(Sini, QStringLiteral("TranslateTimeToGmt"), true);
            const double v1 = ini.ReadDateTime(Sini, kT1, 0);
            const double v2 = ini.ReadDateTime(Sini, kT2, 0);
            t1 = v1 != 0 ? frac(LocalToGmt(today + frac(v1))) : refToGmt(6.0 / 24);
            t2 = v2 != 0 ? frac(LocalToGmt(today + frac(v2))) : refToGmt(19.0 / 24);
            ini.WriteDateTime(Sini, kT1, t1);
            ini.WriteDateTime(Sini, kT2, t2);
        }
        // Back to local time for InDayWindow, which is given the local time of day. With the
        // machine at GMT+3, 05:00 GMT becomes 08:00 again.
        cntTime1 = frac(GmtToLocal(today + frac(t1)));
        cntTime2 = frac(GmtToLocal(today + frac(t2)));
        CheckCNTTime();
        cntServiceID = ini.ReadInteger(Sini, QStringLiteral("cntServiceID"), cntServiceID);

        MustConnect = MustData = false;
        IgnorWorkWeek = false;
        CanMakeAlert = true;
        batch.Commit();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Create ") + ExceptionText(e));
    }
}

void TService::Default(const QString& SynonymName, const QString& pStreamName) {
    try {
        TKVIniFile& ini = MainIni();
        // The defaults are applied once per settings section. After that the flag is set, and
        // links the user has removed do not come back at the next start.
        if (ini.ReadBool(Sini, QStringLiteral("ServiceCreate"), false)) return;
        TKVIniFile::Batch batch(ini);
        ini.WriteBool(Sini, QStringLiteral("ServiceCreate"), true);
        if (!pStreamName.isEmpty()) {
            StreamName = pStreamName;
            // Kept in the section: the stream must survive the next start.
            ini.WriteString(Sini, QStringLiteral("StreamName"), StreamName);
        }
        const QString upper = SynonymName.toUpper();
        for (TSynonym* syn : SynonymList) {
            if (syn->UpperName == upper) {
                NeedSyn = syn;
                SynonymID = syn->ID;
                ini.WriteInteger(Sini, QStringLiteral("SynonymID"), SynonymID);
                break;
            }
        }
        if (InternetQuoteService && InternetQuoteService != this) {
            const auto& l = InternetQuoteService->qClientList;
            // The settings are touched just when the link is not there yet, so an existing client
            // entry is not overwritten.
            if (std::find(l.begin(), l.end(), this) == l.end()) {
                ini.WriteInteger(Sini, QStringLiteral("Client1"), InternetQuoteService->ID);
                ini.WriteInteger(Sini, QStringLiteral("ClientCount"), 1);
                LinkQuoteClient(InternetQuoteService, this);
            }
        }
        // A new quote source feeds the History Database when nothing feeds it
        // yet, so that quotes are stored without the user ticking the source.
        TService* hd = HistoryDatabaseService;
        // Looks through the client lists of the other services for the database. One existing
        // source is enough to leave the links as they are.
        if (qServer && hd && hd != this) {
            bool fed = false;
            for (TService* s : ServiceList) {
                if (s == hd) continue;
                const auto& l = s->qClientList;
                if (std::find(l.begin(), l.end(), hd) != l.end()) {
                    fed = true;
                    break;
                }
            }
            // LinkQuoteClient refuses a link that would close a loop, so it is called before
            // anything is written. With two sources already in the database's section, n is 3 and
            // this service becomes Client3.
            if (!fed && LinkQuoteClient(this, hd)) {
                // Kept among the database's sources in its own section.
                const int n = std::max(0, ini.ReadInteger(hd->Sini, QStringLiteral("ClientCount"), 0)) + 1;
                ini.WriteInteger(hd->Sini, QStringLiteral("Client") + QString::number(n), ID);
                ini.WriteInteger(hd->Sini, QStringLiteral("ClientCount"), n);
                const QString text = QCoreApplication::translate("TService", "Сервис %1 подключен источником котировок к сервису %2").arg(Caption, hd->Caption);
                LogMain(text);
                lg(text);
            }
        }
        batch.Commit();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Default: ") + ExceptionText(e));
    }
}

void TService::Start() {
    try {
        TimerStop = false;
        SetStatus(1);
        // AlertRestart raises RStart before it starts a reserve, so a count of 0 here means that
        // no service asked for this start. StopReserv relies on the flag to leave a manually
        // started service running.
        ManualStart = RStart == 0;
        Host().RedrawServiceRow(SGR, 1);
        Host().RefreshButtons();
        if (qServer) gTimer->start();
        const int64_t now = monoNow();
        cntConnectTime = cntDataTime = now;
        cntConnected = false;
        // During an automatic restart the alternative clocks keep running. With a restart limit of
        // 30 s and an alert limit of 120 s, the restarts would otherwise reset the alert clock
        // each time and the alert would never come.
        if (!flRestart) cntDataTimeAlt = cntConnectTimeAlt = now;
        lgd(QCoreApplication::translate("TService", "Сервис запущен"), 0);
        DStart = NowLocal();
        QuotePostCount = 0;
        BlockNDAlert = false;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + ExceptionText(e));
    }
}

// Ends the run: status, timers, queue and comment are cleared. A reserve is released too, unless
// the stop is half of an automatic restart.
void TService::Stop() {
    try {
        // The status goes to 0 before anything else, so QuotePost drops whatever is still posted
        // while the rest is being shut down.
        SetStatus(0);
        Host().RedrawServiceRow(SGR, -1);
        Host().RefreshButtons();
        SetFQuote(false);
        FNews = false;
        // Both timers stop at once; what is still queued belongs to the
        // stopped run and is discarded.
        gTimer->stop();
        TimerStart = false;
        TimerStop = true;
        qTimer->stop();
        qTimerOn_ = false;
        // Queued slots are overwritten, not just forgotten, so they give up their symbol names
        // now. The ring keeps its capacity for the next run. QTimerEvent may be on the call stack:
        // it then finds the count at 0 and leaves its loop.
        for (size_t i = 0; i < qCount_; ++i) ring_[(qHead_ + i) & (ring_.size() - 1)] = TQuote(0.0);
        qHead_ = qCount_ = 0;
        if (QuotePostCount > 0)
            lg(QCoreApplication::translate("TService", "Поступило котировок после запуска сервиса: %1").arg(QuotePostCount));
        lgd(QCoreApplication::translate("TService", "Сервис остановлен"), 0);
        SetComment(QString());
        ManualStart = false;
        // While flRestart is set the reserve must go on, since this service has no data yet. On a
        // plain stop it is let go, and this service's own count as a reserve falls to 0.
        if (!flRestart) {
            RStart = 0;
            if (RStartID > 0) {
                lgd(QCoreApplication::translate("TService", "Остановка резервного сервиса"), 0);
                StopReserv();
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + ExceptionText(e));
    }
}

// Unlike AlertRestart this leaves flRestart alone. In a plain call Stop therefore releases the
// reserve, and Start resets the alternative clocks as well. The two clocks are set again at the
// end so that time spent in Start does not count as silence.
void TService::SmartRestart() {
    Stop();
    Start();
    cntDataTime = cntConnectTime = monoNow();
}

void TService::MakeForm() {
    try {
        // An existing view is kept, so repeated calls to Show create one view. Without a factory
        // fm stays null, and the code that uses it tests for that.
        if (!fm && g_viewFactory) fm = g_viewFactory(fmClass, this);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".MakeForm: ") + ExceptionText(e));
    }
}

void TService::Show() { MakeForm(); }

void TService::Apply() { SaveProps(); }

void TService::SetStatus(int value) {
    try {
        FStatus = value;
        if (fm) fm->SetStatusButton(value == 1);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".SetStatus: ") + ExceptionText(e));
    }
}

TService::~TService() {
    try {
        if (SettingsOpen()) MainIni().WriteBool(Sini, QStringLiteral("Debug"), FDebug);
        if (fm) {
            MustClose = true;
            // fm is cleared before the view closes, so calls made by the closing view find no view
            // to write to.
            TServiceView* view = std::exchange(fm, nullptr);
            view->CloseView();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Destroy.FreeForm: ") + ExceptionText(e));
    }
    try {
        // fDestroy makes QuotePost discard quotes from here on, including any posted by the steps
        // below.
        QuoteTerm = fDestroy = true;
        PropList.clear();
        // A reserve this service engaged is released; services it stands in
        // for forget it; nobody keeps a reference to it.
        if (RStartID > 0) StopReserv();
        // Services that this one stands in for lose its ID, so their next alert engages a reserve
        // afresh and does not count on one that is gone.
        for (TService* f : RClientList)
            if (f->RStartID == ID) f->RStartID = 0;
        // The other services may hold raw pointers to this one in their client lists. They are
        // removed before the object goes, since QuotePost follows those pointers without checking
        // them.
        for (TService* other : ServiceList)
            if (other != this) other->ForgetService(this);
        ServiceList.Remove(this);
        if (HistoryDatabaseService == this) HistoryDatabaseService = nullptr;
        if (InternetQuoteService == this) InternetQuoteService = nullptr;
        // The timers go before the queue and lists they work on, so no tick can run over released
        // members.
        qTimer.reset();
        gTimer.reset();
        RClientList.clear();
        qClientList.clear();
        nClientList.clear();
        ring_.clear();
        qCount_ = 0;
        // Cache stores plain pointers and MakeBar allocated the bars, so they are deleted here
        // before the table is cleared.
        for (int i = 0; i < Cache.Count(); ++i) delete static_cast<RMinuteBar*>(Cache.Get(i));
        Cache.Clear();
        SkipList.reset();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Destroy ") + ExceptionText(e));
    }
}

// Drops the client links to a service being destroyed. Its ID is cleared too when it was the
// engaged reserve, so StopReserv will not look for it later.
void TService::ForgetService(TService* other) {
    removeAll(qClientList, other);
    removeAll(nClientList, other);
    removeAll(RClientList, other);
    if (RStartID != 0 && RStartID == other->ID) RStartID = 0;
}

namespace {
// Depth-first search along the quote links. The seen list visits a service once, which ends the
// search even if the links already contain a loop and saves work where paths meet again.
bool reaches(const TService* from, const TService* target, std::vector<const TService*>& seen) {
    if (from == target) return true;
    if (std::find(seen.begin(), seen.end(), from) != seen.end()) return false;
    seen.push_back(from);
    for (const TService* c : from->qClientList)
        if (reaches(c, target, seen)) return true;
    return false;
}

bool link(std::vector<TService*>& list, TService* source, TService* client, const char* what) {
    if (!source || !client) return false;
    // An existing link counts as success and is not added twice; a second entry would deliver each
    // quote twice.
    if (std::find(list.begin(), list.end(), client) != list.end()) return true;
    std::vector<const TService*> seen;
    // A link from source to client closes a loop exactly when the client already reaches the
    // source. If A feeds B, linking B to A finds B from A and is refused.
    if (source == client || reaches(client, source, seen)) {
        LogMain(QString::fromLatin1(what) + QStringLiteral(": ") + client->Caption + QStringLiteral(" -> ") +
                source->Caption + QCoreApplication::translate("TService", ": связь образует цикл и не создаётся"));
        return false;
    }
    list.push_back(client);
    return true;
}
}  // namespace

bool TService::LinkQuoteClient(TService* source, TService* client) {
    return source && link(source->qClientList, source, client, "LinkQuoteClient");
}

bool TService::LinkNewsClient(TService* source, TService* client) {
    if (!source || !client || source == client) return false;
    auto& l = source->nClientList;
    // Returns true for an existing link too, but adds no second entry. A service cannot be its own
    // news client.
    if (std::find(l.begin(), l.end(), client) == l.end()) l.push_back(client);
    return true;
}

// ---------------------------------------------------------------------------
// Quote path

void TService::QuoteCreate(TQuote& q) {
    // Clears whatever the caller left in q and stamps it with this service's ID. QuotePost
    // compares that ID with its own to tell fresh quotes from relayed ones.
    q = TQuote();
    q.Service = ID;
    q.SetStream(StreamName);
}

void TService::push(const TQuote& src, const QString& name) {
    // The ring is full, or was never allocated. Its size starts at 64 and doubles, so it stays a
    // power of two and size - 1 works as an index mask. The quotes move over in order from the
    // head, and the head becomes 0.
    if (qCount_ == ring_.size()) {
        const size_t n = ring_.empty() ? 64 : ring_.size() * 2;
        std::vector<TQuote> grown(n, TQuote(0.0));
        for (size_t i = 0; i < qCount_; ++i) grown[i] = std::move(ring_[(qHead_ + i) & (ring_.size() - 1)]);
        ring_.swap(grown);
        qHead_ = 0;
    }
    // The slot after the last queued quote. With size 64, head 60 and 10 quotes waiting, (60 + 10)
    // & 63 gives slot 6. The slot may hold an old quote, so the fields are assigned one by one.
    TQuote& d = ring_[(qHead_ + qCount_) & (ring_.size() - 1)];
    d.Symbol = src.Symbol;
    // The name comes from the caller, not from src: the receiving service is given the symbol
    // under its own alias.
    d.SymbolName = name;
    d.SymbolID = src.SymbolID;
    d.Service = src.Service;
    d.DT = src.DT;
    d.QType = src.QType;
    d.Hops = src.Hops;
    d.Value1 = src.Value1;
    d.Value2 = src.Value2;
    d.Value3 = src.Value3;
    d.FStream = src.FStream;
    d.Expire = src.Expire;
    d.Expire2 = src.Expire2;
    d.ExpireDT = src.ExpireDT;
    ++qCount_;
    startQueueTimer();
}

void TService::logQuoteDrop(const QString& line) {
    const int64_t now = pf::CurrentClock().monotonicMs();
    // At most one line per interval, so a stream of bad quotes does not flood the log. The
    // counters still advance in between, and the next line shows the full number. dropLogged_ lets
    // the first line through whatever the clock reads.
    if (dropLogged_ && now - dropLogMs_ < kDropLogIntervalMs) return;
    dropLogged_ = true;
    dropLogMs_ = now;
    lg(line);
}

void TService::startQueueTimer() {
    // The flag spares a timer call for each quote pushed while the timer already runs. It must be
    // cleared wherever qTimer is stopped, or later quotes would wait in the queue for good.
    if (qTimerOn_) return;
    qTimerOn_ = true;
    qTimer->start();
}

// Takes over the quote and empties q on each return, also after an exception, so a caller must not
// read it afterwards. Quotes of a stopped or closing service, or without symbol ID and name, are
// dropped without being counted.
void TService::QuotePost(TQuote& q) {
    try {
        if (ProgramClosing || FStatus == 0 || (q.SymbolID == 0 && q.SymbolName.isEmpty()) || fDestroy) {
            q = TQuote(0.0);
            return;
        }
        // Implausible quotes never reach the day statistics or the clients.
        const char* reason = nullptr;
        // The date test is written as a negated comparison on purpose: a NaN time compares false
        // and is rejected here too, where a plain "less than" would let it pass.
        if (!std::isfinite(q.Value1) || !std::isfinite(q.Value2) || !std::isfinite(q.Value3))
            reason = QT_TRANSLATE_NOOP("TService", "цена не является числом");
        else if (!(q.DT >= kFirstQuoteDay))
            reason = QT_TRANSLATE_NOOP("TService", "время котировки раньше 1990 года");
        else if (q.DT > LatestPlausibleGmt())
            reason = QT_TRANSLATE_NOOP("TService", "время котировки в будущем");
        if (reason) {
            ++QuoteDropCount;
            logQuoteDrop(QCoreApplication::translate("TService", "Отброшено неправдоподобных котировок: %1 (последняя: %2, %3)")
                             .arg(QuoteDropCount)
                             .arg(q.SymbolName.isEmpty() ? QString::number(q.SymbolID) : q.SymbolName)
                             .arg(QCoreApplication::translate("TService", reason)));
            q = TQuote(0.0);
            return;
        }
        // Each relay adds one to Hops, so a quote that goes round a loop of services stops here
        // and does not circulate forever. Such drops have a counter of their own.
        if (q.Hops > kMaxHops) {
            ++QuoteHopDropCount;
            logQuoteDrop(QCoreApplication::translate("TService", "Отброшено котировок после %1 пересылок: %2").arg(kMaxHops).arg(QuoteHopDropCount));
            q = TQuote(0.0);
            return;
        }
        if (Config.ConfAni) Host().AnimateTray();
        // A relayed quote keeps the ID of the service that created it. It therefore does not reset
        // this service's data clock or release its reserve: data from elsewhere do not prove that
        // this source works.
        const bool own = q.Service == ID;
        if (own) {
            HaveData();
            SetFQuote(true);
        }
        // A quote may arrive with a name, an ID or both, and the missing half is filled in. A
        // deleted symbol is not taken up, so the quote then fails the test further down and goes
        // no further.
        if (q.SymbolID == 0) {
            // Only a lookup by name needs the name in upper case; otherwise
            // the posted name goes no further.
            q.SymbolName = q.SymbolName.toUpper();
            TSymbolBasic* s = resolveName(q.SymbolName);
            if (s && !s->Deleted) {
                q.SymbolID = s->ID;
                q.Symbol = s;
            }
        } else if (q.SymbolName.isEmpty()) {
            TSymbolBasic* s = GetSymbolByID(q.SymbolID);
            if (s && !s->Deleted) q.SymbolName = NeedSyn ? NeedSyn->AliasOf(s) : s->UpperName;
        }
        if (!q.Symbol) {
            TSymbolBasic* s = GetSymbolByID(q.SymbolID);
            if (s && !s->Deleted) q.Symbol = s;
        }
        TSymbolBasic* sym = q.Symbol;
        if (q.SymbolID > 0 && sym && !q.SymbolName.isEmpty() && !sym->Deleted) {
            if (SkipFirst) {
                if (!SkipList) SkipList = std::make_unique<TAr>();
                // With SkipFirst on, the first quote of each symbol is swallowed and its ID
                // remembered; the second one passes. The list is emptied by Create, not by Start,
                // so a restart does not skip again.
                if (!SkipList->Get(q.SymbolID)) {
                    SkipList->Put(q.SymbolID, sym);
                    q = TQuote(0.0);
                    return;
                }
            }
            ++QuotePostCount;
            if (QuotePostCount == 1) lg(QCoreApplication::translate("TService", "Поступила первая котировка"));
            else if (QuotePostCount % 500 == 0)
                lg(QCoreApplication::translate("TService", "Поступило котировок после запуска сервиса: %1").arg(QuotePostCount));
            if (Config.ConfViewData && own) {
                // Just the values are kept here; Comment builds the text when a row is drawn.
                // Formatting is thus not repeated for quotes that are overwritten before anyone
                // sees them.
                viewSymbol_ = sym;
                viewBid_ = q.Value1;
                viewAsk_ = q.Value2;
                viewPending_ = true;
                Host().RedrawServiceRow(SGR, 4);
            }
            // Only the poster's own quotes count for the day statistics; a
            // relayed copy was counted where it entered.
            if (q.Hops == 0) DayQuote(q);

            // The quote is queued at the client, not processed in this call. Long chains therefore
            // do not nest, and a client that stops or destroys a service does so from its own
            // timer, outside this loop.
            for (TService* t : qClientList) {
                if (t->FStatus != 1) continue;
                if (t->NeedSyn) t->push(q, t->NeedSyn->AliasOf(sym));
                else t->push(q, sym->Name);
            }
            // The services this one stands in for get its quotes as well. With cntEquStream set,
            // such a service accepts just quotes of its own stream.
            for (TService* t : RClientList) {
                if (t->FStatus != 1) continue;
                if (t->cntEquStream && t->StreamName != q.Stream()) continue;
                if (t->NeedSyn) t->push(q, t->NeedSyn->AliasOf(sym));
                else t->push(q, sym->Name);
            }
        }
        q = TQuote(0.0);
    } catch (const std::exception& e) {
        q = TQuote(0.0);
        Eo(Caption + QStringLiteral(".QuotePost: ") + ExceptionText(e));
    }
}

// Finds the symbol for an upper-case name through a small cache in front of the table lookup. The
// result may be null, and a failed lookup is cached as well.
TSymbolBasic* TService::resolveName(const QString& upper) {
    if (!nameCache_) nameCache_ = std::make_unique<NameCacheEntry[]>(kNameCacheSize);
    // Two ways per set, the newest first.
    const uint64_t key = uint64_t(quintptr(upper.constData())) * 0x9E3779B97F4A7C15ull;
    // The top byte of the product picks a pair of neighbouring entries. Multiplying by 2 keeps the
    // index even, so set[1] lies in the same pair. The mask needs kNameCacheSize to be a power of
    // two.
    NameCacheEntry* set = &nameCache_[(size_t(key >> 56) * 2) & (kNameCacheSize - 1)];
    if (!upper.isEmpty()) {
        for (int w = 0; w < 2; ++w) {
            const NameCacheEntry& e = set[w];
            // Buffer address and length are compared, not characters. This works because the entry
            // shares the string's buffer, which cannot be reused for other text meanwhile. An
            // equal name in another buffer just misses and is looked up. A changed table version
            // or a deleted symbol makes the entry void.
            if (e.Name.constData() == upper.constData() && e.Name.size() == upper.size() && e.Table == NeedSyn &&
                e.Version == SymbolTablesVersion && !(e.Symbol && e.Symbol->Deleted))
                return e.Symbol;
        }
    }
    // The first symbol (or link) of that name that is not deleted, so that a
    // successor with the name or alias of a deleted symbol gets its quotes.
    TSymbolBasic* s = NeedSyn ? NeedSyn->FindLiveByUpperName(upper) : SymbolList.FindLiveUpper(upper);
    // The newer entry moves to the second place before the first is overwritten, so the older of
    // the two is the one that drops out.
    set[1] = std::move(set[0]);
    set[0].Name = upper;
    set[0].Symbol = s;
    set[0].Table = NeedSyn;
    set[0].Version = SymbolTablesVersion;
    return s;
}

void TService::DayQuote(const TQuote& q) {
    try {
        TSymbolBasic* s = GetSymbolByID(q.SymbolID);
        if (!s) return;
        const float bid = q.Value1;
        // The trading day is that of the reference zone: in winter a quote at 23:30 GMT is at
        // 00:30 there and opens the next day.
        const double day = DayNumber(GmtToGmt1(q.DT));
        if (day > s->DayDT1) {
            s->DayO = s->DayH = s->DayL = bid;
            s->DayDT1 = day;
        } else if (day == s->DayDT1) {
            // A value of 0 in DayL or DayO means not yet set. Without that test a low of 0 would
            // stay, since no positive bid is below it.
            if (bid > s->DayH) s->DayH = bid;
            if (bid < s->DayL || s->DayL == 0) s->DayL = bid;
            if (s->DayO == 0) s->DayO = bid;
        }
        // A quote of an earlier day leaves today's open, high and low alone.
        // The day's last values move only forward in time: a quote stamped
        // before the last one (a second source whose clock is behind, a
        // relayed copy) does not replace them.
        const double local = GmtToLocal(q.DT);
        if (local < s->DayDT) {
            Host().QuotesOperations(TQuotesOperation::otOnDayQuote_InvalidateRow, s);
            return;
        }
        // The previous bid and ask stay in LastBID/LastASK for the feeds.
        if (bid >= 0) s->SetBid(bid);
        if (q.Value2 >= 0) s->SetAsk(q.Value2);
        // The old day values must move over before the two lines below replace them, or last and
        // current would be equal.
        s->DayLastBid = s->DayBid;
        s->DayLastAsk = s->DayAsk;
        s->DayBid = bid;
        s->DayAsk = q.Value2;
        s->DayDT = local;
        s->DayStream = q.Stream();
        s->Status = s->StatusFly = 3;
        if (q.Service == ID) {
            s->DaySource = Caption;
        } else {
            TService* src = FindService(q.Service);
            s->DaySource = src ? src->Caption : QString();
        }
        Host().QuotesOperations(TQuotesOperation::otOnDayQuote_InvalidateRow, s);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + ExceptionText(e));
    }
}

// Turns a received quote into a new post by this service. Service and stream are kept from the
// origin, so the clients still see where the quote came from.
void TService::QuoteProcess(TQuote& q) {
    try {
        TQuote c(q.DT);
        c.Symbol = q.Symbol;
        c.SymbolName = q.SymbolName;
        c.SymbolID = q.SymbolID;
        c.Service = q.Service;
        c.QType = q.QType;
        c.Value1 = q.Value1;
        c.Value2 = q.Value2;
        c.Value3 = q.Value3;
        c.FStream = q.FStream;
        // Capped at 255, because one more in a byte would wrap to 0 and the relayed quote would
        // count as fresh in the day statistics.
        c.Hops = uint8_t(std::min(int(q.Hops) + 1, 255));
        QuotePost(c);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#QuoteProcess ") + ExceptionText(e));
    }
}

void TService::QTimerEvent() {
    if (ProgramClosing) {
        qTimer->stop();
        qTimerOn_ = false;
        return;
    }
    // Processing may stop or destroy this service: the quote is moved out of
    // the queue first, and nothing of the service is touched once it is gone.
    const std::weak_ptr<bool> alive = alive_;
    // The whole queue is emptied in one tick, including quotes that arrive while it runs. The head
    // is advanced and the count lowered before processing, so a push that enlarges the ring in
    // between finds a consistent queue.
    QuoteWork = true;
    while (qCount_ > 0) {
        TQuote q = std::move(ring_[qHead_]);
        qHead_ = (qHead_ + 1) & (ring_.size() - 1);
        --qCount_;
        try {
            QuoteProcess(q);
        } catch (const std::exception& e) {
            if (!alive.expired()) Eo(Caption + QStringLiteral(".QTimerEvent.QuoteProcess: ") + ExceptionText(e));
        }
        // alive_ goes with the service, so an expired pointer means that this object no longer
        // exists. The return comes before the loop condition, which would read its members.
        if (alive.expired()) return;
    }
    QuoteWork = false;
    // The queue is empty, so the head can go back to 0. The timer rests until push starts it
    // again.
    qHead_ = 0;
    qTimerOn_ = false;
    qTimer->stop();
}

// Does nothing with a bar here; MakeBar hands its finished bars to this method of
// HistoryDatabaseService.
void TService::PutBar(int32_t, double, float, float, float, float) {}

// Builds minute bars from bids. A bar carries the end of its minute: quotes at 10:00:05 and
// 10:00:40 both belong to 10:01, and one at 10:01:10 belongs to 10:02 and so finishes the first
// bar.
void TService::MakeBar(const TQuote& q) {
    try {
        const double minute = MinuteCeil(q.DT);
        const float bid = q.Value1;
        auto* r = static_cast<RMinuteBar*>(Cache.Get(q.SymbolID));
        auto restart = [&](RMinuteBar* b) {
            b->Open = b->High = b->Low = b->Close = bid;
            b->OpenTime = b->LastTime = q.DT;
            b->BarTime = minute;
        };
        if (!r) {
            r = new RMinuteBar;
            restart(r);
            // Until Put has succeeded the table does not own the bar, so a failure deletes it here
            // before the exception goes on.
            try {
                Cache.Put(q.SymbolID, r);
            } catch (...) {
                delete r;
                throw;
            }
            return;
        }
        // A late quote of the minute already stored: merged into it and
        // stored again, never restarting a bar over it.
        auto mergeStored = [&] {
            if (bid < r->StoredLow) r->StoredLow = bid;
            if (bid > r->StoredHigh) r->StoredHigh = bid;
            // A quote can widen high and low whatever its order, but the close belongs to the
            // latest time. A quote older than the last one merged leaves the close alone.
            if (q.DT > r->StoredLastTime) {
                r->StoredClose = bid;
                r->StoredLastTime = q.DT;
            }
            HistoryDatabaseService->PutBar(q.SymbolID, GmtToGmt1(r->StoredTime), r->StoredOpen, r->StoredHigh, r->StoredLow,
                                           r->StoredClose);
        };
        const int64_t m = minuteIndex(minute);
        if (r->BarTime < 1e-7) {
            // No bar under construction (the database stored the last one
            // when its minute ended): the stored minute is the reference.
            const int64_t stored = r->StoredTime > 1e-7 ? minuteIndex(r->StoredTime) : INT64_MIN;
            if (m > stored) restart(r);
            else if (m == stored && ServiceStarted(HistoryDatabaseService)) mergeStored();
            return;
        }
        const int64_t cur = minuteIndex(r->BarTime);
        if (m == cur) {
            // Within the minute the close follows the quote's time, not its arrival. If 10:00:40
            // comes before 10:00:20, the close stays that of 10:00:40, while both count for high
            // and low.
            if (q.DT > r->LastTime) {
                r->Close = bid;
                r->LastTime = q.DT;
            }
            if (bid < r->Low) r->Low = bid;
            if (bid > r->High) r->High = bid;
        } else if (m > cur) {
            // The finished bar goes to the database with its time moved to the reference zone.
            // KeepAsStored follows PutBar, so that the stored values describe a bar the database
            // was really given.
            if (ServiceStarted(HistoryDatabaseService)) {
                HistoryDatabaseService->PutBar(q.SymbolID, GmtToGmt1(r->BarTime), r->Open, r->High, r->Low, r->Close);
                r->KeepAsStored();
            }
            restart(r);
        } else if (r->StoredTime > 1e-7 && m == minuteIndex(r->StoredTime) && ServiceStarted(HistoryDatabaseService)) {
            mergeStored();
        }
        // Anything older leaves the bars alone.
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QuotePost.MakeBar: ") + ExceptionText(e));
    }
}

// ---------------------------------------------------------------------------
// Watchdog

void TService::CheckCNTTime() {
    cntTime1 = frac(cntTime1);
    cntTime2 = frac(cntTime2);
}

// Both ends belong to the window. The values are compared in whole milliseconds, so rounding noise
// in the fractions does not decide at the edges. The remainder turns a fraction rounded up to
// 86400000 back into midnight, 0.
bool TService::InDayWindow(double timeOfDay) const {
    const int64_t t = std::llround(frac(timeOfDay) * 86400000.0) % 86400000;
    const int64_t a = std::llround(frac(cntTime1) * 86400000.0) % 86400000;
    const int64_t b = std::llround(frac(cntTime2) * 86400000.0) % 86400000;
    if (a <= b) return a <= t && t <= b;
    // From 22:00 to 06:00 the start is the larger number. Then 23:00 passes the first test, 05:00
    // the second, and 12:00 neither.
    return t >= a || t <= b;  // the window wraps past midnight
}

void TService::TimerEvent() {
    if (ProgramClosing) return;
    try {
        Timer();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#TimerCall: ") + ExceptionText(e));
    }
}

// The watchdog tick. Each check has two clocks: the plain one leads to a restart, the alternative
// one to an alert for the user. An action resets its own clock, so it repeats after another full
// limit if the silence goes on.
void TService::Timer() {
    const bool week = WorkWeekActive || IgnorWorkWeek;
    if (FStatus == 1 && week) {
        const int64_t now = monoNow();
        if (MustConnect && cntConnect && !cntConnected) {
            const int64_t altMs = now - cntConnectTimeAlt;
            if (altMs / 1000 >= cntCTimeAlt && CanMakeAlert)
                AlertRestartAlt(kRuNoConnect() + QStringLiteral(": ") + ElapsedText(altMs));
            const int64_t ms = monoNow() - cntConnectTime;
            const int64_t s = ms / 1000;
            // The last five seconds count down in the comment. With a limit of 15 s, 12 s without
            // a connection shows 3; at 15 s the restart follows.
            if (s < cntCTime && s >= cntCTime - 5) {
                SetComment(kRuNoConnect() + QStringLiteral(": ") + ElapsedText(ms) + QStringLiteral(". ") + kRuUntilReconnect() +
                           QStringLiteral(": ") + f2s(0, double(cntCTime - s)));
            } else if (s >= cntCTime) {
                if (CanMakeAlert) AlertRestart(kRuNoConnect() + QStringLiteral(": ") + ElapsedText(ms));
                else SetComment(QString());
            }
        }
        // The status is tested again because the restart above may have changed it. Where a
        // connection is required, missing data count just while it is up, so one failure does not
        // trigger both checks.
        if (FStatus == 1 && MustData && cntData && !BlockNDAlert && (!MustConnect || cntConnected)) {
            const bool day = InDayWindow(frac(NowLocal()));
            const int alertLimit = day ? cntDelta1Alt : cntDelta2Alt;
            const int limit = day ? cntDelta1 : cntDelta2;
            const int64_t altMs = monoNow() - cntDataTimeAlt;
            // This alert needs the working week itself, while the restart below also runs when
            // IgnorWorkWeek alone let the check in.
            if (altMs / 1000 >= alertLimit && WorkWeekActive && CanMakeAlert)
                AlertRestartAlt(kRuNoData() + QStringLiteral(": ") + ElapsedText(altMs));
            const int64_t ms = monoNow() - cntDataTime;
            const int64_t s = ms / 1000;
            // By default a restart comes after 30 s inside the day window and after 60 s outside
            // it. The comment counts down from 25 s or 55 s.
            if (s >= limit) {
                if (CanMakeAlert) AlertRestart(kRuNoData() + QStringLiteral(": ") + ElapsedText(ms));
                else SetComment(QString());
            } else if (s >= limit - 5) {
                SetComment(kRuNoData() + QStringLiteral(": ") + ElapsedText(ms) + QStringLiteral(". ") + kRuUntilReconnect() +
                           QStringLiteral(": ") + f2s(0, double(limit - s)));
            }
        }
    }
    if (FStatus == 1) {
        if (gTimer && !gTimer->isActive()) gTimer->start();
    } else {
        TimerStop = true;
    }
    TimerStart = true;
}

// The message appears when the connection comes up, not on repeated calls. A call with false
// leaves the clocks alone, so the time without a connection counts from the last confirmed one.
void TService::SetConnected(bool value) {
    if (!cntConnected && value) lgtc(QCoreApplication::translate("TService", "Связь установлена"));
    cntConnected = value;
    if (value) cntConnectTime = cntConnectTimeAlt = monoNow();
}

void TService::HaveData() {
    try {
        // Both clocks start again, so neither a restart nor an alert is due for another full
        // limit. The reserve has done its work once own data arrive.
        cntDataTime = cntDataTimeAlt = monoNow();
        if (RStartID > 0) StopReserv();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".HaveData: ") + ExceptionText(e));
    }
}

void TService::AlertRestart(const QString& /*text*/) {
    if (ProgramClosing) return;
    try {
        lgd(QCoreApplication::translate("TService", "Алерт: перезапуск сервиса"), 0);
        // Must be set before Stop and Start: it keeps the engaged reserve running and the
        // alternative clocks counting through the restart.
        flRestart = true;
        cntDataTime = cntConnectTime = monoNow();
        Stop();
        Start();
        TService* r = nullptr;
        if (cntService && cntServiceID > 0 && cntServiceID != ID && FindService(cntServiceID, r) && r) {
            if (RStartID == 0) {
                if (std::find(r->RClientList.begin(), r->RClientList.end(), this) == r->RClientList.end())
                    r->RClientList.push_back(this);
                // RStart counts the services that r stands in for. It is raised before r starts,
                // so that Start does not take this for a manual start. The client entry is what
                // makes r pass its quotes on to this service.
                ++r->RStart;
            } else if (r->RStart == 0) {
                r->RStart = 1;
            }
            if (r->Status() != 1) r->Start();
            Host().RedrawServiceRow(r->SGR, -1);
            RStartID = cntServiceID;
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".AlertRestart: ") + ExceptionText(e));
    }
    // Stands after the try block so that an exception cannot leave the flag set, which would keep
    // later plain stops from releasing the reserve.
    flRestart = false;
}

void TService::AlertRestartAlt(const QString& text) {
    if (ProgramClosing) return;
    try {
        lgd(QCoreApplication::translate("TService", "Алерт: принимаем меры согласно настроек сервиса"), 0);
        // Resets just the alternative clocks; the restart limits go on counting undisturbed. The
        // next alert is due after another full alert limit.
        cntDataTimeAlt = cntConnectTimeAlt = monoNow();
        if (cntAlert) Host().AlertAdd(Caption, text, cntUp);
        if (cntSound && Host().AlertSoundOn()) Host().PlaySound(2);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".AlertRestartAlt: ") + ExceptionText(e));
    }
}

void TService::StopReserv() {
    // Released whenever one is engaged, even if the reserve settings changed
    // in the meantime: a reserve must never be left running for nobody.
    if (RStartID <= 0) return;
    // The ID is cleared before the reserve is stopped, so a further call during that stop returns
    // at once and does not lower the count twice.
    const int rid = std::exchange(RStartID, 0);
    TService* r = FindService(rid);
    if (!r || r == this) return;
    if (r->Status() == 1 && r->RStart > 0) {
        // With two services leaning on the reserve, the first release lowers the count to 1 and it
        // runs on; the second brings 0 and stops it, unless the user started it by hand.
        --r->RStart;
        if (r->RStart < 1) {
            if (!r->ManualStart) r->Stop();
            r->RStart = 0;
            Host().RedrawServiceRow(r->SGR, -1);
        }
    }
    removeAll(r->RClientList, this);
}

// ---------------------------------------------------------------------------
// Settings binding

RProp* TService::PropAdd(void* value, const QString& key, uint8_t type) {
    // Stores the address of the setting, not its value, so the variable must live as long as the
    // list. The returned pointer stays valid while the list grows, because each entry is allocated
    // on its own.
    try {
        auto p = std::make_unique<RProp>();
        p->Value = value;
        p->PropType = type;
        p->Name = key.toLower().left(32);
        PropList.push_back(std::move(p));
        return PropList.back().get();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#PropAdd: ") + ExceptionText(e));
        return nullptr;
    }
}

void TService::svBool(bool* value, const QString& key, bool def) {
    try {
        *value = MainIni().ReadBool(Sini, key, def);
        PropAdd(value, key, ptBool);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#svBool: ") + ExceptionText(e));
    }
}

void TService::svInt(int32_t* value, const QString& key, int32_t def) {
    try {
        *value = MainIni().ReadInteger(Sini, key, def);
        PropAdd(value, key, ptInt);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#svInt: ") + ExceptionText(e));
    }
}

void TService::svStr(QString* value, const QString& key, const QString& def) {
    try {
        *value = MainIni().ReadString(Sini, key, def);
        PropAdd(value, key, ptStr);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#svStr: ") + ExceptionText(e));
    }
}

void TService::svFloat(float* value, const QString& key, float def) {
    try {
        *value = float(MainIni().ReadFloat(Sini, key, def));
        PropAdd(value, key, ptFloat);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#svFloat: ") + ExceptionText(e));
    }
}

void TService::svIndex(int32_t* value, const QString& key, int32_t def, uint8_t flag) {
    try {
        *value = MainIni().ReadInteger(Sini, key, def);
        // The entry can be null when PropAdd failed; the value itself has then been read all the
        // same.
        if (RProp* p = PropAdd(value, key, ptIndex)) p->Flag = flag;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#svCombo: ") + ExceptionText(e));
    }
}

void TService::svSecret(QString* value, const QString& key) {
    try {
        pf::SecretStore& store = pf::CurrentSecretStore();
        const QString storeKey = SecretKey(key);
        QString v;
        // A failed read counts as an empty secret, so nothing is left over from a partial result.
        if (!store.get(storeKey, v)) v.clear();
        TKVIniFile& ini = MainIni();
        if (ini.ValueExists(Sini, key)) {
            // A value in clear in the settings file (an old installation, or
            // the user edited the file) is newer than the stored one: it
            // moves to the store and leaves the file. Only when the store
            // cannot keep it does it stay in the file, so nothing is lost.
            const QString clear = ini.ReadString(Sini, key, QString());
            bool keepInFile = false;
            // An empty entry in the file does not erase the stored secret, and one equal to it
            // needs no new write. In both cases the key is simply removed below.
            if (!clear.isEmpty() && clear != v) {
                if (store.set(storeKey, clear)) {
                    lg(QCoreApplication::translate("TService", "Пароль перенесен из файла настроек в хранилище секретов: ") + key);
                    LogMain(Caption + QStringLiteral(": ") +
                            QCoreApplication::translate("TService", "Пароль перенесен из файла настроек в хранилище секретов: ") + key);
                } else {
                    keepInFile = true;
                    Eo(Caption + QStringLiteral(".#svSecret: ") +
                       QCoreApplication::translate("TService", "не удалось сохранить секретный параметр в хранилище, он остается в файле настроек: ") + key);
                }
                v = clear;
            }
            if (!keepInFile) ini.DeleteKey(Sini, key);
        }
        *value = v;
        PropAdd(value, key, ptSecret);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#svSecret: ") + ExceptionText(e));
    }
}

// Writes the present values of the bound members. They must have been updated from the window
// before this call, since the controls themselves are not read here.
void TService::SaveProps() {
    try {
        TKVIniFile& ini = MainIni();
        TKVIniFile::Batch batch(ini);
        for (const auto& p : PropList) {
            // Only the settings the window shows are written; a setting with
            // no control of its name keeps its stored value.
            if (!p->Control) continue;
            switch (p->PropType) {
                case ptBool: ini.WriteBool(Sini, p->Name, *static_cast<bool*>(p->Value)); break;
                case ptInt:
                case ptIndex: ini.WriteInteger(Sini, p->Name, *static_cast<int32_t*>(p->Value)); break;
                case ptStr: ini.WriteString(Sini, p->Name, *static_cast<QString*>(p->Value)); break;
                case ptSecret:
                    // Secrets go to the store and not into the settings file. A failure is
                    // reported by name, and the remaining settings are still saved.
                    if (!pf::CurrentSecretStore().set(SecretKey(p->Name), *static_cast<QString*>(p->Value)))
                        Eo(Caption + QStringLiteral(".Apply: ") + QCoreApplication::translate("TService", "не удалось сохранить секретный параметр ") + p->Name);
                    break;
                case ptFloat: ini.WriteSingle(Sini, p->Name, *static_cast<float*>(p->Value)); break;
                default: break;
            }
        }
        batch.Commit();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Apply: ") + ExceptionText(e));
    }
}

// ---------------------------------------------------------------------------
// Display

QString TService::Comment() const {
    // While a quote is pending it takes the place of the stored comment, with bid and ask rounded
    // to the symbol's digits.
    if (viewPending_ && viewSymbol_) {
        const int r = viewSymbol_->Round();
        return viewSymbol_->Name + QLatin1Char(' ') + f2s(r, viewBid_) + QLatin1Char('/') + f2s(r, viewAsk_);
    }
    return FComment;
}

void TService::SetComment(const QString& text) {
    // Worked out before viewPending_ is cleared: if a quote is on display, the row must be redrawn
    // even when the text equals the stored comment.
    const bool changed = viewPending_ || text != FComment;
    viewPending_ = false;
    if (!changed) return;
    FComment = text;
    Host().RedrawServiceRow(SGR, 4);
}

void TService::SetFQuote(bool value) {
    // Reset on each call, even when the value stays the same. QuotePost calls this for each own
    // quote, so the row is redrawn on a change alone.
    FlQuoteTM = 0;
    if (FlQuote == value) return;
    FlQuote = value;
    Host().RedrawServiceRow(SGR, 2);
}

bool TService::GetDebug() const { return Config.LogMode != glmMinimum; }

// ---------------------------------------------------------------------------
// Log

void TService::lg(const QString& text) {
    // Errors in here are swallowed, since Eo itself ends in lg and an exception would escape from
    // the handlers that call it.
    if (!LogEnable) return;
    // Nothing is formatted when the line goes nowhere.
    if (!fm && !(LogSave && Config.LogSave)) return;
    try {
        if (fm) fm->AppendLog(text, !LogEnd);
        if (LogSave && Config.LogSave) {
            WriteLogFile(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), NowLocal()) + QStringLiteral("  ") + text,
                         LogFileName,
                         QCoreApplication::translate("TService", "Log файл относится к сервису: ") + Caption + QStringLiteral(" ID ") +
                             QString::number(ID),
                         false, LogFirstWrite);
        }
    } catch (...) {
        // The service log never reports anything.
    }
}

void TService::lgt(const QString& text) {
    if (!LogEnable) return;
    // In maximum mode the line goes to window and file, otherwise to the window alone. Without a
    // view it is then lost.
    if (Config.LogMode == glmMaximum) lg(text);
    else if (fm) fm->AppendLog(text, !LogEnd);
}

void TService::lgtc(const QString& text) {
    lgt(text);
    SetComment(text);
}

void TService::lgc(const QString& text) {
    lg(text);
    SetComment(text);
}

void TService::lgcd(const QString& text) {
    lgd(text, 0);
    SetComment(text);
}

void TService::lgd(const QString& text, int level) {
    // Both conditions must hold: the mode reaches the level, and it is not the minimum. Even level
    // 0 is therefore silent in minimum mode.
    if (int(Config.LogMode) >= level && GetDebug()) lg(text);
}

void TService::lgh(const QString& comment, const void* buffer, int length) {
    try {
        const auto* b = static_cast<const unsigned char*>(buffer);
        // A negative length or a null buffer is logged as size 0, so the loop below never reads
        // from it.
        if (length < 0 || (!b && length > 0)) length = 0;
        QString out;
        out += QStringLiteral("\r\n");
        out += comment + QStringLiteral(" size ") + QString::number(length) + QLatin1Char(' ') +
               FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), NowLocal());
        static const char* hex = "0123456789ABCDEF";
        for (int off = 0; off < length; off += 16) {
            QString hexPart, chars;
            const int n = std::min(16, length - off);
            for (int i = 0; i < n; ++i) {
                const unsigned char c = b[off + i];
                // High half first, then the low half: a byte of 0x41 gives "41 " here and "A" in
                // the text column.
                hexPart += QLatin1Char(hex[c >> 4]);
                hexPart += QLatin1Char(hex[c & 15]);
                hexPart += QLatin1Char(' ');
                chars += c < 32 ? QLatin1Char('.') : QChar(QLatin1Char(char(c)));
            }
            // Sixteen bytes take three characters each, 48 in all. A shorter last row is padded to
            // that width so that its text column lines up.
            out += QStringLiteral("\r\n") + hexPart.leftJustified(48, QLatin1Char(' ')) + QStringLiteral("  ") + chars;
        }
        lg(out);
    } catch (const std::exception& e) {
        LogMain(QStringLiteral("lgh: ") + comment + QStringLiteral(": ") + ExceptionText(e));
    }
}

// Reports to the common error log first and then to the service's own log, where the line can
// still be dropped by the log settings.
void TService::Eo(const QString& text) {
    LogError(text);
    lg(text);
}
