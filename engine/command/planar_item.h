#pragma once
#include <cstddef>
#include <cstdint>

#include "common/ipc/frm_hdr.h"

struct AVFrame;

// A planar picture in a Decode item: the 56-byte header, then the three planes one after another,
// each at the frame's own pitch. chromaLines: the rows of each chroma plane.

// Bytes the item must hold for the frame.
size_t PlanarItemBytes(const AVFrame& frame, int chromaLines);

// Writes the header and the planes into `item`, which holds at least PlanarItemBytes; returns the
// header written.
FrmHdr_t WritePlanarItem(uint8_t* item, const AVFrame& frame, int32_t kind, int chromaLines, int64_t frameIndex,
                         int64_t time100ns);
