/*
 * Holds the symbol catalogue and the in-memory tables of symbols and synonyms, and moves them to
 * and from the symbol file. InitSynonym must run before InitSymbol, because loading a symbol
 * attaches its aliases to synonyms already in SynonymList; LoadDayData then fills in the day
 * values of the loaded symbols. SymbolList and SynonymList own their objects, while SymbolByID and
 * the synonym links hold bare pointers into SymbolList. Name lookups go through hash indexes that
 * must be rebuilt when a name, the order or a Deleted flag changes, and changes to the tables
 * advance SymbolTablesVersion. Loading handles each line separately, so one bad line is logged and
 * the rest still load.
 */
#include "core/mn_Const.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/mn_Time.h"

#include <QCoreApplication>
#include <algorithm>

TSymbolList SymbolList;
// Indexed by symbol id and holding pointers it does not own, so it has to be cleared whenever
// SymbolList is.
TAr SymbolByID;
TSynonymList SynonymList;

namespace {
// Worked example, 2001-01-03: January belongs to shifted year 2000, so era is 5, yoe 0, doy 306 +
// 2 = 308 and doe 308. Then 5 * 146097 + 308 - 719468 + 25569 = 36894. The uint16_t result can
// hold dates up to June 2079.
constexpr uint16_t hs(int y, int m, int d) {
    // Days since 1899-12-30 (constexpr form of DaysFromCivil).
    y -= m <= 2;
    // Years are counted from March, which puts the leap day at the end of the year, and are
    // grouped in 400-year cycles of 146097 days. The y - 399 makes the division round down for
    // negative years.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // (153 * month + 2) / 5 gives the days before a month counted from March = 0: April is 1 and
    // gives 31, January is 10 and gives 306.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the origin from 0000-03-01 to 1970-01-01, and 25569 moves it on to 1899-12-30.
    return uint16_t(era * 146097 + doe - 719468 + 25569);
}
const QString kSymbol = QStringLiteral("Symbol");
const QString kSynonym = QStringLiteral("Synonym");
const QString kMain = QStringLiteral("Main");
const QString kDayData = QStringLiteral("DayData");

// The ids 1..count that have a line in a section of the symbol file, in
// ascending order. A count made huge in a hand-edited file costs no more
// than the lines that are there.
std::vector<int> PresentIds(const TKVIniFile& ini, const QString& section, int count) {
    std::vector<int> ids;
    for (const QString& key : ini.ReadSection(section)) {
        bool ok = false;
        const int id = key.toInt(&ok);
        // Comparing the number's text with the key accepts just the canonical spelling: "7"
        // passes, while "07" and "+7" are skipped. Callers rebuild the key from the id, so another
        // spelling would not be found again.
        if (ok && id >= 1 && id <= count && QString::number(id) == key) ids.push_back(id);
    }
    // The sort is numeric, so 10 follows 9 rather than 1.
    std::sort(ids.begin(), ids.end());
    return ids;
}
}  // namespace

