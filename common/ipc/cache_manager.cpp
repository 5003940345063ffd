/*
 * Keeps thumbnails in memory that several processes can map, so the links between slots are stored
 * as offsets from the mapping base instead of pointers. Create lays out an empty cache; AddEntry
 * then takes a free slot, reserves its pixels and links it behind the row's last entry, and
 * ClearRow frees a whole row at once. A reader starts with Open, walks the chain with GetEntry or
 * NextEntry and fetches the picture with EntryPixels. Lookups on a manager without a view give
 * null.
 */
#include "common/ipc/cache_manager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "platform/ipc/file_mapping.h"
#include "platform/ipc/shared_object_refusal.h"

namespace {

// A cache mapping that is not private to this user is never used; the log says which and why.
void LogRefusal() {
    if (const auto refusal = platform::LastSharedObjectRefusal())
        LogPrint(1, nullptr, 0, "Thumbnail cache refused %s: %s\n", refusal->object.c_str(), refusal->reason.c_str());
}

}  // namespace

std::string CCacheManager::MappingName(uint32_t processId) {
    char name[32];
    // Eight hex digits with leading zeros: process 4660 (0x1234) gives "OSCMFM00001234", 14
    // characters and the terminator, well inside the buffer.
    std::snprintf(name, sizeof(name), "OSCMFM%08X", processId);
    return name;
}

CCacheManager::CCacheManager(std::unique_ptr<platform::FileMapping> mapping)
    : m_hMapping(std::move(mapping)) {
    // Without a mapping the pointers keep their null defaults, which HasView and RowSlots test.
    if (!m_hMapping) return;
    m_pBase = static_cast<uint8_t*>(m_hMapping->data());
    m_pHdr = reinterpret_cast<CacheHdr_t*>(m_pBase);
    m_pRow0 = reinterpret_cast<CacheSlot_t*>(m_pBase + kCacheSlotsOffset);
    m_pRow1 = m_pRow0 + kCacheSlotsPerRow;
}

// Defined here because the header only declares FileMapping, and unique_ptr needs the complete
// type to delete it.
CCacheManager::~CCacheManager() = default;

std::unique_ptr<CCacheManager> CCacheManager::Create(uint32_t processId) {
    std::unique_ptr<platform::FileMapping> mapping;
    try {
        // The header and slot records now, each slot's pixels when it is first filled: a suite
        // that never shows a film strip holds no thumbnail memory.
        mapping = platform::FileMapping::Create(MappingName(processId), kCacheMappingBytes, nullptr, kCacheDataOffset);
        if (!mapping) {
            LogRefusal();
            throw SetException(QIV_HERE, errno);
        }
    } catch (const CQivException& e) {
        LogException(e);
    }
    // After a failure mapping is still null, so the caller gets a manager without a view and the
    // fresh layout is skipped.
    std::unique_ptr<CCacheManager> manager(new CCacheManager(std::move(mapping)));
    if (manager->HasView()) manager->WriteFreshCache();
    return manager;
}

std::unique_ptr<CCacheManager> CCacheManager::Open(uint32_t processId) {
    auto mapping = platform::FileMapping::Open(MappingName(processId));
    if (!mapping) LogRefusal();
    // The offset checks further down compare with the layout's constants, not with the real size,
    // so a smaller mapping has to be turned away here.
    if (!mapping || mapping->size_bytes() < kCacheMappingBytes) return nullptr;
    return std::unique_ptr<CCacheManager>(new CCacheManager(std::move(mapping)));
}

void CCacheManager::WriteFreshCache() {
    *m_pHdr = CacheHdr_t{};
    m_pHdr->slotsPerRow = kCacheSlotsPerRow;
    for (CacheRowDesc_t& row : m_pHdr->row) {
        row = CacheRowDesc_t{0, kCacheThumbWidth, kCacheThumbHeight, 0, kCacheSlotBytes};
    }
    for (int i = 0; i < kCacheRows * kCacheSlotsPerRow; ++i) {
        // The two rows lie back to back, so one index runs through both: i = 60 is the first slot
        // of row 1, with its pixels at 5788 + 60 x 57,600 = 3,461,788.
        CacheSlot_t& slot = m_pRow0[i];
        slot.used = 0;
        slot.reserved = 0;
        slot.dataOffset = static_cast<int64_t>(kCacheDataOffset) + int64_t{i} * kCacheSlotBytes;
        slot.key = -1;
        slot.value = 0;
        slot.prevOffset = 0;
        slot.nextOffset = 0;
    }
}

CacheSlot_t* CCacheManager::RowSlots(int row) const {
    if (m_pBase == nullptr) return nullptr;
    if (row == 0) return m_pRow0;
    if (row == 1) return m_pRow1;
    return nullptr;
}

bool CCacheManager::InRow(int row, const CacheSlot_t* entry) const {
    const CacheSlot_t* slots = RowSlots(row);
    return slots != nullptr && entry >= slots && entry < slots + kCacheSlotsPerRow;
}

int64_t CCacheManager::EntryToOffset(const CacheSlot_t* entry) const {
    // 0 can stand for "no entry" because the header lies at offset 0, so no slot ever has it.
    if (entry == nullptr || m_pBase == nullptr) return 0;
    return reinterpret_cast<const uint8_t*>(entry) - m_pBase;
}

