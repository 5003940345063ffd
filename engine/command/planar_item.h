#pragma once
#include <cstddef>
#include <cstdint>

#include "common/ipc/frm_hdr.h"

struct AVFrame;

// A planar picture in a Decode item: the 56-byte header, then the three planes one after another,
// each at the frame's own pitch. chromaLines: the rows of each chroma plane.

// The queue kind of a decoded picture's layout (1 YUV420P, 2 full-range 4:2:0, 3 full-range
// 4:2:2) and the lines of its chroma planes; 0 for a layout the Decode queue does not carry. Full
// range counts whether the layout or the frame says so. The viewer's frames and the re-recording's
// both go through it.
int32_t QueueKindOf(const AVFrame* frame, int* chromaLines);

// Bytes the item must hold for the frame.
size_t PlanarItemBytes(const AVFrame& frame, int chromaLines);
// Bytes an item must hold for a width x height picture before it is decoded, with the pitches a
// decoder gives (rows rounded up to 64 bytes); fullChroma: chroma planes of full height (4:2:2).
size_t PlanarItemBytesFor(int width, int height, bool fullChroma);

// Writes the header and the planes into `item`, which holds at least PlanarItemBytes; returns the
// header written.
FrmHdr_t WritePlanarItem(uint8_t* item, const AVFrame& frame, int32_t kind, int chromaLines, int64_t frameIndex,
                         int64_t time100ns);
