#include "platform/ipc/shared_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "platform/ipc/shared_object_refusal.h"

namespace platform::ipc_detail {
namespace {

using Header = SharedObjectHeader;
constexpr uint32_t kMagic = Header::kMagic;
constexpr size_t kMaxChunks = Header::kMaxChunks;
constexpr size_t kMinChunkBytes = size_t{1} << 20;
constexpr size_t kPageBytes = 4096;
static_assert(sizeof(Header) <= SharedObject::kHeaderBytes);

std::atomic<uint32_t> g_live_creator_wait_ms{SharedObject::kLiveCreatorWaitMs};

// Objects this process is making now (from winning O_EXCL until ready). An unfinished object that
// names this process as its creator and is not among them was left by an earlier process of the
// same pid: the names of the frame queues hold the main program's pid, so a program that crashed
// while making one leaves it to the next program that gets its pid.
std::mutex g_making_mutex;
std::multiset<std::string> g_making;  // two threads may try the same name

class MakingHere {
public:
    explicit MakingHere(std::string full) : full_(std::move(full)) {
        std::lock_guard lock(g_making_mutex);
        g_making.insert(full_);
    }
    ~MakingHere() {
        std::lock_guard lock(g_making_mutex);
        g_making.erase(g_making.find(full_));
    }
    MakingHere(const MakingHere&) = delete;
    MakingHere& operator=(const MakingHere&) = delete;

    static bool Contains(const std::string& full) {
        std::lock_guard lock(g_making_mutex);
        return g_making.count(full) != 0;
    }

private:
    std::string full_;
};

bool IsCreatorGone(uint32_t creator, const std::string& full) {
    if (creator == CurrentProcessId()) return !MakingHere::Contains(full);
    return !IsProcessAlive(creator);
}

size_t ChunkBytesFor(size_t payload_bytes) {
    const size_t spread = (payload_bytes + kMaxChunks - 1) / kMaxChunks;
    return std::max(kMinChunkBytes, (spread + kPageBytes - 1) / kPageBytes * kPageBytes);
}

size_t ChunkCount(const Header& header) {
    return header.chunk_bytes == 0 ? 0 : (header.payload_bytes + header.chunk_bytes - 1) / header.chunk_bytes;
}

// Why a ready object's header does not describe the object of `object_bytes` it heads; empty when
// it does. Nothing else of the object is used before this is checked: the payload size bounds
// every access to the payload, the chunk size every access to the chunk table.
std::string HeaderDamage(const Header& header, size_t object_bytes) {
    char text[160];
    if (header.magic != kMagic) {
        std::snprintf(text, sizeof text, "a header of another layout (magic 0x%08X, this layout 0x%08X)", header.magic,
                      kMagic);
    } else if (header.payload_bytes != object_bytes - SharedObject::kHeaderBytes) {
        std::snprintf(text, sizeof text, "a payload of %llu bytes in an object of %zu bytes",
                      static_cast<unsigned long long>(header.payload_bytes), object_bytes);
    } else if (header.chunk_bytes != ChunkBytesFor(header.payload_bytes)) {
        std::snprintf(text, sizeof text, "chunks of %llu bytes for a payload of %llu bytes",
                      static_cast<unsigned long long>(header.chunk_bytes),
                      static_cast<unsigned long long>(header.payload_bytes));
    } else {
        return {};
    }
    return text;
}

std::atomic_ref<uint8_t> ChunkFlag(Header& header, size_t chunk) {
    return std::atomic_ref<uint8_t>(header.chunk_reserved[chunk]);
}

uint32_t LoadAtomic(uint32_t& word) {
    return std::atomic_ref<uint32_t>(word).load(std::memory_order_acquire);
}

std::string Prefix() { return "orvika-" + std::to_string(getuid()) + "-"; }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// An object that exists already is used only when it is this user's and grants nothing to group
// or others: anyone else could read or write what passes through it, or hold its lock. Looked at
// through the open descriptor, before anything of it is read.
bool IsPrivateToUs(int fd, const std::string& full) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    std::string reason;
    if (st.st_uid != geteuid()) {
        reason = "owned by uid " + std::to_string(st.st_uid) + ", not by this user (uid " + std::to_string(geteuid()) + ")";
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a shared-memory object";
    } else if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
        reason = std::string("open to other users (mode ") + mode + ")";
    }
    if (reason.empty()) return true;
    RecordSharedObjectRefusal(full, reason);
    errno = EPERM;
    return false;
}

