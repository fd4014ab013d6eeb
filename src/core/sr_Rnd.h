#pragma once
// TSrRND: the "Random" quote source. On every tick of its control timer it
// posts one quote for each of five currency pairs whose bids follow a random
// walk shared by all Random services.

#include "core/sr_Object.h"

#include <cstdint>

class TSrRND : public TService {
public:
    // Seconds between two rounds of quotes; fractions allowed.
    float TimerTick = 1;

    void Create() override;
    void Start() override;
    void Timer() override;
    void Apply() override;

    // The control-timer period for a TimerTick: milliseconds rounded to the
    // nearest integer, halves to even, at least 1.
    static int64_t IntervalMs(float timerTick);
};

// The walk, one value per generated pair in posting order; 0 means not started.
constexpr int kRndPairs = 5;
extern float RndWalk[kRndPairs];
// Forgets the walk and reseeds the generator (tests).
void ResetRandomWalk(uint32_t seed);

// Makes the service classes of this library known to the registry.
void RegisterCoreServiceClasses();
