/*
 * Reads and writes the tagged items of a "udta" payload. ReadUdtaPayload fetches the payload from
 * a file, ForEachItem splits it, and ParsePoseItem takes the data of one item, without its header.
 * The Append functions build a new item list at the end of a byte vector in the same big-endian
 * form.
 */
#include "engine/jobs/camera_item_list.h"

#include <cstdio>
#include <cstring>

#include "common/base/os_file.h"
#include "common/base/version_util.h"
#include "common/media/atom.h"
#include "common/media/byte_order.h"

namespace jobitems {

namespace {

// Each byte is widened to unsigned first, as shifting a promoted int by 24 could reach its sign
// bit.
uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

bool ReadUdtaPayload(const std::string& utf8Path, std::vector<uint8_t>* payload) {
    COSFile file;
    if (!file.Open(utf8Path.c_str(), COSFile::kRead)) return false;
    bool found = false;
    const WalkEnd end = WalkAtoms(file, file.GetSize(), [&](CAtom& atom) {
        if (atom.Type() == qivutil::FourCC("udta")) {
            // The first "udta" ends the walk even if it fails to load; a later one is not tried,
            // and `payload` stays as it was.
            found = atom.Load();
            if (found) *payload = atom.Payload();
            return AtomStep::kStop;
        }
        return CAtom::IsContainer(atom.Type()) ? AtomStep::kDescend : AtomStep::kSkip;
    });
    return found && end == WalkEnd::kStopped;
}

void ForEachItem(const std::vector<uint8_t>& payload,
                 const std::function<void(std::string_view, const uint8_t*, size_t)>& visit) {
    size_t offset = 0;
    while (payload.size() - offset >= 8) {
        const uint32_t size = Be32(&payload[offset]);
        // Keeps `offset` within the payload, so the subtraction in the loop cannot wrap. Fewer
        // than 8 bytes left over are ignored.
        if (size < 8 || size > payload.size() - offset) return;
        // The item pointer leads into `payload`, so `visit` must not change that vector. The data
        // starts 8 bytes in.
        visit(std::string_view(reinterpret_cast<const char*>(&payload[offset + 4]), 4), &payload[offset], size);
        offset += size;
    }
}

// Tables already read are kept when a later one does not fit, and the result is still true. A
// second table of the same type replaces the first.
bool ParsePoseItem(const uint8_t* data, size_t bytes, PoseTables_t* tables) {
    if (bytes < 4 || Be32(data) != 1) return false;
    size_t offset = 4;
    while (bytes - offset >= 16) {
        const uint32_t type = Be32(data + offset);
        const uint32_t count = Be32(data + offset + 12);
        // Needs 64 bits: a count of 178956971 makes 4294967304 bytes, which would wrap to 8 in 32
        // bits and pass the size test.
        const uint64_t sampleBytes = uint64_t{count} * kPoseSampleBytes;
        if (sampleBytes > bytes - offset - 16) break;
        if (type <= 1) {
            PoseTable_t& table = tables->table[type];
            table.present = true;
            table.perFrameNum = Be32(data + offset + 4);
            table.perFrameDen = Be32(data + offset + 8);
            table.count = count;
            table.samples.assign(data + offset + 16, data + offset + 16 + sampleBytes);
        }
        offset += 16 + sampleBytes;
    }
    return true;
}

void AppendBe32(std::vector<uint8_t>& out, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

// The tag must have at least four characters, and `data` must not point into `items`, which may
// move as it grows. Twelve data bytes give a size field of 20.
void AppendItem(std::vector<uint8_t>& items, std::string_view tag, const void* data, size_t bytes) {
    AppendBe32(items, static_cast<uint32_t>(bytes + 8));
    items.insert(items.end(), tag.begin(), tag.begin() + 4);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (bytes > 0) items.insert(items.end(), p, p + bytes);
}

void AppendSver(std::vector<uint8_t>& items) {
    const FileVersion version = GetOwnFileVersion();
    char text[64];
    const int length = std::snprintf(text, sizeof text, "ORVIKA Panoscope(Win) v%d.%d.%d.%d", version.major,
                                     version.minor, version.build, version.revision);
    // snprintf does not count the terminating NUL it writes, so one is added to store it too.
    AppendItem(items, "sver", text, static_cast<size_t>(length) + 1);
}

}  // namespace jobitems
