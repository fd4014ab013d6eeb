/*
 * Keeps a queue of history files, fetches them over HTTPS one at a time, checks their form, and
 * passes text archives to the database import and XPO files to another desktop program. MakeList
 * fills List, StartDownload picks the current entry f, GetFile finds a local copy or sends the
 * request, and requestDone and FileLoaded carry the result on until finishEntry marks the entry
 * Loaded. The next StartDownload call then erases it. Timer drives retries, the change of day,
 * stall checks and the window steps numbered by com. Three saved positions, one for each kind,
 * tell how far history has been loaded and where the next list begins.
 */
#include "sources/sr_HistoryServer.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "core/mn_WorkWeek.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseObject.h"
#include "platform/pf_DesktopAutomation.h"
#include "sources/sr_HistArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <algorithm>
#include <cmath>

const char* const kCompanyHistoryHost = "history.zodezura.example";

namespace {
// The instance that HistoryServerService returns. Create sets it and the destructor clears it, so
// callers get null before the first and after the second.
TsrHistoryServer* gService = nullptr;


constexpr const char* kUserAgent = "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.21) Gecko/20100312 Firefox/50";
// Wrong answers and damaged archives share this limit through TryCount. At the tenth try the entry
// is finished without data, so a file the server lacks cannot hold up the queue for good.
constexpr int kMaxWrongFormTries = 10;
// Timer cancels a request when this long has passed since LastDownload, which GetFile sets at the
// start and onReadyRead renews with each chunk. A slow transfer that still delivers data is
// therefore left running.
constexpr int64_t kStallMs = 10 * 60 * 1000;
constexpr double kMinute = 1.0 / 1440.0;

QString DateTimeText(double dt) { return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), dt); }

// Lower limit for the saved positions, converted to local time because the positions are kept in
// local time. MakeList applies the same date without conversion, since its own dates are on the
// Gmt1 clock.
double earliestHistLocal() { return Gmt1ToLocal(EncodeDate(2023, 1, 1)); }

// The text file inside a daily archive: the archive's base name + ".txt".
QString memberOf(const QString& archive) { return QFileInfo(archive).completeBaseName() + QStringLiteral(".txt"); }
}  // namespace

TsrHistoryServer* HistoryServerService() { return gService; }

// The static flag makes repeated calls harmless: the class is registered once, however many
// callers ask for it.
void RegisterHistoryServerClass() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterServiceClass(QStringLiteral("TsrHistoryServer"), [] { return new TsrHistoryServer; });
}

TsrHistoryServer::TsrHistoryServer() = default;

// The alive_ flag is dropped first because processText hands it to the extractor along with a
// callback that uses this object. The rest is cleanup of the request and of the global pointers.
TsrHistoryServer::~TsrHistoryServer() {
    *alive_ = false;
    // An exception leaving a destructor would end the program, so it is caught and logged here.
    try {
        abortRequest();
        // Both pointers are cleared just when they still refer to this object; a newer instance
        // that has taken them over keeps them.
        if (gService == this) gService = nullptr;
        if (HistoryDownloader() == this) SetHistoryDownloader(nullptr);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Destroy: ") + ExceptionText(e));
    }
}

QString TsrHistoryServer::HistoryDir() const { return WorkPath(QStringLiteral("History")); }
QString TsrHistoryServer::DownloadDir() const { return WorkPath(QStringLiteral("History/Download")); }
QString TsrHistoryServer::ImportDir() const { return WorkPath(QStringLiteral("History/Import")); }
QString TsrHistoryServer::ImportTmpDir() const { return WorkPath(QStringLiteral("History/Import/Tmp")); }

// Reads the number stored under the key with "f" added, for example "HistTextDTf" for
// "HistTextDT". The readable text under the plain key is not read back here, so editing that text
// alone changes nothing.
double TsrHistoryServer::readDT(const QString& key, double def) { return MainIni().ReadFloat(Sini, key + QStringLiteral("f"), def); }

void TsrHistoryServer::writeDT(const QString& key, double v) {
    TKVIniFile& ini = MainIni();
    ini.WriteString(Sini, key, FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), v));
    ini.WriteFloat(Sini, key + QStringLiteral("f"), v);
}

// Binds the settings to their names and loads the saved positions and interval dates. Several
// flags are assigned again right after their svBool call, and that order matters: the later
// assignment is the value the session starts with, whatever the call left in the variable.
void TsrHistoryServer::Create() {
    TService::Create();
    try {
        OnlyOne = true;
        gService = this;
        SetHistoryDownloader(this);
        IgnorWorkWeek = true;
        svBool(&HistBID, QStringLiteral("HistBID"), false);
        HistBID = false;  // switched off at every program start
        MainIni().WriteBool(Sini, QStringLiteral("HistBID"), false);
        svBool(&HistTrade, QStringLiteral("HistTrade"), false);
        svBool(&HistText, QStringLiteral("HistText"), false);
        const double now = NowLocal();
        histBidDT_ = readDT(QStringLiteral("HistBidDT"), now);
        histTradeDT_ = readDT(QStringLiteral("HistTradeDT"), now);
        histTextDT_ = readDT(QStringLiteral("HistTextDT"), now);
        TKVIniFile& ini = MainIni();
        // Runs once for a settings file: ReLoadXPOCleared is missing at first, so ReloadXPO is
        // written as false and the marker is set. Later starts find the marker and leave the
        // stored value alone.
        if (!ini.ReadBool(Sini, QStringLiteral("ReLoadXPOCleared"), false)) {
            ini.WriteBool(Sini, QStringLiteral("ReloadXPO"), false);
            ini.WriteBool(Sini, QStringLiteral("ReLoadXPOCleared"), true);
        }
        svBool(&ReloadXPO, QStringLiteral("ReloadXPO"), false);
        ReloadXPO = true;  // on in memory at every start
        svBool(&ReloadTXT, QStringLiteral("ReloadTXT"), true);
        ReloadTXT = true;
        svBool(&fHReplace, QStringLiteral("HReplace"), true);
        svBool(&ReImport, QStringLiteral("ReImport"), true);
        svBool(&HistFile, QStringLiteral("HistFile"), false);
        HistFile = false;
        svStr(&HistPath, QStringLiteral("HistPath"), QDir::homePath() + QStringLiteral("/HistoryLib/"));
        svBool(&Send2Global, QStringLiteral("Send2Global"), true);
        svBool(&GlobalMini, QStringLiteral("GlobalMini"), true);
        svStr(&HistHost, QStringLiteral("HistHost"), QString::fromLatin1(kCompanyHistoryHost));
        svStr(&HistServer, QStringLiteral("HistServer"), QString::fromLatin1(kCompanyHistoryHost));
        svStr(&ControlUrl, QStringLiteral("ControlUrl"),
              QStringLiteral("https://") + QString::fromLatin1(kCompanyHistoryHost) + QStringLiteral("/history/today/hstmntbr3.zip"));
        svStr(&ExtraCaFile, QStringLiteral("ExtraCaFile"), QString());
        svInt(&MaxFileMB, QStringLiteral("MaxFileMB"), 64);
        svBool(&Proxy, QStringLiteral("Proxy"), false);
        svStr(&ProxyHost, QStringLiteral("ProxyHost"), QString());
        svStr(&ProxyPort, QStringLiteral("ProxyPort"), QString());
        svStr(&ProxyUser, QStringLiteral("ProxyUser"), QString());
        svSecret(&ProxyPass, QStringLiteral("ProxyPass"));
        svInt(&fNoDataTime, QStringLiteral("NoDataTime"), 5);
        svInt(&ArhDays, QStringLiteral("ArhDays"), 30);
        // Both ends of the two intervals default to yesterday. That asks for one whole day,
        // because the interval mode of MakeList includes the end day.
        const double yesterday = std::floor(now) - 1;
        XpoIntervalDT1 = readDT(QStringLiteral("XpoIntervalDT1"), yesterday);
        XpoIntervalDT2 = readDT(QStringLiteral("XpoIntervalDT2"), yesterday);
        TxtIntervalDT1 = readDT(QStringLiteral("TxtIntervalDT1"), yesterday);
        TxtIntervalDT2 = readDT(QStringLiteral("TxtIntervalDT2"), yesterday);
        if (Config.ConfAutoDownloadData) {
            ReloadTXT = true;
            fHReplace = true;
        }
        Host = HistHost;
        Caption = QStringLiteral("VA-Roruriz");
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create: ") + ExceptionText(e));
    }
}

// The four interval dates are plain fields without an sv binding in Create, so they are written
// here by hand. Clearing caLoaded_ makes the next request read ExtraCaFile again, which is how a
// changed certificate path takes effect without a restart.
void TsrHistoryServer::Apply() {
    TService::Apply();
    try {
        for (auto [k, v] : {std::pair{QStringLiteral("XpoIntervalDT1"), XpoIntervalDT1}, std::pair{QStringLiteral("XpoIntervalDT2"), XpoIntervalDT2},
                            std::pair{QStringLiteral("TxtIntervalDT1"), TxtIntervalDT1}, std::pair{QStringLiteral("TxtIntervalDT2"), TxtIntervalDT2}})
            writeDT(k, v);
        caLoaded_ = false;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Apply: ") + ExceptionText(e));
    }
}

// A kind other than hkBid and hkTrade falls through to the text position; SetHistDT chooses its
// slot and key in the same way, so the two must be changed together.
double TsrHistoryServer::HistDT(int kind) const {
    return kind == hkBid ? histBidDT_ : kind == hkTrade ? histTradeDT_ : histTextDT_;
}

