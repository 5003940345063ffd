/*
 * Decides the interface language: an override when there is one, else the locale variables of the
 * environment, matched against a compiled-in list of codes and identifiers. The list is parsed
 * once, on first use, while the environment is read on each call that finds no override. The
 * identifier 0 means no override in one place and no match in the other.
 */
#include "resources/ui_language.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "resources/embedded_blob.h"

extern const resources::EmbeddedBlob kLanguageListBlobs[];

namespace resources {
namespace {

std::atomic<uint16_t> g_override{0};

const std::vector<std::pair<std::string, uint16_t>>& Languages() {
    // The initialiser of a local static runs once, even when several threads come here first at
    // the same time.
    static const std::vector<std::pair<std::string, uint16_t>> list = [] {
        std::vector<std::pair<std::string, uint16_t>> out;
        std::istringstream in(std::string(reinterpret_cast<const char*>(kLanguageListBlobs[0].data), kLanguageListBlobs[0].size));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            // atoi stops at the first character that is no digit, so anything after the number is
            // ignored.
            out.emplace_back(line.substr(0, tab), static_cast<uint16_t>(std::atoi(line.c_str() + tab + 1)));
        }
        return out;
    }();
    return list;
}

// The locale that rules messages: the first of LC_ALL, LC_MESSAGES and LANG that is set.
std::string_view MessagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

// "C", "POSIX" and their forms with a character set ("C.UTF-8").
bool IsCLocale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale == "C" || locale == "POSIX";
}

}  // namespace

uint16_t LanguageFromLocale(std::string_view locale) {
    // "ja_JP.UTF-8" becomes "ja_JP"; with no exact entry in the list, the language part "ja" is
    // tried further down.
    locale = locale.substr(0, locale.find_first_of(".@:"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return 0;
    const std::string_view base = locale.substr(0, locale.find('_'));
    // An exact territory match first (zh_TW), then the language alone.
    for (const auto& [code, id] : Languages())
        if (code == locale) return id;
    if (base == "zh") {
        const bool traditional = locale.find("TW") != std::string_view::npos || locale.find("HK") != std::string_view::npos ||
                                 locale.find("MO") != std::string_view::npos;
        // Unless listed itself, "zh_HK" leads to "zh_TW" and "zh_SG" to "zh_CN". The second call
        // ends at the exact match above, so the list has to hold both codes.
        return LanguageFromLocale(traditional ? "zh_TW" : "zh_CN");
    }
    for (const auto& [code, id] : Languages())
        if (code == base) return id;
    return 0;
}

uint16_t GetUserDefaultUILanguage() {
    if (const uint16_t forced = g_override.load()) return forced;
    // C and POSIX ask for the program's own texts. As with glibc's gettext, LANGUAGE does not
    // count under plain "C" or "POSIX", but it does under "C.UTF-8".
    const std::string_view messages = MessagesLocale();
    if (messages == "C" || messages == "POSIX") return 1033;
    // With none of the three variables set, `messages` is empty and passes both tests, so LANGUAGE
    // still counts in the loop below.
    if (IsCLocale(messages)) {
        if (const char* value = std::getenv("LANGUAGE"); value && *value)
            if (const uint16_t id = LanguageFromLocale(std::string(value, std::strcspn(value, ":")))) return id;
        return 1033;
    }
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        // Only the first entry of a list is tried. If LANGUAGE is "xx:ja" and xx is not supported,
        // the search goes on with LC_ALL, not with "ja".
        const std::string first(value, std::strcspn(value, ":"));
        if (const uint16_t id = LanguageFromLocale(first)) return id;
    }
    return 1033;
}

void OverrideUserDefaultUILanguage(uint16_t language) { g_override.store(language); }

std::vector<std::string> LanguageCodes() {
    std::vector<std::string> codes;
    for (const auto& entry : Languages()) codes.push_back(entry.first);
    return codes;
}

std::string LanguageCode(uint16_t language) {
    // The names are bound by reference to the static list; the return copies the code.
    for (const auto& [code, id] : Languages())
        if (id == language) return code;
    return "en";
}

}  // namespace resources
