#pragma once
#include <optional>
#include <string>

// One listed file of an upload job, as the hand-off file carries it. Texts are UTF-8; an absent
// text is an element the file leaves out.
struct UploadEntry_t {
    std::optional<std::string> path;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> permission;  // "public", "private" or "unlisted"

    bool operator==(const UploadEntry_t&) const = default;
};