// Stores and saves a position, held between the earliest history date and now. The inner max is
// needed because std::clamp requires its upper bound not to lie below the lower one, which a
// wrongly set clock could cause. The position may move back here, as Timer does at a change of
// day; the rule that it goes forward belongs to finishEntry.
void TsrHistoryServer::SetHistDT(int kind, double localDT) {
    const double v = std::clamp(localDT, earliestHistLocal(), std::max(earliestHistLocal(), NowLocal()));
    double& slot = kind == hkBid ? histBidDT_ : kind == hkTrade ? histTradeDT_ : histTextDT_;
    slot = v;
    writeDT(kind == hkBid ? QStringLiteral("HistBidDT") : kind == hkTrade ? QStringLiteral("HistTradeDT") : QStringLiteral("HistTextDT"), v);
    if (View.DatesChanged) View.DatesChanged();
}

// ---- Queue ----

QString TsrHistoryServer::PeriodName(const RBlock& b, double t) {
    // Builds the name of a part-of-day file from the start of the part to the time t. With Part 2
    // and t at 12:00 the minutes are 360 and 720, giving "ddmmyy-0600-1200". A Part other than 1
    // or 2 is taken as the evening, which begins at 1140, or 19:00.
    const int day = kBlockDayBase + b.Day;
    const int from = b.Part == 1 ? 0 : b.Part == 2 ? 360 : 1140;
    const int partEnd = b.Part == 1 ? 360 : b.Part == 2 ? 1140 : 1440;
    // Rounding is needed because a time of day held as a fraction can come out slightly below the
    // full minute, and truncation would then name the minute before. The clamp keeps the end
    // inside the part: 07:00 with Part 1 gives 420, cut to 360, so the name ends in "0600".
    int to = int(std::llround((t - day) * 1440.0));
    to = std::clamp(to, from, partEnd);
    auto hm = [](int m) { return QStringLiteral("%1%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0')); };
    return DayBaseName(day) + QLatin1Char('-') + hm(from) + QLatin1Char('-') + hm(to);
}

// Collects the wanted files for one kind and mode, then adds those that are not queued yet and
// returns how many were added. It does not start a transfer; callers follow it with StartDownload.
// Blocks are read in hmBlock mode and days in hmChart mode, and a null pointer there simply yields
// 0.
int TsrHistoryServer::MakeList(int kind, int mode, const std::vector<RBlock>* blocks, const std::vector<int>* days) {
    int added = 0;
    try {
        std::vector<TFileGet> wanted;
        const double nowRef = NowGmt1();
        const double lo = EncodeDate(2023, 1, 1);
        auto daily = [&](int day) {
            TFileGet e;
            e.FileName = DailyFileName(day, kind);
            e.Url = e.FileName;
            e.FileType = kind;
            // The date of a daily entry is the midnight that ends the day. When the entry is
            // finished, finishEntry moves the position to that moment, so the next normal list
            // starts with the following day.
            e.Dt = day + 1;
            e.MakeListMode = mode;
            wanted.push_back(e);
        };
        if (mode == hmNormal || mode == hmInterval) {
            double d1, d2;
            if (mode == hmNormal) {
                d1 = GmtToGmt1(LocalToGmt(HistDT(kind)));
                d2 = nowRef;
            } else {
                const bool xpo = kind != hkText;
                d1 = std::floor(xpo ? XpoIntervalDT1 : TxtIntervalDT1);
                // The end is set just short of the midnight after the last day, so floor still
                // gives the last day itself. For days 1 to 3 the end is 4 - 1e-9 and its floor is
                // 3; a plain 4 would ask for a fourth day.
                d2 = std::floor(xpo ? XpoIntervalDT2 : TxtIntervalDT2) + 1 - 1e-9;
            }
            // Both ends are held between the earliest date and now, so settings far in the past or
            // the future cannot produce an endless list.
            d1 = std::clamp(d1, lo, nowRef);
            d2 = std::clamp(d2, lo, nowRef);
            if (d2 < d1) {
                lg(QCoreApplication::translate("TsrHistoryServer", "Ошибка: конечная дата меньше начальной (d2<d1) #") + HistKindText(kind) + QLatin1Char(' ') + HistModeText(mode) + QLatin1Char(' ') +
                   DateTimeText(d1) + QStringLiteral(" - ") + DateTimeText(d2));
                return 0;
            }
            lg(QCoreApplication::translate("TsrHistoryServer", "Список файлов: ") + HistKindText(kind) + QLatin1Char(' ') + HistModeText(mode) + QLatin1Char(' ') + DateTimeText(d1) +
               QStringLiteral(" - ") + DateTimeText(d2));
            // A normal list stops at yesterday, because the current day is covered by the file
            // that last.txt names. With the position on day 10 and now on day 12, days 10 and 11
            // are listed and then last.txt. With the position already on day 12, first is 12 and
            // last is 11, so last.txt alone is asked for.
            const int first = int(std::floor(d1)), last = int(std::floor(d2)) - (mode == hmNormal ? 1 : 0);
            for (int day = first; day <= last; ++day) daily(day);
            if (mode == hmNormal) {
                TFileGet e;
                e.FileName = QStringLiteral("today/last.txt");
                e.Url = e.FileName;
                e.FileType = kind;
                e.Last = true;
                e.Dt = d2 + kMinute;
                e.MakeListMode = mode;
                wanted.push_back(e);
            }
        } else if (mode == hmChart && days) {
            for (int day : *days) daily(day);
        } else if (mode == hmBlock && blocks) {
            for (const RBlock& b : *blocks) {
                const int day = kBlockDayBase + b.Day;
                // Part 8 stands for the whole day and is served by the daily file. Other parts
                // become a "today/" file whose name ends at the time of the block.
                if (b.Part == 8) {
                    daily(day);
                    continue;
                }
                TFileGet e;
                e.FileName = TodayFileName(PeriodName(b, b.DT), kind);
                e.Url = e.FileName;
                e.FileType = kind;
                e.Dt = b.DT;
                e.MakeListMode = mode;
                wanted.push_back(e);
            }
        }
        for (TFileGet& e : wanted) {
            // The name alone does not identify an entry: Bid and Trade files of one day share the
            // same ".xpo" name, so the kind is compared too.
            auto same = std::find_if(List.begin(), List.end(), [&](const TFileGet& x) { return x.FileName == e.FileName && x.FileType == e.FileType; });
            if (same != List.end()) {
                // An entry already queued takes over block mode. This gives it the five-minute
                // first retry of wrongForm and the smaller margin in pick. It is not counted as
                // added.
                if (mode == hmBlock) same->MakeListMode = hmBlock;
                continue;
            }
            const bool today = e.FileName.startsWith(QStringLiteral("today/"));
            // Charts and intervals get closed days and nothing else. A daily entry for today
            // carries tomorrow's midnight as its date, which is later than now, so it is dropped
            // here even when the interval ends today.
            if ((mode == hmChart || mode == hmInterval) && (e.Last || today || e.Dt > nowRef)) continue;
            if (e.Last && std::any_of(List.begin(), List.end(), [&](const TFileGet& x) { return x.Last && x.FileType == e.FileType; })) continue;
            lg(QCoreApplication::translate("TsrHistoryServer", "Добавлен в запрос:") + QLatin1Char(' ') + e.FileName + QLatin1Char(' ') + HistKindText(kind) + QLatin1Char(' ') + HistModeText(mode));
            // The serial tells entries apart when an erased entry's address is used again; the
            // extraction callback compares both. Pointers to entries are held in f and in that
            // callback across additions and removals, so List must be a container that leaves its
            // other elements in place.
            e.Serial = ++serial_;
            List.push_back(e);
            ++added;
        }
        if (mode == hmInterval) {
            // Bid and Trade are listed by separate calls but share one counter, hence the
            // addition. StartInterval resets the state before the first of these calls.
            THistIntervalState& st = kind == hkText ? IntervalTxt : IntervalXpo;
            st.Total += added;
        }
        if (GetDebug()) {
            lg(QCoreApplication::translate("TsrHistoryServer", "Список файлов для загрузки:"));
            for (const TFileGet& x : List) lg(QStringLiteral("  ") + x.FileName + QLatin1Char(' ') + HistKindText(x.FileType) + QLatin1Char(' ') +
                                              HistModeText(x.MakeListMode) + QLatin1Char(' ') + QString::number(x.TryCount));
            lg(QCoreApplication::translate("TsrHistoryServer", "Текущий файл: ") + (f ? f->FileName : QString()));
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".MakeList: ") + ExceptionText(e));
    }
    return added;
}

// A kind that is switched off adds nothing, yet StartDownload is called in any case, so entries
// already waiting go on.
void TsrHistoryServer::DownloadXPO() {
    if (HistBID) MakeList(hkBid, hmNormal);
    if (HistTrade) MakeList(hkTrade, hmNormal);
    StartDownload();
}

void TsrHistoryServer::DownloadTXT() {
    if (HistText) MakeList(hkText, hmNormal);
    StartDownload();
}

// Blocks are requested as text files, whatever the other kinds are set to. While the service is
// stopped the request is dropped and not kept for later.
void TsrHistoryServer::RequestBlocks(const std::vector<RBlock>& blocks) {
    if (!Started()) return;
    MakeList(hkText, hmBlock, &blocks);
    StartDownload();
}

void TsrHistoryServer::RequestChartDays(const std::vector<int>& days) {
    if (!Started()) return;
    MakeList(hkText, hmChart, nullptr, &days);
    StartDownload();
}

// An untried entry may go at once; others wait DDelta seconds after their last try. With DDelta at
// 30, a try at 12:00:00 may be repeated from 12:00:30. The small tolerance absorbs the rounding of
// times kept as fractions of a day. wrongForm shifts TryDT to lengthen the wait.
bool TsrHistoryServer::due(const TFileGet& e) const {
    if (e.TryCount == 0) return true;
    const double elapsedSec = (NowLocal() - e.TryDT) * 86400.0;
    return elapsedSec >= DDelta - 1e-3;
}

// Chooses the next entry and prefers the kind of the current file, so that one kind is finished
// before the other starts. Within a kind the entry with fewer tries wins, then the one tried
// longest ago. Without a current file the first eligible entry in queue order is taken. Null means
// that nothing can be chosen now.
TFileGet* TsrHistoryServer::pick() {
    auto better = [](const TFileGet* a, const TFileGet* b) {
        if (!b) return true;
        if (a->TryCount != b->TryCount) return a->TryCount < b->TryCount;
        return a->TryDT < b->TryDT;
    };
    // A last.txt entry that is still waiting is passed over here, so it does not block other
    // files. Other entries may be returned before their time; StartDownload then checks due itself
    // and waits.
    auto eligible = [&](const TFileGet& e) { return !e.Loaded && (!e.Last || due(e)); };
    if (!f) {
        for (TFileGet& e : List)
            if (eligible(e)) return &e;
        return nullptr;
    }
    const int kind = f->FileType;
    TFileGet* same = nullptr;
    TFileGet* other = nullptr;
    for (TFileGet& e : List) {
        if (!eligible(e)) continue;
        if (e.FileType == kind) {
            if (better(&e, same)) same = &e;
        } else if (better(&e, other)) other = &e;
    }
    if (!same) return other;
    if (other) {
        // The margin decides when a failing kind gives way. With other at 0 tries, same keeps its
        // turn at 3 tries and loses it at 4, since 0 + 3 < 4. For a block request the switch
        // already comes at 3 tries.
        const int margin = same->MakeListMode == hmBlock ? 2 : 3;
        if (other->TryCount + margin < same->TryCount) return other;
    }
    return same;
}

// Removes the finished entry, then starts the next one if it is due. It may be called at any time
// and as often as needed: while a request or an extraction is running, or the service is stopped,
// it returns at once. This guard is what keeps the work to one file at a time.
void TsrHistoryServer::StartDownload() {
    try {
        if (Downloading || Extracting || !Started()) return;
        // The current file, when done, leaves the queue.
        bool textDone = false;
        if (f && f->Loaded) {
            const double startRun = f->FileType == hkText ? FirstQ_Text : FirstQ_XPO;
            if (f->Last && HistDT(f->FileType) < startRun) {
                f->Loaded = false;  // keep asking until the history reaches the live quotes
            } else {
                lg(QCoreApplication::translate("TsrHistoryServer", "Файл удален из запроса: ") + f->FileName);
                const int kind = f->FileType;
                const int mode = f->MakeListMode;
                // The address is kept in a local because f has to be cleared before the entry is
                // destroyed, and the search for the entry still needs it.
                TFileGet* gone = f;
                textDone = kind == hkText;
                f = nullptr;
                List.erase(std::find_if(List.begin(), List.end(), [&](const TFileGet& x) { return &x == gone; }));
                if (mode == hmInterval) {
                    THistIntervalState& st = kind == hkText ? IntervalTxt : IntervalXpo;
                    // An entry given up after its last try is also Loaded and counts as done here.
                    // Otherwise a single missing file would keep the interval from reaching its
                    // total and from being reported as finished.
                    ++st.Done;
                    const int group = kind == hkText ? 1 : 0;
                    if (st.Running && st.Done >= st.Total) {
                        st.Running = false;
                        if (View.IntervalText) View.IntervalText(group, QCoreApplication::translate("TsrHistoryServer", "Загрузка завершена."));
                    } else if (st.Running && View.IntervalText) {
                        View.IntervalText(group, IntervalProgressText(group));
                    }
                }
            }
        }
        // Entries given up are dropped too.
        for (auto it = List.begin(); it != List.end();) {
            if (it->Loaded && &*it != f) it = List.erase(it);
            else ++it;
        }
        if (List.empty()) {
            f = nullptr;
            SetComment(QCoreApplication::translate("TsrHistoryServer", "История загружена"));
            // The hook runs when this very call removed a text file and left the queue empty. The
            // repeated calls from Timer on an empty queue do not fire it again.
            if (textDone && HistoryHooks().AfterDownload) HistoryHooks().AfterDownload();
            return;
        }
        TFileGet* next = pick();
        if (!next) return;
        // The choice is kept even when the entry is not due yet, and the method returns below.
        // Timer calls again on a later tick, and pick then goes on preferring this entry's kind.
        f = next;
        if (!due(*f)) return;
        GetFile();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".StartDownload: ") + ExceptionText(e));
    }
}