// Opens an existing object read-write when it is private to this user; -1 with errno otherwise
// (ENOENT: there is none; EPERM: refused and recorded).
int OpenExisting(const std::string& full) {
    const int fd = shm_open(full.c_str(), O_RDWR, 0);
    if (fd < 0) {
        const int error = errno;
        // shm_open does not follow links (ELOOP); EACCES means another user's object.
        if (error == EACCES || error == EPERM || error == ELOOP) {
            RecordSharedObjectRefusal(full, error == ELOOP ? "a symbolic link"
                                                           : "exists and this user may not open it (another user's)");
            errno = EPERM;
        }
        return -1;
    }
    if (!IsPrivateToUs(fd, full)) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Waits until the object behind `fd` is marked ready and maps it whole. Null with *stale set
// when the creator died before finishing, or never wrote its pid within kUnknownCreatorWaitMs;
// null with errno ETIMEDOUT (and the refusal recorded, naming the creator) when the creator runs
// but has not finished within `live_creator_wait_ms` (0: the process-wide wait).
void* MapWhenReady(int fd, const std::string& full, size_t* total_bytes, bool* stale, uint32_t live_creator_wait_ms) {
    *stale = false;
    const uint64_t start = MonotonicMs();
    for (;;) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return nullptr;
        uint32_t creator = 0;
        if (static_cast<size_t>(st.st_size) >= SharedObject::kHeaderBytes) {
            void* base = mmap(nullptr, st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (base == MAP_FAILED) return nullptr;
            auto* header = static_cast<Header*>(base);
            if (LoadAtomic(header->ready) == 1) {
                *total_bytes = st.st_size;
                return base;
            }
            creator = LoadAtomic(header->creator_pid);
            munmap(base, st.st_size);
        }
        const uint64_t waited = MonotonicMs() - start;
        if (creator == 0 ? waited >= SharedObject::kUnknownCreatorWaitMs : IsCreatorGone(creator, full)) {
            *stale = true;
            errno = ETIMEDOUT;
            return nullptr;
        }
        const uint32_t limit = live_creator_wait_ms != 0 ? live_creator_wait_ms : g_live_creator_wait_ms.load();
        if (creator != 0 && waited >= limit) {
            const std::optional<ProcessStatus> status = ReadProcessStatus(creator);
            const std::string name = status ? status->name : std::string("?");
            const bool stopped = status && (status->state == 'T' || status->state == 't');
            RecordSharedObjectRefusal(full,
                                      "not ready: its creator, process " + std::to_string(creator) + " (" + name +
                                          (stopped ? ", stopped" : "") + "), has not finished making it in " +
                                          std::to_string(limit) + " ms",
                                      name, creator);
            errno = ETIMEDOUT;
            return nullptr;
        }
        SleepMs(1);
    }
}

}  // namespace

std::string SharedObject::FullName(const std::string& name) { return "/" + Prefix() + name; }

void SharedObject::SetLiveCreatorWaitForTesting(uint32_t ms) {
    g_live_creator_wait_ms.store(ms != 0 ? ms : kLiveCreatorWaitMs);
}

SharedObject::SharedObject(int fd, void* base, size_t total_bytes, std::string full_name, bool created,
                           bool fresh)
    : fd_(fd),
      base_(base),
      payload_(static_cast<char*>(base) + kHeaderBytes),
      total_bytes_(total_bytes),
      payload_bytes_(static_cast<Header*>(base)->payload_bytes),
      full_name_(std::move(full_name)),
      created_(created),
      fresh_(fresh) {}

SharedObject::~SharedObject() {
    if (created_) shm_unlink(full_name_.c_str());
    munmap(base_, total_bytes_);
    if (fd_ >= 0) close(fd_);
}

int SharedObject::ReservePayload(size_t offset, size_t bytes) {
    auto& header = *static_cast<Header*>(base_);
    const size_t count = ChunkCount(header);
    if (bytes == 0 || offset >= payload_bytes_ || count == 0) return 0;
    const size_t first = offset / header.chunk_bytes;
    const size_t last = std::min(count - 1, (std::min(offset + bytes, payload_bytes_) - 1) / header.chunk_bytes);
    // One posix_fallocate per run of unreserved chunks.
    for (size_t chunk = first; chunk <= last;) {
        if (ChunkFlag(header, chunk).load(std::memory_order_acquire) != 0) {
            ++chunk;
            continue;
        }
        size_t end = chunk;
        while (end + 1 <= last && ChunkFlag(header, end + 1).load(std::memory_order_acquire) == 0) ++end;
        const size_t start_bytes = chunk * header.chunk_bytes;
        const size_t run_bytes = std::min((end + 1) * header.chunk_bytes, payload_bytes_) - start_bytes;
        const int err = posix_fallocate(fd_, static_cast<off_t>(kHeaderBytes + start_bytes), static_cast<off_t>(run_bytes));
        if (err != 0) return err;
        for (size_t k = chunk; k <= end; ++k) ChunkFlag(header, k).store(1, std::memory_order_release);
        chunk = end + 1;
    }
    return 0;
}

