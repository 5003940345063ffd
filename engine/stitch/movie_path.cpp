/*
 * Tests the last three characters for "mp4" in one template shared by both string widths; no dot
 * is required, so "clipmp4" counts as a movie too.
 */
#include "engine/stitch/movie_path.h"

namespace {

template <typename Char>
bool EndsInMp4(std::basic_string_view<Char> path) {
    if (path.size() < 3) return false;
    auto lower = [](Char c) { return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c; };
    const size_t at = path.size() - 3;
    return lower(path[at]) == 'm' && lower(path[at + 1]) == 'p' && path[at + 2] == '4';
}

}  // namespace

bool IsMoviePath(std::u16string_view path) { return EndsInMp4(path); }

bool IsMoviePath(std::string_view path) { return EndsInMp4(path); }
