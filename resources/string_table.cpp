/*
 * Serves texts by identifier from string tables parsed out of compiled-in blobs, searching the
 * chosen language before English. Lookups lock the shared state and call Follow, which reloads the
 * chosen table when the interface language has changed since the last call. SetStringLanguage only
 * sets the override, which the next lookup picks up.
 */
#include "resources/string_table.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "resources/embedded_blob.h"
#include "resources/tsv_table.h"
#include "resources/ui_language.h"

extern const resources::EmbeddedBlob kStringTableBlobs[];
extern const size_t kStringTableBlobs_count;

namespace resources {
namespace {

using Table = std::map<uint32_t, std::string>;

// Rows "<id>\t<text>"; a row whose id is no decimal number is skipped.
Table LoadTable(std::string_view code) {
    Table table;
    const EmbeddedBlob* blob = FindBlob(kStringTableBlobs, kStringTableBlobs_count, code);
    if (blob == nullptr) return table;
    ForEachTsvRow(blob->Text(), 2, [&](const std::string_view* field) {
        char* parsed_end = nullptr;
        const std::string id_text(field[0]);
        const unsigned long id = std::strtoul(id_text.c_str(), &parsed_end, 10);
        // Drops a row whose id is empty or has anything after its digits, such as "12x".
        if (parsed_end == id_text.c_str() || *parsed_end) return;
        // When an id occurs twice, the later row wins.
        table[static_cast<uint32_t>(id)] = UnescapeTsvText(field[1]);
    });
    return table;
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
    // English is loaded once and then kept, since it backs up every other language.
    if (state.english.empty()) state.english = LoadTable("en");
    state.code = code;
    // For English the chosen table stays empty and the lookups fall through to `english`.
    state.chosen = code == "en" ? Table() : LoadTable(code);
}

}  // namespace

std::string LoadResString(uint32_t id) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    Follow(state);
    // The text is returned as a copy, because a later language change replaces the table once the
    // lock is released.
    if (auto found = state.chosen.find(id); found != state.chosen.end()) return found->second;
    if (auto found = state.english.find(id); found != state.english.end()) return found->second;
    return {};
}

std::string LoadResString(uint32_t id, std::string_view value) {
    // No lock is taken here: the other overload locks the mutex itself, and it is not recursive.
    std::string text = LoadResString(id);
    const size_t at = text.find("%s");
    if (at == std::string::npos) return text + " " + std::string(value);
    return text.replace(at, 2, value);
}

void SetStringLanguage(std::string_view code) {
    const uint16_t language = LanguageFromLocale(code);
    // An override of 0 would mean following the locale again, so an unknown code is turned into
    // English first.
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
