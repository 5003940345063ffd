#pragma once
#include <cstdint>
#include <mutex>

#include "app/render/lens_stats.h"

// The seam statistics of a two-lens source and the colour gains that bring its two lenses together.
//
// Producers measure every frame on their own threads (MeasurePacked / MeasurePlanar) through sample
// tables that SetLensSampling builds per lens type and picture width; the render thread turns each
// drawn frame's statistics into one gain per lens and channel (UpdateGains). The tables are guarded
// by a mutex, so a rebuild on one thread and a measurement on another never meet half way; the gain
// state is for the render thread only.
class CLensSeamStats {
public:
    static constexpr int kSamplesPerLens = 8192;  // 32 sectors x 16 ring steps x 16 azimuth steps
    static constexpr float kSmoothingWeight = 0.9f;

    CLensSeamStats();

    // Builds both lenses' sample tables for the lens type (0..8) and the width of the whole two-lens
    // picture. Types without lens models (0, 2, 4 and anything outside 0..8) build nothing and leave
    // the lenses as they were. Any thread.
    void SetLensSampling(int32_t lensType, int32_t sourceWidth);
    // Rebuilds the tables when the half picture width differs from the one they were built for
    // (the enqueue operations' check). Any thread.
    void CheckSourceWidth(int32_t sourceWidth);

    // One lens (0 or 1) of a packed frame (bytes blue, green, red, alpha), rows pitch bytes apart;
    // offsetX is the lens picture's first column (0 for lens 0, half the width for lens 1). Writes
    // stats.sector[lens]. width and height are the whole picture's; samples outside it add nothing
    // (each sector is still its sum / 256). 0, or -1 with nothing written for another lens, a table
    // not built, or a null or too narrow picture. Any thread.
    int32_t MeasurePacked(int32_t lens, const uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                          int32_t offsetX, LensStats_t& stats) const;
    // The same for planar YUV (kinds 1 to 3): chroma at column x / 2 + offsetX / 2 and row
    // y / chromaRowDivisor (2 for 4:2:0, 1 for 4:2:2).
    int32_t MeasurePlanar(int32_t lens, const uint8_t* const planes[3], const int32_t pitches[3], int32_t width,
                          int32_t height, int32_t offsetX, int32_t chromaRowDivisor, LensStats_t& stats) const;

    // Gain step of one drawn frame: matching sectors (lens 1 mirrored) give gains toward the two
    // lenses' geometric mean; smoothed 10 percent per frame toward the estimate when smooth is set,
    // taken raw otherwise; too few usable sectors (under 9) keep the previous gains when smoothing,
    // else reset them to 1. Render thread.
    void UpdateGains(bool smooth, const LensStats_t& stats);

    const float* GetGains(int32_t lens) const { return m_gains[lens & 1]; }  // red, green, blue
    bool IsLensOn(int32_t lens) const;
    int32_t GetTableWidth(int32_t lens) const;
    float GetRatioLimit() const;
    // Sample n (0..8191) of a lens's table; false when the lens has no table.
    bool GetSample(int32_t lens, int32_t n, int32_t* x, int32_t* y) const;

    // The tone table: pixel value 0..255 to a linear value 0..255.
    static const float kToneTable[256];

private:
    void buildTable(int32_t lens, int32_t model, int32_t halfWidth);

    mutable std::mutex m_tableMutex;  // guards the fields up to m_tables
    bool m_lensOn[2] = {false, false};
    int32_t m_tableWidth[2] = {0, 0};
    int32_t m_lensType = -1;
    float m_ratioLimit = 1.3f;
    int32_t m_tables[2][2 * kSamplesPerLens] = {};  // per lens: 8192 x, then 8192 y

    float m_gains[2][3] = {{1, 1, 1}, {1, 1, 1}};
    float m_prevGains[2][3] = {{1, 1, 1}, {1, 1, 1}};
};
