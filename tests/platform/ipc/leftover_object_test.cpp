// Shared objects found under this user's names that cannot be used as they stand: a header that
// does not describe its object (damaged, or of another layout version), and an object whose
// creator runs but never marks it ready. Damaged objects of our own are replaced; unfinished ones
// are refused after a bounded wait, naming the process that holds them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "platform/base/process.h"
#include "platform/ipc/file_mapping.h"
#include "platform/ipc/shared_object.h"
#include "platform/ipc/shared_object_refusal.h"
#include "tests/platform/base/stopped_process_watchdog.h"
#include "tests/platform/ipc/forked_child.h"

namespace {

using platform::FileMapping;
using platform::ipc_detail::SharedObject;
using Header = platform::ipc_detail::SharedObjectHeader;

constexpr uid_t kOtherUid = 65534;  // nobody
constexpr size_t kMiB = size_t{1} << 20;

std::string ShmPath(const std::string& name) { return "/dev/shm/orvika-" + std::to_string(getuid()) + "-" + name; }
std::string FullName(const std::string& name) { return "/orvika-" + std::to_string(getuid()) + "-" + name; }

// Changes the header of the object behind `path` in place.
void EditHeader(const std::string& path, const std::function<void(Header&)>& edit) {
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    void* base = mmap(nullptr, sizeof(Header), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(base, MAP_FAILED);
    edit(*static_cast<Header*>(base));
    munmap(base, sizeof(Header));
}

// A mapping made by a child that keeps running (so its creator is alive), its first byte 'P'.
class LiveMapping {
public:
    LiveMapping(const std::string& name, size_t bytes)
        : child_([name, bytes] {
              auto mapping = FileMapping::Create(
                  name, bytes, [](void* data, size_t) { static_cast<char*>(data)[0] = 'P'; }, 4096);
              if (!mapping) return 1;
              ForkedChild::SignalReady();
              pause();
              return 0;
          }),
          path_(ShmPath(name)) {}
    ~LiveMapping() {
        child_.KillHard();
        unlink(path_.c_str());
    }
    bool Ready() { return child_.WaitReady(); }
    pid_t pid() const { return child_.pid(); }

private:
    ForkedChild child_;
    std::string path_;
};

TEST(LeftoverSharedObject, ADamagedHeaderOfOurOwnIsReplaced) {
    struct Damage {
        const char* what;
        std::function<void(Header&)> edit;
        const char* reason;
    };
    const Damage damages[] = {
        {"a payload larger than the object", [](Header& h) { h.payload_bytes = 1024 * kMiB; },
         "a payload of 1073741824 bytes in an object of"},
        {"a payload smaller than the object", [](Header& h) { h.payload_bytes = kMiB; },
         "a payload of 1048576 bytes in an object of"},
        // 16384 chunks of a page: their flags would run past the table into the payload.
        {"chunks of another layout", [](Header& h) { h.chunk_bytes = 4096; }, "chunks of 4096 bytes for a payload of"},
        {"no chunk size", [](Header& h) { h.chunk_bytes = 0; }, "chunks of 0 bytes"},
        {"the first layout", [](Header& h) { h.magic = 0x4F525649; }, "a header of another layout (magic 0x4F525649"},
    };
    int index = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        const std::string name = UniqueIpcName("damaged_" + std::to_string(index++));
        LiveMapping leftover(name, 64 * kMiB);
        ASSERT_TRUE(leftover.Ready());
        EditHeader(ShmPath(name), damage.edit);

        // An opener cannot use it and leaves it alone.
        EXPECT_EQ(FileMapping::Open(name), nullptr);

        auto mapping = FileMapping::Create(name, 64 * kMiB, [](void* data, size_t) { static_cast<char*>(data)[0] = 'N'; },
                                           4096);
        ASSERT_NE(mapping, nullptr);
        EXPECT_FALSE(mapping->AlreadyExisted());
        EXPECT_EQ(mapping->size_bytes(), 64 * kMiB);
        EXPECT_EQ(mapping->CreatorProcess(), platform::CurrentProcessId());
        const auto replaced = platform::LastSharedObjectReplacement();
        ASSERT_TRUE(replaced.has_value());
        EXPECT_EQ(replaced->object, FullName(name));
        EXPECT_NE(replaced->damage.find(damage.reason), std::string::npos) << replaced->damage;

        // The whole payload can be reserved and written; the table and the payload stay apart.
        auto* data = static_cast<char*>(mapping->data());
        ASSERT_EQ(mapping->Reserve(0, 64 * kMiB), 0);
        EXPECT_EQ(mapping->ReservedBytes(), 64 * kMiB);
        EXPECT_EQ(data[0], 'N');
        data[64 * kMiB - 1] = 'E';
        EXPECT_EQ(FileMapping::Open(name)->ReservedBytes(), 64 * kMiB);
    }
}

TEST(LeftoverSharedObject, AnotherUsersDamagedObjectStaysRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give an object away";
    const std::string name = UniqueIpcName("damaged_foreign");
    LiveMapping leftover(name, kMiB);
    ASSERT_TRUE(leftover.Ready());
    const std::string path = ShmPath(name);
    EditHeader(path, [](Header& h) { h.chunk_bytes = 4096; });
    ASSERT_EQ(chown(path.c_str(), kOtherUid, kOtherUid), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    errno = 0;
    EXPECT_EQ(FileMapping::Create(name, kMiB), nullptr);
    EXPECT_EQ(errno, EPERM);
    ASSERT_TRUE(platform::LastSharedObjectRefusal().has_value());
    EXPECT_NE(platform::LastSharedObjectRefusal()->reason.find("owned by uid 65534"), std::string::npos);
    EXPECT_FALSE(platform::LastSharedObjectReplacement().has_value());
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same object, still there
}

// A creator that runs but never marks its object ready: a stopped program. Create and Open give up
// after the bounded wait, name the process, and leave the object to it.
TEST(LeftoverSharedObject, AnUnfinishedObjectOfALiveCreatorIsRefusedAfterABoundedWait) {
    SharedObject::SetLiveCreatorWaitForTesting(300);
    const std::string name = UniqueIpcName("unfinished");
    LiveMapping holder(name, kMiB);
    ASSERT_TRUE(holder.Ready());
    const std::string path = ShmPath(name);
    EditHeader(path, [](Header& h) { h.ready = 0; });
    const orvika_test::StoppedProcessWatchdog watchdog(holder.pid());
    ASSERT_TRUE(watchdog.Stop());

    for (bool create : {true, false}) {
        SCOPED_TRACE(create ? "create" : "open");
        errno = 0;
        EXPECT_EQ(create ? FileMapping::Create(name, kMiB) : FileMapping::Open(name), nullptr);
        EXPECT_EQ(errno, ETIMEDOUT);
        const auto refusal = platform::LastSharedObjectRefusal();
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->object, FullName(name));
        const std::string pid = std::to_string(holder.pid());
        EXPECT_NE(refusal->reason.find("its creator, process " + pid + " ("), std::string::npos) << refusal->reason;
        EXPECT_NE(refusal->reason.find(", stopped), has not finished making it in 300 ms"), std::string::npos)
            << refusal->reason;
        EXPECT_EQ(refusal->unfinished_by_pid, static_cast<uint32_t>(holder.pid()));
        EXPECT_FALSE(refusal->unfinished_by_program.empty());
        EXPECT_EQ(access(path.c_str(), F_OK), 0);  // left to its holder
    }
    SharedObject::SetLiveCreatorWaitForTesting(0);
}

// The names of the frame queues hold the main program's pid: an object left unfinished by a
// program that crashed names the pid the next program may get. This process is not making it, so
// it is replaced at once.
TEST(LeftoverSharedObject, AnUnfinishedObjectNamingThisProcessIsAnEarlierLifesAndReplaced) {
    const std::string name = UniqueIpcName("earlier_life");
    LiveMapping leftover(name, kMiB);
    ASSERT_TRUE(leftover.Ready());
    EditHeader(ShmPath(name), [](Header& h) {
        h.ready = 0;
        h.creator_pid = platform::CurrentProcessId();
    });
    const auto start = std::chrono::steady_clock::now();
    auto mapping = FileMapping::Create(name, kMiB, [](void* data, size_t) { static_cast<char*>(data)[0] = 'N'; });
    ASSERT_NE(mapping, nullptr);
    EXPECT_FALSE(mapping->AlreadyExisted());
    EXPECT_EQ(static_cast<char*>(mapping->data())[0], 'N');
    // Not the bounded wait for a live creator.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(SharedObject::kLiveCreatorWaitMs));
}

}  // namespace
