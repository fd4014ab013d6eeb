/*
 * Holds the simulator's fixed catalogue of instruments and finds entries in it by name. On first
 * use tables() joins the built-in symbols with the price levels listed here and fills one vector
 * plus four hash indexes that store positions in it. The catalogue and lookup functions both read
 * that one object, which is not changed after it is built, so the references and pointers they
 * return stay valid while the program runs.
 */
#include "qs_Market.h"

#include "core/mn_Const.h"

#include <QHash>
#include <cmath>

namespace {

// The code must be in upper case, because it is matched against an upper-cased symbol code. The
// spread is in price units, not points.
struct Level {
    const char* code;
    double mid, spread, dailyVol;
};

// Usual levels; crosses agree with the majors they are made of.
const Level kLevels[] = {
    {"EUR", 1.0850, 0.0001, 0.005},    {"GBP", 1.2700, 0.0002, 0.006},    {"CHF", 0.8850, 0.0002, 0.005},
    {"JPY", 150.50, 0.02, 0.006},      {"CAD", 1.3550, 0.0002, 0.005},    {"AUD", 0.6550, 0.0001, 0.007},
    {"NZD", 0.6050, 0.0002, 0.007},    {"CNH", 7.2500, 0.0010, 0.003},    {"SGD", 1.3450, 0.0005, 0.004},
    {"ZAR", 18.500, 0.010, 0.010},     {"MXN", 17.000, 0.010, 0.009},     {"TRY", 32.0000, 0.0100, 0.008},
    {"RUB", 92.00, 0.10, 0.010},       {"XAU", 2350.0, 0.5, 0.010},       {"XAG", 28.50, 0.03, 0.018},
    {"XPD", 1000.00, 2.00, 0.020},     {"XPT", 980.0, 1.0, 0.015},        {"XCP", 4.5000, 0.0020, 0.012},
    {"BRN", 82.50, 0.03, 0.018},       {"WTI", 78.50, 0.03, 0.020},       {"GAS", 2.500, 0.005, 0.035},
    {"SPX", 5200, 1, 0.010},           {"NDQ", 18200, 2, 0.013},          {"DJI", 39000, 3, 0.009},
    {"RSL", 2050.0, 0.5, 0.014},       {"DAX", 18000.0, 1.0, 0.010},      {"UKZ", 8000.0, 1.0, 0.008},
    {"NIY", 38500.0, 10.0, 0.012},     {"USX", 104.50, 0.02, 0.004},      {"BTC", 65000, 15, 0.030},
    {"ETH", 3500.00, 1.50, 0.035},     {"LTC", 85.00, 0.20, 0.040},       {"BTC-BN", 65010, 12, 0.030},
    {"ETH-BN", 3501.00, 1.20, 0.035},  {"LTC-BN", 85.05, 0.15, 0.040},    {"EURGBP", 0.8550, 0.0002, 0.004},
    {"EURCHF", 0.9600, 0.0002, 0.004}, {"EURJPY", 163.30, 0.03, 0.006},   {"EURAUD", 1.6550, 0.0003, 0.006},
    {"EURNZD", 1.7950, 0.0004, 0.006}, {"EURCAD", 1.4700, 0.0003, 0.005}, {"GBPCHF", 1.1250, 0.0003, 0.006},
    {"GBPJPY", 191.20, 0.04, 0.007},   {"GBPCAD", 1.7200, 0.0004, 0.006}, {"GBPAUD", 1.9400, 0.0004, 0.007},
    {"GBPNZD", 2.1000, 0.0005, 0.007}, {"CHFJPY", 170.00, 0.03, 0.006},   {"AUDJPY", 98.60, 0.02, 0.008},
    {"AUDCHF", 0.5800, 0.0002, 0.007}, {"AUDCAD", 0.8880, 0.0002, 0.006}, {"AUDNZD", 1.0830, 0.0003, 0.004},
    {"NZDJPY", 91.00, 0.03, 0.008},    {"NZDCHF", 0.5350, 0.0003, 0.007}, {"NZDCAD", 0.8200, 0.0003, 0.006},
    {"CADCHF", 0.6530, 0.0002, 0.005}, {"CADJPY", 111.10, 0.03, 0.006},
};

// Market names a user may have typed for an instrument.
const char* const kCommonNames[][2] = {
    {"BRENT", "BRN"},  {"UKOIL", "BRN"},  {"XBRUSD", "BRN"}, {"USOIL", "WTI"},  {"XTIUSD", "WTI"}, {"GOLD", "XAU"},
    {"SILVER", "XAG"}, {"DAX30", "DAX"},  {"DAX40", "DAX"},  {"GER40", "DAX"},  {"SP500", "SPX"},  {"US500", "SPX"},
    {"NAS100", "NDQ"}, {"US30", "DJI"},   {"FTSE", "UKZ"},   {"UK100", "UKZ"},  {"NIKKEI", "NIY"}, {"DXY", "USX"},
};

// The indexes hold positions and not pointers, since the vector may move its elements while it
// grows.
struct Tables {
    std::vector<QuoteSimInstrument> all;
    QHash<QString, int> byCode, byPair, bySignal, byCommon;
};

const Tables& tables() {
    // A local static runs its initialiser once, on the first call, even if several threads arrive
    // together.
    static const Tables t = [] {
        Tables r;
        QHash<QString, const Level*> levels;
        for (const Level& l : kLevels) levels.insert(QString::fromLatin1(l.code), &l);
        for (int i = 0; i < kBuiltInCount; ++i) {
            const TBuiltInSymbol& b = BuiltInSymbols[i];
            QuoteSimInstrument ins;
            ins.code = QString::fromUtf8(b.Code).toUpper();
            ins.pair = QString::fromUtf8(b.PairName).toUpper();
            ins.signal = ins.code + QStringLiteral(" A0-FX");
            ins.digits = b.Decimals;
            // A symbol without a level gets the geometric mean of its price range, which suits
            // ranges spanning several powers of ten: 1 to 100 gives 10, with a spread of 0.002.
            // The floor of 1e-4 stops a minimum of 0 from making the price 0.
            if (const Level* l = levels.value(ins.code)) {
                ins.mid = l->mid;
                ins.spread = l->spread;
                ins.dailyVol = l->dailyVol;
            } else {
                // Not in the table above: the middle of the catalogue's range.
                ins.mid = std::sqrt(double(std::max(b.MinPrice, 1e-4f)) * double(b.MaxPrice));
                ins.spread = ins.mid * 0.0002;
            }
            // Taken before push_back, so it is the position the new entry will have.
            const int idx = int(r.all.size());
            r.all.push_back(ins);
            r.byCode.insert(ins.code, idx);
            r.byPair.insert(ins.pair, idx);
            r.bySignal.insert(ins.signal, idx);
        }
        // Runs after the main loop because it needs the finished code index. A common name whose
        // instrument is not in the catalogue is skipped.
        for (const auto& c : kCommonNames) {
            const auto it = r.byCode.constFind(QString::fromLatin1(c[1]));
            if (it != r.byCode.constEnd()) r.byCommon.insert(QString::fromLatin1(c[0]), *it);
        }
        return r;
    }();
    return t;
}

}  // namespace

