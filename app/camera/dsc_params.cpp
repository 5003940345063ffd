/*
 * Maps info ids to byte ranges of the parameter record and moves data through that map. The table
 * gives offset and size per id, DscParamSlotOf guards access to it, and the word accessors read
 * and write the record as raw bytes. MergeDscParams uses the same ranges to carry one slot or all
 * of them from a reported record into a kept one.
 */
#include "app/camera/dsc_params.h"

#include <cstring>

namespace {

// Indexed by info id.
constexpr DscParamSlot kSlots[39] = {
    {0, 0},        // 0: none
    {832, 144},    // 1
    {976, 88},     // 2
    {1180, 288},   // 3
    {4, 288},      // 4
    {1580, 40},    // 5
    {1064, 88},    // 6
    {1468, 88},    // 7
    {580, 32},     // 8
    {388, 32},     // 9
    {356, 32},     // 10
    {712, 48},     // 11
    {452, 32},     // 12
    {420, 32},     // 13
    {616, 48},     // 14
    {760, 48},     // 15
    {292, 32},     // 16
    {516, 32},     // 17
    {324, 32},     // 18
    {1160, 4},     // 19
    {1156, 4},     // 20
    {1172, 4},     // 21
    {1168, 4},     // 22
    {1176, 4},     // 23
    {1152, 4},     // 24
    {1164, 4},     // 25
    {664, 48},     // 26
    {1620, 4},     // 27
    {1628, 4},     // 28
    {1624, 4},     // 29
    {1632, 16},    // 30
    {1656, 16},    // 31
    {1648, 8},     // 32
    {1672, 80},    // 33
    {1752, 16},    // 34
    {484, 32},     // 35
    {1556, 24},    // 36
    {808, 24},     // 37
    {548, 32},     // 38
};

// Checked at compile time, so a bad table entry stops the build. Id 34 ends exactly at the limit:
// 1752 + 16 = 1768.
constexpr bool SlotsFitTheRecord() {
    for (const DscParamSlot& slot : kSlots) {
        if (slot.offset + slot.size > sizeof(DscParams_t)) return false;
    }
    return true;
}
static_assert(SlotsFitTheRecord());

}  // namespace

DscParamSlot DscParamSlotOf(uint32_t infoId) {
    // The table ends at index 38, so kDscParamsAll (39) must be turned away before indexing.
    if (infoId < 1 || infoId > 38) return {0, 0};
    return kSlots[infoId];
}

// memcpy avoids any alignment demand on the offset. Nothing checks the range here: the caller
// keeps record_offset + 4 within 1768.
uint32_t DscParams_t::Word(size_t record_offset) const {
    uint32_t value = 0;
    std::memcpy(&value, At(record_offset), sizeof(value));
    return value;
}

uint64_t DscParams_t::Word64(size_t record_offset) const {
    uint64_t value = 0;
    std::memcpy(&value, At(record_offset), sizeof(value));
    return value;
}

void DscParams_t::SetWord(size_t record_offset, uint32_t value) { std::memcpy(At(record_offset), &value, sizeof(value)); }

void DscParams_t::SetWord64(size_t record_offset, uint64_t value) {
    std::memcpy(At(record_offset), &value, sizeof(value));
}

DscParams_t MakeDscParams(uint32_t infoId) {
    DscParams_t params{};
    params.infoId = infoId;
    return params;
}

void MergeDscParams(DscParams_t& kept, const DscParams_t& record) {
    // Taken over even when no slot follows: a record with info id 39 changes only this field.
    kept.infoId = record.infoId;
    if (record.infoId >= 1 && record.infoId <= 38) {
        const DscParamSlot slot = DscParamSlotOf(record.infoId);
        std::memcpy(kept.At(slot.offset), record.At(slot.offset), slot.size);
    } else if (record.infoId == 0) {
        // Copying slot by slot leaves bytes 612 to 615 of the kept record alone, since no slot
        // covers them.
        for (uint32_t id = 1; id <= 38; ++id) {
            const DscParamSlot slot = DscParamSlotOf(id);
            std::memcpy(kept.At(slot.offset), record.At(slot.offset), slot.size);
        }
    }
}
