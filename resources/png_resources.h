#pragma once
// The PNG pictures compiled into the program, by identifier.
#include <cstdint>
#include <span>

namespace resources {

// The PNG file of a picture; empty when there is none with that identifier.
std::span<const uint8_t> FindPngResource(uint32_t id);
// The programs' icon (256 x 256 PNG).
std::span<const uint8_t> ProgramIconPng();

}  // namespace resources
