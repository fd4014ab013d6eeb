/*
 * Owns the single control-file check and wires it to the history services in both directions. The
 * check gets lambdas that look the service up at call time, so an absent service yields false,
 * null, an empty string or no action, not a stale pointer. The download service gets hooks that
 * look up gCheck the same way. Creation reads the stored file, then the time stamp kept with it;
 * closing stores the stamp before the object is destroyed.
 */
#include "core/mn_Const.h"
#include "history/sr_QBase.h"
#include "history/sr_QBaseObject.h"
#include "sources/sr_HistoryServer.h"
#include "sources/sr_SSMC.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

namespace {
std::unique_ptr<TSSMC> gCheck;

TsrHistoryServer* downloader() { return HistoryServerService(); }
}  // namespace

TSSMC* ControlFileCheck() { return gCheck.get(); }

void CreateControlFileCheck() {
    if (gCheck) return;
    TSSMCLinks l;
    l.HistoryRunning = [] { return QBaseService() && QBaseService()->Running(); };
    l.DownloaderRunning = [] { return downloader() && downloader()->Started(); };
    l.CorrectedList = []() -> std::vector<RBlock>* {
        TSrQBase* hd = QBaseService();
        return hd && hd->QBase ? &hd->QBase->CorrectedList() : nullptr;
    };
    l.HasDay = [](int day) {
        // Symbols whose BuiltInIndex is not above 0 are skipped, so a day held only by them does
        // not count.
        for (int i = 0; i < SymbolList.Count(); ++i) {
            TSymbolBasic* s = SymbolList[i];
            if (s && BuiltInIndex(s) > 0 && s->DayList.Get(day)) return true;
        }
        return false;
    };
    l.RequestBlocks = [](const std::vector<RBlock>& blocks) {
        if (TsrHistoryServer* h = downloader()) h->RequestBlocks(blocks);
    };
    l.Url = [] { return downloader() ? downloader()->ControlUrl : QString(); };
    l.ExtraCaFile = [] { return downloader() ? downloader()->ExtraCaFile : QString(); };
    l.ApplyProxy = [](QNetworkAccessManager& nam) {
        TsrHistoryServer* h = downloader();
        // Without both the flag and a host, NoProxy is set explicitly; otherwise the manager would
        // follow the application-wide proxy.
        if (h && h->Proxy && !h->ProxyHost.isEmpty())
            nam.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, h->ProxyHost, quint16(h->ProxyPort.toUInt()), h->ProxyUser, h->ProxyPass));
        else nam.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    };
    gCheck = std::make_unique<TSSMC>(std::move(l));
    TSSMC* c = gCheck.get();
    if (TsrHistoryServer* h = downloader()) {
        // These hooks stay installed after CloseControlFileCheck, hence the gCheck test inside
        // each one.
        h->OnStopped = [] {
            if (gCheck) gCheck->ResetTimer(true);
        };
        h->OnStarted = [] {
            if (gCheck) gCheck->SpikeDownloaded = false;
        };
        h->SpikeListSource = []() -> std::vector<RBlock>* { return gCheck && gCheck->fContainData ? &gCheck->Data.Spikes : nullptr; };
    }
    c->Log(QString());
    c->Read(TSSMC::BinFile());
    c->GetZipOnServerDT(TSSMC::BinFile());
}

void CloseControlFileCheck() {
    if (!gCheck) return;
    gCheck->PutZipOnServerDT(TSSMC::BinFile());
    gCheck.reset();
}
