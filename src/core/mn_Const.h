#pragma once
// Symbols, quotes and symbol tables: the shared vocabulary of the program.

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <functional>
#include <vector>

class TKVIniFile;

// Base of symbols and alias tables: a positive id, 0 meaning none.
class TIDObject {
public:
    virtual ~TIDObject() = default;
    int32_t ID = 0;
};

// A sparse array of pointers indexed by a non-negative integer; a map from
// ids to objects. Never owns what its slots point to.
class TAr {
public:
    static constexpr int kMaxIndex = 4000000;
    TAr() = default;
    TAr(const TAr&) = delete;
    TAr& operator=(const TAr&) = delete;
    // The slot, or null for an index that is negative or not below Count.
    void* Get(int index) const { return (index >= 0 && index < Count()) ? slots_[size_t(index)] : nullptr; }
    // Stores the item; grows to exactly index + 1 slots. A negative index is
    // ignored; an index above 4,000,000 raises EError.
    void Put(int index, void* item);
    int Count() const { return int(slots_.size()); }
    void Clear() { slots_.clear(); slots_.shrink_to_fit(); }

private:
    std::vector<void*> slots_;
};

class TSymbolBasic;

// One price update. A plain value: copied into the queue of every client.
struct TQuote {
    TSymbolBasic* Symbol = nullptr;  // not owned
    QString SymbolName;
    int32_t SymbolID = 0;
    int32_t Service = 0;
    double DT = 0;  // GMT
    uint8_t QType = 1;
    uint8_t Hops = 0;  // relays passed; a quote is dropped past 16
    float Value1 = 0, Value2 = 0, Value3 = 0;
    QString FStream;
    QString Expire, Expire2;
    double ExpireDT = 0;

    // A new quote is stamped with the current time in GMT.
    TQuote();
    // For containers that fill the fields themselves.
    explicit TQuote(double dtGmt) : DT(dtGmt) {}
    const QString& Stream() const { return FStream; }
    // "stream^expire" fills both; a plain text is the stream alone.
    void SetStream(const QString& value);
};

class TSymbolBasic : public TIDObject {
public:
    TSymbolBasic();
    ~TSymbolBasic() override;

    QString Name, UpperName, Comment, FXName;
    int32_t CategoryID = 0, ExchangeID = 0;
    int32_t CanDelete = 0;
    QString TextFormat = QStringLiteral("#,##0");
    float OnePoint = 0;
    float Last = 0;
    float LastBID = 0, LastASK = 0;
    float SendBid = 0, SendAsk = 0;
    double SendDT = 0;
    int32_t QBaseMin = 0, QBaseMax = 0;
    TAr DayList;
    float DayBid = 0, DayAsk = 0, DayLastBid = 0, DayLastAsk = 0, DayO = 0, DayH = 0, DayL = 0;
    double DayDT = 0;   // local time of the last quote
    double DayDT1 = 0;  // its trading day in the reference zone
    QString DayStream, DaySource;
    int32_t Status = 0, StatusFly = 0, ChartFly = 0;
    bool Deleted = false;

    int Round() const { return FRound; }
    void SetRound(int value);
    float Bid() const { return fBID; }
    float Ask() const { return fASK; }
    // Raise EError on a negative price; keep the previous value in LastBID/LastASK.
    void SetBid(float value);
    void SetAsk(float value);

    // Reads the symbol's line from section "Symbol" of the symbol file.
    virtual void Load();
    virtual void Save() {}
    virtual void Show() {}

protected:
    int32_t FRound = 0;
    float fBID = 0, fASK = 0;
};

class TSymbol : public TSymbolBasic {};

struct TSymLink {
    QString Name, UpperName;
    TSymbolBasic* Symbol = nullptr;  // not owned
};

// A named alias table. Lookups by alias and by symbol go through indexes that
// keep the first link of each.
class TSynonym : public TIDObject {
public:
    QString UpperName, Name;
    int32_t CanDelete = 1;
    // Marked deleted in the symbol file ("*" in front) while the program runs;
    // the table stays in SynonymList until the program ends.
    bool Deleted = false;
    const std::vector<TSymLink>& SymList() const { return links_; }
    void AddLink(TSymbolBasic* symbol, const QString& name);
    // Sets the symbol's alias in this table: renames its first link, adds a
    // link when it has none, removes the first link when `name` is empty.
    void SetAliasOf(TSymbolBasic* symbol, const QString& name);
    // Removes every link of a symbol.
    void RemoveLinks(TSymbolBasic* symbol);
    // The first link with that alias, its symbol deleted or not.
    TSymbolBasic* FindByUpperName(const QString& upper) const { return byName_.value(upper, nullptr); }
    // The first link with that alias whose symbol is not deleted: a symbol
    // that took over the alias of a deleted one gets its quotes.
    TSymbolBasic* FindLiveByUpperName(const QString& upper) const;
    QString AliasOf(TSymbolBasic* symbol) const { return bySymbol_.value(symbol); }
    // Rebuilds the indexes (after a symbol was deleted or restored).
    void Reindex();

private:
    std::vector<TSymLink> links_;
    QHash<QString, TSymbolBasic*> byName_;
    QHash<TSymbolBasic*, QString> bySymbol_;
    // Alias -> first link whose symbol was not deleted when it was indexed;
    // checked again at each lookup, so a deletion that did not go through
    // SetSymbolDeleted is still seen.
    mutable QHash<QString, TSymbolBasic*> byLiveName_;
};

