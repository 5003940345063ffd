#pragma once
#include <cstdint>
#include <string>

// The camera key element (80 bytes): a text ending at its first zero byte, or 80 characters long
// when it holds none.
struct DscKey_t {
    char text[80];

    std::string Text() const;
};
static_assert(sizeof(DscKey_t) == 80);
