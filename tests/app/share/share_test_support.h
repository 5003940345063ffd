#pragma once
// Test side of the Merge dialogs: a profile and temporary folder of the test process's own,
// camera movies and photos made from generated clips, pumping until a condition holds, and the
// folder for screenshots.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/media/camera_meta_items.h"
#include "common/media/image_info.h"
#include "common/media/udta_item_writer.h"
#include "platform/profile/profile.h"
#include "platform/ui/ui_application.h"
#include "tests/common/media/fixture_writers.h"
#include "tests/engine/test_media.h"

namespace share_test {

inline std::string ScratchDir() {
    static const std::string dir = [] {
        std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/test_scratch/app_share_" + std::to_string(getpid());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// A profile, Documents, temporary and runtime folder of this process (the engine started later
// inherits them, so createVid.xml is never shared with another test process).
inline void UseOwnFolders() {
    setenv("XDG_CONFIG_HOME", (ScratchDir() + "/config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (ScratchDir() + "/documents").c_str(), 1);
    setenv("TMPDIR", (ScratchDir() + "/tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (ScratchDir() + "/run").c_str(), 1);
    std::filesystem::create_directories(ScratchDir() + "/documents");
    std::filesystem::create_directories(ScratchDir() + "/tmp");
    std::filesystem::create_directories(ScratchDir() + "/run");
}

inline void SetInputPath(const std::string& folder) {
    platform::Profile profile;
    profile.SetString("Software\\Corvane\\OrvikaPCTool\\Settings", "InputPath", folder);
}

// A fresh empty folder under the scratch folder, ending with '/'.
inline std::string Folder(const std::string& name) {
    const std::string path = ScratchDir() + "/" + name + "/";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

inline std::string MediaDir() {
    static const std::string dir = [] {
        std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/test_media/app_share";
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// A copy of `clip` carrying a camera's items: its model and the layout of `jobType` (1 fish-eye,
// 2 equirectangular, others flat). Made once; written under a unique name, then renamed.
inline std::string CameraMovie(const std::string& name, const std::string& clip, const char* model, int jobType = 2) {
    const std::string path = MediaDir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string temporary = MediaDir() + "/tmp" + std::to_string(getpid()) + "_" + name;
    std::filesystem::copy_file(clip, temporary, std::filesystem::copy_options::overwrite_existing);
    qivutil::ImageInfo_t source;
    std::snprintf(source.model, sizeof source.model, "%s", model);
    const std::vector<uint8_t> items = qivutil::MakeCameraMetaItems(source, jobType, 0, {1, 0, 0, 0});
    if (InsertCameraMetaItems(temporary.c_str(), items.data(), items.size()))
        std::filesystem::rename(temporary, path);
    return path;
}

// A JPEG of the given size with an EXIF model tag (no maker note: its layout comes from its
// aspect ratio).
inline std::string CameraPhoto(const std::string& name, int width, int height, const char* model) {
    const std::string path = MediaDir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string plain = test_media::Picture("plain_" + std::to_string(width) + "x" + std::to_string(height) + ".jpg", width, height);
    fixture::ExifFields exif;
    exif.model = model;
    const std::string temporary = MediaDir() + "/tmp" + std::to_string(getpid()) + "_" + name;
    fixture::WriteFile(temporary, fixture::SpliceExif(fixture::ReadFile(plain), fixture::BuildExif(exif)));
    std::filesystem::rename(temporary, path);
    return path;
}

inline std::string OutputDir() {
    const std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/tests/output/app_share";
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

// The whole contents of a file (empty when it cannot be read).
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, hidden ones included, sorted.
inline std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace share_test
