#include "platform/ipc/file_mapping.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/ipc/named_mutex.h"
#include "platform/ipc/stale_sweep.h"
#include "tests/platform/ipc/forked_child.h"

using platform::FileMapping;

TEST(FileMappingTest, CreatorInitialisesOnceAndOthersSeeTheSameBytes) {
    const std::string name = UniqueIpcName("map_shared");
    int initialised = 0;
    auto first = FileMapping::Create(name, 8192, [&](void* data, size_t size) {
        ++initialised;
        std::memset(data, 0xAB, size);
    });
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->AlreadyExisted());
    EXPECT_EQ(first->size_bytes(), 8192u);
    auto second = FileMapping::Create(name, 4096, [&](void*, size_t) { ++initialised; });
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->AlreadyExisted());
    EXPECT_EQ(initialised, 1);
    EXPECT_EQ(static_cast<uint8_t*>(second->data())[8191], 0xAB);

    ForkedChild writer([&] {
        auto mine = FileMapping::Open(name);
        if (!mine || mine->size_bytes() != 8192) return 1;
        static_cast<uint8_t*>(mine->data())[100] = 0x5C;
        return 0;
    });
    EXPECT_EQ(writer.Join(), 0);
    EXPECT_EQ(static_cast<uint8_t*>(first->data())[100], 0x5C);
    // A larger size than the existing mapping holds is refused.
    EXPECT_EQ(FileMapping::Create(name, 1 << 20), nullptr);
}

TEST(FileMappingTest, OpenOfMissingNameAndCreatorRemovesName) {
    const std::string name = UniqueIpcName("map_lifetime");
    EXPECT_EQ(FileMapping::Open(name), nullptr);
    { auto created = FileMapping::Create(name, 100); ASSERT_NE(created, nullptr); }
    EXPECT_EQ(FileMapping::Open(name), nullptr);
}

TEST(FileMappingTest, TooLargeForSharedMemoryFailsAtCreation) {
    const std::string name = UniqueIpcName("map_huge");
    errno = 0;
    EXPECT_EQ(FileMapping::Create(name, size_t{1} << 46), nullptr);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(FileMapping::Open(name), nullptr);  // nothing half made is left behind
}

TEST(FileMappingTest, SweepRemovesObjectsOfDeadCreatorsOnly) {
    const std::string dead_map = UniqueIpcName("sweep_dead_map");
    const std::string dead_mutex = UniqueIpcName("sweep_dead_mutex");
    const std::string live_map = UniqueIpcName("sweep_live_map");
    auto live = FileMapping::Create(live_map, 64);
    ASSERT_NE(live, nullptr);
    ForkedChild crashed([&] {
        // Created and never destroyed: _exit leaves the names behind.
        auto map = FileMapping::Create(dead_map, 64).release();
        auto mutex = platform::NamedMutex::Create(dead_mutex).release();
        return map != nullptr && mutex != nullptr ? 0 : 1;
    });
    ASSERT_EQ(crashed.Join(), 0);
    ASSERT_NE(FileMapping::Open(dead_map), nullptr);
    EXPECT_GE(platform::SweepStaleIpcObjects(), 2);
    EXPECT_EQ(FileMapping::Open(dead_map), nullptr);
    EXPECT_EQ(platform::NamedMutex::Open(dead_mutex), nullptr);
    EXPECT_NE(FileMapping::Open(live_map), nullptr);
}

