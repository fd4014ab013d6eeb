#pragma once
// Shared pieces of the output tests: the service fixture with a quote source,
// and waiting for sockets and processes while the event loop runs.

#include "../core/test_sr_support.h"
#include "outputs/sr_DDEServer.h"
#include "outputs/sr_ItemHub.h"
#include "outputs/sr_RTDServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <functional>

inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class OutputsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        RegisterOutputServiceClasses();
        src = Make<TestSource>(QStringLiteral("Source"));
        src->NeedSyn = Syn(1);  // posts by the company's names (FXName)
        // Fixed decimals, whatever the catalogue says.
        Sym("EUR")->SetRound(4);
        Sym("JPY")->SetRound(2);
    }
    void TearDown() override {
        ServiceList.Clear();
        ServiceTest::TearDown();
    }
    // A started DDE Server fed by the source; HTTP stays off unless the test opens it.
    TSrDDEServer* StartDDE() {
        auto* d = Make<TSrDDEServer>(QStringLiteral("DDE"), [](TKVIniFile& ini, const QString& sec) {
            ini.WriteInteger(sec, QStringLiteral("HttpPort"), 0);
        });
        TService::LinkQuoteClient(src, d);
        src->Start();
        d->Start();
        return d;
    }
    // The text of an item of the shared item server ("" when missing).
    static QString Text(const char* topic, const char* item) {
        pf::ItemServer* s = SharedItemServer();
        if (!s) return QStringLiteral("<no server>");
        const int h = s->find(QString::fromLatin1(topic), QString::fromLatin1(item));
        return h < 0 ? QStringLiteral("<no item>") : s->text(h);
    }
    void Post(const char* name, float bid, float ask) {
        src->Post(QString::fromLatin1(name), bid, ask, Now());
        Clock().advance(10);
    }
    TestSource* src = nullptr;
};