// ---- Fetching ----

QString TsrHistoryServer::UrlOf(const TFileGet& e) const {
    // The pointer file last.txt is asked for under /history/ for all kinds. Once requestDone has
    // turned a Trade entry into a named file, Last is false and the same entry is asked for under
    // /history-xpo/.
    const QString base = e.FileType == hkText || e.Last ? QStringLiteral("/history/") : QStringLiteral("/history-xpo/");
    return QStringLiteral("https://") + Host + base + e.Url;
}

// Largest body accepted for an entry. A setting of 0 or less counts as 1 MB. The widening to 64
// bits comes before the multiplication, since 4096 MB would already exceed a 32-bit integer.
int64_t TsrHistoryServer::BodyCap(const TFileGet& e) const {
    if (e.Last) return kLastTxtMaxBody;
    return int64_t(std::max(1, MaxFileMB)) * 1024 * 1024;
}

QString TsrHistoryServer::kindTargetPath(const TFileGet& e) const { return ImportDir() + QLatin1Char('/') + e.FileName; }

// Looks for the file on disk before the network is used. The result 0 means download, 1 means
// e.Target is ready to be processed, and 2 means it was imported before and needs nothing more.
// The Download folder is searched first, then Import, its Tmp folder for XPO files, and last the
// shared folder.
int TsrHistoryServer::findLocalCopy(TFileGet& e) {
    // Current-day files and last.txt are skipped because their content is wanted fresh from the
    // server.
    if (e.Last || e.FileName.startsWith(QStringLiteral("today/"))) return 0;
    const bool reload = e.FileType == hkText ? ReloadTXT : ReloadXPO;
    // With the reload flag of the kind on, local copies are ignored. Create switches both flags
    // on, so the search below takes effect after a flag has been turned off during the session.
    if (reload) return 0;
    const QString target = kindTargetPath(e);
    const QString inDownload = DownloadDir() + QLatin1Char('/') + e.FileName;
    if (QFileInfo::exists(inDownload)) {
        if (!ReImport) {
            // Imported before: the entry is done without a second import.
            lg(QCoreApplication::translate("TsrHistoryServer", "Файл есть в кэше, повторный импорт отключен: ") + e.FileName);
            e.Target = inDownload;
            return 2;
        }
        lg(QCoreApplication::translate("TsrHistoryServer", "Файл есть в кэше, копируем: ") + e.FileName);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy refuses to overwrite an existing file, so the old target has to go first. If
        // the copy still fails, 0 is returned and the file is downloaded instead.
        QFile::remove(target);
        if (!QFile::copy(inDownload, target)) return 0;
        e.Target = target;
        return 1;
    }
    if (QFileInfo::exists(target)) {
        e.Target = target;
        return 1;
    }
    if (e.FileType != hkText) {
        // The Tmp folder is flat, so the year and month folders are cut from the name. XPO files
        // can be found there because step 2 of the window import moves them in.
        const QString tmp = ImportTmpDir() + QLatin1Char('/') + QFileInfo(e.FileName).fileName();
        if (QFileInfo::exists(tmp)) {
            e.Target = tmp;
            return 1;
        }
    }
    if (HistFile && !HistPath.isEmpty()) {
        const QString shared = QDir(HistPath).filePath(e.FileName);
        if (QFileInfo::exists(shared)) {
            lg(QCoreApplication::translate("TsrHistoryServer", "Файл есть в общем каталоге истории, копируем: ") + e.FileName);
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::remove(target);
            if (!QFile::copy(shared, target)) return 0;
            e.Target = target;
            return 1;
        }
    }
    return 0;
}

// Prepares the TLS settings once and keeps them until Apply clears caLoaded_. The extra
// certificates are added to the default ones and do not replace them. An unreadable file leaves
// caLoaded_ false, so the next request tries it again.
bool TsrHistoryServer::LoadExtraCa() {
    if (caLoaded_) return true;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (!ExtraCaFile.isEmpty()) {
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(ExtraCaFile, QSsl::Pem);
        if (certs.isEmpty()) {
            Eo(Caption + QStringLiteral(".GetFile: ") + QCoreApplication::translate("TsrHistoryServer", "не удалось прочитать файл сертификатов: ") + ExtraCaFile);
            return false;
        }
        conf.addCaCertificates(certs);
    }
    sslConf_ = conf;
    caLoaded_ = true;
    return true;
}

