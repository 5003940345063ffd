#pragma once
// The progress dialogs' runs against the real media engine: one engine per test, started with
// this process's folders, and a scripted parent window.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "resources/string_table.h"
#include "tests/app/share/share_test_support.h"
#include "tests/engine/command/engine_session.h"
#include "tests/platform/base/stopped_process_watchdog.h"

namespace share_test {

class EngineRun : public ::testing::Test {
protected:
    void SetUp() override {
        resources::SetStringLanguage("en");
        UseOwnFolders();  // before the engine starts: it inherits the temporary folder
        folder_ = Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        session_ = std::make_unique<engine_test::EngineSession>();
        ASSERT_TRUE(session_->connected());
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 100, 800, 600);
        ASSERT_TRUE(parent_.CreateEx(params));
    }
    void TearDown() override {
        session_.reset();
        parent_.DestroyWindow();
        platform::ui::UiApplication::ProcessPendingMessages();
    }

    std::unique_ptr<engine_test::EngineSession> session_;
    platform::ui::Window parent_;
    std::string folder_;
};

// Lets a stopped engine go on whatever the test's outcome; should the case not end within its
// bound, it fails and the engine is killed.
using EngineResumer = orvika_test::StoppedProcessWatchdog;

inline bool Contains(const std::string& path, const std::string& text) {
    const std::vector<uint8_t> bytes = fixture::ReadFile(path);
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

}  // namespace share_test