// The position in this table has meaning: row i gets id i + 1 in a new symbol file and sets the
// display order in InitSymbol. Inserting a row in the middle shifts the ids written to new files.
// Codes must be upper case, because they are matched against UpperName.
const TBuiltInSymbol BuiltInSymbols[kBuiltInCount] = {
    {"EUR", "Евро / Доллар США", "Euro / US Dollar", 4, "EURUSD", hs(2001, 1, 3), 0.835f, 1.6036f, 1467},
    {"GBP", "Английский фунт / Доллар США", "British Pound / US Dollar", 4, "GBPUSD", hs(2001, 1, 3), 1.3502f, 2.1158f, 1462},
    {"CHF", "Доллар США / Швейцарский франк", "US Dollar / Swiss Franc", 4, "USDCHF", hs(2001, 1, 3), 0.7068f, 1.8221f, 1468},
    {"JPY", "Доллар США / Японская йена", "US Dollar / Japanese Yen", 2, "USDJPY", hs(2001, 1, 3), 75.55f, 135.14f, 1370},
    {"CAD", "Доллар США / Канадский доллар", "US Dollar / Canadian Dollar", 4, "USDCAD", hs(2001, 1, 3), 0.9056f, 1.6188f, 1480},
    {"AUD", "Австралийский доллар / Доллар США", "Australian Dollar / US Dollar", 4, "AUDUSD", hs(2001, 1, 3), 0.4774f, 1.1078f, 1385},
    {"NZD", "Новозеландский доллар / Доллар США", "New Zealand Dollar / US Dollar", 4, "NZDUSD", hs(2003, 1, 2), 0.4898f, 0.8841f, 1388},
    {"CNH", "Доллар США / Юань", "US Dollar / Yuan", 4, "USDCNH", hs(2015, 1, 6), 0.0001f, 250.0f, 5000},
    {"SGD", "Доллар США / Сингапурский доллар", "US Dollar / Singapore Dollar", 4, "USDSGD", hs(2005, 1, 2), 0.05f, 10.0f, 7289},
    {"ZAR", "Доллар США / Южноафриканский рэнд", "US Dollar / South African Rand", 3, "USDZAR", hs(2005, 1, 2), 1.0f, 50.0f, 5494},
    {"MXN", "Доллар США / Мексиканский песо", "US Dollar / Mexican Peso", 3, "USDMXN", hs(2012, 1, 9), 5.0f, 20.0f, 5316},
    {"TRY", "Доллар США / Турецкая лира", "US Dollar / Turkish Lira", 4, "USDTRY", hs(2010, 11, 28), 0.8f, 3.0f, 4668},
    {"RUB", "Доллар США / Российский рубль", "US Dollar / Russian Ruble", 2, "USDRUB", hs(2005, 1, 13), 1.0f, 200.0f, 10710},
    {"XAU", "Золото спот / Доллар США", "Gold Spot / US Dollar", 1, "XAUUSD", hs(2001, 1, 3), 238.1f, 1920.5f, 15306},
    {"XAG", "Серебро спот / Доллар США", "Silver Spot / US Dollar", 2, "XAGUSD", hs(2001, 1, 3), 4.03f, 49.78f, 10566},
    {"XPD", "Палладий / Доллар США", "Palladium / US Dollar", 2, "XPDUSD", hs(2001, 1, 3), 50.0f, 5000.0f, 15306},
    {"XPT", "Платина / Доллар США", "Platinum / US Dollar", 1, "XPTUSD", hs(2001, 1, 3), 50.0f, 5000.5f, 15306},
    {"XCP", "Медь / Доллар США", "Copper / US Dollar", 4, "XCPUSD", hs(2001, 1, 3), 0.005f, 6.0f, 4668},
    {"BRN", "Нефть Brent / Доллар США", "Brent Oil / US Dollar", 2, "BRNUSD", hs(2015, 1, 2), 1.0f, 300.0f, 5317},
    {"WTI", "Нефть WTI / Доллар США", "WTI Oil / US Dollar", 2, "WTIUSD", hs(2000, 9, 8), 1.0f, 300.0f, 5317},
    {"GAS", "Газ / Доллар США", "Natural Gas / US Dollar", 3, "GASUSD", hs(2015, 1, 2), 1.0f, 300.0f, 5317},
    {"SPX", "Индекс S&P 500 / Доллар США", "S&P 500 Index / US Dollar", 0, "SPXUSD", hs(1998, 1, 2), 1.0f, 100000.0f, 5317},
    {"NDQ", "Индекс Nasdaq 100 / Доллар США", "Nasdaq 100 Index / US Dollar", 0, "NDQUSD", hs(2000, 1, 3), 1.0f, 100000.0f, 5317},
    {"DJI", "Индекс Dow Jones 30 / Доллар США", "Dow Jones 30 Index / US Dollar", 0, "DJIUSD", hs(2003, 1, 2), 1.0f, 100000.0f, 5317},
    {"RSL", "Russell 2000 / Доллар США", "RSL / USD", 1, "RSLUSD", hs(2000, 1, 3), 1.0f, 100000.0f, 5317},
    {"DAX", "Индекс DAX / Евро", "DAX / EUR", 1, "DAXEUR", hs(2000, 1, 3), 1.0f, 100000.0f, 5317},
    {"UKZ", "Индекс FTSE / Фунт", "UKZ / GBP", 1, "UKZGBP", hs(2000, 1, 3), 1.0f, 100000.0f, 5317},
    {"NIY", "Индекс Nikkei / JPY", "NIY / JPY", 1, "NIYJPY", hs(2000, 1, 3), 1.0f, 1e+06f, 5317},
    {"USX", "Индекс доллара / Доллар США", "Dollar Index / US Dollar", 2, "USXUSD", hs(2005, 1, 3), 0.0001f, 100000.0f, 5317},
    {"BTC", "Биткоин / Доллар США", "Bitcoin / US Dollar", 0, "BTCUSD", hs(2015, 1, 2), 1.0f, 100000.0f, 10000},
    {"ETH", "Эфириум / Доллар США", "Ethereum / US Dollar", 2, "ETHUSD", hs(2017, 1, 2), 1.0f, 100000.0f, 10000},
    {"LTC", "Лайткоин / Доллар США", "Litecoin / US Dollar", 2, "LTCUSD", hs(2017, 1, 2), 1.0f, 100000.0f, 10000},
    {"BTC-BN", "Binance: Биткоин / Доллар США", "Binance: Bitcoin / US Dollar", 0, "BT0USD", hs(2015, 1, 2), 1.0f, 100000.0f, 10000},
    {"ETH-BN", "Binance: Эфириум / Доллар США", "Binance: Ethereum / US Dollar", 2, "ET0USD", hs(2017, 1, 2), 1.0f, 100000.0f, 10000},
    {"LTC-BN", "Binance: Лайткоин / Доллар США", "Binance: Litecoin / US Dollar", 2, "LT0USD", hs(2017, 1, 2), 1.0f, 100000.0f, 10000},
    {"EURGBP", "Евро / Английский фунт", "Euro / British Pound", 4, "EURGBP", hs(2001, 1, 3), 0.5954f, 0.9801f, 4815},
    {"EURCHF", "Евро / Швейцарский франк", "Euro / Swiss Franc", 4, "EURCHF", hs(2001, 1, 3), 1.0092f, 1.6826f, 4693},
    {"EURJPY", "Евро / Японская йена", "Euro / Japanese Yen", 2, "EURJPY", hs(2001, 1, 3), 94.1f, 169.96f, 2822},
    {"EURAUD", "Евро / Австралийский доллар", "Euro / Australian Dollar", 4, "EURAUD", hs(2002, 2, 25), 0.4f, 3.0f, 1884},
    {"EURNZD", "Евро / Новозеландский доллар", "Euro / New Zealand Dollar", 4, "EURNZD", hs(2003, 1, 2), 0.4f, 3.0f, 1810},
    {"EURCAD", "Евро / Канадский доллар", "Euro / Canadian Dollar", 4, "EURCAD", hs(2001, 1, 3), 1.2124f, 1.7501f, 3191},
    {"GBPCHF", "Английский фунт / Швейцарский франк", "British Pound / Swiss Franc", 4, "GBPCHF", hs(2001, 1, 3), 1.1472f, 2.5542f, 3451},
    {"GBPJPY", "Английский фунт / Японская йена", "British Pound / Japanese Yen", 2, "GBPJPY", hs(2001, 1, 3), 116.8f, 251.07f, 2594},
    {"GBPCAD", "Английский фунт стерлингов / Канадский доллар", "British Pound / Canadian Dollar", 4, "GBPCAD", hs(2001, 2, 19), 1.0f, 4.0f, 2188},
    {"GBPAUD", "Английский фунт стерлингов / Австралийский доллар", "British Pound / Australian Dollar", 4, "GBPAUD", hs(2001, 2, 25), 0.8f, 4.0f, 1689},
    {"GBPNZD", "Английский фунт стерлингов / Новозеландский доллар", "British Pound / New Zealand Dollar", 4, "GBPNZD", hs(2003, 1, 2), 1.0f, 4.0f, 1616},
    {"CHFJPY", "Швейцарский франк / Японская йена", "Swiss Franc / Japanese Yen", 2, "CHFJPY", hs(2001, 1, 3), 65.77f, 108.67f, 3262},
    {"AUDJPY", "Австралийский доллар / Японская йена", "Australian Dollar / Japanese Yen", 2, "AUDJPY", hs(2001, 1, 3), 55.09f, 107.84f, 3042},
    {"AUDCHF", "Австралийский доллар / Швейцарский франк", "Australian Dollar / Swiss Franc", 4, "AUDCHF", hs(2001, 2, 25), 0.3f, 3.0f, 2658},
    {"AUDCAD", "Австралийский доллар / Канадский доллар", "Australian Dollar / Canadian Dollar", 4, "AUDCAD", hs(2001, 2, 25), 0.3f, 2.0f, 2485},
    {"AUDNZD", "Австралийский доллар / Новозеландский доллар", "Australian Dollar / New Zealand Dollar", 4, "AUDNZD", hs(2003, 1, 2), 0.3f, 2.0f, 2272},
    {"NZDJPY", "Новозеландский доллар / Японская йена", "New Zealand Dollar / Japanese Yen", 2, "NZDJPY", hs(2003, 1, 2), 44.2f, 97.76f, 3450},
    {"NZDCHF", "Новозеландский доллар / Швейцарский франк", "New Zealand Dollar / Swiss Franc", 4, "NZDCHF", hs(2003, 1, 2), 0.3f, 2.0f, 2783},
    {"NZDCAD", "Новозеландский доллар / Канадский доллар", "New Zealand Dollar / Canadian Dollar", 4, "NZDCAD", hs(2003, 1, 2), 0.3f, 2.0f, 2582},
    {"CADCHF", "Канадский доллар / Швейцарский франк", "Canadian Dollar / Swiss Franc", 4, "CADCHF", hs(2001, 2, 19), 0.3f, 2.0f, 3215},
    {"CADJPY", "Канадский доллар / Японская иена", "Canadian Dollar / Japanese Yen", 2, "CADJPY", hs(2001, 2, 19), 50.0f, 250.0f, 2566},
};

