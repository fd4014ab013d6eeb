#pragma once
// TsrPortalClient: the service "Portal Client", one per analysis program that
// connects to the Portal Server. The connection worker creates it the first
// time a program of a given name connects and finds it again by that name
// later. It takes quotes from its sources (normally the internet quote
// service), hands each to its worker, tells the history download service
// when live quotes resume after a gap, and carries the GlobalServer watchdog
// settings.

#include "core/sr_Object.h"

#include <QString>
#include <memory>

class TfrmPortalWoker;

class TsrPortalClient : public TService {
public:
    TsrPortalClient();
    ~TsrPortalClient() override;

    // ---- Settings ----
    QString App;
    bool BidRecord = true;
    bool TradeRecord = false;
    bool Ms7x = false;
    bool GlobalMini = true;
    // GlobalServer watchdog (bound only for a GlobalServer client).
    bool GlobalOnLine = false, GlobalStart = false;
    int32_t GlobalWait = 10;

    // ---- State ----
    TfrmPortalWoker* Woker = nullptr;
    bool WokerCom = false;
    bool GlobalW = false;
    bool flSaveStart = false, flSaveEnd = false;
    double FirstQuoteDT = 0, LastQuoteDT = 0;
    // Feed restarts skipped because one ran less than a minute before.
    int SkippedRestarts = 0;

    void Create() override;
    void Start() override;
    void Stop() override;
    void QuoteProcess(TQuote& q) override;
    void Apply() override;
    // After the settings changed: the GlobalServer watchdog follows GlobalOnLine.
    void ApplyGlobalWatch();
    // Detects a GlobalServer installation (a client serving "Omega Server").
    void GlobalSet();
    // The section key "MetaStock": the peer is MetaStock.
    bool MetaStockPeer() const;
    void SetMetaStockPeer(bool on);

    // ---- Lookup and creation by the worker ----
    static TsrPortalClient* FindByApp(const QString& displayName);
    // Creates the Portal Client of a program name. At most
    // kMaxCreatedPerAddress are created per peer address in one run of the
    // program; past that null is returned and the refusal logged.
    static TsrPortalClient* CreateFor(const QString& displayName, bool metaStock, const QString& peerAddress);
    static constexpr int kMaxCreatedPerAddress = 8;
    // Whether the pointer is a Portal Client that still exists.
    static bool IsLive(const TsrPortalClient* client);
    // At most one feed restart per minute is triggered by the workers.
    static constexpr int64_t kRestartSpacingMs = 60000;
    // Forgets the per-address counts and the last restart (tests).
    static void ResetProgramState();

private:
    void restartFeeds();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void RegisterPortalClientClass();
