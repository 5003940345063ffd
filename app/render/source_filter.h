#pragma once
// The 3 x 3 "filter" of the picture passes for pictures made on the CPU: the kernel applied to the
// source the table reads before the lookup. Taking the weighted sum of the neighbours of every texel
// first and then interpolating gives what the shader gets by interpolating at each neighbour and
// taking the weighted sum, as both are linear (to within the rounding of 8-bit texels and where a
// colour leaves 0..1 in between).
#include <cstddef>
#include <cstdint>

#include "app/render/texel_blocks.h"

// A kernel in fixed point over one plane of bytes: weights[row][column] (top row first) in 1/4096,
// the sum out = bias + sum of weight x texel (bias in 1/4096 too, with the rounding).
struct FilterKernel_t {
    int32_t weights[3][3];
    int32_t bias;
};

// The kernel for a plane whose texels the shader's taps reach `step` texels apart across and down
// (one texel of the picture the kernel's step is given in, measured in this plane's texels: 1 for
// the luma plane or a packed picture, 0.5 for chroma of half the luma's size), the taps between two
// texels interpolated linearly. offset: the value the colour conversion takes as zero (16 for limited
// range luma, 128 for chroma, else 0), which a kernel whose weights do not add up to 1 must keep
// where it is. False for a kernel beyond +-8 in a weight, not a number, or a step outside 0..1.
bool MakeFilterKernel(const float kernel[9], float stepAcross, float stepDown, int32_t offset, FilterKernel_t* out);

// Filters the texels of a plane that `texels` marks (its size the plane's) in rows firstRow ..
// endRow - 1: width texels of `channels` bytes each (1, or 4 for a packed picture, whose every byte
// is filtered alike) from src into dst (both `pitch` bytes a row, height rows); edges clamped,
// results clamped to 0..255. The other texels of dst are left as they are. vector: AVX2 where the
// processor has it (the same bytes as without).
void FilterTexels(const FilterKernel_t& kernel, const uint8_t* src, uint8_t* dst, size_t pitch, int32_t width,
                  int32_t height, int32_t channels, const TexelBlocks_t& texels, int32_t firstRow, int32_t endRow,
                  bool vector = true);
