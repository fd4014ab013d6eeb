/*
 * Publishes quotes as text items on an item server obtained with AcquireItemServer. Start creates
 * the topics and items and records their handles, QuoteProcess writes the texts of each quote
 * through those handles, and Stop takes the topics away before releasing the server. The topic
 * list, the item list and the two handle tables describe the same set of items, so clearItems
 * resets them together. The registration of both output service classes is here too.
 */
#include "outputs/sr_DDEServer.h"

#include "core/mn_Error.h"
#include "core/sr_ObjectMaker.h"
#include "outputs/sr_ItemHub.h"
#include "outputs/sr_OutputTexts.h"
#include "outputs/sr_RTDServer.h"
#include "platform/pf_ItemRequest.h"

#include <QCoreApplication>
#include <QSet>

// The flag makes repeated calls harmless: the classes are registered on the first one only.
void RegisterOutputServiceClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterServiceClass(QStringLiteral("TSrDDEServer"), [] { return new TSrDDEServer; });
    RegisterServiceClass(QStringLiteral("TSrRTDServer"), [] { return new TSrRTDServer; });
}

void TSrDDEServer::Create() {
    TService::Create();
    try {
        Default(QStringLiteral("ZODEZURA"), QString());
        NeedData = 1;
        OnlyOne = true;
        // The loopback default limits the HTTP endpoint to this computer until another address is
        // set.
        svStr(&HttpAddress, QStringLiteral("HttpAddress"), QStringLiteral("127.0.0.1"));
        svInt(&HttpPort, QStringLiteral("HttpPort"), 2190);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create: ") + ExceptionText(e));
    }
}

// Does the work of Stop for an object destroyed while still started; after Stop server_ is null
// and nothing is left to do. Exceptions are swallowed because one leaving a destructor would end
// the program.
TSrDDEServer::~TSrDDEServer() {
    try {
        if (server_) {
            clearItems();
            ReleaseItemServer(this);
            server_ = nullptr;
        }
    } catch (...) {
    }
}

void TSrDDEServer::Start() {
    TService::Start();
    try {
        // Makes a second Start without a Stop begin with empty tables instead of adding to the old
        // ones.
        clearItems();
        server_ = AcquireItemServer(this, HttpAddress, HttpPort);
        // The loop relies on the topic constants from dtBID to dtPRICE being consecutive. dtALL is
        // handled separately below because it has a single item and none per symbol.
        for (int t = dtBID; t <= dtPRICE; ++t) {
            const QString name = DDETopicName(t);
            if (!server_->addTopic(name)) lg(QCoreApplication::translate("TSrDDEServer", "Топик %1 уже существует").arg(name));
            DTList.push_back(name);
        }
        // Each symbol's items are made for every topic, or for none: a name
        // that cannot be an item, or that a symbol before it took, is skipped.
        std::vector<TSymbolBasic*> symbols;
        QSet<QString> seen;
        SkippedSymbols = 0;
        for (TSymbol* s : SymbolList) {
            if (s->Deleted) continue;  // a deleted symbol receives no quotes
            const QString name = s->FXName;
            if (!pf::ValidItemName(name)) {
                ++SkippedSymbols;
                lg(QCoreApplication::translate("TSrDDEServer", "Символ \"%1\" пропущен: имя не подходит для элемента DDE").arg(name));
                continue;
            }
            // Names are compared without regard to case: after EURUSD, a symbol named eurusd is
            // skipped, so the first one in SymbolList keeps the item.
            if (seen.contains(name.toLower())) {
                ++SkippedSymbols;
                lg(QCoreApplication::translate("TSrDDEServer", "Символ \"%1\" пропущен: элемент с таким именем уже есть").arg(name));
                continue;
            }
            seen.insert(name.toLower());
            symbols.push_back(s);
        }
        for (int t = dtBID; t <= dtPRICE; ++t) {
            const QString topic = DDETopicName(t);
            for (TSymbolBasic* s : symbols) {
                const int h = server_->addItem(topic, s->FXName);
                auto it = bySymbol_.find(s);
                if (it == bySymbol_.end()) {
                    // One handle per topic, indexed by the topic constant itself, so dtBID to
                    // dtPRICE must stay within 0 to 7. -1 marks a topic that has no handle yet.
                    std::array<int, 8> none;
                    none.fill(-1);
                    it = bySymbol_.insert(s, none);
                }
                (*it)[size_t(t)] = h;
                DIList.push_back({h, t, s});
            }
            if (DDETopicHasAllItem(t)) {
                const int h = server_->addItem(topic, QStringLiteral("ALL"));
                // Slots 0 and 1 belong to dtBID and dtASK, and every other topic with an ALL item
                // lands in slot 2, which QuoteProcess fills with the dtPRICE text. A further such
                // topic needs a slot of its own here and there.
                allItems_[t == dtBID ? 0 : t == dtASK ? 1 : 2] = h;
                // A null symbol marks an item that covers all symbols.
                DIList.push_back({h, t, nullptr});
            }
        }
        const QString all = DDETopicName(dtALL);
        if (!server_->addTopic(all)) lg(QCoreApplication::translate("TSrDDEServer", "Топик %1 уже существует").arg(all));
        DTList.push_back(all);
        allItems_[3] = server_->addItem(all, QStringLiteral("ALL"));
        DIList.push_back({allItems_[3], dtALL, nullptr});
        lg(QCoreApplication::translate("TSrDDEServer", "Сервер DDE \"%1\": топиков %2, элементов %3")
               .arg(DDEServiceName())
               .arg(DTList.size())
               .arg(DIList.size()));
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral("Start: ") + ExceptionText(e));
    }
}

// Topics are removed by the names in DTList, so this must happen before the list is cleared. The
// server itself is kept; Stop and the destructor release it.
void TSrDDEServer::clearItems() {
    if (server_)
        for (const QString& t : DTList) server_->removeTopic(t);
    DTList.clear();
    DIList.clear();
    bySymbol_.clear();
    allItems_.fill(-1);
}

void TSrDDEServer::Stop() {
    try {
        // Needs server_ still set, hence before the release: with a null server only the tables
        // would be emptied and the topics would stay.
        clearItems();
        if (server_) {
            ReleaseItemServer(this);
            server_ = nullptr;
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + ExceptionText(e));
    }
    // Outside the try block, so the base class stops even when the cleanup failed.
    TService::Stop();
}

// The texts are made once per quote and shared by all topics. Without a server or a symbol the
// quote is ignored.
void TSrDDEServer::QuoteProcess(TQuote& q) {
    try {
        if (!server_ || !q.Symbol) return;
        const TQuoteTexts t = MakeQuoteTexts(q, *q.Symbol);
        auto it = bySymbol_.constFind(q.Symbol);
        // A symbol that Start skipped has no entry here, yet its quotes still go to the ALL items
        // below.
        if (it != bySymbol_.constEnd())
            for (int topic = dtBID; topic <= dtPRICE; ++topic) server_->setText((*it)[size_t(topic)], DDESymbolText(topic, t));
        // The slot order is the one Start assigned: bid, ask, price, then the full set.
        server_->setText(allItems_[0], DDEAllText(dtBID, t));
        server_->setText(allItems_[1], DDEAllText(dtASK, t));
        server_->setText(allItems_[2], DDEAllText(dtPRICE, t));
        server_->setText(allItems_[3], DDEAllText(dtALL, t));
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + ExceptionText(e));
    }
}
