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
    // nearest integer, halves to even. 0 (a TimerTick of 0 or below, or too
    // small to give a whole millisecond) means the timer does not run: no
    // quotes at all rather than a flood.
    static int64_t IntervalMs(float timerTick);
    // Sets the control timer's period from TimerTick; a period of 0 stops it.
    void ApplyInterval();
};

// The walk, one value per generated pair in posting order; 0 means not started.
constexpr int kRndPairs = 5;
extern float RndWalk[kRndPairs];
// Forgets the walk and reseeds the generator (tests).
void ResetRandomWalk(uint32_t seed);

// Makes the service classes of this library known to the registry.
void RegisterCoreServiceClasses();
