#pragma once
// Which texels of an equirectangular picture a view of it reads, found without looking at every
// pixel: for a view drawn without a table (one that changes with every frame), whose picture is
// made in memory only where it is read.
#include <cstdint>

#include "app/render/source_desc.h"
#include "app/render/texel_blocks.h"
#include "app/render/view_map.h"

class WorkerPool;

// Marks in `out` (made of the picture's size) the texels of a picture of `picture` texels that the
// bilinear lookups of `view` read, widened by `around` texels on every side (a filter's
// neighbours). Found from the view's positions at every kViewTexelStep-th pixel across and down:
// each cell between four of them marks what its corners reach, widened by half the cell's own reach
// across the sphere (as far as its inside can stray from its corners, near a pole too) and a texel;
// a cell whose corners lie more than half the picture apart across (the picture's wrap, a pole)
// marks its rows whole. Never less than the lookups read, and a few texels more around what they
// read. False (out then undefined) when the view shows only part of some cell (the rim of a round
// view), whose reach the corners do not tell. helpers: as ForEachRun takes them.
inline constexpr int32_t kViewTexelStep = 8;
bool MarkViewTexels(const ViewMapDesc_t& view, Size_t picture, int32_t around, TexelBlocks_t* out,
                    WorkerPool* helpers);
