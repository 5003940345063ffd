#include "platform/web/system_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/platform/base/test_folders.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder first on $PATH holding a stand-in for xdg-open that writes its arguments, one a line, to
// "opened" in that folder, and a "shell-ran" file nobody but a shell reading the address creates.
class FakeDesktop {
public:
    FakeDesktop() : path_("PATH", folder_.path() + ":/usr/bin:/bin") {
        const std::string opener = folder_.path() + "/xdg-open";
        std::ofstream(opener) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                                 "mv \"$0.part\" \"" << Opened() << "\"\n";
        ::chmod(opener.c_str(), 0700);
    }
    std::string Opened() const { return folder_.path() + "/opened"; }
    std::string Folder() const { return folder_.path(); }

    // The arguments the stand-in was started with, waited for (generously: the child is started
    // in the background).
    std::string WaitOpened() const {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            if (fs::exists(Opened())) {
                std::ifstream in(Opened());
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(10ms);
        }
        return "(never started)";
    }

private:
    ScratchFolder folder_;
    ScopedEnvironment path_;
};

TEST(SystemBrowser, TheAddressReachesXdgOpenByteForByteAsOneArgument) {
    FakeDesktop desktop;
    // Every byte a shell would act on: words, quotes, a command substitution, a background '&'.
    const std::string url = "https://accounts.example/o/auth?client_id=a%20b&redirect_uri=http%3A%2F%2F127.0.0.1"
                            "%3A5000&scope=x;$(touch%20" + desktop.Folder() + "/shell-ran)'&state=Zx8_~*";
    ASSERT_TRUE(platform::web::OpenInSystemBrowser(url));
    EXPECT_EQ(desktop.WaitOpened(), url + "\n");
    EXPECT_FALSE(fs::exists(desktop.Folder() + "/shell-ran"));
}

TEST(SystemBrowser, OnlyWebAddressesAreHandedOn) {
    FakeDesktop desktop;
    for (const char* url : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "https://",
                            "https:///path", "-https://example.com/", "https://exa mple.com/", "https://example.com/\n",
                            "https://example.com/%zz", "https://example.com/%4", "https://example.com/\"x\"",
                            "https://example.com/\xC3\xA9"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(platform::web::OpenInSystemBrowser(url));
    }
    // Nothing was started for them: the first start is the next address's.
    ASSERT_TRUE(platform::web::OpenInSystemBrowser("HTTP://Example.com:8080/a/b?c=d#e"));
    EXPECT_EQ(desktop.WaitOpened(), "HTTP://Example.com:8080/a/b?c=d#e\n");
}

TEST(SystemBrowser, WithoutXdgOpenNothingOpens) {
    ScratchFolder empty;
    ScopedEnvironment path("PATH", empty.path() + "::relative/bin");
    EXPECT_FALSE(platform::web::OpenInSystemBrowser("https://example.com/"));
}

}  // namespace
