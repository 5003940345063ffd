// Shared objects planted under this user's names by someone else, or left open to other users:
// they are refused (never used, never removed) and the refusal names the object and the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/ipc/file_mapping.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/shared_object_refusal.h"
#include "platform/ipc/stale_sweep.h"
#include "tests/platform/ipc/forked_child.h"

namespace {

constexpr uid_t kOtherUid = 65534;  // nobody

std::string ShmPath(const std::string& name) { return "/dev/shm/orvika-" + std::to_string(getuid()) + "-" + name; }
std::string FullName(const std::string& name) { return "/orvika-" + std::to_string(getuid()) + "-" + name; }

enum class Kind { Mutex, Event, Mapping };

// Makes a well-formed object of the kind in a child that keeps running (and, for a mutex, holds
// it), as another user's program would; `alter` then changes its owner or mode.
class PlantedObject {
public:
    PlantedObject(Kind kind, const std::string& name)
        : child_([kind, name] {
              std::unique_ptr<platform::NamedMutex> mutex;
              std::unique_ptr<platform::NamedEvent> event;
              std::unique_ptr<platform::FileMapping> mapping;
              switch (kind) {
                  case Kind::Mutex:
                      mutex = platform::NamedMutex::Create(name);
                      if (!mutex || mutex->WaitFor(0) != WAIT_OBJECT_0) return 1;
                      break;
                  case Kind::Event:
                      event = platform::NamedEvent::Create(name);
                      if (!event) return 1;
                      break;
                  case Kind::Mapping:
                      mapping = platform::FileMapping::Create(name, 4096, [](void* data, size_t) {
                          static_cast<char*>(data)[0] = 'P';
                      });
                      if (!mapping) return 1;
                      break;
              }
              ForkedChild::SignalReady();
              pause();
              return 0;
          }),
          path_(ShmPath(name)) {}
    ~PlantedObject() {
        child_.KillHard();
        unlink(path_.c_str());
    }
    bool Ready() { return child_.WaitReady(); }

private:
    ForkedChild child_;
    std::string path_;
};

bool CreateOrOpen(Kind kind, bool create, const std::string& name) {
    switch (kind) {
        case Kind::Mutex:
            return (create ? platform::NamedMutex::Create(name) : platform::NamedMutex::Open(name)) != nullptr;
        case Kind::Event:
            return (create ? platform::NamedEvent::Create(name) : platform::NamedEvent::Open(name)) != nullptr;
        case Kind::Mapping:
            return (create ? platform::FileMapping::Create(name, 4096) : platform::FileMapping::Open(name)) != nullptr;
    }
    return false;
}

const char* KindName(Kind kind) { return kind == Kind::Mutex ? "mutex" : kind == Kind::Event ? "event" : "mapping"; }

TEST(ForeignSharedObject, IsRefusedWithItsNameAndReasonAndLeftAlone) {
    struct Planting {
        const char* what;
        uid_t owner;  // 0 here means: this user
        mode_t mode;
        const char* reason;
    };
    const Planting plantings[] = {
        {"another user's, open to all", kOtherUid, 0666, "owned by uid 65534"},
        {"another user's, private to them", kOtherUid, 0600, "owned by uid 65534"},
        {"ours but open to all", 0, 0666, "open to other users (mode 0666)"},
        {"ours but open to the group", 0, 0660, "open to other users (mode 0660)"},
        {"ours but readable by others", 0, 0604, "open to other users (mode 0604)"},
    };
    const bool root = geteuid() == 0;
    int index = 0;
    for (const Planting& planting : plantings) {
        if (planting.owner != 0 && !root) continue;  // giving an object away needs root
        for (Kind kind : {Kind::Mutex, Kind::Event, Kind::Mapping}) {
            for (bool create : {true, false}) {
                SCOPED_TRACE(std::string(planting.what) + ", " + KindName(kind) + (create ? ", create" : ", open"));
                const std::string name = UniqueIpcName("planted_" + std::to_string(index++));
                PlantedObject planted(kind, name);
                ASSERT_TRUE(planted.Ready());
                const std::string path = ShmPath(name);
                if (planting.owner != 0) ASSERT_EQ(chown(path.c_str(), planting.owner, planting.owner), 0);
                ASSERT_EQ(chmod(path.c_str(), planting.mode), 0);

                errno = 0;
                EXPECT_FALSE(CreateOrOpen(kind, create, name));
                EXPECT_EQ(errno, EPERM);
                const auto refusal = platform::LastSharedObjectRefusal();
                ASSERT_TRUE(refusal.has_value());
                EXPECT_EQ(refusal->object, FullName(name));
                EXPECT_NE(refusal->reason.find(planting.reason), std::string::npos) << refusal->reason;
                EXPECT_EQ(access(path.c_str(), F_OK), 0);  // not ours to remove
                EXPECT_TRUE(platform::FirstSharedObjectRefusal().has_value());
            }
        }
    }
}

TEST(ForeignSharedObject, OurOwnPrivateObjectIsStillSharedAndClearsTheRefusal) {
    const std::string name = UniqueIpcName("own_private");
    auto created = platform::FileMapping::Create(name, 4096);
    ASSERT_NE(created, nullptr);
    struct stat info {};
    ASSERT_EQ(stat(ShmPath(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());
    auto opened = platform::FileMapping::Open(name);
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(platform::LastSharedObjectRefusal().has_value());
}

// Whatever the umask, our objects are 0600, so that this user's other processes can open them.
TEST(ForeignSharedObject, OwnObjectsAre0600UnderAnyUmask) {
    const std::string name = UniqueIpcName("own_umask");
    const mode_t old_mask = umask(0277);
    auto created = platform::NamedEvent::Create(name);
    umask(old_mask);
    ASSERT_NE(created, nullptr);
    struct stat info {};
    ASSERT_EQ(stat(ShmPath(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NE(platform::NamedEvent::Open(name), nullptr);
}

// The start-up sweep removes only this user's leftovers: another user's object whose creator has
// ended stays.
TEST(ForeignSharedObject, SweepLeavesAnotherUsersObjectAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give an object away";
    const std::string name = UniqueIpcName("planted_dead");
    ForkedChild creator([&] { return platform::FileMapping::Create(name, 64).release() ? 0 : 1; });  // ends without removing it
    ASSERT_EQ(creator.Join(), 0);
    const std::string path = ShmPath(name);
    ASSERT_EQ(chown(path.c_str(), kOtherUid, kOtherUid), 0);
    platform::SweepStaleIpcObjects();
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    unlink(path.c_str());
}

}  // namespace
