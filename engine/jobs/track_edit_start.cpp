/*
 * Walks a movie file's boxes once, gathers a few facts for each track, and then judges the
 * requested track from them. The walk opens a new record at each "trak" box, and the boxes that
 * follow fill the latest record, so the result depends on file order. The helpers parse box
 * payloads already loaded in memory and check sizes before reading. Whatever is missing, malformed
 * or fragmented leads to false, so true needs positive evidence.
 */
#include "engine/jobs/track_edit_start.h"

#include <limits>
#include <vector>

#include "common/base/os_file.h"
#include "common/media/atom.h"
#include "common/media/byte_order.h"

namespace {

using qivutil::FourCC;
using qivutil::ReadBe32;
using qivutil::ReadBe64;

// The defaults describe a track whose boxes were not met; left as they are, they make the final
// test answer false.
struct TrackBoxes_t {
    uint32_t id = 0;
    bool compositionOffsets = false;  // a "ctts" box
    bool storedKnown = false;         // the sample durations add up within 64 bits
    uint64_t stored = 0;              // the sum of the sample durations, in the media's ticks
    bool edited = false;              // an "elst" box
    std::vector<int64_t> editStarts;  // the media times of the edits that show media
};

// Version 1 has 64-bit creation and modification times, which move the id from byte 12 to byte 20.
// A payload too short gives 0, which the caller never searches for.
uint32_t TrackId(const std::vector<uint8_t>& p) {
    if (!p.empty() && p[0] == 1) return p.size() >= 24 ? ReadBe32(&p[20]) : 0;
    return p.size() >= 16 ? ReadBe32(&p[12]) : 0;
}

// The sum of the durations of the "stts" entries; false when it does not fit.
bool StoredTicks(const std::vector<uint8_t>& p, uint64_t* sum) {
    if (p.size() < 8) return false;
    const uint64_t entries = ReadBe32(&p[4]);
    // Dividing the payload size, not multiplying the count, keeps the reads below in bounds.
    if (entries > (p.size() - 8) / 8) return false;
    uint64_t total = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint64_t count = ReadBe32(&p[8 + 8 * i]);
        const uint64_t delta = ReadBe32(&p[12 + 8 * i]);
        // Tested before adding, as unsigned overflow would wrap silently to a small sum. The
        // product itself fits, being of two 32-bit values.
        if (delta != 0 && count > (std::numeric_limits<uint64_t>::max() - total) / delta) return false;
        total += count * delta;
    }
    *sum = total;
    return true;
}

// The media times of the edits; -1 marks an edit that shows nothing (an empty edit).
std::vector<int64_t> EditStarts(const std::vector<uint8_t>& p) {
    std::vector<int64_t> starts;
    if (p.size() < 8) return starts;
    const bool wide = p[0] == 1;
    const size_t entryBytes = wide ? 20 : 12;
    const uint64_t entries = ReadBe32(&p[4]);
    if (entries > (p.size() - 8) / entryBytes) return starts;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint8_t* entry = &p[8 + entryBytes * i];
        // The media time follows the edit's duration, which is 8 or 4 bytes wide. The int32_t cast
        // extends the sign, so a 32-bit 0xFFFFFFFF becomes -1.
        starts.push_back(wide ? static_cast<int64_t>(ReadBe64(entry + 8))
                              : static_cast<int64_t>(static_cast<int32_t>(ReadBe32(entry + 4))));
    }
    return starts;
}

}  // namespace

bool EditsStartPastStoredMedia(const std::string& path, uint32_t trackId) {
    COSFile file;
    if (trackId == 0 || !file.Open(path.c_str(), COSFile::kRead)) return false;
    std::vector<TrackBoxes_t> tracks;
    bool fragmented = false;
    WalkAtoms(file, file.GetSize(), [&](CAtom& atom) {
        const uint32_t type = atom.Type();
        if (type == FourCC("trak")) tracks.emplace_back();
        if (CAtom::IsContainer(type)) return AtomStep::kDescend;
        if (type == FourCC("mvex") || type == FourCC("moof")) {
            // Fragments add samples that the movie box does not count.
            fragmented = true;
            return AtomStep::kStop;
        }
        // Boxes ahead of the first track have no record to fill.
        if (tracks.empty()) return AtomStep::kSkip;
        TrackBoxes_t& track = tracks.back();
        switch (type) {
        case FourCC("tkhd"):
            if (atom.Load()) track.id = TrackId(atom.Payload());
            break;
        case FourCC("ctts"): track.compositionOffsets = true; break;
        case FourCC("stts"):
            track.storedKnown = atom.Load() && StoredTicks(atom.Payload(), &track.stored);
            break;
        case FourCC("elst"):
            if (atom.Load()) {
                track.edited = true;
                for (const int64_t start : EditStarts(atom.Payload()))
                    if (start != -1) track.editStarts.push_back(start);
            }
            break;
        default: break;
        }
        return AtomStep::kSkip;
    });
    if (fragmented) return false;
    for (const TrackBoxes_t& track : tracks) {
        if (track.id != trackId) continue;
        if (track.compositionOffsets || !track.storedKnown || track.stored == 0 || !track.edited ||
            track.editStarts.empty()) {
            return false;
        }
        // One edit starting inside the media is enough for false. With 100 samples of 1024 ticks,
        // stored is 102400: a start of 102399 still shows media, 102400 does not. Negatives are
        // refused before the cast, which would make them huge.
        for (const int64_t start : track.editStarts)
            if (start < 0 || static_cast<uint64_t>(start) < track.stored) return false;
        return true;
    }
    return false;
}