// The smallest price step: 4 digits give 0.0001, 2 digits give 0.01.
double QuoteSimInstrument::Point() const { return std::pow(10.0, -digits); }

// Rounds because the division may land just under a whole number, such as 1.9999 for 0.0002 /
// 0.0001, and truncation would lose a point. The result is at least 1, even for a spread below
// half a point.
int QuoteSimInstrument::SpreadPoints() const { return std::max(1, int(std::lround(spread / Point()))); }

const std::vector<QuoteSimInstrument>& QuoteSimCatalogue() { return tables().all; }

// The match is exact and case-sensitive, and an empty name counts as known.
bool KnownQuoteSimTable(const QString& table) {
    return table.isEmpty() || table == QLatin1String("ZODEZURA") || table == QLatin1String("SIGNAL");
}

// The table decides only which index is tried first, not which are searched; an unknown table gets
// the default order of code, pair, signal. Common names come last in each order, so a catalogue
// name wins over a nickname. Case and outer spaces are ignored: " gold " is looked up as GOLD and
// leads to XAU. Returns null when no index has the name.
const QuoteSimInstrument* FindQuoteSimInstrument(const QString& table, const QString& name) {
    const Tables& t = tables();
    const QString n = name.trimmed().toUpper();
    const QHash<QString, int>* order[4] = {&t.byCode, &t.byPair, &t.bySignal, &t.byCommon};
    if (table == QLatin1String("ZODEZURA")) {
        order[0] = &t.byPair;
        order[1] = &t.byCode;
    } else if (table == QLatin1String("SIGNAL")) {
        // All three slots are rewritten so that each index still appears exactly once.
        order[0] = &t.bySignal;
        order[1] = &t.byCode;
        order[2] = &t.byPair;
    }
    for (const auto* h : order) {
        const auto it = h->constFind(n);
        if (it != h->constEnd()) return &t.all[size_t(*it)];
    }
    return nullptr;
}
