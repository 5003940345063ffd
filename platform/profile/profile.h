#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/profile_value.h"

namespace platform {

// The user's profile: the registry values of the suite (HKEY_CURRENT_USER\Software\Corvane\...),
// kept in one text file in the layout of a .reg export that all three programs read and write.
//
// Key paths are below HKEY_CURRENT_USER, with backslashes: "Software\\Corvane\\OrvikaPCTool\\Settings".
// Key and value names match without regard to ASCII case. A path with an empty component or a
// control character, or a name with a control character, is refused (nothing / false).
//
// Every Get sees what any process wrote last: the file is read again whenever it changed. Every
// change is a read-modify-write of the whole file under an advisory lock (flock on
// "<file>.lock"), written to a temporary file and renamed over the old one, so readers never see
// a half-written file. The folder is created 0700 and the file 0600.
//
// A damaged file loses only its bad lines: each line that does not parse is skipped and reported
// through the error handler, the file is renamed "<file>.damaged-<YYYYmmdd-HHMMSS>" rather than
// overwritten, and the lines that parsed are written back as the new file. Where it cannot be set
// aside (a read-only folder), readers get its lines that parsed and writes fail.
//
// One object may be used from several threads; objects and processes share nothing but the file.
class Profile {
public:
    // $XDG_CONFIG_HOME/Corvane/OrvikaPCTool/profile.reg ($XDG_CONFIG_HOME: absolute, else ~/.config).
    static std::string DefaultPath();

    Profile();  // on DefaultPath()
    explicit Profile(std::string file_path);
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    // Nothing when the key or value is missing or the value has another type.
    std::optional<uint32_t> GetDword(std::string_view key, std::string_view name);
    std::optional<std::string> GetString(std::string_view key, std::string_view name);  // UTF-8
    std::optional<std::vector<uint8_t>> GetBinary(std::string_view key, std::string_view name);

    // Add or replace a value (of any type), creating the key and its parents. False when the file
    // could not be written (reported through the error handler) or the path or name is refused.
    // Any string reads back as it was set, NUL characters included; SetString refuses only text
    // that is not UTF-8 and holds a line break (RegDocument::CanHoldString).
    bool SetDword(std::string_view key, std::string_view name, uint32_t value);
    bool SetString(std::string_view key, std::string_view name, std::string_view value);
    bool SetBinary(std::string_view key, std::string_view name, std::span<const uint8_t> value);

    // False when there was nothing to delete or the file could not be written.
    bool DeleteValue(std::string_view key, std::string_view name);
    bool DeleteKey(std::string_view key);  // with all its sub keys

    bool KeyExists(std::string_view key);
    std::vector<ProfileValue> EnumerateValues(std::string_view key);  // in creation order
    std::vector<std::string> EnumerateSubKeys(std::string_view key);  // names of the direct sub keys

    const std::string& FilePath() const;

    // Receives one line (no trailing newline) per problem: a damaged file, a failed write.
    // Process-wide; may be called on any thread that uses a Profile. Without a handler the line
    // goes to standard error. The programs route it to their debug log.
    using ErrorHandler = std::function<void(const std::string& message)>;
    static void SetErrorHandler(ErrorHandler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