// ---- TAr ----

void TAr::Put(int index, void* item) {
    try {
        if (index > kMaxIndex)
            throw EError(QStringLiteral("TAR.PUT: Index=") + QString::number(index) + QStringLiteral(" memory limit"));
        if (index < 0) return;
        if (index >= Count()) {
            // Growth is exact, to index + 1 slots: Put(7) on a table of 3 gives 8 slots, with 3 to
            // 6 null. The new vector is filled before the swap, so a failed allocation leaves the
            // table as it was.
            std::vector<void*> grown(size_t(index) + 1, nullptr);
            std::copy(slots_.begin(), slots_.end(), grown.begin());
            slots_.swap(grown);
        }
        slots_[size_t(index)] = item;
    } catch (const std::exception& e) {
        // Errors of any standard kind, including failed allocation, leave as an EError that names
        // the index and the item's address in hexadecimal.
        throw EError(QStringLiteral("TAR.PUT: ") + ExceptionText(e) + QStringLiteral("/Index=") + QString::number(index) +
                     QStringLiteral(" @") +
                     QString::number(quintptr(item), 16).toUpper().rightJustified(8, QLatin1Char('0')));
    }
}

// ---- TQuote ----

TQuote::TQuote() : DT(NowGmt()) {}

// "A^B" sets the stream to A and Expire to B. A value without "^" replaces the stream and leaves
// Expire as it was.
void TQuote::SetStream(const QString& value) {
    if (value.contains(QLatin1Char('^'))) {
        FStream = GIP(value, 1);
        Expire = GIP(value, 2);
    } else {
        FStream = value;
    }
}

// ---- TSymbolBasic ----

TSymbolBasic::TSymbolBasic() = default;
TSymbolBasic::~TSymbolBasic() = default;

// For 4 decimals the format becomes "#,##0.0000" and OnePoint about 0.0001. For 0 or less the
// format is the whole-number one and OnePoint keeps its value.
void TSymbolBasic::SetRound(int value) {
    FRound = value;
    TextFormat = QStringLiteral("#,##0");
    if (value >= 1) {
        TextFormat = QStringLiteral("#,##0.") + QString(value, QLatin1Char('0'));
        float p = 1.0f;
        for (int i = 0; i < value; ++i) p /= 10.0f;
        OnePoint = p;
    }
}

// The check comes before any assignment, so a rejected price leaves both the current and the
// previous bid intact. LastBID is the value before this call, even when the price did not change.
void TSymbolBasic::SetBid(float value) {
    if (value < 0) throw EError(QStringLiteral("Invalid Symbol.BID value"));
    LastBID = fBID;
    fBID = value;
}

void TSymbolBasic::SetAsk(float value) {
    if (value < 0) throw EError(QStringLiteral("Invalid Symbol.ASK value"));
    LastASK = fASK;
    fASK = value;
}

