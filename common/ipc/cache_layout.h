#pragma once
// Layout of the thumbnail-cache mapping "OSCMFM%08X": header, two rows of 60 slot records, then
// the pixels of the 120 slots. Every offset stored in the mapping counts from the mapping base.
#include <cstddef>
#include <cstdint>

struct CacheRowDesc_t {
    uint16_t count;  // entries added since the cache was created (16 bits: it wraps)
    uint16_t width;  // 120
    uint16_t height; // 120
    uint16_t reserved;
    uint32_t slotBytes;  // 57,600
};
static_assert(sizeof(CacheRowDesc_t) == 12);
static_assert(offsetof(CacheRowDesc_t, slotBytes) == 8);

struct CacheHdr_t {
    uint16_t slotsPerRow;  // 60
    uint16_t reserved;
    CacheRowDesc_t row[2];
};
static_assert(sizeof(CacheHdr_t) == 28);
static_assert(offsetof(CacheHdr_t, row) == 4);

// The slot array starts at offset 28, so slots are only 4-byte aligned: the record is declared
// with that alignment (x86 reads the unaligned 64-bit fields without penalty worth noting).
struct __attribute__((packed, aligned(4))) CacheSlot_t {
    uint32_t used;  // 1 holds a thumbnail, 0 free
    uint32_t reserved;
    int64_t dataOffset;  // 5788 + slot number x 57,600; fixed
    int64_t key;         // -1 in a free slot
    int64_t value;       // 0 in a free slot
    int64_t prevOffset;  // previous entry of the row's chain, 0 for the first
    int64_t nextOffset;  // next entry, 0 for the last
};
static_assert(sizeof(CacheSlot_t) == 48);
static_assert(alignof(CacheSlot_t) == 4);
static_assert(offsetof(CacheSlot_t, dataOffset) == 8);
static_assert(offsetof(CacheSlot_t, key) == 16);
static_assert(offsetof(CacheSlot_t, value) == 24);
static_assert(offsetof(CacheSlot_t, prevOffset) == 32);
static_assert(offsetof(CacheSlot_t, nextOffset) == 40);

inline constexpr int kCacheRows = 2;
inline constexpr int kCacheSlotsPerRow = 60;
inline constexpr int kCacheThumbWidth = 120;
inline constexpr int kCacheThumbHeight = 120;
inline constexpr uint32_t kCacheSlotBytes = kCacheThumbWidth * kCacheThumbHeight * 4;
inline constexpr size_t kCacheSlotsOffset = sizeof(CacheHdr_t);
inline constexpr size_t kCacheDataOffset =
    kCacheSlotsOffset + kCacheRows * kCacheSlotsPerRow * sizeof(CacheSlot_t);
inline constexpr size_t kCacheMappingBytes =
    kCacheDataOffset + static_cast<size_t>(kCacheRows) * kCacheSlotsPerRow * kCacheSlotBytes;
static_assert(kCacheDataOffset == 5788);
static_assert(kCacheMappingBytes == 6917788);
