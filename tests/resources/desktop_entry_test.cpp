// The main program's desktop entry: names and describes the program in every interface
// language, and passes desktop-file-validate without an error, a warning or a hint.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "resources/ui_language.h"

namespace {

const std::string kEntryPath = std::string(ORVIKA_BINARY_DIR) + "/share/applications/orvika-pctool.desktop";

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> ReadEntry(const std::string& path) {
    // A file that cannot be opened gives an empty map, which the first assertion of the language
    // test then reports with the path.
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // Any other group header ends the collecting, so keys of the same name elsewhere in
            // the file do not overwrite these.
            in_group = line == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        // The split is at the first '=': Comment[de]=a=b gives the key Comment[de] and the value
        // a=b. A repeated key keeps its last value.
        if (in_group && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

TEST(DesktopEntry, NamesAndDescribesTheProgramInEveryLanguage) {
    const std::map<std::string, std::string> entry = ReadEntry(kEntryPath);
    ASSERT_TRUE(entry.count("GenericName") && entry.count("Comment")) << kEntryPath;
    for (const std::string& code : resources::LanguageCodes()) {
        // English is the text of the plain keys, without a language suffix.
        if (code == "en") continue;
        for (const char* key : {"GenericName", "Comment"}) {
            const std::string localised = std::string(key) + "[" + code + "]";
            ASSERT_TRUE(entry.count(localised)) << localised;
            EXPECT_FALSE(entry.at(localised).empty()) << localised;
            EXPECT_NE(entry.at(localised), entry.at(key)) << localised;
        }
    }
}

TEST(DesktopEntry, DesktopFileValidateFindsNothing) {
    FILE* pipe = popen(("desktop-file-validate '" + kEntryPath + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) said.append(buffer, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    // 127 is the shell's status for a command it cannot find.
    ASSERT_NE(WEXITSTATUS(status), 127) << "desktop-file-validate is missing (scripts/install-deps installs it)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    // Remarks can be printed with a status of 0, so the output has to be empty too.
    EXPECT_EQ(said, "");
}

}  // namespace