CacheSlot_t* CCacheManager::OffsetToEntry(int64_t offset) const {
    // Accepts only the exact start of a slot record in either row: 28 and 76 are slots 0 and 1,
    // while 80 gives null. The lower bound must be tested first, since % with sizeof works on
    // unsigned values and would misjudge a negative difference.
    if (m_pBase == nullptr || offset < static_cast<int64_t>(kCacheSlotsOffset) ||
        offset >= static_cast<int64_t>(kCacheDataOffset) ||
        (offset - static_cast<int64_t>(kCacheSlotsOffset)) % sizeof(CacheSlot_t) != 0) {
        return nullptr;
    }
    return reinterpret_cast<CacheSlot_t*>(m_pBase + offset);
}

CacheSlot_t* CCacheManager::NextEntry(const CacheSlot_t* entry) const {
    return entry != nullptr ? OffsetToEntry(entry->nextOffset) : nullptr;
}

const uint8_t* CCacheManager::EntryPixels(const CacheSlot_t* entry) const {
    if (entry == nullptr || m_pBase == nullptr) return nullptr;
    const int64_t offset = entry->dataOffset;
    // The upper bound leaves room for a full thumbnail: the highest offset accepted is 6,917,788 -
    // 57,600 = 6,860,188, the start of the last slot's pixels.
    if (offset < static_cast<int64_t>(kCacheDataOffset) ||
        offset > static_cast<int64_t>(kCacheMappingBytes - kCacheSlotBytes)) {
        return nullptr;
    }
    return m_pBase + offset;
}

CacheSlot_t* CCacheManager::GetFreeSlot(int row) const {
    CacheSlot_t* slots = RowSlots(row);
    if (slots == nullptr) return nullptr;
    for (int i = 0; i < kCacheSlotsPerRow; ++i) {
        if (slots[i].used == 0) return &slots[i];
    }
    return nullptr;
}

CacheSlot_t* CCacheManager::GetFirstEntry(int row) const {
    CacheSlot_t* slots = RowSlots(row);
    if (slots == nullptr) return nullptr;
    for (int i = 0; i < kCacheSlotsPerRow; ++i) {
        if (slots[i].used != 0 && slots[i].prevOffset == 0) return &slots[i];
    }
    return nullptr;
}

CacheSlot_t* CCacheManager::GetLastEntry(int row) const {
    CacheSlot_t* slots = RowSlots(row);
    if (slots == nullptr) return nullptr;
    for (int i = 0; i < kCacheSlotsPerRow; ++i) {
        if (slots[i].used != 0 && slots[i].nextOffset == 0) return &slots[i];
    }
    return nullptr;
}

bool CCacheManager::AddEntry(int row, int64_t key, const void* pixels, int64_t value) {
    CacheSlot_t* slot = GetFreeSlot(row);
    if (slot == nullptr || pixels == nullptr) return false;
    const uint8_t* data = EntryPixels(slot);
    if (data == nullptr) return false;
    // Reserved before anything in the row changes, so a failure here leaves the chain untouched.
    if (const int error = m_hMapping->Reserve(static_cast<size_t>(slot->dataOffset), kCacheSlotBytes); error != 0) {
        LogException(SetException(QIV_HERE, error));  // ENOSPC: shared memory is full
        return false;
    }
    // Looked up while the new slot is still marked free; once marked used with nextOffset 0, it
    // would itself match as a last entry. Null means the row was empty, and EntryToOffset then
    // gives the 0 that marks a first entry.
    CacheSlot_t* last = GetLastEntry(row);
    if (last != nullptr) last->nextOffset = EntryToOffset(slot);
    std::memcpy(const_cast<uint8_t*>(data), pixels, kCacheSlotBytes);
    slot->key = key;
    slot->value = value;
    slot->used = 1;
    slot->prevOffset = EntryToOffset(last);
    slot->nextOffset = 0;
    m_pHdr->row[row].count = static_cast<uint16_t>(m_pHdr->row[row].count + 1);
    return true;
}

// Frees every used slot of the row. The row's 16-bit count wraps after 65,536 adds, so it cannot
// tell whether the row holds entries; the slots themselves can.
void CCacheManager::ClearRow(int row) {
    if (row < 0) {
        ClearRow(0);
        ClearRow(1);
        return;
    }
    CacheSlot_t* slots = RowSlots(row);
    if (slots == nullptr) return;
    for (int i = 0; i < kCacheSlotsPerRow; ++i) {
        CacheSlot_t& slot = slots[i];
        if (slot.used == 0) continue;
        // dataOffset is left alone: it belongs to the slot for good, and AddEntry relies on it
        // when the slot is used again.
        slot.used = 0;
        slot.key = -1;
        slot.value = 0;
        slot.nextOffset = 0;
        slot.prevOffset = 0;
    }
}

// Follows the chain, not the row's count: the count wraps, the chain does not. A chain that
// leaves its row, reaches a free slot or runs longer than a row gives null.
CacheSlot_t* CCacheManager::GetEntry(int row, int n) const {
    // The limit on n also bounds the walk to 59 steps, so a chain that loops back on itself still
    // ends.
    if (RowSlots(row) == nullptr || n < 0 || n >= kCacheSlotsPerRow) return nullptr;
    CacheSlot_t* entry = GetFirstEntry(row);
    for (int i = 0; i < n && entry != nullptr; ++i) {
        entry = NextEntry(entry);
        // OffsetToEntry accepts slots of both rows, so a link into the other row is caught only
        // here.
        if (entry != nullptr && (!InRow(row, entry) || entry->used == 0)) entry = nullptr;
    }
    return entry;
}
