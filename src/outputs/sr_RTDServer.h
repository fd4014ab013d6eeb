#pragma once
// TSrRTDServer: keeps the latest value of every symbol it receives quotes
// for in the registry key "SOFTWARE\Zodezura\Ravovazid\RTD" of the current
// user ("Symbols" lists every symbol; one value per symbol: Bid, Ask, date,
// time, Open, High, Low). On Linux the key lives in the program's own
// registry store (pf::RegistryStore), written at most once a second with
// every changed value; the same values are served by the item server as the
// topics BID, ASK, OPEN, HIGH, LOW, DATE and TIME ("GET /BID,AUDUSD").

#include "core/sr_Object.h"
#include "platform/pf_Clock.h"
#include "platform/pf_RegistryStore.h"

#include <QHash>
#include <array>
#include <memory>

namespace pf {
class ItemServer;
}  // namespace pf

// The key of the values under HKEY_CURRENT_USER.
extern const char* const kRTDRegistryKey;
// The example workbook in the work folder.
QString RTDExamplePath();

class TSrRTDServer : public TService {
public:
    QString HttpAddress = QStringLiteral("127.0.0.1");
    int32_t HttpPort = 2190;
    // The registry store; empty: the user's store (pf::RegistryStore::defaultPath).
    QString RegistryFile;

    // Milliseconds between two writes of the store.
    static constexpr int kFlushMs = 1000;

    std::unique_ptr<pf::RegistryStore> Reg;

    void Create() override;
    void Start() override;
    void Stop() override;
    void QuoteProcess(TQuote& q) override;
    ~TSrRTDServer() override;

    // Writes the pending values now (the timer does it otherwise).
    void FlushRegistry();
    int RegistryWrites = 0;

private:
    void clearItems();
    pf::ItemServer* server_ = nullptr;
    std::unique_ptr<pf::Timer> flushTimer_;
    QHash<TSymbolBasic*, std::array<int, 7>> bySymbol_;
    bool topicsMade_ = false;
};
