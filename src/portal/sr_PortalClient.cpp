/*
 * Passes quotes to the worker of one connected program and keeps the history and the GlobalServer
 * watch in step with that connection. CreateFor writes a settings section and makes the client;
 * Create sets up its fields and asks the registry for GlobalServer. A start takes effect only when
 * WokerCom was set beforehand, and it also restarts the feeds, at a rate limit common to all
 * clients. QuoteProcess then forwards quotes and tracks gaps until Stop or the destructor lets go
 * of the worker.
 */
#include "portal/sr_PortalClient.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "platform/pf_Wine.h"
#include "portal/sr_PortalShared.h"
#include "portal/sr_PortalWoker.h"
#include "sources/sr_HistoryServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <unordered_set>

namespace {

// Holds addresses for comparison only: IsLive looks a pointer up without dereferencing it, so it
// can be asked about a client already deleted.
std::unordered_set<const TsrPortalClient*>& liveClients() {
    static std::unordered_set<const TsrPortalClient*> s;
    return s;
}
// Clients made per peer address since the program started or since ResetProgramState; the counts
// are not stored in the settings.
QHash<QString, int>& createdPerAddress() {
    static QHash<QString, int> h;
    return h;
}
int64_t g_lastRestartMs = 0;
// Kept apart from the time because 0 is a possible clock value: without the flag, a first restart
// soon after the clock's zero would be skipped as too early.
bool g_restartedOnce = false;

}  // namespace

void RegisterPortalClientClass() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterServiceClass(QStringLiteral("TsrPortalClient"), [] { return new TsrPortalClient; });
}

TsrPortalClient::TsrPortalClient() { liveClients().insert(this); }

// Leaves the live set first, so IsLive is already false while the worker is told. Woker is cleared
// before ParGone so that a call back from the worker finds none, and the alive flag turns a late
// registry answer into a no-op. Exceptions are swallowed because one escaping a destructor ends
// the program.
TsrPortalClient::~TsrPortalClient() {
    liveClients().erase(this);
    try {
        *alive_ = false;
        if (Woker) {
            TfrmPortalWoker* w = Woker;
            Woker = nullptr;
            w->ParGone(this);
        }
        if (GlobalW) GlobalWatch().Available = false;
    } catch (...) {
    }
}

bool TsrPortalClient::IsLive(const TsrPortalClient* client) {
    return client && liveClients().count(client) > 0;
}

void TsrPortalClient::ResetProgramState() {
    createdPerAddress().clear();
    g_lastRestartMs = 0;
    g_restartedOnce = false;
}

void TsrPortalClient::Create() {
    TService::Create();
    try {
        TKVIniFile& ini = MainIni();
        if (Caption.isEmpty()) Caption = ini.ReadString(Sini, QStringLiteral("Name"), QString());
        const bool metaStock = ini.ReadBool(Sini, QStringLiteral("MetaStock"), false);
        Default(metaStock ? QStringLiteral("ZODEZURA") : QStringLiteral("SIGNAL"), QString());
        NeedData = 1;
        History = false;
        svStr(&App, QStringLiteral("App"), QString());
        svBool(&BidRecord, QStringLiteral("BidRecord"), true);
        svBool(&TradeRecord, QStringLiteral("TradeRecord"), false);
        svBool(&Ms7x, QStringLiteral("Ms7x"), false);
        svBool(&GlobalMini, QStringLiteral("GlobalMini"), true);
        GlobalSet();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create: ") + ExceptionText(e));
    }
}

// Read from the settings on each call, so a change by SetMetaStockPeer shows at once; false while
// the settings are not open.
bool TsrPortalClient::MetaStockPeer() const {
    return SettingsOpen() && MainIni().ReadBool(Sini, QStringLiteral("MetaStock"), false);
}

void TsrPortalClient::SetMetaStockPeer(bool on) {
    if (SettingsOpen()) MainIni().WriteBool(Sini, QStringLiteral("MetaStock"), on);
}

