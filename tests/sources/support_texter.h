#pragma once
// The Texter under test: a fixture with the catalogue's symbols, a virtual
// clock, a Texter whose file lies in the working directory, and a client
// that records the quotes it posts.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectTools.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"
#include "rv_testservice.h"
#include "sources/sr_MtText.h"

#include <optional>
#include <vector>

class TexterRecorder : public TService {
public:
    std::vector<TQuote> Got;
    void QuoteProcess(TQuote& q) override { Got.push_back(q); }
};

class TexterTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        clock_.emplace(DateTimeToUnixMs(EncodeDateTime(2026, 3, 4, 10, 0, 0)));
        InitSynonym();
        InitSymbol();
        WorkWeekActive = true;
    }
    void TearDown() override {
        ServiceList.Clear();
        clock_.reset();
        WorkDirTest::TearDown();
    }
    template <class T>
    T* Make() {
        return MakeTestService<T>();
    }
    // A started Texter on "quote.txt" with a started recorder behind it.
    TSrMtText* StartTexter(const std::function<void(TSrMtText&)>& settings = {}) {
        texter_ = Make<TSrMtText>();
        rec_ = Make<TexterRecorder>();
        TService::LinkQuoteClient(texter_, rec_);
        if (settings) settings(*texter_);
        rec_->Start();
        texter_->Start();
        return texter_;
    }
    // One tick of the Texter's timer and the queue after it.
    void Tick(int n = 1) { (*clock_)->advance(20 * n); }
    QString File() const { return Path("quote.txt"); }
    ScopedTZ tz_{"UTC"};
    std::optional<pf::ScopedVirtualClock> clock_;
    TSrMtText* texter_ = nullptr;
    TexterRecorder* rec_ = nullptr;
};
