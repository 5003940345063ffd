#pragma once
#include <cstdint>
#include <vector>

#include "common/base/os_file.h"
#include "common/media/atom.h"

// Where a box lies in a file and how its size is written, for the writers that resize boxes.
struct BoxRange_t {
    uint32_t type = 0;
    int64_t position = 0;
    int64_t end = 0;
    uint32_t size32 = 0;  // the 32-bit size field: 0 runs to the end of the file, 1 has a 64-bit size

    static BoxRange_t Of(const CAtom& atom) { return {atom.Type(), atom.Position(), atom.End(), atom.Size32()}; }
    uint64_t Bytes() const { return static_cast<uint64_t>(end - position); }
    bool Encloses(const BoxRange_t& inner) const {
        return position < inner.position && end >= inner.end;
    }
};

// Whether a box can take a size changed by `delta` bytes in its own size field.
bool CanResizeBox(const BoxRange_t& box, int64_t delta);

// Writes the box's size changed by `delta` into `file` at `position` (the box's start there).
// A size-0 box keeps running to the end of the file and is left alone. False on a short write.
bool WriteResizedBox(COSFile& file, int64_t position, const BoxRange_t& box, int64_t delta);

// The containers of `containers` that enclose `inner`.
std::vector<BoxRange_t> EnclosingBoxes(const std::vector<BoxRange_t>& containers, const BoxRange_t& inner);

// Whether every box of the file, down through the containers walks descend into, lies whole
// inside its parent (the file for the top level) and every header is complete: what a writer
// must know before it resizes boxes, as a child that overruns its parent would be left outside
// the resized parent.
bool BoxTreeIsWellFormed(COSFile& file, int64_t fileSize);