TEST(FileMappingTest, LeftoverOfDeadCreatorIsInheritedByTheNextCreator) {
    const std::string name = UniqueIpcName("map_inherit");
    // Every program start (and other tests running beside this one) sweeps the leftovers of dead
    // creators, so the leftover may be gone before the heir comes: then the heir rightly starts
    // afresh, and the crash is made again.
    std::unique_ptr<FileMapping> heir;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ForkedChild crashed([&] {
            auto map = FileMapping::Create(name, 64, [](void* data, size_t) { static_cast<char*>(data)[0] = 7; });
            return map.release() != nullptr ? 0 : 1;
        });
        ASSERT_EQ(crashed.Join(), 0);
        heir = FileMapping::Create(name, 64);
        ASSERT_NE(heir, nullptr);
        if (heir->AlreadyExisted()) break;
        heir.reset();
    }
    ASSERT_NE(heir, nullptr) << "the heir never found the dead creator's leftover";
    EXPECT_EQ(static_cast<char*>(heir->data())[0], 7);
    EXPECT_EQ(heir->CreatorProcess(), platform::CurrentProcessId());
    heir.reset();
    EXPECT_EQ(FileMapping::Open(name), nullptr);  // the heir removed it
}

namespace {

// Bytes that /dev/shm holds for a mapping of this process (its allocated blocks).
uint64_t SharedMemoryBytes(const std::string& name) {
    struct stat st {};
    const std::string path = "/dev/shm/orvika-" + std::to_string(::getuid()) + "-" + name;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
}

constexpr uint64_t kMiB = uint64_t{1} << 20;

}  // namespace

TEST(FileMappingTest, MemoryIsTakenOnlyForWhatIsReservedAndAllProcessesSeeOneState) {
    const std::string name = UniqueIpcName("map_reserve");
    constexpr size_t kSize = 64 * kMiB;
    auto mapping = FileMapping::Create(
        name, kSize, [](void* data, size_t) { std::memset(data, 0x11, 100); }, 100);
    ASSERT_NE(mapping, nullptr);
    // The header page and the one chunk holding the first 100 bytes.
    EXPECT_EQ(mapping->ReservedBytes(), kMiB);
    EXPECT_LE(SharedMemoryBytes(name), kMiB + 8192);
    EXPECT_EQ(static_cast<uint8_t*>(mapping->data())[99], 0x11);

    // Three chunks in the middle; asking again for part of them costs nothing more.
    ASSERT_EQ(mapping->Reserve(10 * kMiB, 3 * kMiB), 0);
    ASSERT_EQ(mapping->Reserve(11 * kMiB + 5, 100), 0);
    EXPECT_EQ(mapping->ReservedBytes(), 4 * kMiB);
    EXPECT_GE(SharedMemoryBytes(name), 4 * kMiB);
    EXPECT_LE(SharedMemoryBytes(name), 4 * kMiB + 8192);

    // Another process sees the same reservations and adds its own, which this one sees.
    ForkedChild other([&] {
        auto mine = FileMapping::Open(name);
        if (!mine || mine->ReservedBytes() != 4 * kMiB) return 1;
        if (mine->Reserve(kSize - 1, 1) != 0) return 2;  // the last chunk
        static_cast<uint8_t*>(mine->data())[kSize - 1] = 0x77;
        return 0;
    });
    ASSERT_EQ(other.Join(), 0);
    EXPECT_EQ(mapping->ReservedBytes(), 5 * kMiB);
    EXPECT_EQ(static_cast<uint8_t*>(mapping->data())[kSize - 1], 0x77);

    // Released chunks go back to the system and read as zero; a chunk only partly inside the
    // range is kept.
    mapping->Release(kMiB / 2, kSize);
    EXPECT_EQ(mapping->ReservedBytes(), kMiB);
    EXPECT_LE(SharedMemoryBytes(name), kMiB + 8192);
    EXPECT_EQ(static_cast<uint8_t*>(mapping->data())[kSize - 1], 0);
    EXPECT_EQ(static_cast<uint8_t*>(mapping->data())[99], 0x11);

    // Without a reservation size, everything is reserved at creation, as before.
    const std::string whole = UniqueIpcName("map_reserve_all");
    auto all = FileMapping::Create(whole, 8 * kMiB);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->ReservedBytes(), 8 * kMiB);
    EXPECT_GE(SharedMemoryBytes(whole), 8 * kMiB);
}
