#pragma once
#include <cstdint>

namespace platform::gfx {

// One draw as a recording describes it (Device::BeginRecording): what the draw would have done,
// without doing it.
struct DrawRecord {
    // Changes whenever anything changes that decides where the draw's pixels land or which texels
    // they take: the pass and the program switches, every effect value, the bound textures and their
    // sizes, the vertex buffer and range, the topology, the viewport, the target and the states.
    // What a picture pass makes of the colour it samples is left out (the fields below say it):
    // the colour effect, and the 3 x 3 filter (passes 1 and 3 count as 0 and 2 with the filter).
    uint64_t state = 0;
    uint32_t pass = 0;
    // The effect's switches and values the colour of a picture pass depends on.
    int32_t srcType = 0;
    int32_t yuvType = 0;
    int32_t colorPreset = 0;
    bool neutralAdjust = true;  // contrast, brightness and saturation all 1
    float contrast = 1.0f;
    float brightness = 1.0f;
    float saturation = 1.0f;
    float colorCoeff[3] = {1.0f, 1.0f, 1.0f};
    float filter[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};  // used by passes 1 and 3, a step of one texel of
    int32_t texWidth = 0;                            // texWidth x texHeight
    int32_t texHeight = 0;
    float alpha = 1.0f;
    bool blend = false;  // blending enabled
    // Identities (never dereferenced) of the textures bound as tex0 to tex2 and of the colour target.
    const void* textures[3] = {nullptr, nullptr, nullptr};
    const void* target = nullptr;
};

}  // namespace platform::gfx
