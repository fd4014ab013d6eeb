#pragma once
// The test stand-in of the trading platform's data-provider library: the
// entry points of the real interface, plus Fake_* controls the tests reach
// through dlsym on the same file. It records every record it receives and
// fires the registered callbacks from a thread of its own.

#include "outputs/sr_TSSdk.h"

#include <cstddef>
#include <cstdint>

extern "C" {

enum FakeCallKind { fkRealTime = 1, fkSnapshot = 2, fkSymbolList = 3, fkExchangeList = 4, fkHistory = 5 };

// One call the library received, with a copy of its records.
struct FakeCall {
    int kind;
    uint32_t id;
    char symbol[257];
    int count;
    int arg6, arg7;           // OnHistoryData's last two arguments
    SHistoryRequest request;  // OnHistoryData's request
    size_t bytes;             // size of data
    const unsigned char* data;
};

typedef int (*TFake_Calls)(void);
typedef const FakeCall* (*TFake_Call)(int index);
typedef void (*TFake_Reset)(void);
// Queues one callback; the library's thread fires it.
typedef void (*TFake_Fire)(int option, uint32_t id, const char* symbol, const SHistoryRequest* request);
// Callbacks queued and not yet fired.
typedef int (*TFake_Pending)(void);
// On: the thread fires subscribe and snapshot callbacks without pause.
typedef void (*TFake_Storm)(int on);
// Sleeps this long inside every data call (milliseconds).
typedef void (*TFake_SetCallDelay)(int ms);
// The number of SdkInitialize calls and of SetOption registrations held.
typedef int (*TFake_Inits)(void);
// Data calls in progress.
typedef int (*TFake_InCall)(void);
// Data calls counted only (no copies kept): for the benchmarks.
typedef void (*TFake_CountOnly)(int on);
typedef long long (*TFake_Records)(void);
}
