#pragma once
// Shared pieces of the service tests: a working directory with the default
// symbol tables, a virtual clock, a recording host and small service classes.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "core/sr_Object.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// Remembers what the services tell the program.
class RecordingHost : public THost {
public:
    struct Alert {
        QString Caption, Text;
    };
    std::vector<Alert> Alerts;
    int DayQuoteNotes = 0;
    QStringList Errors;
    void AlertAdd(const QString& caption, const QString& text, bool) override { Alerts.push_back({caption, text}); }
    void QuotesOperations(TQuotesOperation op, TSymbolBasic*) override {
        if (op == TQuotesOperation::otOnDayQuote_InvalidateRow) ++DayQuoteNotes;
    }
    void LogLine(const QString& line, bool) override {
        if (line.contains(QLatin1String("ERROR:"))) Errors << line;
    }
};

// A quote source for tests: posts what the test gives it; can pretend to
// watch a connection and a data flow.
class TestSource : public TService {
public:
    int Starts = 0, Stops = 0;
    void Create() override {
        TService::Create();
        qServer = true;
    }
    void Start() override {
        ++Starts;
        TService::Start();
    }
    void Stop() override {
        ++Stops;
        TService::Stop();
    }
    void Post(const QString& name, float bid, float ask, double dtGmt) {
        TQuote q;
        QuoteCreate(q);
        q.SymbolName = name;
        q.Value1 = bid;
        q.Value2 = ask;
        q.DT = dtGmt;
        QuotePost(q);
    }
};

// A client that records the quotes it processes; optionally passes them on
// (the base behaviour), builds bars, or runs an action per quote.
class TestClient : public TService {
public:
    struct Got {
        QString Name;
        int SymbolID;
        float Bid;
        double DT;
        int Service;
        int Hops;
    };
    std::vector<Got> Received;
    bool Relay = false;
    bool Bars = false;
    std::function<void(TestClient*)> OnQuote;
    void Create() override {
        TService::Create();
        NeedData = 1;
    }
    void QuoteProcess(TQuote& q) override {
        Received.push_back({q.SymbolName, q.SymbolID, q.Value1, q.DT, q.Service, q.Hops});
        if (Bars) MakeBar(q);
        if (Relay) TService::QuoteProcess(q);
        if (OnQuote) OnQuote(this);
    }
};

// Stands in for the History Database service: records the stored bars.
class TestBarStore : public TService {
public:
    struct Bar {
        int SymbolID;
        double Time;
        float O, H, L, C;
    };
    std::vector<Bar> Bars;
    void PutBar(int32_t id, double t, float o, float h, float l, float c) override { Bars.push_back({id, t, o, h, l, c}); }
};

class ServiceTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        clock_.emplace(pf::DateTimeToMs(EncodeDateTime(2026, 3, 4, 10, 0, 0)) - 0);
        SetHost(&host_);
        ServerGmtOffset = 0;
        InitSynonym();
        InitSymbol();
        WorkWeekActive = true;
    }
    void TearDown() override {
        ServiceList.Clear();
        HistoryDatabaseService = nullptr;
        InternetQuoteService = nullptr;
        ServerGmtOffset = 0;
        SetHost(nullptr);
        clock_.reset();
        WorkDirTest::TearDown();
    }
    // Creates a service of class T with a new id, optionally writing settings
    // first, and appends it to the service list.
    template <class T>
    T* Make(const QString& name, const std::function<void(TKVIniFile&, const QString&)>& settings = {}) {
        const int id = GetID(QStringLiteral("ServiceID"));
        if (settings) settings(MainIni(), QStringLiteral("Service_") + QString::number(id));
        TService::PrepareCreate(id, QString());
        auto* s = new T;
        s->Create();
        s->Caption = name;
        ServiceList.Append(s);
        return s;
    }
    static TSynonym* Syn(int id) {
        TSynonym* s = nullptr;
        FindSynonym(s, id);
        return s;
    }
    static TSymbolBasic* Sym(const char* name) { return SymbolList.FindUpper(QString::fromLatin1(name)); }
    pf::VirtualClock& Clock() { return **clock_; }
    double Now() const { return NowGmt(); }

    ScopedTZ tz_{"UTC"};
    std::optional<pf::ScopedVirtualClock> clock_;
    RecordingHost host_;
};
