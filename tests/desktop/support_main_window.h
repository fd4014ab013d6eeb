#pragma once
// What the main window's tests share: a fresh working directory, Moscow
// time, a virtual clock from 2026-12-14 10:00, the Random source and its
// window registered, a prompter of the test's kind, and the window itself;
// the program-wide state the window changes is put back afterwards.

#include "app/forms/mn_Main.h"
#include "core/forms/sr_RndForm.h"
#include "core/mn_Config.h"
#include "core/mn_Prompter.h"
#include "core/mn_Startup.h"
#include "core/mn_Time.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"

#include <memory>
#include <optional>

template <class TestPrompter = ScriptPrompter>
class MainWindowFixture : public WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        clock_.emplace(DateTimeToUnixMs(EncodeDateTime(2026, 12, 14, 10, 0, 0)));
        SetPrompter(&prompter_);
        RegisterCoreServiceClasses();
        RegisterCoreServiceForms();
    }
    void TearDown() override {
        window_.reset();
        Config = TProgramOptions();
        ServiceList.Clear();
        SetPrompter(nullptr);
        SetHost(nullptr);
        ProgramClosing = false;
        OnScreenLogging = true;
        clock_.reset();
        WorkDirTest::TearDown();
    }
    TfrmMain& open() {
        window_ = std::make_unique<TfrmMain>(ParseCommandLine({}, WorkDir(), WorkDir()));
        window_->show();
        return *window_;
    }

    ScopedTZ tz_{"Europe/Moscow"};
    std::optional<pf::ScopedVirtualClock> clock_;
    TestPrompter prompter_;
    std::unique_ptr<TfrmMain> window_;
};
