// Every picture identifier the programs name in their sources exists among the compiled pictures:
// a missing picture shows as an empty button face, a button without size or a page without its
// background, and only at the moment someone opens that menu.
//
// The sources are read as text. Identifiers are taken where the code names pictures: picture
// loads, constants named for pictures, button picture sets, menu rows, tile pictures, disabled
// pictures, dialog icons and slider knobs.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resources/png_resources.h"

namespace {

struct Pattern {
    std::regex expression;
    std::vector<int> groups;  // the groups holding identifiers; empty: every number in group 1
};

std::vector<Pattern> PicturePatterns() {
    const std::string n = R"((-?\d+))";
    const std::string s = R"(\s*,\s*)";
    const std::string text = R"((?:"[^"]*"|[\w.]+\(\)))";
    return {
        // LoadPngResource(561, ...)
        {std::regex(R"(LoadPngResource\(\s*)" + n + R"(\s*,)"), {1}},
        // constexpr int kBackgroundPng = 561;  kTabPng[] = {549, 550};
        {std::regex(R"(\bk\w*(?:Png|Picture|Resource|ImageId)s?\s*(?:\[\d*\])?\s*=?\s*\{?\s*((?:-?\d+\s*,?\s*)+)\}?\s*;)"), {}},
        // button pictures {caption, normal, hover, third}
        {std::regex(R"((?:Create\(|SetImages\(|=|[\w&]\w*\s*,)\s*\{\s*)" + text + s + n + s + n + s + n + R"(\s*\})"), {1, 2, 3}},
        // button tables {kWhich, IDC_WHICH, caption id, normal, hover[, third]}
        {std::regex(R"(\{\s*k\w+)" + s + R"(IDC?_\w+)" + s + R"(-?\d+)" + s + n + s + n + "(?:" + s + n + ")?"), {1, 2, 3}},
        // menu rows {{normal, hover, third, disabled}, value, text id}
        {std::regex(R"(\{\{\s*)" + n + s + n + s + n + s + n + R"(\s*\}\s*,\s*[\w:]+\s*,\s*\d+\s*\})"), {1, 2, 3, 4}},
        // setButtonImages(kWhich, normal, hover, disabled), tile SetImages(owner, normal, hover, disabled)
        {std::regex(R"((?:setButtonImages|SetImages)\(\s*[^,(){}]+)" + s + n + s + n + s + n), {1, 2, 3}},
        {std::regex(R"(SetDisabledImage\(\s*)" + n), {1}},
        // warning dialog icons, slider knobs
        {std::regex(R"(\.(?:icon|knob)\s*=\s*)" + n + R"(\s*;)"), {1}},
        // tiles: create(owner, normal, hover, pressed, disabled), createEx(owner, caption, ...),
        // Create(owner, on, off)
        {std::regex(R"(\bcreate\(\s*owner)" + s + n + s + n + s + n + s + n + R"(\s*\))"), {1, 2, 3, 4}},
        {std::regex(R"(\bcreateEx\(\s*owner)" + s + R"(-?\d+)" + s + n + s + n + s + n + s + n + R"(\s*\))"), {1, 2, 3, 4}},
        {std::regex(R"(\bCreate\(\s*owner)" + s + n + s + n + R"(\s*\))"), {1, 2}},
    };
}

std::string WithoutComments(const std::string& source) {
    static const std::regex line(R"(//[^\n]*)");
    static const std::regex block(R"(/\*[\s\S]*?\*/)");
    return std::regex_replace(std::regex_replace(source, block, " "), line, " ");
}

// Identifier -> the first source file naming it.
std::map<int, std::string> NamedPictures() {
    const std::vector<Pattern> patterns = PicturePatterns();
    static const std::regex number(R"(-?\d+)");
    std::map<int, std::string> named;
    const std::filesystem::path root(ORVIKA_SOURCE_DIR);
    for (const char* folder : {"app", "ui", "uploader"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            std::ifstream file(entry.path());
            std::stringstream buffer;
            buffer << file.rdbuf();
            const std::string code = WithoutComments(buffer.str());
            const std::string where = std::filesystem::relative(entry.path(), root).string();
            for (const Pattern& pattern : patterns) {
                for (auto match = std::sregex_iterator(code.begin(), code.end(), pattern.expression); match != std::sregex_iterator();
                     ++match) {
                    std::vector<int> ids;
                    if (pattern.groups.empty()) {
                        const std::string list = (*match)[1].str();
                        for (auto it = std::sregex_iterator(list.begin(), list.end(), number); it != std::sregex_iterator(); ++it)
                            ids.push_back(std::stoi(it->str()));
                    } else {
                        for (int group : pattern.groups)
                            if ((*match)[group].matched) ids.push_back(std::stoi((*match)[group].str()));
                    }
                    // 0 and -1 stand for "no picture".
                    for (int id : ids)
                        if (id > 0) named.emplace(id, where);
                }
            }
        }
    }
    return named;
}

TEST(PictureIds, EveryPictureNamedInTheSourcesExists) {
    const std::map<int, std::string> named = NamedPictures();
    // The scan reaches the places that name pictures: menu rows of the viewer, its colour presets,
    // the stitch page's background constant, dialog icons, tile pictures and button sets.
    for (int id : {379, 415, 585, 609, 577, 545, 282, 269, 525}) EXPECT_EQ(named.count(id), 1u) << id << " not found by the scan";
    EXPECT_GT(named.size(), 150u);
    std::vector<std::string> missing;
    for (const auto& [id, where] : named)
        if (resources::FindPngResource(static_cast<uint32_t>(id)).empty()) missing.push_back(std::to_string(id) + " (" + where + ")");
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace
