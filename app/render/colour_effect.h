#pragma once
// The colour effect of the picture passes of the effect "MyShader" ("contrast", "brightness",
// "saturation", "colorPreset", "colorCoeff") for pictures made on the CPU. Every part of it is
// affine in red, green and blue, so the whole effect is one affine map followed by the shader's
// clamp to 0..1.
#include <cstdint>

struct ColourEffect_t {
    // out[i] = sum over j of matrix[i][j] x in[j] + offset[i], channels red, green, blue in 0..1.
    float matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float offset[3] = {0, 0, 0};
    bool IsIdentity() const;
};

// The effect as the shader applies it: c = ((c - 0.5) contrast + 0.5) brightness, mixed with its
// BT.601 luma by saturation, then the preset (0 none, 1 underwater, 2 sepia, 3 monochrome, 4 red,
// green and blue times colorCoeff; any other value none).
ColourEffect_t ColourEffectOf(float contrast, float brightness, float saturation, int32_t colorPreset,
                              const float colorCoeff[3]);

// The effect in fixed point, for whole pictures of 8-bit channels.
struct ColourEffectFixed_t {
    int32_t matrix[3][3];  // in 1/65536
    int32_t offset[3];     // in 1/65536 of a channel step, with the rounding
};

// False when the effect is out of the range the fixed point holds (a coefficient or an offset
// beyond +-16, or not a number).
bool ToFixed(const ColourEffect_t& effect, ColourEffectFixed_t* fixed);

// The effect on `count` pixels of 4 bytes (blue, green, red, alpha), in place; alpha is kept. The
// vector loop (AVX2, where the processor has it) and the plain one give the same bytes.
void ApplyColourEffect(const ColourEffectFixed_t& effect, uint32_t* pixels, int32_t count, bool vector = true);