// Fills the symbol from its line in the symbol file, found by ID, which must be set beforehand.
// Errors are logged, not thrown, so the caller has to judge the result by the name, as
// createSymbol does with CheckName.
void TSymbolBasic::Load() {
    try {
        TKVIniFile& sym = SymIni();
        const QString key = QString::number(ID);
        QString line = sym.ReadString(kSymbol, key, QString());
        Name = GIP(line, 1);
        // A leading "*" marks a deleted line. Loading such a line revives it: the mark is cut from
        // the name and from the line, which works because the name is the first field, and the
        // line is written back.
        if (Name.startsWith(QLatin1Char('*'))) {
            Name = Name.mid(1);
            line = line.mid(1);
            sym.WriteString(kSymbol, key, line);
        }
        Comment = GIP(line, 5);
        UpperName = Name.toUpper();
        CategoryID = SafeStrToInt(GIP(line, 2));
        ExchangeID = SafeStrToInt(GIP(line, 3));
        CanDelete = SafeStrToInt(GIP(line, 4));
        const int builtIn = BuiltInIndexOfCode(UpperName);
        // Catalogue symbols cannot be made deletable by editing field 4 of the line.
        if (builtIn > 0) CanDelete = 0;
        SetRound(SafeStrToInt(GIP(line, 6)));
        // A correction made once per working directory: CADJPY takes the catalogue's 2 decimals,
        // and the flag in the main settings keeps later loads from overriding field 6. Here
        // builtIn is positive because CADJPY is in the catalogue.
        if (UpperName == QLatin1String("CADJPY") && !MainIni().ReadBool(kMain, QStringLiteral("CADJPYRoundCorrected"), false)) {
            SetRound(BuiltInSymbols[builtIn - 1].Decimals);
            MainIni().WriteBool(kMain, QStringLiteral("CADJPYRoundCorrected"), true);
        }
        // The alias pairs from field 11 on. The line is split once: a symbol
        // with many aliases must not cost a scan of the line per field.
        const QStringList fields = GIPSeparator.isEmpty() ? QStringList{line} : line.split(GIPSeparator);
        // Index 10 is field 11, and the step of 2 walks pairs of synonym id and alias. In the
        // default EUR line the pairs are "1", "EURUSD" and "2", "EUR A0-FX".
        for (qsizetype k = 10; k < fields.size(); k += 2) {
            const QString id = fields[k];
            // An empty id ends the list, whereas a malformed one such as "x" or "01" skips just
            // its own pair.
            if (id.isEmpty()) break;
            bool ok = false;
            const QString idText = id.trimmed();
            const int synId = idText.toInt(&ok);
            if (!ok || QString::number(synId) != idText) continue;
            // An id that matches no loaded synonym is ignored, so aliases are lost from memory if
            // the synonyms are not loaded first.
            for (TSynonym* syn : SynonymList) {
                if (syn->ID != synId) continue;
                // A line that ends after an id yields an empty alias instead of reading past the
                // end.
                const QString alias = k + 1 < fields.size() ? fields[k + 1] : QString();
                syn->AddLink(this, alias);
                if (syn->UpperName == QLatin1String("ZODEZURA")) FXName = alias.toUpper();
                break;
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSymbolBasic.Load: ") + ExceptionText(e));
    }
}

// ---- TSynonym and the lists ----

uint64_t SymbolTablesVersion = 1;

// Adds a link and updates the three indexes in place, without a full rebuild. When several links
// share a name or a symbol, byName_ and bySymbol_ keep the earliest, the same result Reindex
// gives.
void TSynonym::AddLink(TSymbolBasic* symbol, const QString& name) {
    ++SymbolTablesVersion;
    TSymLink link;
    link.Name = name;
    link.UpperName = name.toUpper();
    link.Symbol = symbol;
    if (!byName_.contains(link.UpperName)) byName_.insert(link.UpperName, symbol);
    if (!bySymbol_.contains(symbol)) bySymbol_.insert(symbol, link.UpperName);
    if (symbol && !symbol->Deleted) {
        const auto it = byLiveName_.constFind(link.UpperName);
        // The slot is free when it is absent, holds the null left by a failed search, or points to
        // a symbol deleted since. Otherwise the earlier live symbol keeps the name.
        if (it == byLiveName_.constEnd() || !*it || (*it)->Deleted) byLiveName_.insert(link.UpperName, symbol);
    }
    links_.push_back(std::move(link));
}

// Finds the symbol under an upper-case alias, passing over deleted ones. The method is const but
// repairs byLiveName_ as it goes, so it counts as a write to that index.
TSymbolBasic* TSynonym::FindLiveByUpperName(const QString& upper) const {
    const auto it = byLiveName_.constFind(upper);
    // No entry means no live link had this name when the index was built, so the links need not be
    // scanned. This holds only if restoring a symbol is followed by Reindex.
    if (it == byLiveName_.constEnd()) return nullptr;
    if (*it && !(*it)->Deleted) return *it;
    // The indexed symbol was deleted since: the next link takes over.
    for (const TSymLink& l : links_) {
        if (l.UpperName == upper && l.Symbol && !l.Symbol->Deleted) {
            byLiveName_.insert(upper, l.Symbol);
            return l.Symbol;
        }
    }
    byLiveName_.insert(upper, nullptr);
    return nullptr;
}

// Sets, renames or removes one symbol's alias. An empty name removes the symbol's first link, a
// symbol without a link gets one, and an existing link is renamed in place, which keeps its
// position and so its precedence.
void TSynonym::SetAliasOf(TSymbolBasic* symbol, const QString& name) {
    auto it = std::find_if(links_.begin(), links_.end(), [symbol](const TSymLink& l) { return l.Symbol == symbol; });
    if (name.isEmpty()) {
        if (it == links_.end()) return;
        links_.erase(it);
    } else if (it == links_.end()) {
        AddLink(symbol, name);
        // AddLink has already updated the indexes, so the rebuild below is not needed.
        return;
    } else {
        it->Name = name;
        it->UpperName = name.toUpper();
    }
    Reindex();
}

// Drops all links of the symbol, where SetAliasOf with an empty name drops one. It must run before
// a linked symbol is destroyed, since the links and indexes hold bare pointers.
void TSynonym::RemoveLinks(TSymbolBasic* symbol) {
    links_.erase(std::remove_if(links_.begin(), links_.end(), [symbol](const TSymLink& l) { return l.Symbol == symbol; }),
                 links_.end());
    Reindex();
}

// Rebuilds the indexes from links_, whose order decides which link wins a shared name. The
// first-wins rule here and in AddLink must stay the same, or lookups would change after a rebuild.
void TSynonym::Reindex() {
    ++SymbolTablesVersion;
    byName_.clear();
    bySymbol_.clear();
    byLiveName_.clear();
    for (const TSymLink& l : links_) {
        if (!byName_.contains(l.UpperName)) byName_.insert(l.UpperName, l.Symbol);
        if (!bySymbol_.contains(l.Symbol)) bySymbol_.insert(l.Symbol, l.UpperName);
        if (l.Symbol && !l.Symbol->Deleted && !byLiveName_.contains(l.UpperName)) byLiveName_.insert(l.UpperName, l.Symbol);
    }
}

// Takes ownership of the symbol; Clear deletes it. UpperName and Deleted must be final before the
// call, because the indexes are filled from them here and a later change needs Reindex.
void TSymbolList::Append(std::unique_ptr<TSymbol> symbol) {
    ++SymbolTablesVersion;
    TSymbol* s = symbol.release();
    items_.push_back(s);
    if (!byUpper_.contains(s->UpperName)) byUpper_.insert(s->UpperName, s);
    if (!s->Deleted) {
        const auto it = byLiveUpper_.constFind(s->UpperName);
        if (it == byLiveUpper_.constEnd() || !*it || (*it)->Deleted) byLiveUpper_.insert(s->UpperName, s);
    }
}

// May return a symbol marked Deleted; use FindLiveUpper where that matters.
TSymbol* TSymbolList::FindUpper(const QString& upper) const { return byUpper_.value(upper, nullptr); }

// Works like TSynonym::FindLiveByUpperName: a missing entry is a sure miss, and an entry whose
// symbol was deleted since leads to a scan for another live symbol of that name, which is then
// remembered.
TSymbol* TSymbolList::FindLiveUpper(const QString& upper) const {
    const auto it = byLiveUpper_.constFind(upper);
    if (it == byLiveUpper_.constEnd()) return nullptr;
    if (*it && !(*it)->Deleted) return *it;
    for (TSymbol* s : items_) {
        if (!s->Deleted && s->UpperName == upper) {
            byLiveUpper_.insert(upper, s);
            return s;
        }
    }
    byLiveUpper_.insert(upper, nullptr);
    return nullptr;
}

// The new order must contain exactly the pointers already in the list. The old vector is dropped
// without deleting anything, so a symbol left out would leak and one listed twice would be deleted
// twice by Clear.
void TSymbolList::SetOrder(std::vector<TSymbol*> order) {
    items_.swap(order);
    Reindex();
}

// Needed after a change of UpperName, Deleted or order. Among equal names the first in list order
// wins, so reordering can change what a lookup returns.
void TSymbolList::Reindex() {
    ++SymbolTablesVersion;
    byUpper_.clear();
    byLiveUpper_.clear();
    for (TSymbol* s : items_) {
        if (!byUpper_.contains(s->UpperName)) byUpper_.insert(s->UpperName, s);
        if (!s->Deleted && !byLiveUpper_.contains(s->UpperName)) byLiveUpper_.insert(s->UpperName, s);
    }
}

// Destroys the symbols, which leaves pointers in SymbolByID and in synonym links dangling. Callers
// must clear or rebuild those as well.
void TSymbolList::Clear() {
    ++SymbolTablesVersion;
    for (TSymbol* s : items_) delete s;
    items_.clear();
    byUpper_.clear();
    byLiveUpper_.clear();
}

// Takes ownership; Clear deletes the synonym.
void TSynonymList::Append(std::unique_ptr<TSynonym> syn) {
    ++SymbolTablesVersion;
    items_.push_back(syn.release());
}

void TSynonymList::Clear() {
    ++SymbolTablesVersion;
    for (TSynonym* s : items_) delete s;
    items_.clear();
}

// The id table goes first, since it points at symbols that the next step destroys. Clearing the
// synonyms last discards the links that still refer to those symbols.
void ResetSymbolTables() {
    ++SymbolTablesVersion;
    SymbolByID.Clear();
    SymbolList.Clear();
    SynonymList.Clear();
}

// Only marks the symbol; the object stays in the list and its pointers remain valid. The early
// return keeps the version and the indexes untouched when nothing changes.
void SetSymbolDeleted(TSymbolBasic* symbol, bool deleted) {
    if (!symbol || symbol->Deleted == deleted) return;
    symbol->Deleted = deleted;
    // A restored symbol may have no entry in the live indexes, and lookups treat a missing entry
    // as final, so the list and each synonym are rebuilt.
    SymbolList.Reindex();
    for (TSynonym* syn : SynonymList) syn->Reindex();
}

namespace {
// A function-local static is built on first use, so registration works even from another module's
// static initializers.
std::vector<std::pair<int, std::function<void(TSymbolBasic*)>>>& symbolAddedListeners() {
    static std::vector<std::pair<int, std::function<void(TSymbolBasic*)>>> listeners;
    return listeners;
}
}  // namespace

// Ids count up from 1, and removing a listener does not free its id for another.
int AddSymbolAddedListener(std::function<void(TSymbolBasic*)> listener) {
    static int next = 0;
    symbolAddedListeners().emplace_back(++next, std::move(listener));
    return next;
}

// An unknown id, or one already removed, changes nothing.
void RemoveSymbolAddedListener(int id) {
    auto& l = symbolAddedListeners();
    l.erase(std::remove_if(l.begin(), l.end(), [id](const auto& e) { return e.first == id; }), l.end());
}

void NotifySymbolAdded(TSymbolBasic* symbol) {
    // Iterating over a copy keeps the loop valid when listeners are added or removed during it. A
    // listener removed by an earlier one in the same round is still called, and one added is not
    // called until the next.
    const auto listeners = symbolAddedListeners();  // a listener may remove itself
    for (const auto& e : listeners) {
        try {
            e.second(symbol);
        } catch (const std::exception& ex) {
            // The failure is logged and the remaining listeners are still told.
            LogError(QStringLiteral("SymbolAdded: ") + ExceptionText(ex));
        }
    }
}

namespace {
using RenamedListener = std::function<void(TSymbolBasic*, const QString&)>;
std::vector<std::pair<int, RenamedListener>>& symbolRenamedListeners() {
    static std::vector<std::pair<int, RenamedListener>> listeners;
    return listeners;
}
}  // namespace

// Uses its own counter, so its ids overlap with those of AddSymbolAddedListener: id 1 can exist in
// both lists. Pass an id to the remove function of the same pair.
int AddSymbolRenamedListener(std::function<void(TSymbolBasic*, const QString&)> listener) {
    static int next = 0;
    symbolRenamedListeners().emplace_back(++next, std::move(listener));
    return next;
}

void RemoveSymbolRenamedListener(int id) {
    auto& l = symbolRenamedListeners();
    l.erase(std::remove_if(l.begin(), l.end(), [id](const auto& e) { return e.first == id; }), l.end());
}

// The old upper-case name is passed separately so that listeners can find what they stored under
// it. As in NotifySymbolAdded, the loop runs over a copy and a throwing listener does not stop the
// others.
void NotifySymbolRenamed(TSymbolBasic* symbol, const QString& oldUpperName) {
    const auto listeners = symbolRenamedListeners();
    for (const auto& e : listeners) {
        try {
            e.second(symbol, oldUpperName);
        } catch (const std::exception& ex) {
            LogError(QStringLiteral("SymbolRenamed: ") + ExceptionText(ex));
        }
    }
}

// ---- Catalogue and lookups ----

int BuiltInIndexOfCode(const QString& upperName) {
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        // Filling from the end lets the first row win if a code appears twice, since a later
        // insert replaces the earlier value.
        for (int i = kBuiltInCount - 1; i >= 0; --i) h.insert(QString::fromUtf8(BuiltInSymbols[i].Code), i + 1);
        return h;
    }();
    return index.value(upperName, -1);
}

int BuiltInIndex(const TSymbolBasic* symbol) { return symbol ? BuiltInIndexOfCode(symbol->UpperName) : -1; }

// Searches the synonym's aliases, or the symbols' own names when syn is null. The own-name search
// can return a symbol marked Deleted. On a miss or an error the out parameter is null.
bool FindSymbol(const TSynonym* syn, TSymbolBasic*& symbol, const QString& upperName) {
    symbol = nullptr;
    try {
        symbol = syn ? syn->FindByUpperName(upperName) : SymbolList.FindUpper(upperName);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FindSymbol: ") + ExceptionText(e));
        symbol = nullptr;
    }
    return symbol != nullptr;
}

// A null symbol gives an empty name; a null synonym means the symbol's own upper-case name.
QString GetSymbolName(const TSynonym* syn, TSymbolBasic* symbol) {
    if (!symbol) return {};
    return syn ? syn->AliasOf(symbol) : symbol->UpperName;
}

bool FindSynonym(TSynonym*& syn, int id) {
    syn = nullptr;
    for (TSynonym* s : SynonymList) {
        if (s->ID == id) {
            syn = s;
            return true;
        }
    }
    return false;
}

// The table stores void pointers put there from a TSymbol*, so this cast relies on TSymbolBasic
// lying at the very start of TSymbol.
TSymbolBasic* GetSymbolByID(int id) { return static_cast<TSymbolBasic*>(SymbolByID.Get(id)); }

// False covers a null or empty list, an index outside it and a null entry, so on true the symbol
// can be used without a further test.
bool GetTListSymbolCheck(TSymbolBasic*& symbol, int index, const std::vector<TSymbolBasic*>* list) {
    symbol = nullptr;
    if (!list || list->empty() || index < 0 || index >= int(list->size())) return false;
    symbol = (*list)[size_t(index)];
    return symbol != nullptr;
}

// Returns the reason a name is refused, or an empty string when it is acceptable. The name is
// stored as a field and as part of a key: "^" separates fields, while "=", brackets and line
// breaks belong to the INI syntax.
QString CheckName(const QString& name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("empty name");
    for (const char* bad : {"^", "=", "[", "]", "\r", "\n"}) {
        if (name.contains(QLatin1String(bad))) {
            const QString shown = QString::fromLatin1(bad) == QLatin1String("\r") || QString::fromLatin1(bad) == QLatin1String("\n")
                                      ? QStringLiteral("a line break")
                                      : QStringLiteral("\"") + QLatin1String(bad) + QStringLiteral("\"");
            return QStringLiteral("name contains ") + shown;
        }
    }
    // At the start of a line "*" marks deletion and ";" opens an INI comment, so either would make
    // the stored entry read as something else.
    if (name.startsWith(QLatin1Char('*')) || name.startsWith(QLatin1Char(';')))
        return QStringLiteral("name starts with \"") + name.left(1) + QStringLiteral("\"");
    return {};
}

// ---- Counters and order ----

int GetID(const QString& key) {
    try {
        TKVIniFile& ini = MainIni();
        const int v = ini.ReadInteger(kMain, key, 0) + 1;
        ini.WriteInteger(kMain, key, v);
        return v;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("GetID") + ExceptionText(e));
        return 0;
    }
}

