#pragma once
#include <cstddef>
#include <cstdint>

// The camera's parameters as the link keeps them: an info id, then one fixed slot per parameter
// info id 1 to 38 (1768 bytes, copied whole). A slot's size is also the size of that parameter's
// element on the wire. The slots hold the camera's own bytes; the words the program reads are named
// by the accessors below.
struct DscParams_t {
    uint32_t infoId;  // 39: all parameters wanted; else the one parameter, or the answer's info id
    uint8_t bytes[1764];

    // Byte image access at an offset of the whole record (offsets as the table of slots gives).
    uint32_t Word(size_t record_offset) const;
    uint64_t Word64(size_t record_offset) const;
    void SetWord(size_t record_offset, uint32_t value);
    void SetWord64(size_t record_offset, uint64_t value);
    uint8_t* At(size_t record_offset) { return reinterpret_cast<uint8_t*>(this) + record_offset; }
    const uint8_t* At(size_t record_offset) const { return reinterpret_cast<const uint8_t*>(this) + record_offset; }
};
static_assert(sizeof(DscParams_t) == 1768);
static_assert(offsetof(DscParams_t, bytes) == 4);

// Info id of a record that asks for every parameter.
inline constexpr uint32_t kDscParamsAll = 39;

// Where the slot of an info id lies in DscParams_t and how large it is; {0, 0} outside 1 to 38.
struct DscParamSlot {
    uint32_t offset;
    uint32_t size;
};
DscParamSlot DscParamSlotOf(uint32_t infoId);

// Words of the record that the program reads.
namespace DscParamOffset {
inline constexpr size_t kInfo10Supported = 360;  // 32-bit
inline constexpr size_t kInfo10Current = 364;    // 32-bit
inline constexpr size_t kInfo11Supported = 720;  // 64-bit
inline constexpr size_t kInfo11Current = 728;    // 64-bit
inline constexpr size_t kInfo18Current = 332;    // 32-bit
inline constexpr size_t kInfo28UnfoldMode = 1628;
inline constexpr size_t kInfo35Current = 492;    // 32-bit: camera mode 1, 2 or 4
}  // namespace DscParamOffset

inline constexpr uint32_t UNFOLD_MODE_FRONT = 1;
inline constexpr uint32_t UNFOLD_MODE_INDOME = 6;

// A zeroed record with the given info id.
DscParams_t MakeDscParams(uint32_t infoId);

// Takes what a record reports into a kept copy of the camera's parameters: its info id, and the
// slot of that info id (1 to 38) or every slot (info id 0); other info ids carry no slot.
void MergeDscParams(DscParams_t& kept, const DscParams_t& record);
