#pragma once
#include <cstdint>

namespace platform::gfx {

// One draw as a recording describes it (Device::BeginRecording): what the draw would have done,
// without doing it.
struct DrawRecord {
    // Changes whenever anything changes that decides where the draw's pixels land or which texels
    // they take: the pass and the program switches, every effect value, the bound textures and their
    // sizes, the vertex buffer and range, the topology, the viewport, the target and the states.
    uint64_t state = 0;
    uint32_t pass = 0;
    // The effect's switches and values the colour of a picture pass depends on.
    int32_t srcType = 0;
    int32_t yuvType = 0;
    int32_t colorPreset = 0;
    bool neutralAdjust = true;  // contrast, brightness and saturation all 1
    float alpha = 1.0f;
    bool blend = false;  // blending enabled
    // Identities (never dereferenced) of the textures bound as tex0 to tex2 and of the colour target.
    const void* textures[3] = {nullptr, nullptr, nullptr};
    const void* target = nullptr;
};

}  // namespace platform::gfx