// Sorts ids into the order saved in the section under the keys "0" to Count - 1. With ids 3, 5, 8
// and a saved order of 8, 3, 9 the result is 8, 3, 5: the unknown 9 is ignored and the unsaved 5
// goes last.
void IDOrderIds(std::vector<int>& ids, const QString& section) {
    try {
        TKVIniFile& ini = MainIni();
        const int count = ini.ReadInteger(section, QStringLiteral("Count"), 0);
        std::vector<int> out;
        std::vector<bool> used(ids.size(), false);
        // The second condition ends the loop once each id is placed, however large Count is.
        for (int k = 0; k < count && out.size() < ids.size(); ++k) {
            const int id = ini.ReadInteger(section, QString::number(k), 0);
            for (size_t i = 0; i < ids.size(); ++i) {
                // The used marks pair each saved entry with one element, so an id saved twice is
                // not output twice unless ids contains it twice.
                if (!used[i] && ids[i] == id) {
                    used[i] = true;
                    out.push_back(id);
                    break;
                }
            }
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            if (!used[i]) out.push_back(ids[i]);
        }
        // The caller's vector is replaced only at the end, so an error while reading leaves the
        // original order.
        ids.swap(out);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("IDOrder ") + section + QLatin1Char(' ') + ExceptionText(e));
    }
}

