#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/ipc/cache_layout.h"

namespace platform {
class FileMapping;
}

// The thumbnail cache: two rows of 60 slots of 120 x 120 BGRA thumbnails in the mapping
// "OSCMFM%08X". The used slots of a row form one chain in the order they were added. The engine's
// film-strip thread creates, adds and clears (the only writer); the main program opens and reads,
// without a lock, the entries an FS_FRAME_NOTIFY announced. Lookups follow the chain itself and
// check every stored offset, so a reader never leaves the mapping whatever it contains.
class CCacheManager {
public:
    // Creates (or opens) the mapping and writes a fresh cache into it. Never null: on failure the
    // error is logged and the manager holds no view (adding and clearing do nothing).
    static std::unique_ptr<CCacheManager> Create(uint32_t processId);
    // Maps an existing cache for reading; null when there is none (or it is too small).
    static std::unique_ptr<CCacheManager> Open(uint32_t processId);
    static std::string MappingName(uint32_t processId);

    virtual ~CCacheManager();
    CCacheManager(const CCacheManager&) = delete;
    CCacheManager& operator=(const CCacheManager&) = delete;

    // Stores one thumbnail (kCacheSlotBytes of pixels) at the end of the row's chain, reserving
    // the slot's shared memory the first time it is used. False for a row other than 0 and 1, a
    // full row, no view, or shared memory that is full (logged; the row stays as it was).
    bool AddEntry(int row, int64_t key, const void* pixels, int64_t value);
    // Frees every entry of a row; a negative row clears both. The row's count is left as it is.
    void ClearRow(int row);

    // The n-th entry (from 0) of the row's chain, or null.
    CacheSlot_t* GetEntry(int row, int n) const;
    CacheSlot_t* GetFreeSlot(int row) const;    // first free slot in slot order
    CacheSlot_t* GetFirstEntry(int row) const;  // used, prevOffset 0
    CacheSlot_t* GetLastEntry(int row) const;   // used, nextOffset 0
    CacheSlot_t* NextEntry(const CacheSlot_t* entry) const;
    int64_t EntryToOffset(const CacheSlot_t* entry) const;  // null gives 0
    CacheSlot_t* OffsetToEntry(int64_t offset) const;       // 0 or not a slot's offset gives null
    const uint8_t* EntryPixels(const CacheSlot_t* entry) const;  // null when its offset is bad

    bool HasView() const { return m_pBase != nullptr; }
    const CacheHdr_t* Header() const { return m_pHdr; }

private:
    CCacheManager(std::unique_ptr<platform::FileMapping> mapping);
    CacheSlot_t* RowSlots(int row) const;
    bool InRow(int row, const CacheSlot_t* entry) const;
    void WriteFreshCache();

    uint8_t* m_pBase = nullptr;
    std::unique_ptr<platform::FileMapping> m_hMapping;
    CacheHdr_t* m_pHdr = nullptr;
    CacheSlot_t* m_pRow0 = nullptr;
    CacheSlot_t* m_pRow1 = nullptr;
};
