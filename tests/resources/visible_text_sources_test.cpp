// Every visible text of the main program comes from the string tables: no English literal is
// handed to the places that show text (drawing, captions, warnings, tool tips, combo items,
// notices, file dialogs, the camera link's failures). A guard over the sources of app/ and ui/
// (the uploader's own texts are English in every language); the language tests look at the
// screens themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A literal given to a text sink, as the first group.
const char* const kSinks[] = {
    R"re(DrawUIText\(\s*[\w.>*-]+\s*,\s*"([^"]*)")re",
    R"re(Draw(?:Alpha|Outlined)Text\(\s*[\w.>*-]+\s*,\s*"([^"]*)")re",
    R"re((?:\.|->)DrawText\(\s*"([^"]*)")re",
    R"re(\.(?:caption|message|check_text|title|filter)\s*=\s*"([^"]*)")re",
    R"re(buttons\[\d+\]\s*=\s*"([^"]*)")re",
    R"re((?:AddString|showToast|showMessageBox|SetWindowText|SetToolTipText)\(\s*"([^"]*)")re",
    R"re(ShowError\([^;]*?"([^"]*)")re",
    R"re(params\.text\s*=\s*"([^"]*)")re",
    // the camera link's failures, which the user reads in a message box
    R"re(ReportNetworkError\(\s*"([^"]*)")re",
    R"re(\bFail\(\s*"([^"]*)")re",
    // a captioned button's or radio button's pictures: {"caption", 269, 270, 270}
    R"re(\{\s*"([^"]*)"\s*,\s*(?:\d{3,}|k\w+)\s*,\s*\d{3,}\s*,\s*\d{3,}\s*\})re",
};

// Names shown as they are in every language.
const std::set<std::string> kNames = {"VR360"};

TEST(VisibleTextSources, NoLiteralWordsReachTheScreen) {
    const std::regex word("[A-Za-z]{2,}");
    std::vector<std::regex> sinks;
    for (const char* sink : kSinks) sinks.emplace_back(sink);
    int files = 0;
    for (const char* folder : {"app", "ui"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(ORVIKA_SOURCE_DIR) / folder)) {
            const fs::path& path = entry.path();
            if (path.extension() != ".cpp" && path.extension() != ".h") continue;
            if (path.filename().string().rfind("uploader_text", 0) == 0) continue;
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            ++files;
            for (const std::regex& sink : sinks) {
                for (auto it = std::sregex_iterator(source.begin(), source.end(), sink); it != std::sregex_iterator(); ++it) {
                    const std::string literal = (*it)[1].str();
                    if (kNames.count(literal) || !std::regex_search(literal, word)) continue;
                    ADD_FAILURE() << fs::relative(path, ORVIKA_SOURCE_DIR).string() << " shows \"" << literal
                                  << "\": take it from the string tables";
                }
            }
        }
    }
    EXPECT_GT(files, 100);
}

}  // namespace
