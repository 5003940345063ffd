/*
 * Tests the shared thumbnail cache: two rows of 60 fixed slots whose used entries are linked by
 * byte offsets from the start of the mapping. The fixture creates a cache for one owner, the tests
 * fill it through AddEntry, and some then open the same owner again to read the entries as a
 * second view would. Several expectations use literal offsets (28, 48, 5788, 57600) instead of the
 * header's constants, so a change to the shared layout shows up here as a failure.
 */
#include "common/ipc/cache_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Owner identifiers of the caches made here: unlikely to be any real process's id.
uint32_t TestOwner(uint32_t salt) { return 0xC0000000u | (static_cast<uint32_t>(getpid()) << 4) | salt; }

// One slot's worth of a single byte value, so checking the first and last byte is enough to spot a
// copy that is short or shifted.
std::vector<uint8_t> Thumbnail(uint8_t fill) { return std::vector<uint8_t>(kCacheSlotBytes, fill); }

class CacheManagerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use cache_ without
    // checking it again.
    void SetUp() override {
        cache_ = CCacheManager::Create(TestOwner(1));
        ASSERT_NE(cache_, nullptr);
        ASSERT_TRUE(cache_->HasView());
    }
    // Numbers slots across both rows: offset 2908 gives (2908 - 28) / 48 = 60, the first slot of
    // row 1. The slot must not be null, since its offset would be 0, which lies before the table.
    int SlotNumber(const CacheSlot_t* slot) const {
        return static_cast<int>((cache_->EntryToOffset(slot) - kCacheSlotsOffset) / sizeof(CacheSlot_t));
    }
    std::unique_ptr<CCacheManager> cache_;
};

}  // namespace

TEST_F(CacheManagerTest, FreshCacheLayout) {
    const CacheHdr_t* header = cache_->Header();
    EXPECT_EQ(header->slotsPerRow, 60);
    for (const CacheRowDesc_t& row : header->row) {
        EXPECT_EQ(row.count, 0);
        EXPECT_EQ(row.width, 120);
        EXPECT_EQ(row.height, 120);
        EXPECT_EQ(row.slotBytes, 57600u);
    }
    // The slot table is laid out in full before anything is added. Slot 60, for example, sits at
    // 28 + 60 * 48 = 2908 and its pixels at 5788 + 60 * 57600 = 3461788.
    for (int i = 0; i < 120; ++i) {
        const CacheSlot_t* slot = cache_->OffsetToEntry(28 + i * 48);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->used, 0u);
        EXPECT_EQ(slot->key, -1);
        EXPECT_EQ(slot->dataOffset, 5788 + int64_t{i} * 57600);
    }
    for (int n : {0, 1, 59}) {
        EXPECT_EQ(cache_->GetEntry(0, n), nullptr);
        EXPECT_EQ(cache_->GetEntry(1, n), nullptr);
    }
}

TEST_F(CacheManagerTest, AddsChainInOrderAndReaderSeesThem) {
    for (int i = 0; i < 3; ++i) {
        const auto pixels = Thumbnail(static_cast<uint8_t>(0x10 + i));
        ASSERT_TRUE(cache_->AddEntry(1, 100 + i, pixels.data(), 1000 + i));
    }
    EXPECT_EQ(cache_->Header()->row[1].count, 3);
    EXPECT_EQ(cache_->Header()->row[0].count, 0);

    // A second process's view of the same mapping.
    auto reader = CCacheManager::Open(TestOwner(1));
    ASSERT_NE(reader, nullptr);
    for (int n = 0; n < 3; ++n) {
        const CacheSlot_t* entry = reader->GetEntry(1, n);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ((reader->EntryToOffset(entry) - 28) / 48, 60 + n);
        EXPECT_EQ(entry->key, 100 + n);
        EXPECT_EQ(entry->value, 1000 + n);
        const uint8_t* pixels = reader->EntryPixels(entry);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels[0], 0x10 + n);
        EXPECT_EQ(pixels[kCacheSlotBytes - 1], 0x10 + n);
    }
    EXPECT_EQ(reader->GetEntry(1, 3), nullptr);
    // Offset 0 ends the chain in both directions; it can't be mistaken for a slot because the
    // table starts at 28.
    const CacheSlot_t* first = cache_->GetFirstEntry(1);
    const CacheSlot_t* last = cache_->GetLastEntry(1);
    EXPECT_EQ(first->prevOffset, 0);
    EXPECT_EQ(last->nextOffset, 0);
    EXPECT_EQ(cache_->NextEntry(cache_->NextEntry(first)), last);
    EXPECT_EQ(last->prevOffset, cache_->EntryToOffset(cache_->NextEntry(first)));
}

