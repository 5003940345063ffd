#pragma once
// A UI application for the whole test program, on Qt's off-screen platform (no display needed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/ui/timer_clock.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/ui_application.h"

namespace orvika_test {

class UiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<platform::ui::UiApplication>(argc, argv);
    }
    void TearDown() override {
        platform::ui::UseManualTimerClock(false);
        platform::ui::UiApplication::ProcessPendingMessages();
        app_.reset();
    }

private:
    std::unique_ptr<platform::ui::UiApplication> app_;
};

inline ::testing::Environment* const kUiEnvironment = ::testing::AddGlobalTestEnvironment(new UiTestEnvironment);

// Where a dialog of `size` lies when centred on the window rectangle `over` (integer halves), as
// the dialogs of the programs are placed.
inline platform::ui::Rect CentredOn(const platform::ui::Rect& over, platform::ui::Size size) {
    return platform::ui::Rect::FromSize(over.left + (over.Width() - size.cx) / 2, over.top + (over.Height() - size.cy) / 2,
                                        size.cx, size.cy);
}

// Lets posted messages, paints and deferred deletions run.
inline void Pump(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) platform::ui::UiApplication::ProcessPendingMessages();
}

}  // namespace orvika_test