// Works on the entry in f: a local copy is processed at once, otherwise the request is started and
// the method returns while it runs. The later course is in onReadyRead and requestDone.
void TsrHistoryServer::GetFile() {
    try {
        if (!f) return;
        TFileGet& e = *f;
        e.Target = kindTargetPath(e);
        e.FromCache = false;
        const int local = findLocalCopy(e);
        if (local != 0) {
            e.FromCache = true;
            // Using a local copy counts as a try as well. A damaged cached archive therefore moves
            // towards the same limit as a bad download.
            ++e.TryCount;
            e.TryDT = NowLocal();
            if (local == 1) FileLoaded();
            else finishEntry(&e);
            return;
        }
        if (!nam_) nam_ = std::make_unique<QNetworkAccessManager>();
        if (Proxy && !ProxyHost.isEmpty())
            nam_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, ProxyHost, quint16(ProxyPort.toUInt()), ProxyUser, ProxyPass));
        else nam_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        LoadExtraCa();
        const QString url = UrlOf(e);
        QNetworkRequest req{QUrl(url)};
        req.setSslConfiguration(sslConf_);
        req.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
        // Under this policy Qt holds the request at each redirect until redirectAllowed is
        // emitted. The handler below does so for https targets and aborts otherwise, so a redirect
        // cannot lower the connection to plain http.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        req.setTransferTimeout(10 * 60 * 1000);
        req.setMaximumRedirectsAllowed(5);
        lg(QCoreApplication::translate("TsrHistoryServer", "Загружаем: ") + e.FileName + QLatin1Char(' ') + HistKindText(e.FileType) + QLatin1Char(' ') + HistModeText(e.MakeListMode) +
           QLatin1Char(' ') + url);
        SetComment(QCoreApplication::translate("TsrHistoryServer", "Подключаемся к серверу") + QLatin1Char(' ') + Host);
        QDir().mkpath(QFileInfo(e.Target).absolutePath());
        // The body goes to a side file with ".part" added, and requestDone renames it after the
        // form check. The "*.xpo" search of the import steps does not match such a name, so a
        // half-written file is not picked up.
        body_ = std::make_unique<QFile>(e.Target + QStringLiteral(".part"));
        if (!body_->open(QIODevice::WriteOnly | QIODevice::Truncate)) throw EError(QStringLiteral("cannot write: ") + body_->errorString());
        // The counters and the two samples belong to a single request. Bytes left from the request
        // before would spoil the size limit and the form check.
        bodyBytes_ = 0;
        tooLarge_ = false;
        head_.clear();
        tail_.clear();
        // The try is counted before the answer is known, so failures of every sort count, and
        // TryDT starts the waiting time that due measures.
        ++e.TryCount;
        e.TryDT = NowLocal();
        Downloading = true;
        DownloadLast = e.Last;
        LastDownload = pf::CurrentClock().monotonicMs();
        reply_ = nam_->get(req);
        QNetworkReply* r = reply_;
        QObject::connect(r, &QNetworkReply::redirected, r, [r](const QUrl& to) {
            if (to.scheme() == QLatin1String("https")) emit r->redirectAllowed();
            else r->abort();
        });
        // Signals of an abandoned reply are ignored by comparing it with reply_. abortRequest
        // relies on this: it clears reply_ before it calls abort.
        QObject::connect(r, &QNetworkReply::readyRead, r, [this, r] {
            if (r == reply_) onReadyRead();
        });
        QObject::connect(r, &QNetworkReply::finished, r, [this, r] {
            if (r != reply_) return;
            requestDone();
        });
    } catch (const std::exception& ex) {
        // The flag must be reset here, since StartDownload refuses to work while it is set.
        Downloading = false;
        Eo(Caption + QStringLiteral(".GetFile: ") + ExceptionText(ex));
        ChangeHost();
    }
}

// Takes what has arrived, checks the size and appends it to the part file. requestDone also calls
// it for bytes still waiting at the end of the reply.
void TsrHistoryServer::onReadyRead() {
    if (!reply_ || !body_) return;
    const QByteArray chunk = reply_->readAll();
    bodyBytes_ += chunk.size();
    LastDownload = pf::CurrentClock().monotonicMs();
    if (f && bodyBytes_ > BodyCap(*f)) {
        // The flag is set before abort because abort makes the reply emit finished, and
        // requestDone reads the flag to tell this case from a network failure. The method must
        // return right after, as requestDone may already have released body_.
        tooLarge_ = true;
        reply_->abort();
        return;
    }
    // Keeps the first 16 and the last 14 bytes across chunk borders, so the form can be checked
    // without reading the file again. With chunks of 10 and 100 bytes, head_ takes 10 and then 6
    // more.
    if (head_.size() < 16) head_ += chunk.left(16 - head_.size());
    tail_ = (tail_ + chunk).right(14);
    body_->write(chunk);
    if (f && !f->Last && bodyBytes_ > 1024)
        SetComment(QCoreApplication::translate("TsrHistoryServer", "Загрузка") + QLatin1Char(' ') + f->FileName + QStringLiteral(": ") + QString::number(bodyBytes_ / 1024) + QStringLiteral(" Kb"));
}

// Drops the running request and its part file. The queue entry stays with its try counted, so it
// can be asked for again. deleteLater is used because this may run while the reply is still
// emitting a signal.
void TsrHistoryServer::abortRequest() {
    if (reply_) {
        QNetworkReply* r = reply_;
        reply_ = nullptr;
        r->abort();
        r->deleteLater();
    }
    if (body_) {
        body_->close();
        body_->remove();
        body_.reset();
    }
    Downloading = false;
}

