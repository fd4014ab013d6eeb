// A stand-in of the data-provider library for the tests and benchmarks.
// Environment: FAKE_TSSDK_INIT=0 makes SdkInitialize fail; FAKE_TSSDK_REFUSE=n
// makes SetOption refuse option n.

#include "fake_tssdk.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Copies the data given to the On*Data entry points into a list, and calls the callbacks
// registered through SetOption from one worker thread. Data calls go through record(), whose list
// Fake_Call reads; Fake_Fire fills a queue that threadMain empties into fire(). gLock guards the
// list and the callback table, gQueueLock guards the queue, and the switches and counters are
// atomics. SdkInitialize has to come before SetOption, because it clears the table, and requests
// stay queued until it has started the thread.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// call.data points into bytes, so the two must live and die together. The list holds pointers to
// Stored, which keeps each FakeCall at its address while the list grows.
struct Stored {
    FakeCall call;
    std::vector<unsigned char> bytes;
};

struct Queued {
    int option;
    uint32_t id;
    std::string symbol;
    SHistoryRequest request;
};

std::mutex gLock;  // the records and the callbacks
// Containers live on the heap and are freed by the unload hook alone: it may
// run after the C++ statics of this library are gone.
std::vector<Stored*>* gCallsP = new std::vector<Stored*>;
std::vector<Stored*>& Calls() { return *gCallsP; }
void* gCallbacks[64] = {};
std::atomic<int> gInits{0};
std::atomic<int> gDelayMs{0};
std::atomic<bool> gCountOnly{false};
std::atomic<long long> gRecords{0};

std::mutex gQueueLock;
std::condition_variable* gQueueCvP = new std::condition_variable;
std::deque<Queued>* gQueueP = new std::deque<Queued>;
std::condition_variable& QueueCv() { return *gQueueCvP; }
std::deque<Queued>& Queue() { return *gQueueP; }
std::atomic<int> gPending{0};
std::atomic<bool> gStorm{false};
std::atomic<bool> gQuit{false};
// A pointer: a static std::thread could be destroyed before the unload hook joins it.
std::thread* gThread = nullptr;

void fire(const Queued& q) {
    void* cb = nullptr;
    {
        // The pointer is copied under the lock but called outside it: a callback that answers with
        // a data call reaches record(), which takes gLock again and would deadlock.
        std::lock_guard<std::mutex> l(gLock);
        if (q.option >= 0 && q.option < 64) cb = gCallbacks[q.option];
    }
    if (!cb) return;
    if (q.option == kOptHistory) reinterpret_cast<TTSHistoryCallback>(cb)(q.id, q.symbol.c_str(), &q.request);
    else reinterpret_cast<TTSRequestCallback>(cb)(q.id, q.symbol.c_str());
}

void threadMain() {
    uint32_t stormId = 1;
    while (!gQuit) {
        Queued q;
        bool have = false;
        {
            std::unique_lock<std::mutex> l(gQueueLock);
            // gQuit and gStorm are set without gQueueLock, so a notification can slip in between
            // the test and the sleep; the 1 ms limit bounds that delay.
            QueueCv().wait_for(l, std::chrono::milliseconds(1), [] { return gQuit || !Queue().empty() || gStorm; });
            if (!Queue().empty()) {
                q = Queue().front();
                Queue().pop_front();
                have = true;
            }
        }
        if (have) {
            fire(q);
            // Lowered after the callback returns, so a pending count of 0 means that the queued
            // callbacks have finished, not merely left the queue.
            gPending.fetch_sub(1);
        } else if (gStorm) {
            fire(Queued{kOptRealTime, stormId, "EURUSD", {}});
            fire(Queued{kOptSnapshot, stormId + 1, "EURUSD", {}});
            fire(Queued{kOptStopRealTime, stormId, "EURUSD", {}});
            // Steps by 2 because the snapshot takes stormId + 1. Ids stay odd here: 1, 3, ...
            // 99999, 100001, and then 100001 % 100000 + 2 gives 3 again.
            stormId = stormId % 100000 + 2;
        }
    }
}

void ensureThread() {
    // A repeated SdkInitialize keeps the running thread.
    if (gThread) return;
    gQuit = false;
    gThread = new std::thread(threadMain);
}

// Joins the thread when the library is unloaded.
__attribute__((destructor)) void fakeUnload() {
    gQuit = true;
    QueueCv().notify_all();
    if (gThread) {
        // Joined before gLock is taken, since the thread needs that lock in fire(), and before the
        // queue it reads is deleted.
        gThread->join();
        delete gThread;
        gThread = nullptr;
    }
    std::lock_guard<std::mutex> l(gLock);
    for (Stored* s : Calls()) delete s;
    delete gCallsP;
    delete gQueueP;
    delete gQueueCvP;
}

std::atomic<int> gInCall{0};

