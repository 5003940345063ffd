#pragma once
// Test side of the stitched exports: a profile and folders of this test process's own, pumping
// until a condition holds, and the folder for screenshots.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/profile/profile.h"
#include "platform/ui/ui_application.h"

namespace stitch_export_test {

inline constexpr const char* kSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";

inline std::string ScratchDir() {
    static const std::string dir = [] {
        std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/test_scratch/app_stitch_export_" + std::to_string(getpid());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// A profile and Documents folder of this process (an engine started later inherits them).
inline void UseOwnFolders() {
    setenv("XDG_CONFIG_HOME", (ScratchDir() + "/config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (ScratchDir() + "/documents").c_str(), 1);
    std::filesystem::create_directories(ScratchDir() + "/documents");
}

// A fresh empty folder under the scratch folder, ending with '/'.
inline std::string Folder(const std::string& name) {
    const std::string path = ScratchDir() + "/" + name + "/";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

inline std::string OutputDir() {
    const std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/tests/output/app_stitch";
    std::filesystem::create_directories(path);
    return path;
}

// Delivers messages until `done` holds; false after the time-out.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::ui::UiApplication::ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace stitch_export_test
