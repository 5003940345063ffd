#pragma once
// The camera items of the engine's outputs as the trim and join copy them: the source's "udta"
// payload read item by item, the motion-sensor "pose" item with its raw tables, and "sver".
// Items are {uint32 big-endian size including the 8-byte header, four-character tag, data}.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace jobitems {

// The payload of the first "udta" box in file order, walking into moov, trak, mdia, minf, stbl,
// dinf, edts, clip and matt. False when the file cannot be read, has no such box before its end,
// or the box is malformed.
bool ReadUdtaPayload(const std::string& utf8Path, std::vector<uint8_t>* payload);

// Calls `visit` with each whole item (header included) of a payload, in order. Stops at an item
// with a size below 8 or one that reaches past the payload.
void ForEachItem(const std::vector<uint8_t>& payload,
                 const std::function<void(std::string_view tag, const uint8_t* item, size_t itemBytes)>& visit);

// One table of a "pose" item: samples of six big-endian int32 (24 bytes), kept as stored.
struct PoseTable_t {
    bool present = false;
    uint32_t perFrameNum = 0;
    uint32_t perFrameDen = 0;
    uint32_t count = 0;
    std::vector<uint8_t> samples;  // count x 24 bytes
};
inline constexpr size_t kPoseSampleBytes = 24;

// Type 0 angular rate, type 1 acceleration.
struct PoseTables_t {
    PoseTable_t table[2];
};

// Parses the data of a "pose" item (after its 8-byte header): version 1, then tables {type, num,
// den, count, samples}; tables of other types are skipped; a table that does not fit ends the
// parse. False for another version or data too short for the version.
bool ParsePoseItem(const uint8_t* data, size_t bytes, PoseTables_t* tables);

// Appends one item.
void AppendItem(std::vector<uint8_t>& items, std::string_view tag, const void* data, size_t bytes);
void AppendBe32(std::vector<uint8_t>& out, uint32_t value);

// Appends "sver": "ORVIKA Panoscope(Win) v%d.%d.%d.%d" with the engine's file version, NUL included.
void AppendSver(std::vector<uint8_t>& items);

}  // namespace jobitems
