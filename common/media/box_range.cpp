/*
 * Checks and rewrites MP4 box sizes for code that changes a box's length. WriteResizedBox stores
 * the new size without testing it, so CanResizeBox has to be asked first. EnclosingBoxes finds the
 * containers that must change along with an inner box, and BoxTreeIsWellFormed checks the nesting
 * beforehand.
 */
#include "common/media/box_range.h"

#include "common/media/byte_order.h"

bool CanResizeBox(const BoxRange_t& box, int64_t delta) {
    if (box.size32 == 0) return true;
    const int64_t header = box.size32 == 1 ? 16 : 8;
    const int64_t resized = static_cast<int64_t>(box.Bytes()) + delta;
    if (resized < header) return false;
    // The size field keeps its width, as a 32-bit box is not converted to the 64-bit form: one of
    // 0xFFFFFFF0 bytes can grow by 15 but not by 16.
    return box.size32 == 1 || resized <= INT64_C(0xFFFFFFFF);
}

bool WriteResizedBox(COSFile& file, int64_t position, const BoxRange_t& box, int64_t delta) {
    if (box.size32 == 0) return true;
    const uint64_t resized = box.Bytes() + static_cast<uint64_t>(delta);
    uint8_t field[8];
    int64_t at = position;
    int64_t bytes = 4;
    if (box.size32 == 1) {
        qivutil::WriteBe64(field, resized);
        at += 8;
        bytes = 8;
    } else {
        qivutil::WriteBe32(field, static_cast<uint32_t>(resized));
    }
    return file.Seek(at, 0) == at && file.Write(field, bytes) == bytes;
}

std::vector<BoxRange_t> EnclosingBoxes(const std::vector<BoxRange_t>& containers, const BoxRange_t& inner) {
    std::vector<BoxRange_t> out;
    for (const BoxRange_t& c : containers) {
        if (c.Encloses(inner)) out.push_back(c);
    }
    return out;
}

bool BoxTreeIsWellFormed(COSFile& file, int64_t fileSize) {
    std::vector<int64_t> parentEnds;  // of the containers the walk is inside, innermost last
    bool wellFormed = true;
    const WalkEnd end = WalkAtoms(file, fileSize, [&](CAtom& atom) {
        while (!parentEnds.empty() && atom.Position() >= parentEnds.back()) parentEnds.pop_back();
        // With a moov ending at 500 and a trak inside it ending at 300, a box at 300 has popped
        // the trak and is measured against 500.
        const int64_t limit = parentEnds.empty() ? fileSize : parentEnds.back();
        if (atom.End() > limit) {
            wellFormed = false;
            return AtomStep::kStop;
        }
        if (!CAtom::IsContainer(atom.Type())) return AtomStep::kSkip;
        parentEnds.push_back(atom.End());
        return AtomStep::kDescend;
    });
    return wellFormed && end == WalkEnd::kEndOfFile;
}