// Handles an answer that came but is not a usable file. It works on f, which must not be null.
void TsrHistoryServer::wrongForm(const QString& why, int code) {
    TFileGet& e = *f;
    lg(QCoreApplication::translate("TsrHistoryServer", "Файл неизвестного формата: %1,  размер: %2").arg(e.FileName).arg(bodyBytes_) +
       (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
    lg(QCoreApplication::translate("TsrHistoryServer", "Файла нет на сервере: ") + e.FileName + QLatin1Char(' ') + UrlOf(e) + QStringLiteral(" Error ") + QString::number(code));
    if (e.MakeListMode == hmBlock && e.TryCount < 2) {
        // Retried after five minutes.
        e.TryDT = NowLocal() - (DDelta - 300) / 86400.0;
        return;
    }
    lg(QCoreApplication::translate("TsrHistoryServer", "Файла %1 нет на сервере. Попытка: %2 из %3").arg(e.FileName).arg(e.TryCount).arg(kMaxWrongFormTries));
    // Giving up also moves the position to the entry's date if that is later, so the next normal
    // list does not begin with the missing file again.
    if (e.TryCount >= kMaxWrongFormTries) finishEntry(&e);
}

// Ends a request in one of three ways: last.txt turns its entry into a named file, a good body is
// moved into place and processed, and a bad one is deleted and left for a retry. The state is
// released first so that a new transfer can start afterwards.
void TsrHistoryServer::requestDone() {
    QNetworkReply* r = reply_;
    reply_ = nullptr;
    Downloading = false;
    DoneDT = pf::CurrentClock().monotonicMs();
    try {
        SetComment(QString());
        if (r->bytesAvailable() > 0) {
            // onReadyRead reads through reply_, which has just been cleared, so it is put back for
            // this one call.
            reply_ = r;
            onReadyRead();
            reply_ = nullptr;
        }
        r->deleteLater();
        if (!body_) return;
        body_->close();
        const QString part = body_->fileName();
        body_.reset();
        // StopInterval may have dropped the current entry; the part file then has no owner and is
        // deleted.
        if (!f) {
            QFile::remove(part);
            return;
        }
        TFileGet& e = *f;
        const int httpCode = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError err = r->error();
        if (err != QNetworkReply::NoError && !tooLarge_) lg(QCoreApplication::translate("TsrHistoryServer", "Ошибка HTTP запроса: ") + r->errorString());
        // Separates a failure without any HTTP status, such as a lost connection, from a server's
        // answer. The first leads to ChangeHost, while a 404 goes to wrongForm. An abort for size
        // sets an error too and has to be excluded.
        const bool transportFailed = err != QNetworkReply::NoError && httpCode == 0 && !tooLarge_;
        if (e.Last) {
            QFile pf(part);
            QByteArray body;
            if (pf.open(QIODevice::ReadOnly)) body = pf.read(kLastTxtMaxBody);
            pf.close();
            QFile::remove(part);
            if (transportFailed || httpCode != 200 || body.isEmpty() || tooLarge_) {
                lg(QCoreApplication::translate("TsrHistoryServer", "Файл не загружен: %1,  url: %2,  получено байт: %3,  ошибка: %4").arg(e.FileName, UrlOf(e)).arg(bodyBytes_).arg(int(err)));
                if (transportFailed) ChangeHost();
                // A failed last.txt stays in the queue without a limit on its tries, and is asked
                // for again each time it becomes due.
                return;
            }
            lg(QCoreApplication::translate("TsrHistoryServer", "Загружен файл last: %1,  получено байт: %2,  url: %3").arg(e.FileName).arg(body.size()).arg(UrlOf(e)));
            QString name, why;
            if (!ParseLastTxt(body, name, &why)) {
                QString shown = QString::fromLatin1(body.left(80));
                // The text comes from the server, so characters outside printable ASCII are
                // replaced before logging. A line break in it could otherwise forge or split log
                // lines.
                for (QChar& c : shown)
                    if (c.unicode() < 32 || c.unicode() > 126) c = QLatin1Char('?');
                lg(QCoreApplication::translate("TsrHistoryServer", "Битый файл last:") + QLatin1Char(' ') + shown);
                return;
            }
            // The current entry becomes the newest current-day file.
            e.FileName = TodayFileName(name, e.FileType == hkTrade ? hkTrade : e.FileType);
            e.Url = e.FileName;
            // From here on UrlOf, BodyCap and requestDone treat the entry as an ordinary file. Its
            // date becomes the present, so finishing it brings the position up to this moment.
            e.Last = false;
            e.Dt = NowGmt1();
            // Zero tries make the entry due at once, and MustDownload lets Timer start it on a
            // tick at least 500 ms after this answer.
            e.TryCount = 0;
            e.TryDT = 0;
            MustDownload = true;
            return;
        }
        const bool isXpo = e.FileType != hkText;
        // An XPO file is recognised by its trailer, so a body cut short fails the test. A 7z file
        // is recognised by its first bytes, and damage further on shows up at extraction.
        const bool formOk = !transportFailed && httpCode == 200 && !tooLarge_ && (isXpo ? HasXpoTrailer(tail_) && bodyBytes_ >= 14 : Has7zSignature(head_));
        if (!formOk) {
            QFile::remove(part);
            if (transportFailed) {
                lg(QCoreApplication::translate("TsrHistoryServer", "Файл не загружен: %1,  url: %2,  получено байт: %3,  ошибка: %4").arg(e.FileName, UrlOf(e)).arg(bodyBytes_).arg(int(err)));
                ChangeHost();
                return;
            }
            wrongForm(tooLarge_ ? QStringLiteral("too large") : QString(), httpCode);
            return;
        }
        // QFile::rename does not replace an existing file, so the older one is removed first.
        QFile::remove(e.Target);
        if (!QFile::rename(part, e.Target)) throw EError(QStringLiteral("cannot move into place: ") + e.Target);
        lg(QCoreApplication::translate("TsrHistoryServer", "Файл загружен: %1,  размер: %2").arg(e.FileName).arg(bodyBytes_));
        FileLoaded();
    } catch (const std::exception& ex) {
        Eo(Caption + QStringLiteral(".RequestDone: ") + ExceptionText(ex));
    }
}

// ---- Processing ----

void TsrHistoryServer::finishEntry(TFileGet* e) {
    // Marks the entry for removal by the next StartDownload and advances the position, but not
    // backwards. A chart file of day 5 finished while the position stands on day 12 changes
    // nothing.
    e->Loaded = true;
    if (e->Dt > 0) {
        const double local = Gmt1ToLocal(e->Dt);
        if (local > HistDT(e->FileType)) SetHistDT(e->FileType, local);
    }
}

// Takes over a file that is ready at Target. Text goes through extraction and import and is
// finished later; an XPO file is finished here and waits in the Import folder for the window
// steps.
void TsrHistoryServer::FileLoaded() {
    try {
        if (!f) return;
        TFileGet* e = f;
        lg(QCoreApplication::translate("TsrHistoryServer", "Обработка файла: ") + e->Target);
        if (e->FileType == hkText) {
            processText(e);
            return;
        }
        if (HistFile && !HistPath.isEmpty()) {
            const QString shared = QDir(HistPath).filePath(e->FileName);
            QDir().mkpath(QFileInfo(shared).absolutePath());
            QFile::remove(shared);
            QFile::copy(e->Target, shared);
        }
        finishEntry(e);
        // The window import is started when no other file of this kind is waiting, so files are
        // handed over together and not one by one. An import already running, com other than 0, is
        // left alone.
        const bool morePending =
            std::any_of(List.begin(), List.end(), [&](const TFileGet& x) { return &x != e && !x.Loaded && x.FileType == e->FileType; });
        if (Send2Global && !morePending && com == 0) com = 1;
    } catch (const std::exception& ex) {
        Eo(Caption + QStringLiteral(".FileLoaded: ") + ExceptionText(ex));
    }
}

// Extracts the archive's text beside it and imports it from the callback. Extracting stays above
// zero in between, which stops StartDownload from taking another file.
void TsrHistoryServer::processText(TFileGet* e) {
    lg(QCoreApplication::translate("TsrHistoryServer", "Импорт текста: ") + e->FileName);
    const QString archive = e->Target;
    const QString txt = QFileInfo(archive).absolutePath() + QLatin1Char('/') + memberOf(archive);
    // A text file left from an earlier run is removed, so that it cannot be mistaken for the
    // result of this extraction.
    QFile::remove(txt);
    SetComment(QCoreApplication::translate("TsrHistoryServer", "Распаковка:") + QLatin1Char(' ') + e->FileName);
    ++Extracting;
    // Limits the unpacked size to eight times the download limit; the default of 64 MB allows 512
    // MB. This bounds the disk space that a small archive can take up.
    const int64_t cap = int64_t(std::max(1, MaxFileMB)) * 1024 * 1024 * 8;
    const uint64_t serial = e->Serial;
    ExtractArchiveMemberAsync(archive, memberOf(archive), txt, cap, alive_, [this, e, txt, serial](const THistExtractResult& r) {
        --Extracting;
        try {
            // The queue may have changed during the extraction, so e may no longer exist. The test
            // compares addresses and reads the serial from the list element, not through e, and so
            // does not touch a freed entry.
            const bool present = std::any_of(List.begin(), List.end(), [&](const TFileGet& x) { return &x == e && x.Serial == serial; });
            if (!present || !Started()) {
                lg(QCoreApplication::translate("TsrHistoryServer", "История: Ошибка импорта: сервис остановлен или файл отсутствует"));
                QFile::remove(txt);
                return;
            }
            if (!r.Ok) {
                SetComment(QCoreApplication::translate("TsrHistoryServer", "Ошибка при распаковке файла:") + QLatin1Char(' ') + e->FileName);
                lg(QCoreApplication::translate("TsrHistoryServer", "История: Ошибка при распаковке файла:") + QLatin1Char(' ') + e->FileName + QStringLiteral(" (") + r.Error + QLatin1Char(')'));
                lg(QCoreApplication::translate("TsrHistoryServer", "Не найден распакованный файл:") + QLatin1Char(' ') + memberOf(e->Target));
                lg(QCoreApplication::translate("TsrHistoryServer", "Битый файл: ") + e->FileName);
                // A damaged archive counts as a file of the wrong form; the
                // cached copy goes so that the next attempt fetches it anew.
                QFile::remove(e->Target);
                const QString cached = DownloadDir() + QLatin1Char('/') + e->FileName;
                QFile::remove(cached);
                if (e->TryCount >= kMaxWrongFormTries) finishEntry(e);
                else lg(QCoreApplication::translate("TsrHistoryServer", "Файла %1 нет на сервере. Попытка: %2 из %3").arg(e->FileName).arg(e->TryCount).arg(kMaxWrongFormTries));
                StartDownload();
                return;
            }
            afterImport(e, true);
            QFile::remove(txt);
            (void)txt;
        } catch (const std::exception& ex) {
            Eo(Caption + QStringLiteral(".OneFile: ") + ExceptionText(ex));
        }
        // Placed after the catch so that the queue goes on after a failed import too. An entry
        // whose import threw is not marked Loaded and remains queued.
        StartDownload();
    });
}

// Imports the extracted text, then files the archive away and finishes the entry. It expects the
// text beside the archive under the archive's base name; deleting that text is left to the caller.
void TsrHistoryServer::afterImport(TFileGet* e, bool) {
    const QString txt = QFileInfo(e->Target).absolutePath() + QLatin1Char('/') + memberOf(e->Target);
    TSrQBase* hd = QBaseService();
    // Without a running database the entry is not finished, so it stays in the queue and the
    // import can be tried again.
    if (!hd || !hd->Running()) {
        lg(QCoreApplication::translate("TsrHistoryServer", "История: Ошибка импорта: сервис остановлен или файл отсутствует"));
        return;
    }
    const QString base = QFileInfo(e->FileName).completeBaseName();
    RHistFilePart part;
    const bool named = DecodeHistBaseName(base, part);
    ::Host().FlyClearRTTicks(e->MakeListMode, named ? double(part.DayNumber) : 0.0, e->FromCache);
    SetComment(QCoreApplication::translate("TsrHistoryServer", "Импорт в базу данных: ") + e->FileName);
    lg(QCoreApplication::translate("TsrHistoryServer", "История: Импорт в базу данных: ") + e->FileName + QStringLiteral(" filesize ") + QString::number(QFileInfo(txt).size()));
    const TImportReport rep = hd->ImportKVZ(txt, false, fHReplace, false);
    if (!rep.Error.isEmpty()) {
        lg(QCoreApplication::translate("TsrHistoryServer", "Битый файл: ") + e->FileName + QStringLiteral(" (") + rep.Error + QLatin1Char(')'));
        // Text that the database rejects ends the entry at once. This differs from an archive that
        // cannot be unpacked, which is fetched again up to the try limit.
        finishEntry(e);
        return;
    }
    SetComment(QString());
    lg(QCoreApplication::translate("TsrHistoryServer", "История: Импорт завершен успешно") + QStringLiteral(" (") + rep.Summary() + QLatin1Char(')'));
    ++Imported;
    // The list of corrected blocks is updated for files that came from the server in this run, and
    // not for cached copies. The name must be decodable because it supplies the day, the part and
    // the end time.
    if (!e->FromCache && named && hd->QBase) {
        std::vector<RBlock>* spikes = SpikeListSource ? SpikeListSource() : nullptr;
        std::vector<RBlock> none;
        hd->QBase->CorrectedListUpdate(spikes ? *spikes : none, part.DayNumber, part.Part, part.EndTime, part.OnBoundary);
    }
    // Charts are rebuilt if the imported data reaches into the last 14 days; loading older history
    // does not disturb them.
    if (rep.MaxDT > 0 && rep.MaxDT > NowGmt1() - 14) {
        lg(QCoreApplication::translate("TsrHistoryServer", "История: Обновление тикового графика"));
        ::Host().FlyLoadHistoryToLineSeries(NowGmt1(), false);
        ::Host().FlyChartShow();
    }
    if (HistFile && !HistPath.isEmpty() && !e->FileName.startsWith(QStringLiteral("today/"))) {
        const QString shared = QDir(HistPath).filePath(e->FileName);
        QDir().mkpath(QFileInfo(shared).absolutePath());
        QFile::remove(shared);
        QFile::copy(e->Target, shared);
    }
    // A current-day file is deleted after import, as findLocalCopy would not use it anyway. Daily
    // files move to the Download folder, which acts as the cache.
    if (e->FileName.startsWith(QStringLiteral("today/"))) {
        QFile::remove(e->Target);
    } else {
        const QString to = DownloadDir() + QLatin1Char('/') + e->FileName;
        // Without this test an archive already lying in the Download folder would be deleted by
        // the remove below.
        if (to != e->Target) {
            lg(QCoreApplication::translate("TsrHistoryServer", "История: Перемещение файла: ") + e->Target + QStringLiteral(" -> ") + to);
            QDir().mkpath(QFileInfo(to).absolutePath());
            QFile::remove(to);
            QFile::rename(e->Target, to);
        }
    }
    lg(QCoreApplication::translate("TsrHistoryServer", "История: Удаление файла после импорта: ") + txt);
    lg(QCoreApplication::translate("TsrHistoryServer", "Импорт завершен"));
    finishEntry(e);
}

// ---- Timer ----

void TsrHistoryServer::saveDates() {
    // Copied on ordinary timer ticks, so that AfterSleep knows the positions as they stood before
    // the pause.
    sHistBidDT = histBidDT_;
    sHistTradeDT = histTradeDT_;
    sHistTextDT = histTextDT_;
}

// The periodic driver: hourly cleanup, change of day, queue work and one window step, in that
// order. Work is skipped while the service is stopped or the program is closing.
void TsrHistoryServer::Timer() {
    TService::Timer();
    if (!Started() || ProgramClosing) return;
    try {
        const int64_t mono = pf::CurrentClock().monotonicMs();
        if (mono - CheckArhDT >= 3600 * 1000) CheckArh();
        const double nowRef = NowGmt1();
        const int today = int(std::floor(nowRef));
        if (today != LastDayDT) {
            // After midnight the reload waits until more than six minutes have passed: at 00:05 it
            // is put off, at 00:07 it runs. If more than one day has gone by, it runs at once.
            const bool tooEarly = today - LastDayDT == 1 && (nowRef - today) * 1440.0 <= 6.0;
            if (!tooEarly) {
                lg(QCoreApplication::translate("TsrHistoryServer", "Перезагрузка истории за весь предыдущий день"));
                SetComment(QCoreApplication::translate("TsrHistoryServer", "Перезагрузка истории за весь предыдущий день"));
                LastDayDT = today;
                for (int kind : {hkBid, hkTrade, hkText}) {
                    const bool on = kind == hkBid ? HistBID : kind == hkTrade ? HistTrade : HistText;
                    if (!on) continue;
                    const double ref = GmtToGmt1(LocalToGmt(HistDT(kind)));
                    // A position already inside the new day is set back to the start of yesterday,
                    // so that the complete daily file is queued. An older position stays, as its
                    // list includes yesterday anyway.
                    if (int(std::floor(ref)) >= today) SetHistDT(kind, Gmt1ToLocal(today - 1));
                    MakeList(kind, hmNormal);
                }
                StartDownload();
                return;
            }
        }
        saveDates();
        // Leaves at least half a second between the end of one request and the next start.
        if (mono - DoneDT >= 500) {
            if (MustDownload && !Downloading && !Extracting) {
                MustDownload = false;
                StartDownload();
            } else {
                if (WorkWeekActive != LastWorkWeek) {
                    LastWorkWeek = WorkWeekActive;
                    lg(QCoreApplication::translate("TsrHistoryServer", "Загрузка данных из-за смены рабочей недели"));
                    // Leaving the working week queues all enabled kinds; entering it just updates
                    // the remembered state.
                    if (!WorkWeekActive) {
                        DownloadXPO();
                        DownloadTXT();
                    }
                }
                // This regular call is what carries out retries: an entry that was not due earlier
                // is tested again on each such tick.
                if (!Downloading) StartDownload();
                else if (mono - LastDownload >= kStallMs) {
                    lg(QCoreApplication::translate("TsrHistoryServer", "Тайм-аут загрузки"));
                    lg(QCoreApplication::translate("TsrHistoryServer", "Отмена загрузки"));
                    abortRequest();
                    StartDownload();
                }
            }
        }
        const int hour = DecodeDateTime(nowRef).hour;
        // Sets the retry pause in seconds. The hour test includes 19, so during the working week
        // the shorter pause lasts until 19:59.
        DDelta = (WorkWeekActive && hour >= 6 && hour <= 19) ? 30 : 60;
        globalServerStep();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Timer: ") + ExceptionText(e));
    }
}

namespace {
// How long step 3 watches for the reading window after its Enter, and how often.
constexpr int64_t kGSReadingWaitMs = 5000;
constexpr int64_t kGSReadingPollMs = 50;
const QString kGS = QStringLiteral("GlobalServer");
const QString kGSDesktop = QStringLiteral("GlobalServer - Desktop Edition by Omega Research");
const QString kGSImportData = QStringLiteral("Import Data");
const QString kGSReading = QStringLiteral("Reading available symbols");
const QString kGSImporting = QStringLiteral("Importing GlobalServer format");
constexpr int kGSBatch = 100;

// XPO files of a folder and its year/month subfolders.
QStringList xpoFiles(const QString& dir, bool recursive) {
    // The recursive form skips the Tmp folder, which lies inside the Import folder and is listed
    // separately; its files would otherwise be counted twice. Sorting by path puts
    // "yyyy/mm/ddmmyy" names in date order.
    QStringList out;
    QDirIterator it(dir, {QStringLiteral("*.xpo")}, QDir::Files | QDir::NoSymLinks,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString p = it.next();
        if (!recursive || !p.contains(QStringLiteral("/Tmp/"))) out << p;
    }
    out.sort();
    return out;
}
}  // namespace

// Requests a window import by setting com to 1; the steps themselves run from Timer. A running
// import is not restarted.
void TsrHistoryServer::StartGlobalImport() {
    if (com != 0) return;
    if (PendingXpoCount() == 0 && xpoFiles(ImportTmpDir(), false).isEmpty()) {
        lg(QCoreApplication::translate("TsrHistoryServer", "Нет файлов XPO для импорта:") + QLatin1Char(' ') + ImportDir());
        return;
    }
    com = 1;
}

int TsrHistoryServer::PendingXpoCount() const { return int(xpoFiles(ImportDir(), true).size()); }

// A timer that is not running gets the new interval but is not started by this method.
void TsrHistoryServer::setTickMs(int64_t ms) {
    if (!gTimer || gTimer->interval() == ms) return;
    gTimer->setInterval(ms);
    if (gTimer->isActive()) gTimer->start();
}

// Watches for the reading window on its own short timer, because a window that shows briefly could
// open and close between two service ticks. On success com goes to 40; after the deadline the
// import starts over from step 1. A com other than 30 means the wait was cancelled.
void TsrHistoryServer::pollReadingWindow() {
    try {
        if (com != 30 || ProgramClosing || !Started()) {
            if (gsWait_) gsWait_->stop();
            return;
        }
        pf::DesktopAutomation& da = pf::CurrentDesktopAutomation();
        if (da.findWindowByTitle(kGSReading)) {
            gsWait_->stop();
            com = 40;
            setTickMs(500);
            return;
        }
        if (pf::CurrentClock().monotonicMs() >= gsWaitUntil_) {
            gsWait_->stop();
            lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 3 - данные не найдены, перезапуск импорта"));
            com = 1;
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Timer: ") + ExceptionText(e));
    }
}

// A state machine that does at most one step per tick. Step 1 looks for the program, 2 moves a
// batch and opens the import dialog, 3 confirms it, 30 to 41 follow the reading of symbols, 5
// waits for the import and 6 files the results away. Zero means idle.
void TsrHistoryServer::globalServerStep() {
    if (com == 0) return;
    pf::DesktopAutomation& da = pf::CurrentDesktopAutomation();
    if (!da.available()) {
        if (!AutomationMissingLogged) {
            AutomationMissingLogged = true;
            lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: импорт недоступен (нет управления окнами других программ)"));
        }
        com = 0;
        return;
    }
    auto esc = [&](const QString& title) {
        if (pf::WindowHandle w = da.findWindowByTitle(title)) da.sendKeys(w, QStringLiteral("{ESC}"));
    };
    const int64_t mono = pf::CurrentClock().monotonicMs();
    switch (com) {
    case 1: {
        if (xpoFiles(ImportDir(), true).isEmpty() && xpoFiles(ImportTmpDir(), false).isEmpty()) {
            com = 0;
            return;
        }
        esc(kGS);
        esc(kGSImportData);
        esc(kGS);
        // If the main window is not there, the import ends and the files stay where they are. A
        // later XPO download or StartGlobalImport can begin it again.
        if (da.findWindowByTitle(kGSDesktop)) {
            com = 2;
        } else {
            com = 0;
            GSImportPass = GSImportPassCount = 0;
        }
        return;
    }
    case 2: {
        lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 2 - перемещение файлов для импорта"));
        // Counted on the first pass only; step 6 returns here with the count still set. More than
        // 11 files give n / 100 + 2 passes, so 250 files give 4: three full or partial batches and
        // one spare.
        if (GSImportPassCount == 0) {
            const int n = int(xpoFiles(ImportDir(), true).size() + xpoFiles(ImportTmpDir(), false).size());
            GSImportPassCount = n > 11 ? n / kGSBatch + 2 : 1;
            GSImportPass = 1;
            if (GSImportPassCount > 1) lg(QCoreApplication::translate("TsrHistoryServer", "Импорт в GlobalServer..."));
        }
        if (GSImportPassCount > 1)
            lg(QCoreApplication::translate("TsrHistoryServer", "Импорт в GlobalServer: проход %1 из %2...").arg(GSImportPass).arg(GSImportPassCount));
        try {
            // The batch folder holds at most 100 files.
            QStringList tmp = xpoFiles(ImportTmpDir(), false);
            for (const QString& p : xpoFiles(ImportDir(), true)) {
                if (tmp.size() >= kGSBatch) break;
                const QString to = ImportTmpDir() + QLatin1Char('/') + QFileInfo(p).fileName();
                QFile::remove(to);
                if (QFile::rename(p, to)) tmp << to;
            }
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".MoveForImport: ") + ExceptionText(e));
        }
        lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 2 - нажатие клавиш для импорта"));
        esc(kGS);
        // The keys pick a menu entry by its position, so they depend on the menu order of the
        // other program.
        if (pf::WindowHandle w = da.findWindowByTitle(kGSDesktop))
            da.sendKeys(w, QStringLiteral("{F10}{DOWN}{DOWN}{DOWN}{ENTER}{ENTER}"));
        com = 3;
        TimerTick = 0;
        return;
    }
    case 3: {
        ++TimerTick;
        if (TimerTick > 10) {
            com = 1;
            return;
        }
        // The first tick is let pass to give the dialog time to open; the key is sent on the
        // second.
        if (TimerTick < 2) return;
        lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 3 - импорт данных"));
        if (pf::WindowHandle w = da.findWindowByTitle(kGSImportData)) da.sendKeys(w, QStringLiteral("{ENTER}"));
        // GlobalServer opens the reading window a moment after the key.
        com = 30;
        gsWaitUntil_ = mono + kGSReadingWaitMs;
        if (!gsWait_) gsWait_ = std::make_unique<pf::Timer>([this] { pollReadingWindow(); });
        gsWait_->start(kGSReadingPollMs);
        // Checks at once, without waiting for the first 50 ms, in case the window is already open.
        pollReadingWindow();
        return;
    }
    // The short timer moves com on by itself. If it is no longer active while com is still 30, the
    // import is restarted from step 1 so that it does not hang here.
    case 30:
        // Waiting for the reading window (pollReadingWindow).
        if (!gsWait_ || !gsWait_->isActive()) com = 1;
        return;
    case 40:
        setTickMs(500);
        // The reading is over when its window has disappeared; the keys of the next step are held
        // back until then.
        if (!da.findWindowByTitle(kGSReading)) {
            lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 4a - чтение доступных символов"));
            com = 41;
        }
        return;
    case 41: {
        lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 4b"));
        pf::WindowHandle w = da.findWindowByTitle(kGSImportData);
        if (xpoFiles(ImportTmpDir(), false).size() > 1) da.sendKeys(w, QStringLiteral("{TAB}{DOWN}{TAB}{DOWN}"));
        da.sendKeys(w, QStringLiteral("{ENTER}{ENTER}{ENTER}"));
        com = 5;
        TimerTick = 0;
        return;
    }
    case 5:
        // Waits for either the message or the progress window. After more than 60 ticks without
        // one the import is abandoned and the pass counters are cleared, so that the next import
        // counts its files anew.
        if (!da.findWindowByTitle(kGS) && !da.findWindowByTitle(kGSImporting)) {
            if (++TimerTick > 60) {
                lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 5 - сброс из-за тайм-аута 60 с"));
                if (GSImportPassCount > 1) lg(QCoreApplication::translate("TsrHistoryServer", "Импорт в GlobalServer прерван. Сброс из-за таймаута."));
                setTickMs(1000);
                com = 0;
                GSImportPass = GSImportPassCount = 0;
            }
            return;
        }
        lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 5 - импорт в GlobalServer"));
        setTickMs(1000);
        com = 6;
        GSPressOk = false;
        GSSendTime = 0;
        return;
    case 6: {
        if (pf::WindowHandle w = da.findWindowByTitle(kGS)) {
            // Confirms the message at once and then at most every five seconds while the window
            // stays open.
            if (GSSendTime == 0 || mono - GSSendTime >= 5000) {
                da.sendKeys(w, QStringLiteral("{ENTER}"));
                GSSendTime = mono;
                GSPressOk = true;
                lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 6 - нажатие OK"));
            }
            return;
        }
        // The window being absent means success only after a key was sent to it; before that it
        // may simply not have appeared yet.
        if (!GSPressOk) return;
        lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 6 - перемещение импортированных файлов"));
        try {
            for (const QString& p : xpoFiles(ImportTmpDir(), false)) {
                const QString name = QFileInfo(p).fileName();
                RHistFilePart part;
                QString to = DownloadDir() + QLatin1Char('/') + name;
                // A whole-day file goes to its year and month folder, a part-of-day file to the
                // root of Download. The kind passed here affects just the extension, which Bid and
                // Trade share.
                if (DecodeHistBaseName(QFileInfo(p).completeBaseName(), part) && !part.Period)
                    to = DownloadDir() + QLatin1Char('/') + DailyFileName(part.DayNumber, hkTrade);
                QDir().mkpath(QFileInfo(to).absolutePath());
                QFile::remove(to);
                // If the move fails, the file is deleted, since one left in Tmp would be imported
                // again with the next batch.
                if (!QFile::rename(p, to)) QFile::remove(p);
            }
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".MoveImported: ") + ExceptionText(e));
        }
        if (GSImportPassCount > 1)
            lg(QCoreApplication::translate("TsrHistoryServer", "Импорт в GlobalServer: проход %1 из %2 завершен.").arg(GSImportPass).arg(GSImportPassCount));
        if (!xpoFiles(ImportDir(), true).isEmpty()) {
            // The pass limit ends the loop even if files keep arriving or cannot be moved.
            if (GSImportPass < GSImportPassCount) {
                ++GSImportPass;
                lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 6 - возврат к шагу 2, есть еще *.xpo файлы"));
                com = 2;
                return;
            }
            lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 6 - зацикливание, принудительное завершение импорта"));
        }
        lg(QCoreApplication::translate("TsrHistoryServer", "Импорт в GlobalServer завершен."));
        lg(QCoreApplication::translate("TsrHistoryServer", "GlobalServer: шаг 6 - импорт завершен."));
        if (GlobalMini)
            if (pf::WindowHandle w = da.findWindowByTitle(kGSDesktop)) da.sendKeys(w, QStringLiteral("{MINIMIZE}"));
        com = 0;
        GSImportPass = GSImportPassCount = 0;
        return;
    }
    default: com = 0;
    }
}

