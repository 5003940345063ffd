#pragma once
// The interface fonts: registration of the font resources and fonts by style number.
#include <cstdint>
#include <memory>

#include "ui/ui_types.h"

// Font flags beside a style number.
inline constexpr uint32_t UI_FONT_ITALIC = 0x1;
inline constexpr uint32_t UI_FONT_UNDERLINE = 0x2;
inline constexpr uint32_t UI_FONT_STRIKEOUT = 0x4;
inline constexpr uint32_t UI_FONT_NO_ANTIALIAS = 0x8;

// Registers the font of resource `id` for this process. Returns a handle for RemoveFontResource,
// or 0 (logged) when the resource does not exist or its font cannot be registered. UI thread.
int LoadFontResource(uint32_t id);
// Removes a registered font; 0 does nothing.
void RemoveFontResource(int handle);

// The interface font of a style number 0..12 with UI_FONT_* flags; null for other styles. The
// face follows the interface language: Japanese (1041) uses the "NotoSansCJKjp-" faces, every
// other language the "NotoSansCJKtc-" ones, drawn from the Noto Sans CJK SC family for
// Simplified Chinese and KR for Korean, with Noto Sans Thai for Thai letters and Noto Sans for
// the Polish and Turkish letters the CJK faces lack. A weight that is not installed is replaced
// by the nearest installed one.
std::unique_ptr<CFont> CreateUIFont(int style, uint32_t flags);

// A font of a named face (a face of the font resources) at a height in pixels (negative: character
// height); null for an unknown face.
std::unique_ptr<CFont> CreateFaceFont(const char* face_name, int height_px, uint32_t flags);
