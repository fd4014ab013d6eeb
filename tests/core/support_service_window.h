#pragma once
// Shared fixture of the window tests: a working directory with the symbol
// tables, a virtual clock, the service types and their settings windows
// registered; the services and their windows go at the end of each test.

#include "core/forms/sr_ObjectForm.h"
#include "core/forms/sr_RndForm.h"
#include "core/mn_Const.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"

#include <QWidget>
#include <optional>

class ServiceWindowTest : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        clock_.emplace(DateTimeToUnixMs(EncodeDateTime(2026, 12, 14, 10, 0, 0)));
        InitSynonym();
        InitSymbol();
        MakeServiceListCorp();
        RegisterCoreServiceClasses();
        RegisterCoreServiceForms();
    }
    void TearDown() override {
        for (TService* s : ServiceList) {
            if (auto* w = dynamic_cast<QWidget*>(s->fm)) delete w;
        }
        ServiceList.Clear();
        clock_.reset();
        WorkDirTest::TearDown();
    }
    std::optional<pf::ScopedVirtualClock> clock_;
};
