#pragma once
// End-to-end tests of the network client against the quote-server simulator
// on loopback: the real client service, the real simulator, real sockets;
// both run on the test's virtual clock.

#include "test_netclient_support.h"

#include "qs_Server.h"

#include <QHostAddress>
#include <cmath>
#include <memory>

class SimE2E : public NetClientTest {
protected:
    void TearDown() override {
        ServiceList.Clear();
        sim.reset();
        NetClientTest::TearDown();
    }
    // Starts the simulator on 127.0.0.1 (any port unless the options say otherwise).
    void StartSim(QuoteSimOptions o, bool keepAddress = false) {
        if (!keepAddress) {
            o.host = QHostAddress(QStringLiteral("127.0.0.1"));
            o.port = 0;
        }
        sim = std::make_unique<QuoteSimServer>(o);
        QString error;
        ASSERT_TRUE(sim->Listen(&error)) << error.toStdString();
    }
    // Moves virtual time on in steps, letting socket events run after each.
    void Step(int64_t ms, int64_t step = 10) {
        for (int64_t t = 0; t < ms; t += step) {
            Clock().advance(step);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    // Steps until `done` holds or `ms` of virtual time have passed; real
    // time is given a moment for the loopback traffic.
    template <class F>
    bool StepUntil(F&& done, int64_t ms) {
        for (int64_t t = 0; t < ms && !done(); t += 10) {
            Clock().advance(10);
            PumpFor(1);
        }
        return PumpUntil(done, 500);
    }
    // Whether a price is near the usual level of the symbol's instrument.
    static bool Plausible(const TQuote& q) {
        TSymbolBasic* s = GetSymbolByID(q.SymbolID);
        if (!s) return false;
        const QuoteSimInstrument* ins = FindQuoteSimInstrument(QString(), s->UpperName);
        if (!ins) return false;
        return q.Value1 > ins->mid * 0.9 && q.Value1 < ins->mid * 1.1 && q.Value2 > q.Value1;
    }

    std::unique_ptr<QuoteSimServer> sim;
};
