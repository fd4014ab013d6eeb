/*
 * Posts made-up quotes for a fixed table of currency pairs, moving every pair's value by a small
 * random step per timer tick. Start and Apply both turn TimerTick into a timer period through
 * IntervalMs, and Timer then runs one round over the table. The walk and the random generator are
 * global, so all services of this class advance the same values and draw from one sequence.
 */
#include "core/sr_Rnd.h"

#include "core/mn_Error.h"
#include "core/sr_ObjectMaker.h"

#include <QCoreApplication>
#include <cfenv>
#include <cmath>
#include <random>

float RndWalk[kRndPairs] = {0, 0, 0, 0, 0};

namespace {
std::mt19937& generator() {
    static std::mt19937 g{std::random_device{}()};
    return g;
}

// StepDivisor scales a draw of -5 to 5 into a price step: 10000 gives at most 0.0005, while 1000
// gives at most 0.005 for the pair that starts at 100. BidOffset lowers the posted bid and is not
// fed back into the walk.
struct RndPair {
    const char* Pair;
    const char* StartSymbol;
    float StartValue;
    float StepDivisor;
    float BidOffset;
};
constexpr RndPair kPairs[kRndPairs] = {
    {"GBPUSD", "GBP", 1.0f, 10000.0f, 0.0f},   {"EURUSD", "EUR", 1.0f, 10000.0f, 0.02f},
    {"AUDUSD", "AUD", 1.0f, 10000.0f, 0.02f},  {"USDCHF", "CHF", 1.0f, 10000.0f, 0.05f},
    {"USDJPY", "JPY", 100.0f, 1000.0f, 0.05f},
};
}  // namespace

void ResetRandomWalk(uint32_t seed) {
    for (float& v : RndWalk) v = 0;
    generator().seed(seed);
}

void RegisterCoreServiceClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterServiceClass(QStringLiteral("TSrRND"), [] { return new TSrRND; });
}

int64_t TSrRND::IntervalMs(float timerTick) {
    const double ms = std::nearbyint(double(timerTick) * 1000.0);  // the default rounding: halves to even
    // Negated so that NaN also ends here, as comparisons with NaN are false. A tick of 0.0004
    // gives 0.4 ms, rounds to 0 and is refused.
    if (!(ms >= 1)) return 0;
    if (ms > 2147483647.0) return 2147483647;
    return int64_t(ms);
}

void TSrRND::Create() {
    TService::Create();
    try {
        qServer = true;
        Default(QStringLiteral("ZODEZURA"), QStringLiteral("RND"));
        svFloat(&TimerTick, QStringLiteral("TimerTick"), 1);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Create ") + ExceptionText(e));
    }
}

void TSrRND::ApplyInterval() {
    const int64_t ms = IntervalMs(TimerTick);
    if (ms <= 0) {
        // A timer with no period does not fire.
        gTimer->stop();
        if (Status() == 1)
            lgc(QCoreApplication::translate("TSrRND", "Частота генерации котировок должна быть больше нуля: котировки не генерируются"));
        return;
    }
    gTimer->setInterval(int(ms));
    if (Status() == 1) gTimer->start();
}

void TSrRND::Start() {
    TService::Start();
    ApplyInterval();
}

void TSrRND::Apply() {
    TService::Apply();
    ApplyInterval();
}

void TSrRND::Timer() {
    // Keeps another tick from arriving while this round is still posting.
    gTimer->stop();
    try {
        if (Status() == 1) {
            std::uniform_int_distribution<int> dist(0, 10);
            for (int i = 0; i < kRndPairs && Status() == 1; ++i) {
                const RndPair& p = kPairs[i];
                float& v = RndWalk[i];
                if (v == 0) {
                    TSymbolBasic* s = nullptr;
                    // The symbol's DayBid seeds the walk; StartValue stands in when the symbol is
                    // not found or its bid is 0.
                    if (FindSymbol(nullptr, s, QString::fromLatin1(p.StartSymbol)) && s) v = s->DayBid;
                    if (v == 0) v = p.StartValue;
                }
                // A draw of 8 with a divisor of 10000 adds 0.0003. Draws of 0 to 10 less 5 make up
                // and down steps equally likely.
                v += float(dist(generator()) - 5) / p.StepDivisor;
                TQuote q;
                QuoteCreate(q);
                q.SymbolName = QString::fromLatin1(p.Pair);
                q.Value1 = v - p.BidOffset;
                q.Value2 = q.Value1 + 0.0005f;
                q.SetStream(StreamName);
                QuotePost(q);
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".gTimer: ") + ExceptionText(e));
    }
    // Outside the try block, so the base class gets its turn even after a failed round.
    TService::Timer();
}
