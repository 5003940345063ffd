#pragma once
#include <cstdint>

// The viewer's picture-effect settings as the effect panel and its owner exchange them.
struct EffectLevels_t {
    int32_t sharpness = -1;    // -1 filter off, else 0..7
    int32_t sharpnessMax = 7;  // the maxima are carried unchanged
    int32_t contrast = 3;      // 0..6, 3 neutral
    int32_t contrastMax = 6;
    int32_t brightness = 3;
    int32_t brightnessMax = 6;
    int32_t saturation = 3;
    int32_t saturationMax = 6;
    friend bool operator==(const EffectLevels_t&, const EffectLevels_t&) = default;
};
static_assert(sizeof(EffectLevels_t) == 32);

// Posted to the effect panel's owner once the panel's window is gone: wParam a heap copy of the
// final EffectLevels_t after OK (the owner deletes it), null after Cancel; lParam 0.
inline constexpr uint32_t WM_EFFECT_DLG_CLOSED = 0x8027;