void SharedObject::ReleasePayload(size_t offset, size_t bytes) {
    auto& header = *static_cast<Header*>(base_);
    const size_t count = ChunkCount(header);
    if (count == 0 || offset >= payload_bytes_) return;
    const size_t end_bytes = std::min(offset + bytes, payload_bytes_);
    const size_t first = (offset + header.chunk_bytes - 1) / header.chunk_bytes;
    const size_t last_end = end_bytes == payload_bytes_ ? count : end_bytes / header.chunk_bytes;  // exclusive
    for (size_t chunk = first; chunk < last_end; ++chunk) {
        if (ChunkFlag(header, chunk).exchange(0, std::memory_order_acq_rel) == 0) continue;
        const size_t start_bytes = chunk * header.chunk_bytes;
        const size_t chunk_bytes = std::min(header.chunk_bytes, payload_bytes_ - start_bytes);
        fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(kHeaderBytes + start_bytes),
                  static_cast<off_t>(chunk_bytes));
    }
}

size_t SharedObject::ReservedPayloadBytes() const {
    auto& header = *static_cast<Header*>(base_);
    size_t reserved = 0;
    for (size_t chunk = 0; chunk < ChunkCount(header); ++chunk) {
        if (ChunkFlag(header, chunk).load(std::memory_order_acquire) != 0) {
            reserved += std::min(header.chunk_bytes, payload_bytes_ - chunk * header.chunk_bytes);
        }
    }
    return reserved;
}

uint32_t SharedObject::creator_pid() const {
    return LoadAtomic(static_cast<Header*>(base_)->creator_pid);
}

std::unique_ptr<SharedObject> SharedObject::Create(const std::string& name, Kind kind,
                                                   size_t payload_bytes, InitFn init,
                                                   void* context, size_t reserve_payload_bytes,
                                                   uint32_t live_creator_wait_ms) {
    ClearSharedObjectRefusal();
    const std::string full = FullName(name);
    const size_t total = kHeaderBytes + payload_bytes;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::optional<MakingHere> making(std::in_place, full);
        Fd fd{shm_open(full.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600)};
        if (fd.fd >= 0) {
            // The header page first, with our pid, so that openers can tell a creator still at
            // work from one that died; then posix_fallocate reserves the pages asked for now, so
            // that a full /dev/shm fails here and not with a SIGBUS on some later write.
            auto fail = [&](int err) -> std::unique_ptr<SharedObject> {
                shm_unlink(full.c_str());
                errno = err;
                return nullptr;
            };
            // 0600 whatever the umask, so that the user's other processes can open it.
            if (fchmod(fd.fd, 0600) != 0) return fail(errno);
            if (ftruncate(fd.fd, kHeaderBytes) != 0) return fail(errno);
            void* first = mmap(nullptr, kHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
            if (first == MAP_FAILED) return fail(errno);
            auto* early = static_cast<Header*>(first);
            early->magic = kMagic;
            early->kind = static_cast<uint32_t>(kind);
            early->payload_bytes = payload_bytes;
            early->chunk_bytes = ChunkBytesFor(payload_bytes);
            std::atomic_ref<uint32_t>(early->creator_pid).store(CurrentProcessId());
            // Whole chunks are reserved, so that the table tells the truth about them.
            const size_t chunks = ChunkCount(*early);
            const size_t reserved_chunks =
                reserve_payload_bytes >= payload_bytes ? chunks
                                                       : (reserve_payload_bytes + early->chunk_bytes - 1) / early->chunk_bytes;
            const size_t reserved_bytes = std::min(payload_bytes, reserved_chunks * early->chunk_bytes);
            for (size_t chunk = 0; chunk < reserved_chunks; ++chunk) early->chunk_reserved[chunk] = 1;
            munmap(first, kHeaderBytes);
            if (ftruncate(fd.fd, static_cast<off_t>(total)) != 0) return fail(errno);
            const int err = posix_fallocate(fd.fd, 0, static_cast<off_t>(kHeaderBytes + reserved_bytes));
            if (err != 0) return fail(err);
            void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
            if (base == MAP_FAILED) return fail(errno);
            auto* header = static_cast<Header*>(base);
            if (init != nullptr) init(static_cast<char*>(base) + kHeaderBytes, payload_bytes, context);
            std::atomic_ref<uint32_t>(header->ready).store(1, std::memory_order_release);
            const int kept = std::exchange(fd.fd, -1);
            return std::unique_ptr<SharedObject>(new SharedObject(kept, base, total, full, true, true));
        }
        if (errno != EEXIST) return nullptr;
        making.reset();

        fd.fd = OpenExisting(full);
        if (fd.fd < 0) {
            if (errno == ENOENT) continue;  // its creator unlinked it meanwhile: try again
            return nullptr;
        }
        size_t existing_total = 0;
        bool stale = false;
        void* base = MapWhenReady(fd.fd, full, &existing_total, &stale, live_creator_wait_ms);
        if (base == nullptr) {
            if (!stale) return nullptr;
            shm_unlink(full.c_str());  // never finished by a creator that died: replace it
            continue;
        }
        auto* header = static_cast<Header*>(base);
        if (const std::string damage = HeaderDamage(*header, existing_total); !damage.empty()) {
            // This user's own (OpenExisting refused anyone else's), and of no use to anybody.
            munmap(base, existing_total);
            shm_unlink(full.c_str());
            RecordSharedObjectReplacement(full, damage);
            continue;
        }
        if (header->kind != static_cast<uint32_t>(kind) || header->payload_bytes < payload_bytes) {
            const uint32_t creator = LoadAtomic(header->creator_pid);
            munmap(base, existing_total);
            if (!IsProcessAlive(creator)) {
                shm_unlink(full.c_str());  // a stale leftover of another shape
                continue;
            }
            errno = EEXIST;
            return nullptr;
        }
        // A leftover of a creator that died is inherited: the heir unlinks it when it ends.
        uint32_t creator = LoadAtomic(header->creator_pid);
        bool inherited = false;
        if (creator != CurrentProcessId() && !IsProcessAlive(creator)) {
            inherited = std::atomic_ref<uint32_t>(header->creator_pid)
                            .compare_exchange_strong(creator, CurrentProcessId());
        }
        const int kept = std::exchange(fd.fd, -1);
        return std::unique_ptr<SharedObject>(new SharedObject(kept, base, existing_total, full, inherited, false));
    }
    errno = EAGAIN;
    return nullptr;
}