// ---- The symbol file ----

void WriteDefaultSymbolFile(TKVIniFile& sym) {
    TKVIniFile::Batch batch(sym);
    sym.WriteString(kSynonym, QStringLiteral("1"), QStringLiteral("ZODEZURA^^0"));
    sym.WriteString(kSynonym, QStringLiteral("2"), QStringLiteral("SIGNAL^^0"));
    for (int i = 0; i < kBuiltInCount; ++i) {
        const TBuiltInSymbol& b = BuiltInSymbols[i];
        const QString code = QString::fromUtf8(b.Code);
        const QString line = QStringList{code,
                                         QStringLiteral("0"),
                                         QStringLiteral("0"),
                                         QStringLiteral("0"),
                                         QString::fromUtf8(b.DescriptionRu),
                                         QString::number(b.Decimals),
                                         QStringLiteral("0"),
                                         QStringLiteral("0"),
                                         QStringLiteral("0"),
                                         QString(),
                                         QStringLiteral("1"),
                                         QString::fromUtf8(b.PairName),
                                         QStringLiteral("2"),
                                         code + QStringLiteral(" A0-FX")}
                                 .join(QLatin1Char('^'));
        sym.WriteString(kSymbol, QString::number(i + 1), line);
    }
    // The counters equal the highest ids written. They limit which lines InitSynonym and
    // InitSymbol look at, so a line above its counter would not be loaded.
    sym.WriteInteger(kMain, QStringLiteral("SynonymID"), 2);
    sym.WriteInteger(kMain, QStringLiteral("SymbolID"), kBuiltInCount);
    batch.Commit();
}