// ---- Start and stop ----

void TsrHistoryServer::Start() {
    try {
        // Set to today so that the first tick does not take the start of the service for a change
        // of day.
        LastDayDT = int(std::floor(NowGmt1()));
        DDelta = 30;
        if (!InternetQuoteService) {
            SetComment(QCoreApplication::translate("TsrHistoryServer", "Необходим сервис KV-Server"));
            return;
        }
        TService::Start();
        if (!Started()) return;
        HistFile = false;
        for (const QString& d : {HistoryDir(), DownloadDir(), ImportDir(), ImportTmpDir()}) QDir().mkpath(d);
        if (flRestart) ChangeHost();
        CheckArh();
        gTimer->setInterval(1000);
        gTimer->start();
        // Remembering the present state keeps the first tick from reporting a change of the
        // working week and queuing everything twice.
        LastWorkWeek = WorkWeekActive;
        FirstQ_XPO = FirstQ_Text = NowLocal();
        if (WorkWeekActive) SetComment(QCoreApplication::translate("TsrHistoryServer", "Загрузка пропущенной %1 истории после запуска сервиса").arg(QStringLiteral("TXT")));
        else SetComment(QCoreApplication::translate("TsrHistoryServer", "Загрузка пропущенной истории после запуска сервиса, нерабочее время"));
        DownloadXPO();
        DownloadTXT();
        if (OnStarted) OnStarted();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start: ") + ExceptionText(e));
    }
}

