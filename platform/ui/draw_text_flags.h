#pragma once
// Format words of DC::DrawText, with the values of Windows' DrawText: the callers pass
// them as numbers (0x40025 is centred, vertically centred, one line, word ellipsis).
#include <cstdint>

inline constexpr uint32_t DT_TOP = 0x00000000;
inline constexpr uint32_t DT_LEFT = 0x00000000;
inline constexpr uint32_t DT_CENTER = 0x00000001;
inline constexpr uint32_t DT_RIGHT = 0x00000002;
inline constexpr uint32_t DT_VCENTER = 0x00000004;  // with DT_SINGLELINE only
inline constexpr uint32_t DT_BOTTOM = 0x00000008;   // with DT_SINGLELINE only
inline constexpr uint32_t DT_WORDBREAK = 0x00000010;
inline constexpr uint32_t DT_SINGLELINE = 0x00000020;
inline constexpr uint32_t DT_EXPANDTABS = 0x00000040;
inline constexpr uint32_t DT_NOCLIP = 0x00000100;
inline constexpr uint32_t DT_CALCRECT = 0x00000400;
inline constexpr uint32_t DT_NOPREFIX = 0x00000800;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x00008000;
inline constexpr uint32_t DT_WORD_ELLIPSIS = 0x00040000;

// Background modes of a DC.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