// Goes on only for a caption containing "Omega Server" (case-sensitive). It returns before the
// registry answers, so GlobalW and the fields that depend on it are set later or not at all.
void TsrPortalClient::GlobalSet() {
    try {
        if (!Caption.contains(QLatin1String("Omega Server"))) return;
        // The answer can arrive after the client is gone, so the callback tests this flag before
        // it touches any member.
        const std::weak_ptr<bool> alive = alive_;
        pf::WineRegQuery(QStringLiteral("HKCU\\Software\\Omega Research\\Common"), QStringLiteral("RootDirectory"),
                         [this, alive](bool found, const QString& data, const QString& error) {
                             const auto a = alive.lock();
                             if (!a || !*a) return;
                             try {
                                 if (!found) {
                                     if (!error.isEmpty()) lgd(Caption + QStringLiteral(".GlobalSet: ") + error, 1);
                                     return;
                                 }
                                 QString root = data;
                                 if (!root.endsWith(QLatin1Char('\\'))) root += QLatin1Char('\\');
                                 // A RootDirectory of C:\Omega gains a backslash and gives
                                 // C:\Omega\Program\Server.exe, which maps to
                                 // drive_c/Omega/Program/Server.exe in the prefix. A path that
                                 // cannot be mapped comes back empty, and the shared watch is then
                                 // left as it was.
                                 const QString exe = pf::WinePathToUnix(root + QStringLiteral("Program\\Server.exe"));
                                 if (exe.isEmpty() || !QFileInfo(exe).isFile() || !PortalServerApi()) return;
                                 TGlobalWatch& gw = GlobalWatch();
                                 gw.Available = true;
                                 gw.ServerExe = exe;
                                 GlobalW = true;
                                 svBool(&GlobalOnLine, QStringLiteral("GlobalOnLine"), false);
                                 svBool(&GlobalStart, QStringLiteral("GlobalStart"), false);
                                 svInt(&GlobalWait, QStringLiteral("GlobalWait"), 10);
                                 gw.GlobalOnLine = GlobalOnLine;
                                 gw.GlobalStart = GlobalStart;
                                 gw.GlobalWait = GlobalWait;
                             } catch (const std::exception& e) {
                                 Eo(Caption + QStringLiteral(".GlobalSet: ") + ExceptionText(e));
                             }
                         });
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".GlobalSet: ") + ExceptionText(e));
    }
}

// The caller has to set WokerCom first; a plain start only sets the comment and does not reach
// TService::Start. The flag is used up here, so the next start needs it again.
void TsrPortalClient::Start() {
    if (!WokerCom) {
        // Started by the user or at program start: the Portal Server starts it.
        SetComment(QCoreApplication::translate("TsrPortalClient", "Сервис автоматически запускает Portal Server"));
        return;
    }
    WokerCom = false;
    TService::Start();
    flSaveStart = flSaveEnd = false;
    FirstQuoteDT = LastQuoteDT = 0;
    restartFeeds();
}

// The limit is common to all clients, so several programs connecting together restart the feeds
// once. A skipped call is counted and logged, not made up for later. Feeds that are not running
// stay stopped.
void TsrPortalClient::restartFeeds() {
    try {
        const int64_t now = pf::CurrentClock().monotonicMs();
        if (g_restartedOnce && now - g_lastRestartMs < kRestartSpacingMs) {
            ++SkippedRestarts;
            lgd(QCoreApplication::translate("TsrPortalClient", "Перезапуск источников пропущен: предыдущий был меньше минуты назад"), 0);
            return;
        }
        g_restartedOnce = true;
        // Recorded before the stops and starts, so a restart that throws halfway still holds back
        // the next one.
        g_lastRestartMs = now;
        lgd(QCoreApplication::translate("TsrPortalClient", "Переподключение для генерации XPO."), 0);
        if (TService* iq = InternetQuoteService; iq && iq->Started()) {
            iq->Stop();
            iq->Start();
        }
        lgd(QCoreApplication::translate("TsrPortalClient", "Перезапуск докачки истории."), 0);
        if (TService* hs = HistoryServerService(); hs && hs->Started()) {
            hs->Stop();
            hs->Start();
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".RestartHist: ") + ExceptionText(e));
    }
}

// Woker is cleared before the close so that a nested Stop finds nothing to close. The base Stop
// stands outside the try block and so runs even after a caught error.
void TsrPortalClient::Stop() {
    try {
        if (Woker) {
            TfrmPortalWoker* w = Woker;
            Woker = nullptr;
            w->CloseFromServer();
        }
        WokerCom = false;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + ExceptionText(e));
    }
    TService::Stop();
}