void TsrHistoryServer::Stop() {
    try {
        TService::Stop();
        if (reply_ || Downloading) {
            lg(QCoreApplication::translate("TsrHistoryServer", "Отмена загрузки файлов"));
            const QString target = f ? f->Target : QString();
            abortRequest();
            if (!target.isEmpty()) QFile::remove(target + QStringLiteral(".part"));
        }
        // Clearing the list destroys the entry that f points to, so f is reset with it. An
        // extraction still running finds its entry missing when it ends, and deletes its text.
        List.clear();
        f = nullptr;
        IntervalXpo = {};
        IntervalTxt = {};
        MustDownload = false;
        com = 0;
        if (gsWait_) gsWait_->stop();
        setTickMs(1000);
        if (OnStopped) OnStopped();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + ExceptionText(e));
    }
}

// Cancels the running transfer but leaves the queue, so the next Timer ticks may start it again.
// Stop is the call that empties the queue.
void TsrHistoryServer::StopDownloadAsync() {
    try {
        abortRequest();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".StopDownloadAsync: ") + ExceptionText(e));
    }
}

// Restarts from the positions copied on the last tick before the pause. They must be set between
// Stop and Start, because Start builds its lists from them. A copy is still 0 if no tick has saved
// it yet, and then the present position is kept.
void TsrHistoryServer::AfterSleep() {
    try {
        Stop();
        SetHistDT(hkBid, sHistBidDT > 0 ? sHistBidDT : histBidDT_);
        SetHistDT(hkTrade, sHistTradeDT > 0 ? sHistTradeDT : histTradeDT_);
        SetHistDT(hkText, sHistTextDT > 0 ? sHistTextDT : histTextDT_);
        Start();
        SetComment(QCoreApplication::translate("TsrHistoryServer", "Загрузка пропущенной истории после выхода из гибернации/спящего режима"));
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".AfterSleep: ") + ExceptionText(e));
    }
}