std::unique_ptr<SharedObject> SharedObject::Open(const std::string& name, Kind kind,
                                                 size_t payload_bytes, uint32_t live_creator_wait_ms) {
    ClearSharedObjectRefusal();
    const std::string full = FullName(name);
    Fd fd{OpenExisting(full)};
    if (fd.fd < 0) return nullptr;
    size_t total = 0;
    bool stale = false;
    void* base = MapWhenReady(fd.fd, full, &total, &stale, live_creator_wait_ms);
    if (base == nullptr) return nullptr;
    auto* header = static_cast<Header*>(base);
    if (!HeaderDamage(*header, total).empty() || header->kind != static_cast<uint32_t>(kind) ||
        header->payload_bytes < payload_bytes) {
        munmap(base, total);
        errno = EINVAL;
        return nullptr;
    }
    const int kept = std::exchange(fd.fd, -1);
    return std::unique_ptr<SharedObject>(new SharedObject(kept, base, total, full, false, false));
}

int SweepStaleSharedObjects() {
    const std::string prefix = Prefix();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/dev/shm"), closedir);
    if (!dir) return 0;
    int removed = 0;
    while (dirent* entry = readdir(dir.get())) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        const std::string full = std::string("/") + entry->d_name;
        Fd fd{shm_open(full.c_str(), O_RDONLY, 0)};
        if (fd.fd < 0) continue;
        struct stat st {};
        if (fstat(fd.fd, &st) != 0 || static_cast<size_t>(st.st_size) < SharedObject::kHeaderBytes) continue;
        if (st.st_uid != geteuid()) continue;  // not ours to judge or remove
        void* base = mmap(nullptr, sizeof(Header), PROT_READ, MAP_SHARED, fd.fd, 0);
        if (base == MAP_FAILED) continue;
        const auto* header = static_cast<const Header*>(base);
        const uint32_t creator = __atomic_load_n(&header->creator_pid, __ATOMIC_ACQUIRE);
        const bool ours = (header->magic & ~Header::kVersionMask) == Header::kMagicBase;  // of any layout
        const bool stale = ours && creator != 0 && !IsProcessAlive(creator);
        munmap(base, sizeof(Header));
        if (stale && shm_unlink(full.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace platform::ipc_detail