// Shared memory on Linux is real memory for every block allocated: the pixels are reserved slot
// by slot as thumbnails arrive, not for all 120 slots when the engine starts.
TEST_F(CacheManagerTest, ThumbnailMemoryIsReservedWhenASlotIsFirstFilled) {
    struct stat st {};
    const std::string object = "/dev/shm/orvika-" + std::to_string(getuid()) + "-" + CCacheManager::MappingName(TestOwner(1));
    // Asks the file system again on each call. st_blocks counts 512-byte units, so this is the
    // memory really backing the object, not its nominal length.
    auto allocated = [&] {
        EXPECT_EQ(::stat(object.c_str(), &st), 0) << object;
        return static_cast<size_t>(st.st_blocks) * 512;
    };
    const size_t fresh = allocated();
    EXPECT_GE(fresh, kCacheDataOffset);
    EXPECT_LT(fresh, kCacheMappingBytes / 2);

    // The last slot of row 1 lies at the end of the mapping, far from what the fresh cache holds.
    for (int i = 0; i < kCacheSlotsPerRow; ++i) {
        // Fill values run from 1 to 60 and are never 0, so a slot left unwritten, which would read
        // as zeros, can't pass the check below.
        const auto pixels = Thumbnail(static_cast<uint8_t>(i + 1));
        ASSERT_TRUE(cache_->AddEntry(1, i, pixels.data(), i));
    }
    EXPECT_GE(allocated(), kCacheDataOffset + kCacheSlotsPerRow * size_t{kCacheSlotBytes});
    auto reader = CCacheManager::Open(TestOwner(1));
    ASSERT_NE(reader, nullptr);
    const uint8_t* last = reader->EntryPixels(reader->GetEntry(1, kCacheSlotsPerRow - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last[0], kCacheSlotsPerRow);
    EXPECT_EQ(last[kCacheSlotBytes - 1], kCacheSlotsPerRow);
}

TEST_F(CacheManagerTest, ClearKeepsCountAndFreesEveryEntry) {
    const auto pixels = Thumbnail(1);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(cache_->AddEntry(1, i, pixels.data(), 0));
    ASSERT_TRUE(cache_->AddEntry(0, 9, pixels.data(), 0));
    cache_->ClearRow(1);
    // The count records adds, not occupancy: it stays at 3 although the row is now empty.
    EXPECT_EQ(cache_->Header()->row[1].count, 3);
    EXPECT_EQ(cache_->GetEntry(1, 0), nullptr);
    EXPECT_EQ(cache_->GetFirstEntry(1), nullptr);
    EXPECT_EQ(SlotNumber(cache_->GetFreeSlot(1)), 60);
    ASSERT_NE(cache_->GetEntry(0, 0), nullptr);  // the other row is untouched
    // Unlike in AddEntry, -1 is not refused here: it reaches row 0 as well.
    cache_->ClearRow(-1);
    EXPECT_EQ(cache_->GetEntry(0, 0), nullptr);
    cache_->ClearRow(2);  // no such row: nothing happens
}

TEST_F(CacheManagerTest, FullRowAndBadRowsAreRefused) {
    const auto pixels = Thumbnail(2);
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(cache_->AddEntry(0, i, pixels.data(), i));
    EXPECT_FALSE(cache_->AddEntry(0, 60, pixels.data(), 60));
    EXPECT_EQ(cache_->GetEntry(0, 59)->key, 59);
    EXPECT_EQ(SlotNumber(cache_->GetEntry(0, 59)), 59);
    EXPECT_FALSE(cache_->AddEntry(2, 0, pixels.data(), 0));
    EXPECT_FALSE(cache_->AddEntry(-1, 0, pixels.data(), 0));
    EXPECT_EQ(cache_->GetEntry(0, -1), nullptr);
    EXPECT_EQ(cache_->GetEntry(0, 60), nullptr);
    EXPECT_EQ(cache_->GetEntry(5, 0), nullptr);
}

// The row's count is 16 bits and wraps after 65,536 adds; lookups and clears must not depend on
// it, or a long session would stop finding thumbnails.
TEST_F(CacheManagerTest, LookupsKeepWorkingAfterTheCountWraps) {
    const auto pixels = Thumbnail(3);
    int added = 0;
    // Fills and clears the row until 65534 adds are made: 1092 full rounds of 60, then one of 14.
    // The clear after the last round leaves the row empty with its count two short of wrapping.
    while (added < 65536 - 2) {
        for (int i = 0; i < 60 && added < 65536 - 2; ++i, ++added) {
            ASSERT_TRUE(cache_->AddEntry(0, added, pixels.data(), 0));
        }
        cache_->ClearRow(0);
    }
    for (int i = 0; i < 5; ++i, ++added) ASSERT_TRUE(cache_->AddEntry(0, added, pixels.data(), 0));
    EXPECT_EQ(cache_->Header()->row[0].count, 3);  // wrapped past 65,535
    // A lookup limited by the count of 3 would miss entries 3 and 4; all five must be found, with
    // keys 65534 to 65538.
    for (int n = 0; n < 5; ++n) {
        const CacheSlot_t* entry = cache_->GetEntry(0, n);
        ASSERT_NE(entry, nullptr) << n;
        EXPECT_EQ(entry->key, 65534 + n);
    }
    EXPECT_EQ(cache_->GetEntry(0, 5), nullptr);
    cache_->ClearRow(0);
    EXPECT_EQ(cache_->GetEntry(0, 0), nullptr);
    EXPECT_EQ(SlotNumber(cache_->GetFreeSlot(0)), 0);
}

TEST_F(CacheManagerTest, CorruptOffsetsNeverLeadOutsideTheRow) {
    const auto pixels = Thumbnail(4);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(cache_->AddEntry(0, i, pixels.data(), 0));
    CacheSlot_t* first = cache_->GetFirstEntry(0);
    const int64_t good_next = first->nextOffset;
    // In turn: before the mapping, one byte off a slot boundary, just past the last slot (28 + 120
    // * 48), far beyond the mapping, and slot 60 at 2908, which is well formed but belongs to row
    // 1.
    for (int64_t bad : {int64_t{-48}, int64_t{29}, int64_t{5788}, int64_t{1} << 40,
                        int64_t{28 + 60 * 48}}) {  // the last one is a slot of the other row
        first->nextOffset = bad;
        EXPECT_EQ(cache_->GetEntry(0, 1), nullptr) << bad;
    }
    // Only three entries were added, yet index 59 is reached by following the self-link 59 times;
    // the index limits the walk.
    first->nextOffset = cache_->EntryToOffset(first);  // a chain that loops on itself
    EXPECT_NE(cache_->GetEntry(0, 59), nullptr);       // bounded walk, no hang
    // The link is restored first, so that only the pixel offset is wrong in the next check.
    first->nextOffset = good_next;
    first->dataOffset = int64_t{1} << 40;
    EXPECT_EQ(cache_->EntryPixels(first), nullptr);
    EXPECT_EQ(cache_->OffsetToEntry(0), nullptr);
    EXPECT_EQ(cache_->EntryToOffset(nullptr), 0);
}

TEST(CacheManagerOpenTest, MissingCacheGivesNull) {
    // Nothing here creates a cache with salt 2, and Open must not make one itself.
    EXPECT_EQ(CCacheManager::Open(TestOwner(2)), nullptr);
    EXPECT_EQ(CCacheManager::MappingName(0xABCD), "OSCMFM0000ABCD");
}