void record(int kind, uint32_t id, const char* symbol, const void* data, size_t bytes, int count, int a6 = 0, int a7 = 0,
            const SHistoryRequest* req = nullptr) {
    gInCall.fetch_add(1);
    // The destructor lowers gInCall on both ways out, including the early return of count-only
    // mode.
    struct Leave {
        ~Leave() { gInCall.fetch_sub(1); }
    } leave;
    if (int d = gDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(d));
    // Counts records, not calls, and comes before the count-only return so that Fake_Records works
    // in both modes.
    gRecords.fetch_add(count);
    if (gCountOnly) return;
    auto* s = new Stored{};
    s->call.kind = kind;
    s->call.id = id;
    // The target has 257 bytes and starts zeroed, so the last one ends the string even if all 256
    // copied bytes are used.
    if (symbol) std::memcpy(s->call.symbol, symbol, 256);  // the interface passes a 256-byte buffer
    s->call.count = count;
    s->call.arg6 = a6;
    s->call.arg7 = a7;
    if (req) std::memcpy(&s->call.request, req, sizeof *req);
    if (data && bytes) s->bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + bytes);
    s->call.bytes = s->bytes.size();
    s->call.data = s->bytes.data();
    // Locked for the append alone; the delay and the copying above do not hold up other callers.
    std::lock_guard<std::mutex> l(gLock);
    Calls().push_back(s);
}

}  // namespace

FAKE_EXPORT int SdkInitialize(void) {
    // Counted before the environment is read, so failed initializations are included.
    gInits.fetch_add(1);
    {
        std::lock_guard<std::mutex> l(gLock);
        std::memset(gCallbacks, 0, sizeof gCallbacks);
    }
    const char* e = std::getenv("FAKE_TSSDK_INIT");
    if (e && std::strcmp(e, "0") == 0) return 0;
    ensureThread();
    return 1;
}

FAKE_EXPORT int SetOption(int option, void* callback) {
    const char* e = std::getenv("FAKE_TSSDK_REFUSE");
    if (e && std::atoi(e) == option) return 0;
    if (option < 0 || option >= 64) return 0;
    std::lock_guard<std::mutex> l(gLock);
    // A null callback empties the slot, and fire() then skips that option.
    gCallbacks[option] = callback;
    return 1;
}

FAKE_EXPORT void OnRealTimeData(uint32_t id, const char* symbol, const RTSField* f, int count) {
    record(fkRealTime, id, symbol, f, sizeof(RTSField) * size_t(count), count);
}
FAKE_EXPORT void OnSnapShotData(uint32_t id, const char* symbol, const RTSField* f, int count) {
    record(fkSnapshot, id, symbol, f, sizeof(RTSField) * size_t(count), count);
}
FAKE_EXPORT void OnSymbolListData(uint32_t id, const void* symbols, int count) {
    // The record size depends on the version; both are kept whole: the test
    // knows which version it runs (813 or 815 bytes a record).
    const char* v = std::getenv("FAKE_TSSDK_VERSION");
    // With the variable unset, or set to anything but "1", the size of RTSSymbol2 applies.
    const size_t size = v && std::strcmp(v, "1") == 0 ? sizeof(RTSSymbol1) : sizeof(RTSSymbol2);
    record(fkSymbolList, id, nullptr, symbols, size * size_t(count), count);
}
FAKE_EXPORT void OnExchangeListData(uint32_t id, const RTSExchange* e, int count) {
    record(fkExchangeList, id, nullptr, e, sizeof(RTSExchange) * size_t(count), count);
}
FAKE_EXPORT void OnHistoryData(uint32_t id, const char* symbol, const SHistoryRequest* req, const RTSBar* bars, int count, int a6, int a7) {
    // A negative count would become a huge size_t. For -1 the size is 0 and no bars are copied,
    // while the stored count stays -1.
    record(fkHistory, id, symbol, bars, sizeof(RTSBar) * size_t(count > 0 ? count : 0), count, a6, a7, req);
}

FAKE_EXPORT int Fake_Calls(void) {
    std::lock_guard<std::mutex> l(gLock);
    return int(Calls().size());
}
FAKE_EXPORT const FakeCall* Fake_Call(int i) {
    std::lock_guard<std::mutex> l(gLock);
    return i >= 0 && i < int(Calls().size()) ? &Calls()[size_t(i)]->call : nullptr;
}
FAKE_EXPORT void Fake_Reset(void) {
    std::lock_guard<std::mutex> l(gLock);
    // Pointers obtained from Fake_Call dangle after this.
    for (Stored* s : Calls()) delete s;
    Calls().clear();
    gRecords = 0;
}
FAKE_EXPORT void Fake_Fire(int option, uint32_t id, const char* symbol, const SHistoryRequest* req) {
    Queued q{option, id, symbol ? symbol : "", {}};
    if (req) std::memcpy(&q.request, req, sizeof q.request);
    {
        std::lock_guard<std::mutex> l(gQueueLock);
        Queue().push_back(q);
        // Raised while the queue is still locked, so the thread cannot take the entry and lower
        // the count first.
        gPending.fetch_add(1);
    }
    QueueCv().notify_all();
}
FAKE_EXPORT int Fake_Pending(void) { return gPending.load(); }
FAKE_EXPORT void Fake_Storm(int on) {
    // Queued requests still go first, and storm callbacks do not show in Fake_Pending.
    gStorm = on != 0;
    QueueCv().notify_all();
}
FAKE_EXPORT void Fake_SetCallDelay(int ms) { gDelayMs = ms; }
FAKE_EXPORT int Fake_InCall(void) { return gInCall.load(); }
FAKE_EXPORT int Fake_Inits(void) { return gInits.load(); }
FAKE_EXPORT void Fake_CountOnly(int on) { gCountOnly = on != 0; }
FAKE_EXPORT long long Fake_Records(void) { return gRecords.load(); }
