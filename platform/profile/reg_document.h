#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/profile/profile_value.h"

namespace platform {

// The keys and values of a profile in memory, and their text in the layout of a Windows .reg
// export ("Windows Registry Editor Version 5.00", "[HKEY_CURRENT_USER\...]" sections, "name"=
// "text" / dword:xxxxxxxx / hex:.. / hex(N):.. lines), stored as UTF-8.
//
// Key paths are below HKEY_CURRENT_USER and separated by backslashes ("Software\Corvane\X").
// Key and value names compare without regard to ASCII case, as the registry's do, and keep the
// spelling they were created with. Keys are kept in sorted order; values in creation order.
// Finding, adding and replacing a key or value takes no longer with more of them (a profile
// that has grown to hundreds of thousands of values still reads in a fraction of a second).
class RegDocument {
public:
    // The longest line, and the longest value over its continuation lines, that is read: far
    // more than any setting needs, and a bound on the work a damaged file can cause.
    static constexpr size_t kMaxLineBytes = size_t{1} << 20;

    // Parses a whole file, keeping every key and value whose lines parse. Each line that does not
    // (a missing header, a line that is no key or value, bad data, a value outside a key or under
    // a refused key, a line or value longer than kMaxLineBytes) is skipped and described in
    // `problems` ("line 7: bad value data"); an empty text is one problem too. A text without
    // problems reads back exactly what Serialize wrote. A value whose name comes again in the
    // same key replaces the earlier one's data and spelling and keeps its place.
    //
    // The parse ends at `deadline` (by default kMaxParseTime from now): what follows is skipped as
    // one problem ("not read within the time limit: from line 1234 on"), as the bound on a file's bytes
    // does, so that no text holds a program's start for long whatever the machine's load.
    static constexpr std::chrono::seconds kMaxParseTime{10};
    static RegDocument Parse(std::string_view text, std::vector<std::string>* problems);
    static RegDocument Parse(std::string_view text, std::vector<std::string>* problems,
                             std::chrono::steady_clock::time_point deadline);
    std::string Serialize() const;

    // False for a string value the file cannot hold as it is: text with a line break cannot stand
    // between quotes and is written as UTF-16 (as regedit writes control characters), which
    // cannot carry bytes that are not UTF-8. Any other text, NUL characters included, reads back
    // unchanged.
    static bool CanHoldString(std::string_view text);

    // A key path is valid when it has no empty component and no control character.
    static bool IsValidKeyPath(std::string_view key);
    // A value name is valid when it has no control character ("" is the default value).
    static bool IsValidValueName(std::string_view name);

    const ProfileValue* FindValue(std::string_view key, std::string_view name) const;
    // Adds or replaces the value (the name's existing spelling is kept); creates the key and its
    // parents. The caller has checked the key path and name.
    void SetValue(std::string_view key, ProfileValue value);
    bool DeleteValue(std::string_view key, std::string_view name);
    // Deletes the key with all its sub keys; false when it does not exist.
    bool DeleteKey(std::string_view key);

    bool HasKey(std::string_view key) const;
    std::vector<ProfileValue> Values(std::string_view key) const;
    // Names of the direct sub keys.
    std::vector<std::string> SubKeys(std::string_view key) const;

private:
    struct Key {
        std::vector<ProfileValue> values;                    // in creation order
        std::unordered_map<std::string, size_t> positions;  // case-folded name -> index in values

        const ProfileValue* Find(std::string_view name) const;
        // Adds the value, or replaces the one of its name (whose place is kept); with
        // `keep_spelling` the replaced one's name keeps its spelling.
        void Put(ProfileValue value, bool keep_spelling);
        bool Erase(std::string_view name);
    };
    // Key paths in their sort order: case folded, separators lowest, so that a key comes right
    // before its sub keys.
    struct KeyOrder {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using KeyMap = std::map<std::string, Key, KeyOrder>;

    Key* FindKey(std::string_view key);
    const Key* FindKey(std::string_view key) const;
    Key& AddKey(std::string_view key);  // with its parents

    KeyMap keys_;  // path as created -> key
};

}  // namespace platform
