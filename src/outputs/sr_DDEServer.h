#pragma once
// TSrDDEServer: publishes the quotes it receives as text items of nine
// topics (TBID, TASK, TTIME, TDATE, TOPEN, THIGH, TLOW, TPRICE, TALL) for
// spreadsheets, scripts and trading terminals. On Linux the items are served
// by the local item server: a local socket with advise links and a loopback
// HTTP endpoint (see docs/spreadsheets.md).

#include "core/sr_Object.h"

#include <QHash>
#include <array>
#include <vector>

namespace pf {
class ItemServer;
}

class TSrDDEServer : public TService {
public:
    // The HTTP endpoint: address (loopback by default) and port; 0 turns it off.
    QString HttpAddress = QStringLiteral("127.0.0.1");
    int32_t HttpPort = 2190;

    // The topics made, in creation order.
    std::vector<QString> DTList;
    // Every item made: its handle in the item server, topic and symbol (null for "ALL").
    struct RDDEItem {
        int Handle;
        int Topic;
        TSymbolBasic* Symbol;
    };
    std::vector<RDDEItem> DIList;

    void Create() override;
    void Start() override;
    void Stop() override;
    void QuoteProcess(TQuote& q) override;
    ~TSrDDEServer() override;

    // Symbols left without items at the last start (invalid or repeated names).
    int SkippedSymbols = 0;

private:
    void clearItems();
    pf::ItemServer* server_ = nullptr;
    // Handles of a symbol's items, by topic TBID..TPRICE.
    QHash<TSymbolBasic*, std::array<int, 8>> bySymbol_;
    std::array<int, 4> allItems_{-1, -1, -1, -1};  // "ALL" of TBID, TASK, TPRICE, TALL
};

// Registers the service classes of the outputs.
void RegisterOutputServiceClasses();
