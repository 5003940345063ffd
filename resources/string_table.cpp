#include "resources/string_table.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "resources/embedded_blob.h"
#include "resources/ui_language.h"

extern const resources::EmbeddedBlob kStringTableBlobs[];
extern const size_t kStringTableBlobs_count;

namespace resources {
namespace {

using Table = std::map<uint32_t, std::string>;

std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

Table Parse(std::string_view data) {
    Table table;
    while (!data.empty()) {
        const size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        char* parsed_end = nullptr;
        const std::string id_text(line.substr(0, tab));
        const unsigned long id = std::strtoul(id_text.c_str(), &parsed_end, 10);
        if (parsed_end == id_text.c_str() || *parsed_end) continue;
        table[static_cast<uint32_t>(id)] = Unescape(line.substr(tab + 1));
    }
    return table;
}

Table LoadTable(std::string_view code) {
    for (size_t i = 0; i < kStringTableBlobs_count; ++i)
        if (code == kStringTableBlobs[i].key)
            return Parse({reinterpret_cast<const char*>(kStringTableBlobs[i].data), kStringTableBlobs[i].size});
    return {};
}

struct State {
    std::mutex mutex;
    std::string code;  // the language of `chosen`; empty before the first text
    Table english;
    Table chosen;
};

State& TheState() {
    static State state;
    return state;
}

// Follows the interface language, which the locale, the profile or a test may change.
void Follow(State& state) {
    const std::string code = LanguageCode(GetUserDefaultUILanguage());
    if (code == state.code) return;
    if (state.english.empty()) state.english = LoadTable("en");
    state.code = code;
    state.chosen = code == "en" ? Table() : LoadTable(code);
}

}  // namespace

std::string LoadResString(uint32_t id) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    Follow(state);
    if (auto found = state.chosen.find(id); found != state.chosen.end()) return found->second;
    if (auto found = state.english.find(id); found != state.english.end()) return found->second;
    return {};
}

std::string LoadResString(uint32_t id, std::string_view value) {
    std::string text = LoadResString(id);
    const size_t at = text.find("%s");
    if (at == std::string::npos) return text + " " + std::string(value);
    return text.replace(at, 2, value);
}

void SetStringLanguage(std::string_view code) {
    const uint16_t language = LanguageFromLocale(code);
    OverrideUserDefaultUILanguage(language ? language : LanguageFromLocale("en"));
}

std::string StringLanguage() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    Follow(state);
    return state.code;
}

std::map<uint32_t, std::string> LoadStringTable(std::string_view code) { return LoadTable(code); }

}  // namespace resources