namespace {
// Prepares the symbol file on first use. "SymbolID" in it means the work is done; "SymbolID" in
// the main settings means the tables are still kept there and are copied over; with neither, the
// default catalogue is written.
void migrateOrCreate(TKVIniFile& sym) {
    if (sym.ValueExists(kMain, QStringLiteral("SymbolID"))) return;
    TKVIniFile& ini = MainIni();
    if (!ini.ValueExists(kMain, QStringLiteral("SymbolID"))) {
        // A new working directory: the catalogue, so that quotes arrive at once.
        WriteDefaultSymbolFile(sym);
        LogMain(QStringLiteral("InitSynonym: created the symbol file with ") + QString::number(kBuiltInCount) + QStringLiteral(" symbols"));
        return;
    }
    try {
        TKVIniFile::Batch batch(sym);
        const QString symbolId = ini.ReadString(kMain, QStringLiteral("SymbolID"), QStringLiteral("0"));
        const QString synonymId = ini.ReadString(kMain, QStringLiteral("SynonymID"), QStringLiteral("0"));
        sym.WriteString(kMain, QStringLiteral("SymbolID"), symbolId);
        sym.WriteString(kMain, QStringLiteral("SynonymID"), synonymId);
        const int nSym = SafeStrToInt(symbolId), nSyn = SafeStrToInt(synonymId);
        // Only the lines that are there are visited: the counters come from
        // a file users edit by hand.
        for (const int id : PresentIds(ini, kSymbol, nSym)) {
            const QString k = QString::number(id);
            sym.WriteString(kSymbol, k, ini.ReadString(kSymbol, k, QString()));
        }
        // Copies the keys made of "F" and an id. The letter may be in either case and is written
        // as "F": "f12" becomes "F12", while "F012" fails the comparison and is skipped.
        for (const QString& key : ini.ReadSection(kSymbol)) {
            bool ok = false;
            const int id = key.mid(1).toInt(&ok);
            const QString f = QStringLiteral("F") + QString::number(id);
            if (ok && id >= 1 && id <= nSym && key.compare(f, Qt::CaseInsensitive) == 0)
                sym.WriteString(kSymbol, f, ini.ReadString(kSymbol, key, QString()));
        }
        for (const int id : PresentIds(ini, kSynonym, nSyn)) {
            const QString k = QString::number(id);
            sym.WriteString(kSynonym, k, ini.ReadString(kSynonym, k, QString()));
        }
        batch.Commit();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main.SymTransfer ") + ExceptionText(e));
    }
}

std::unique_ptr<TSynonym> makeSynonym(int id, const QString& name, int canDelete) {
    auto s = std::make_unique<TSynonym>();
    s->ID = id;
    s->Name = name;
    s->UpperName = name.toUpper();
    s->CanDelete = canDelete;
    return s;
}
}  // namespace