// Switches to the server named in HistServer; a blank setting leaves Host as it is.
void TsrHistoryServer::ChangeHost() {
    if (!HistServer.trimmed().isEmpty()) Host = HistServer.trimmed();
}

// Deletes old history files. A file is considered only if its name starts with six digits that
// form a valid date, so other files in these folders are left alone.
void TsrHistoryServer::CheckArh() {
    try {
        CheckArhDT = pf::CurrentClock().monotonicMs();
        const int today = int(std::floor(NowGmt1()));
        auto scan = [&](const QString& dir, const QStringList& filters) {
            QDirIterator it(dir, filters, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QFileInfo fi(path);
                const QString name = fi.fileName();
                if (name.size() < 6) continue;
                bool digits = true;
                // QChar::isDigit also accepts digits of other scripts, hence the extra test for
                // ASCII.
                for (int i = 0; i < 6; ++i) digits = digits && name[i].isDigit() && name[i].unicode() < 128;
                if (!digits) continue;
                RHistFilePart p;
                if (!DecodeHistBaseName(name.left(6), p)) continue;
                const bool period = name.size() > 6 && name[6] == QLatin1Char('-');
                const double ageDays = NowGmt() - UnixMsToDateTime(fi.lastModified().toMSecsSinceEpoch());
                // A part-of-day file goes as soon as its day is over, since the daily file then
                // covers it. Other files go when their modification time, not the date in the
                // name, is more than ArhDays days back.
                if ((period && p.DayNumber < today) || ageDays > ArhDays) {
                    lg(QCoreApplication::translate("TsrHistoryServer", "Удаление: ") + name);
                    QFile::remove(path);
                }
            }
        };
        scan(DownloadDir(), {});
        // Download is scanned with an empty filter, meaning all files, but Import with two
        // patterns, so XPO files still waiting for the window import are kept.
        scan(ImportDir(), {QStringLiteral("*.7z"), QStringLiteral("*.txt")});
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".CheckArh: ") + ExceptionText(e));
    }
}

// Removes the text history of one day from the cache, the Import folder and the shared folder, and
// returns the number of files deleted. Missing files are not errors; QFile::remove just returns
// false for them. XPO files are not touched.
int TsrHistoryServer::DeleteDateFiles(int dayNumber) {
    int n = 0;
    try {
        const QString prefix = DayBaseName(dayNumber);
        const QString rel = QFileInfo(DailyFileName(dayNumber, hkText)).path();
        QStringList dirs = {DownloadDir() + QLatin1Char('/') + rel, ImportDir() + QLatin1Char('/') + rel};
        if (!HistPath.isEmpty()) dirs << QDir(HistPath).filePath(rel);
        for (const QString& d : dirs) {
            for (const QString& ext : {QStringLiteral(".7z"), QStringLiteral(".txt"), QStringLiteral(".zip")}) {
                const QString p = d + QLatin1Char('/') + prefix + ext;
                if (QFile::remove(p)) ++n;
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Reload: ") + ExceptionText(e));
    }
    return n;
}

double TsrHistoryServer::IntervalVolumeMB(int group, double dt1, double dt2) const {
    const int days0 = int(std::floor(dt2)) - int(std::floor(dt1)) + 1;
    if (days0 <= 0) return 0;
    // Takes off two days for every full seven as a rough allowance for weekends: 10 days count as
    // 8, which with Trade on gives 2.4 MB.
    const int days = days0 - 2 * (days0 / 7);
    double perDay = 0;
    if (group == 0 && HistTrade) perDay += 0.3;
    return days * perDay;
}

namespace {
// An empty interval gives 0 and avoids a division by zero. The result is cut, not rounded: 7 of 9
// gives 77.
int percentOf(const THistIntervalState& st) { return st.Total > 0 ? int(int64_t(st.Done) * 100 / st.Total) : 0; }
QString countText(const THistIntervalState& st) { return QString::number(st.Done) + QLatin1Char('/') + QString::number(st.Total) + QStringLiteral(", "); }
}  // namespace

QString TsrHistoryServer::IntervalProgressText(int group) const {
    const THistIntervalState& st = group == 0 ? IntervalXpo : IntervalTxt;
    const double mb = group == 0 ? IntervalVolumeMB(0, XpoIntervalDT1, XpoIntervalDT2) : IntervalVolumeMB(1, TxtIntervalDT1, TxtIntervalDT2);
    return QCoreApplication::translate("TsrHistoryServer", "3aгpyжeно %1%2% из %3 Мб").arg(countText(st)).arg(percentOf(st)).arg(QString::number(mb, 'f', 1));
}

// Ends one interval and returns the text to show, which is empty if it was not running. Entries of
// other modes and of the other group stay queued.
QString TsrHistoryServer::StopInterval(int group) {
    try {
        THistIntervalState& st = group == 0 ? IntervalXpo : IntervalTxt;
        if (!st.Running) return QString();
        auto ofGroup = [group](const TFileGet& e) { return e.MakeListMode == hmInterval && (e.FileType == hkText) == (group == 1); };
        // The file in flight is abandoned with the rest of the interval.
        if (f && ofGroup(*f) && !f->Loaded) {
            if (reply_ || Downloading) {
                const QString target = f->Target;
                abortRequest();
                if (!target.isEmpty()) QFile::remove(target + QStringLiteral(".part"));
            }
            // During an extraction the entry has to stay, because the callback will still look for
            // it. The loop below spares f for the same reason.
            if (!Extracting) f = nullptr;
        }
        for (auto it = List.begin(); it != List.end();) {
            if (ofGroup(*it) && !it->Loaded && &*it != f) it = List.erase(it);
            else ++it;
        }
        st.Running = false;
        const QString text = QCoreApplication::translate("TsrHistoryServer", "Загрузка остановлена.\r\nЗагружено %1%%2.")
                                 .arg(percentOf(st))
                                 .arg(QStringLiteral(", ") + QString::number(st.Done) + QLatin1Char('/') + QString::number(st.Total));
        lg(text);
        return text;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".StopDownloadAsync: ") + ExceptionText(e));
        return QString();
    }
}

// Checks the settings and services, queues the interval and returns a message for the user,
// whether it started or not.
QString TsrHistoryServer::StartInterval(int group) {
    const bool xpo = group == 0;
    if (xpo ? !(HistBID || HistTrade) : !HistText) return QCoreApplication::translate("TsrHistoryServer", "Ошибка:") + QLatin1Char(' ') + QCoreApplication::translate("TsrHistoryServer", "не выбран тип истории");
    const double d1 = xpo ? XpoIntervalDT1 : TxtIntervalDT1, d2 = xpo ? XpoIntervalDT2 : TxtIntervalDT2;
    if (d1 > d2) return QCoreApplication::translate("TsrHistoryServer", "Ошибка:") + QLatin1Char(' ') + QCoreApplication::translate("TsrHistoryServer", "начальная дата больше конечной");
    if (!Started()) return QCoreApplication::translate("TsrHistoryServer", "Ошибка:") + QLatin1Char(' ') + QCoreApplication::translate("TsrHistoryServer", "не запущен сервис %1").arg(Caption);
    if (!xpo && !(QBaseService() && QBaseService()->Running()))
        return QCoreApplication::translate("TsrHistoryServer", "Ошибка:") + QLatin1Char(' ') + QCoreApplication::translate("TsrHistoryServer", "не запущен сервис %1").arg(QStringLiteral("History Database"));
    THistIntervalState& st = xpo ? IntervalXpo : IntervalTxt;
    // The reset must come before MakeList, which adds the number of new files to Total.
    st = {};
    int added = 0;
    if (xpo) {
        if (HistBID) added += MakeList(hkBid, hmInterval);
        if (HistTrade) added += MakeList(hkTrade, hmInterval);
    } else added += MakeList(hkText, hmInterval);
    const QString a = FormatDateTime(QStringLiteral("dd.mm.yyyy"), d1), b = FormatDateTime(QStringLiteral("dd.mm.yyyy"), d2);
    if (added == 0) return QCoreApplication::translate("TsrHistoryServer", "Нет данных для загрузки с %1 по %2 или эти данные уже включены в очередь.").arg(a, b);
    // Set before StartDownload, which reports progress and completion just for a running interval.
    st.Running = true;
    StartDownload();
    return QCoreApplication::translate("TsrHistoryServer", "Загрузка начата.\r\nИнтервал c %1 по %2, всего %3 Мб.").arg(a, b, QString::number(IntervalVolumeMB(group, d1, d2), 'f', 1));
}
