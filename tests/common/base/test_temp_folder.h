#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TestTempFolder {
public:
    TestTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvika-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TestTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestTempFolder(const TestTempFolder&) = delete;
    TestTempFolder& operator=(const TestTempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