// Rebuilds SynonymList from the symbol file, creating that file first if needed. Ids 1 and 2 exist
// after a successful run whatever the file says, since other code relies on their fixed names;
// Load, for one, looks for "ZODEZURA".
void InitSynonym() {
    try {
        SynonymList.Clear();
        TKVIniFile& sym = SymIni();
        migrateOrCreate(sym);
        Host().ShowStatus(QCoreApplication::translate("SymbolList", "Загрузка синонимов"));
        const int n = sym.ReadInteger(kMain, QStringLiteral("SynonymID"), 0);
        bool have1 = false, have2 = false;
        for (const int id : PresentIds(sym, kSynonym, n)) {
            const QString line = sym.ReadString(kSynonym, QString::number(id), QString());
            try {
                // Empty lines and those marked deleted with "*" are passed over.
                if (line.isEmpty() || line.startsWith(QLatin1Char('*'))) continue;
                QString name = GIP(line, 1);
                if (id == 1) name = QStringLiteral("ZODEZURA");
                else if (id == 2) name = QStringLiteral("SIGNAL");
                const QString bad = CheckName(name);
                if (!bad.isEmpty()) throw EError(bad);
                if ((id == 1 && have1) || (id == 2 && have2)) continue;
                SynonymList.Append(makeSynonym(id, name, SafeStrToInt(GIP(line, 3))));
                // Set after Append, so if adding the line failed, the fallback below still
                // supplies the synonym.
                have1 = have1 || id == 1;
                have2 = have2 || id == 2;
            } catch (const std::exception& e) {
                // The message is followed by the raw line, so the entry can be found in the file;
                // the loop then goes on with the next id.
                LogError(QStringLiteral("Main.Synonym ") + ExceptionText(e));
                LogMain(line);
            }
        }
        if (!have1) SynonymList.Append(makeSynonym(1, QStringLiteral("ZODEZURA"), 0));
        if (!have2) SynonymList.Append(makeSynonym(2, QStringLiteral("SIGNAL"), 0));
        for (TSynonym* s : SynonymList) {
            if (s->ID == 1 || s->ID == 2) s->CanDelete = 0;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitSynonym ") + ExceptionText(e));
    }
}

namespace {
// Loads one symbol and enters it in the tables, or throws and leaves no reference to it. The list
// takes ownership last, after the name and id have been accepted.
void createSymbol(int id) {
    auto s = std::make_unique<TSymbol>();
    s->ID = id;
    s->Load();
    TSymbol* raw = s.get();
    // A symbol whose name or id the tables cannot hold is not loaded at all
    // (an id above the table's limit used to leave it listed but unfindable).
    try {
        const QString bad = CheckName(s->Name);
        if (!bad.isEmpty()) throw EError(bad);
        SymbolByID.Put(id, raw);
    } catch (const std::exception&) {
        // Load has already linked this symbol into the synonyms. The links must go before the
        // exception destroys the object, or they would point at freed memory.
        for (TSynonym* syn : SynonymList) syn->RemoveLinks(raw);
        throw;
    }
    SymbolList.Append(std::move(s));
}
}  // namespace

// Rebuilds the symbol tables in two passes and then sorts them. Run InitSynonym just before it:
// the old symbols are destroyed here, and links left in older synonyms would still point at them.
void InitSymbol() {
    try {
        Host().ShowStatus(QCoreApplication::translate("SymbolList", "Загрузка символов"));
        SymbolByID.Clear();
        SymbolList.Clear();
        TKVIniFile& sym = SymIni();
        // Loading can write to the file, because Load strips the "*" from revived lines; the batch
        // groups those writes.
        TKVIniFile::Batch batch(sym);
        const int n = sym.ReadInteger(kMain, QStringLiteral("SymbolID"), 0);
        if (n > 0) {
            const std::vector<int> ids = PresentIds(sym, kSymbol, n);
            for (const int id : ids) {
                const QString line = sym.ReadString(kSymbol, QString::number(id), QString());
                if (line.isEmpty() || line.startsWith(QLatin1Char('*'))) continue;
                try {
                    createSymbol(id);
                } catch (const std::exception& e) {
                    LogError(QStringLiteral("Portfolio1: ") + ExceptionText(e));
                    LogMain(line);
                }
            }
            // The second pass brings back catalogue symbols marked deleted. For "*EUR^..." with no
            // EUR loaded, createSymbol loads the line and clears its mark. It runs after the first
            // pass so that an undeleted line of the same name takes precedence.
            for (const int id : ids) {
                const QString line = sym.ReadString(kSymbol, QString::number(id), QString());
                if (!line.startsWith(QLatin1Char('*'))) continue;
                try {
                    const QString name = GIP(line, 1).mid(1);
                    // Deleted symbols the user had added are not in the catalogue and stay
                    // deleted.
                    if (BuiltInIndexOfCode(name.toUpper()) < 0) continue;
                    bool present = false;
                    for (TSymbol* s : SymbolList) present = present || s->Name == name;
                    if (present) continue;
                    createSymbol(id);
                } catch (const std::exception& e) {
                    LogError(QStringLiteral("Portfolio2: ") + ExceptionText(e));
                    LogMain(line);
                }
            }
            // Catalogue symbols first, in catalogue order; the rest as loaded.
            std::vector<TSymbol*> rest(SymbolList.begin(), SymbolList.end());
            std::vector<TSymbol*> order;
            order.reserve(rest.size());
            for (int i = 0; i < kBuiltInCount; ++i) {
                const QString code = QString::fromUtf8(BuiltInSymbols[i].Code);
                // Takes the first symbol with the code. Any further one of the same name stays in
                // rest and is listed after the catalogue, so no pointer is lost or repeated, as
                // SetOrder requires.
                auto it = std::find_if(rest.begin(), rest.end(), [&](TSymbol* s) { return s->UpperName == code; });
                if (it != rest.end()) {
                    order.push_back(*it);
                    rest.erase(it);
                }
            }
            order.insert(order.end(), rest.begin(), rest.end());
            SymbolList.SetOrder(std::move(order));
        }
        batch.Commit();
        Host().HideStatus();
        Host().EnablePortfolio();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main.Portfolio ") + ExceptionText(e));
    }
}

// Restores the last saved day values, so the symbols must be loaded already. Keys are built from
// the name, as in "EUR_Bid", not from the id, and a missing value reads as 0.
void LoadDayData() {
    try {
        TKVIniFile& sym = SymIni();
        TKVIniFile::Batch batch(sym);
        for (TSymbol* s : SymbolList) {
            try {
                const QString& n = s->Name;
                s->DayBid = float(sym.ReadFloat(kDayData, n + QStringLiteral("_Bid"), 0));
                s->DayAsk = float(sym.ReadFloat(kDayData, n + QStringLiteral("_Ask"), 0));
                s->DayO = float(sym.ReadFloat(kDayData, n + QStringLiteral("_Open"), 0));
                s->DayH = float(sym.ReadFloat(kDayData, n + QStringLiteral("_High"), 0));
                s->DayL = float(sym.ReadFloat(kDayData, n + QStringLiteral("_Low"), 0));
                s->DayDT = sym.ReadDateTime(kDayData, n + QStringLiteral("_DTime"), 0);
                // The day number is taken after conversion from local time to GMT, so a time near
                // midnight may belong to another day than its local date. No stored time gives 0.
                s->DayDT1 = s->DayDT > 0 ? DayNumber(LocalToGmt1(s->DayDT)) : 0;
            } catch (const std::exception& e) {
                // One symbol's unreadable values do not stop the loading of the others.
                LogError(QStringLiteral("LoadDayData: ") + s->Name + QStringLiteral(": ") + ExceptionText(e));
            }
        }
        batch.Commit();
        Host().RedrawFloatingGrid();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadDayData: ") + ExceptionText(e));
    }
}

// Writes the keys that LoadDayData reads, so the suffixes in both must match. DayDT1 is not
// stored, since loading derives it from DayDT.
void SaveDayData() {
    try {
        TKVIniFile& sym = SymIni();
        TKVIniFile::Batch batch(sym);
        for (TSymbol* s : SymbolList) {
            try {
                const QString& n = s->Name;
                // The name becomes part of the key, where a character such as "=" would split the
                // line in the wrong place. The exception skips this symbol alone.
                if (!CheckName(n).isEmpty()) throw EError(CheckName(n));
                sym.WriteSingle(kDayData, n + QStringLiteral("_Bid"), s->DayBid);
                sym.WriteSingle(kDayData, n + QStringLiteral("_Ask"), s->DayAsk);
                sym.WriteSingle(kDayData, n + QStringLiteral("_Open"), s->DayO);
                sym.WriteSingle(kDayData, n + QStringLiteral("_High"), s->DayH);
                sym.WriteSingle(kDayData, n + QStringLiteral("_Low"), s->DayL);
                sym.WriteDateTime(kDayData, n + QStringLiteral("_DTime"), s->DayDT);
            } catch (const std::exception& e) {
                LogError(QStringLiteral("SaveDayData: ") + s->Name + QStringLiteral(": ") + ExceptionText(e));
            }
        }
        batch.Commit();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SaveDayData: ") + ExceptionText(e));
    }
}