void TsrPortalClient::QuoteProcess(TQuote& q) {
    TService::QuoteProcess(q);
    if (!Woker) return;
    TfrmPortalWoker* w = Woker;
    w->Quote(q);
    try {
        TsrHistoryServer* hs = HistoryServerService();
        const double now = NowLocal();
        const bool global = w->GlobalServer;
        // First quote after a start or a gap. For a GlobalServer connection its time is recorded
        // before the download of missed history begins; other connections only set the time marks.
        if (!flSaveStart) {
            if (global && hs) {
                hs->FirstQ_XPO = now;
                if (hs->Started()) {
                    const QString text = QCoreApplication::translate("TsrPortalClient", "Загрузка пропущенной истории после отсутствия котировок (Portal Client: XPO)");
                    hs->lg(text);
                    hs->SetComment(text);
                    hs->DownloadXPO();
                }
            }
            flSaveStart = true;
            FirstQuoteDT = LastQuoteDT = now;
        }
        if (flSaveStart && hs && hs->NoDataTime() > 0) {
            // Times are in days, so a minute is 1/1440. LastQuoteDT moves at most once a minute
            // and can lag behind the real last quote: with NoDataTime 30, a mark at 10:00:00 and a
            // quote at 10:00:50, the next quote at 10:30:10 already counts as following a gap.
            // That quote only drops flSaveStart; the one after it takes the first-quote branch.
            const double minute = 1.0 / 1440.0;
            if (now - LastQuoteDT >= hs->NoDataTime() * minute) {
                flSaveStart = false;
            } else if (now - LastQuoteDT > minute) {
                LastQuoteDT = now;
                if (global) {
                    // A stamp advances only if it has already reached the first quote's time. With
                    // FirstQuoteDT at 10:00, a stamp of 09:40 stays, so the stretch before 10:00
                    // is not marked as covered, while one of 10:01 moves to now.
                    if (hs->HistDT(hkBid) >= FirstQuoteDT) hs->SetHistDT(hkBid, now);
                    if (hs->HistDT(hkTrade) >= FirstQuoteDT) hs->SetHistDT(hkTrade, now);
                }
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QuoteLastTime: ") + ExceptionText(e));
    }
}

void TsrPortalClient::Apply() {
    if (!BidRecord && !TradeRecord) BidRecord = true;
    if (GlobalWait < 5) GlobalWait = 5;
    TService::Apply();
    ApplyGlobalWatch();
}

// The shared watch gets the new values before the server is called. Turning GlobalOnLine off ends
// the countdown and the watching; with it on, a countdown starts only while no peer is connected.
void TsrPortalClient::ApplyGlobalWatch() {
    if (!GlobalW) return;
    TGlobalWatch& gw = GlobalWatch();
    gw.GlobalOnLine = GlobalOnLine;
    gw.GlobalStart = GlobalStart;
    gw.GlobalWait = GlobalWait;
    TPortalServerApi* server = PortalServerApi();
    if (!GlobalOnLine) {
        gw.CountdownStartMs = 0;
        if (server) server->StopGlobalWatch();
    } else if (!gw.PeerConnected && server) {
        server->StartGlobalCountdown();
    }
}

// The match is exact and case-sensitive; among duplicates the first in list order wins, and null
// means none.
TsrPortalClient* TsrPortalClient::FindByApp(const QString& displayName) {
    for (TService* s : ServiceList) {
        auto* c = dynamic_cast<TsrPortalClient*>(s);
        if (c && c->App == displayName) return c;
    }
    return nullptr;
}

TsrPortalClient* TsrPortalClient::CreateFor(const QString& displayName, bool metaStock, const QString& peerAddress) {
    try {
        // A new address enters the table with 0. The reference is used again at ++count, so
        // nothing may insert into the table in between.
        int& count = createdPerAddress()[peerAddress];
        if (count >= kMaxCreatedPerAddress) {
            const QString text = QCoreApplication::translate("TsrPortalClient", "Portal Client для %1 не создан: с адреса %2 уже создано %3 сервисов")
                                     .arg(displayName, peerAddress)
                                     .arg(kMaxCreatedPerAddress);
            if (TPortalServerApi* server = PortalServerApi()) server->LogError(text);
            else LogError(text);
            return nullptr;
        }
        int id = 0;
        for (int tries = 0; id < 2 && tries < 1000; ++tries) id = GetID(QStringLiteral("ServiceID"));
        if (id < 2) return nullptr;
        const QString caption = QStringLiteral("Portal Client [") + displayName + QLatin1Char(']');
        const QString sec = QStringLiteral("Service_") + QString::number(id);
        TKVIniFile& ini = MainIni();
        {
            // The section is written before the object is made, because Create takes the name and
            // the MetaStock flag from the settings.
            TKVIniFile::Batch batch(ini);
            ini.WriteString(sec, QStringLiteral("Class"), QStringLiteral("FRMPORTALCLIENT"));
            ini.WriteString(sec, QStringLiteral("Name"), caption);
            ini.WriteString(sec, QStringLiteral("ServiceType"), QStringLiteral("Portal Client"));
            ini.WriteString(sec, QStringLiteral("App"), displayName);
            ini.WriteBool(sec, QStringLiteral("MetaStock"), metaStock);
            batch.Commit();
        }
        TService* s = CreateService(QStringLiteral("FRMPORTALCLIENT"), id);
        auto* c = dynamic_cast<TsrPortalClient*>(s);
        if (!c) {
            delete s;
            return nullptr;
        }
        // Counted only on success, so a failed attempt does not use up the address's allowance.
        ++count;
        c->Caption = caption;
        c->ServiceTypeName = QStringLiteral("Portal Client");
        // The client must be in the list before the renumbering and the saving of the order, or
        // both would pass it by.
        ServiceList.Append(c);
        ServiceList.Renumber();
        SaveServiceOrder();
        Host().RedrawServiceRow(c->SGR, -1);
        Host().RefreshButtons();
        return c;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TsrPortalClient.CreateFor: ") + ExceptionText(e));
        return nullptr;
    }
}
