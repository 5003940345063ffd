#pragma once
#include <string_view>

// True for a path of at least three characters ending in "mp4" (without regard to case): a movie
// rather than a still picture.
bool IsMoviePath(std::u16string_view path);
bool IsMoviePath(std::string_view path);