// The process-wide list of symbols, owning them, in display order.
class TSymbolList {
public:
    using iterator = std::vector<TSymbol*>::const_iterator;
    ~TSymbolList() { Clear(); }
    int Count() const { return int(items_.size()); }
    TSymbol* operator[](int i) const { return items_[size_t(i)]; }
    iterator begin() const { return items_.begin(); }
    iterator end() const { return items_.end(); }
    void Append(std::unique_ptr<TSymbol> symbol);
    // First symbol whose UpperName equals the given upper-case name.
    TSymbol* FindUpper(const QString& upper) const;
    // First symbol with that name that is not deleted.
    TSymbol* FindLiveUpper(const QString& upper) const;
    // Replaces the order; `order` holds the same symbols.
    void SetOrder(std::vector<TSymbol*> order);
    // Call after a symbol's UpperName changed.
    void Reindex();
    void Clear();

private:
    std::vector<TSymbol*> items_;
    QHash<QString, TSymbol*> byUpper_;
    mutable QHash<QString, TSymbol*> byLiveUpper_;
};

class TSynonymList {
public:
    using iterator = std::vector<TSynonym*>::const_iterator;
    ~TSynonymList() { Clear(); }
    int Count() const { return int(items_.size()); }
    TSynonym* operator[](int i) const { return items_[size_t(i)]; }
    iterator begin() const { return items_.begin(); }
    iterator end() const { return items_.end(); }
    void Append(std::unique_ptr<TSynonym> syn);
    void Clear();

private:
    std::vector<TSynonym*> items_;
};

extern TSymbolList SymbolList;
extern TAr SymbolByID;
extern TSynonymList SynonymList;
// Changes whenever a symbol or alias table is added, removed, relinked or
// reindexed, so that callers may cache name lookups between changes.
extern uint64_t SymbolTablesVersion;
// Empties the three tables (start-up and tests).
void ResetSymbolTables();
// Marks a symbol deleted (or restores it) while the program runs, keeping
// every name and alias index right: a deleted symbol's names and aliases go
// to the next symbol that has them.
void SetSymbolDeleted(TSymbolBasic* symbol, bool deleted);
// Called after a symbol was added to the tables while the program runs (the
// History Database files a new twin of a deleted symbol under the name's
// history). Returns an id for RemoveSymbolAddedListener.
int AddSymbolAddedListener(std::function<void(TSymbolBasic*)> listener);
void RemoveSymbolAddedListener(int id);
void NotifySymbolAdded(TSymbolBasic* symbol);
// Called after a symbol's name changed (the History Database renames the
// name's history with it, so that the next start finds it by the new name).
int AddSymbolRenamedListener(std::function<void(TSymbolBasic*, const QString& oldUpperName)> listener);
void RemoveSymbolRenamedListener(int id);
void NotifySymbolRenamed(TSymbolBasic* symbol, const QString& oldUpperName);

// ---- The built-in catalogue ----
struct TBuiltInSymbol {
    const char* Code;
    const char* DescriptionRu;
    const char* DescriptionEn;
    uint16_t Decimals;
    const char* PairName;
    uint16_t HistoryStart;  // days since 1899-12-30
    float MinPrice, MaxPrice;
    int32_t Rank;
};
constexpr int kBuiltInCount = 56;
extern const TBuiltInSymbol BuiltInSymbols[kBuiltInCount];
// 1-based position of the catalogue record of the symbol, -1 when none.
int BuiltInIndex(const TSymbolBasic* symbol);
int BuiltInIndexOfCode(const QString& upperName);

// ---- Lookups ----
bool FindSymbol(const TSynonym* syn, TSymbolBasic*& symbol, const QString& upperName);
QString GetSymbolName(const TSynonym* syn, TSymbolBasic* symbol);
bool FindSynonym(TSynonym*& syn, int id);
TSymbolBasic* GetSymbolByID(int id);
bool GetTListSymbolCheck(TSymbolBasic*& symbol, int index, const std::vector<TSymbolBasic*>* list);

// ---- Names ----
// Why a name would break the structure of the symbol or settings files
// ("^", "=", "[", "]", a line break, or a leading "*" or ";"); empty when fine.
QString CheckName(const QString& name);

// ---- Counters and list order ----
int GetID(const QString& key);
// Reorders by the ids stored under "Count", "0".."Count-1" of a section of the main INI file.
template <class T>
void IDOrder(std::vector<T*>& list, const QString& section);
void IDOrderIds(std::vector<int>& ids, const QString& section);

template <class T>
void IDOrder(std::vector<T*>& list, const QString& section) {
    std::vector<int> ids;
    ids.reserve(list.size());
    for (T* item : list) ids.push_back(item->ID);
    std::vector<int> ordered = ids;
    IDOrderIds(ordered, section);
    if (ordered == ids) return;
    std::vector<T*> out;
    out.reserve(list.size());
    std::vector<bool> used(list.size(), false);
    for (int id : ordered) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (!used[i] && list[i]->ID == id) {
                used[i] = true;
                out.push_back(list[i]);
                break;
            }
        }
    }
    list.swap(out);
}

// ---- Loading and saving ----
void InitSynonym();
void InitSymbol();
void LoadDayData();
void SaveDayData();
// Writes the catalogue as the symbol file of a new working directory.
void WriteDefaultSymbolFile(TKVIniFile& sym);
