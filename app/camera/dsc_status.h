#pragma once
#include <cstddef>
#include <cstdint>

// The camera's status element as sent: 224 bytes, of which the first 116 are taken over.
inline constexpr size_t kDscStatusElementSize = 224;
struct DscStatusElement_t {
    uint8_t bytes[kDscStatusElementSize];
};
static_assert(sizeof(DscStatusElement_t) == 224);

// The application's copy of the status element (120 bytes, same offsets as the element). The words
// the program does not read are the camera's own and pass through unchanged.
struct DscStatus_t {
    uint8_t head[16];
    uint32_t word16;
    uint32_t word20;
    uint32_t word24;
    uint32_t word28;
    uint32_t remainRecTime;   // seconds of recording left
    uint32_t remainStillNum;  // stills left
    uint32_t word40;
    uint32_t word44;
    uint32_t word48;
    uint32_t notTaken52;  // always zero
    uint32_t word56;
    uint32_t zero60;
    uint64_t value64;
    uint32_t word72;
    uint32_t word76;
    uint32_t word80;
    uint32_t notTaken84;  // always zero
    int32_t recording;    // above 0 while the camera records
    uint32_t word92;
    uint32_t word96;
    uint32_t word100;
    uint32_t word104;
    uint32_t word108;
    uint32_t word112;
    uint32_t zero116;
};
static_assert(sizeof(DscStatus_t) == 120);
static_assert(offsetof(DscStatus_t, word16) == 16);
static_assert(offsetof(DscStatus_t, remainRecTime) == 32);
static_assert(offsetof(DscStatus_t, remainStillNum) == 36);
static_assert(offsetof(DscStatus_t, notTaken52) == 52);
static_assert(offsetof(DscStatus_t, word56) == 56);
static_assert(offsetof(DscStatus_t, value64) == 64);
static_assert(offsetof(DscStatus_t, word72) == 72);
static_assert(offsetof(DscStatus_t, notTaken84) == 84);
static_assert(offsetof(DscStatus_t, recording) == 88);
static_assert(offsetof(DscStatus_t, word112) == 112);

// The status conversion of the link, its transactions and the third generation's handshake: bytes
// 0 to 15, the words at 16 to 48 and 56, the 64-bit value at 64 and the words at 72 to 80 and 88
// to 112, each to the same place. Nothing else of `status` is written; the caller zeroes it.
void CopyDscStatus(const DscStatusElement_t& element, DscStatus_t* status);

// The older cameras' handshake conversion: as CopyDscStatus, but the words at 72 and 80 become -1
// and the word at 76 becomes 0.
void CopyOldDscStatus(const DscStatusElement_t& element, DscStatus_t* status);
