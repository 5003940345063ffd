#pragma once
// The off-screen UI application of the render tests, made by the first test that needs windows
// (the other render tests run without one) and ended with the test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/ui/ui_application.h"

namespace render_test {

class LazyUiApplication : public ::testing::Environment {
public:
    static void Ensure() {
        if (platform::ui::UiApplication::Exists()) return;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "app_render_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<platform::ui::UiApplication>(argc, argv);
    }
    void TearDown() override {
        if (!app_) return;
        platform::ui::UiApplication::ProcessPendingMessages();
        app_.reset();
    }

private:
    static inline std::unique_ptr<platform::ui::UiApplication> app_;
};

inline ::testing::Environment* const kLazyUiEnvironment = ::testing::AddGlobalTestEnvironment(new LazyUiApplication);

// Lets posted messages, paints and deferred deletions run.
inline void Pump() {
    for (int i = 0; i < 3; ++i) platform::ui::UiApplication::ProcessPendingMessages();
}

}  // namespace render_test
