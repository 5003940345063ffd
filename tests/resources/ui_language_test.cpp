// Which interface language the programs use: the locale's, unless the profile (or a test)
// chose one; the texts follow the choice at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "resources/string_table.h"
#include "resources/ui_language.h"

namespace {

// Sets the locale variables for one test and restores them after.
class LocaleEnvironment {
public:
    LocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~LocaleEnvironment() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
            else unsetenv(kNames[i]);
        }
        resources::OverrideUserDefaultUILanguage(0);
    }
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST(UiLanguage, LocaleNamesAndCodesMapToInterfaceLanguages) {
    struct Case {
        const char* locale;
        uint16_t language;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", 1041}, {"ja", 1041},        {"zh_TW.UTF-8", 1028}, {"zh_HK", 1028}, {"zh_CN.GB18030", 2052},
        {"zh_SG", 2052},       {"zh", 2052},         {"ko_KR.UTF-8", 1042}, {"de_AT", 1031}, {"fr_CA.UTF-8", 1036},
        {"es_MX", 3082},       {"it_IT@euro", 1040}, {"pt_BR", 2070},       {"ru_RU", 1049}, {"nl_BE", 1043},
        {"pl_PL", 1045},       {"tr_TR", 1055},      {"th_TH.UTF-8", 1054}, {"en_GB", 1033}, {"C", 0},
        {"POSIX", 0},          {"C.UTF-8", 0},       {"sv_SE", 0},          {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(resources::LanguageFromLocale(c.locale), c.language) << c.locale;
    for (const std::string& code : resources::LanguageCodes())
        EXPECT_EQ(resources::LanguageCode(resources::LanguageFromLocale(code)), code);
}

TEST(UiLanguage, TheFirstSupportedLocaleVariableDecides) {
    LocaleEnvironment environment;
    EXPECT_EQ(resources::GetUserDefaultUILanguage(), 1033);
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(resources::GetUserDefaultUILanguage(), 1041);
    setenv("LC_MESSAGES", "ko_KR.UTF-8", 1);
    EXPECT_EQ(resources::GetUserDefaultUILanguage(), 1042);
    setenv("LANGUAGE", "sv:th", 1);  // only the first entry of LANGUAGE counts; Swedish is not offered
    EXPECT_EQ(resources::GetUserDefaultUILanguage(), 1042);
    setenv("LANGUAGE", "de:fr", 1);
    EXPECT_EQ(resources::GetUserDefaultUILanguage(), 1031);
}

// C and POSIX ask for the program's own texts, whatever a lower-ranked variable says; LANGUAGE
// counts only under a C locale with a character set, as with glibc's gettext.
TEST(UiLanguage, CAndPosixLocalesMeanTheDefaultLanguage) {
    struct Case {
        const char* variable;
        const char* value;
        uint16_t language;                // with LANG=ja_JP.UTF-8 below it
        uint16_t language_with_language;  // and LANGUAGE=fr as well
    };
    const Case cases[] = {
        {"LC_ALL", "C", 1033, 1033},          {"LC_ALL", "POSIX", 1033, 1033},
        {"LC_MESSAGES", "C", 1033, 1033},     {"LC_ALL", "C.UTF-8", 1033, 1036},
        {"LC_MESSAGES", "C.utf8", 1033, 1036}, {"LC_ALL", "de_DE.UTF-8", 1031, 1036},
        {"LC_MESSAGES", "ko_KR.UTF-8", 1042, 1036},
    };
    for (const Case& c : cases) {
        LocaleEnvironment environment;
        setenv("LANG", "ja_JP.UTF-8", 1);
        setenv(c.variable, c.value, 1);
        EXPECT_EQ(resources::GetUserDefaultUILanguage(), c.language) << c.variable << "=" << c.value;
        setenv("LANGUAGE", "fr", 1);
        EXPECT_EQ(resources::GetUserDefaultUILanguage(), c.language_with_language) << c.variable << "=" << c.value << " LANGUAGE=fr";
    }
    LocaleEnvironment environment;
    setenv("LANG", "C", 1);
    setenv("LANGUAGE", "ja", 1);
    EXPECT_EQ(resources::GetUserDefaultUILanguage(), 1033);
    // LC_ALL above a C LANG still chooses.
    setenv("LC_ALL", "th_TH.UTF-8", 1);
    unsetenv("LANGUAGE");
    EXPECT_EQ(resources::GetUserDefaultUILanguage(), 1054);
}

TEST(UiLanguage, TextsFollowTheLocaleAndAChosenLanguage) {
    LocaleEnvironment environment;
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(resources::StringLanguage(), "ja");
    EXPECT_EQ(resources::LoadResString(1001), "再生");
    // A choice (the profile's) overrides the locale, for texts at once.
    resources::OverrideUserDefaultUILanguage(1049);
    EXPECT_EQ(resources::StringLanguage(), "ru");
    EXPECT_EQ(resources::LoadResString(1001), "Просмотр");
    resources::SetStringLanguage("zh_TW");
    EXPECT_EQ(resources::GetUserDefaultUILanguage(), 1028);
    EXPECT_EQ(resources::LoadResString(1003), "拼接");
    // An unknown code means English; an unknown identifier has no text.
    resources::SetStringLanguage("xx");
    EXPECT_EQ(resources::LoadResString(1001), "Playback");
    EXPECT_EQ(resources::LoadResString(4242), "");
    // Without a choice the locale decides again.
    resources::OverrideUserDefaultUILanguage(0);
    EXPECT_EQ(resources::LoadResString(1001), "再生");
}

TEST(UiLanguage, EscapesBecomeCharacters) {
    LocaleEnvironment environment;
    for (const std::string& code : resources::LanguageCodes()) {
        SCOPED_TRACE(code);
        resources::SetStringLanguage(code);
        const std::string text = resources::LoadResString(1207);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
        EXPECT_EQ(text.find("\\n"), std::string::npos);
    }
}

}  // namespace
