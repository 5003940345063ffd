#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::ipc_detail {

// The header page of every shared object. Its first 16 bytes (magic, kind, ready, creator's pid)
// keep their place in every layout version, so that a leftover of another version is still known
// as this suite's and swept once its creator is gone.
struct SharedObjectHeader {
    static constexpr uint32_t kMagicBase = 0x4F525600;  // "ORV", then the layout version
    static constexpr uint32_t kLayoutVersion = 2;
    static constexpr uint32_t kMagic = kMagicBase | kLayoutVersion;
    static constexpr uint32_t kVersionMask = 0xFF;
    static constexpr size_t kMaxChunks = 4000;

    uint32_t magic;
    uint32_t kind;
    uint32_t ready;        // 0 while the creator initialises, then 1 (atomic access)
    uint32_t creator_pid;  // atomic access: a creator's heir takes it over by compare-exchange
    uint64_t payload_bytes;
    uint64_t chunk_bytes;  // the payload's reservation unit, a multiple of the page size
    // 1 when the chunk's pages are reserved (atomic access).
    uint8_t chunk_reserved[kMaxChunks];
};
static_assert(offsetof(SharedObjectHeader, creator_pid) == 12 && offsetof(SharedObjectHeader, payload_bytes) == 16 &&
              offsetof(SharedObjectHeader, chunk_bytes) == 24 && offsetof(SharedObjectHeader, chunk_reserved) == 32);
static_assert(sizeof(SharedObjectHeader) == 4032);

// Internal to platform/ipc: one POSIX shared-memory object "/orvika-<uid>-<name>" holding a
// SharedObjectHeader in its first page followed by `payload_bytes` of payload.
//
// Creation is race-free between processes: exactly one process wins O_CREAT|O_EXCL, sizes the
// object, reserves its header and the first `reserve_payload_bytes` of its payload with
// posix_fallocate, runs `init` on the payload and then marks it ready; the others wait for the
// ready flag, a bounded time (see Create). An object left half made by a dead creator is replaced.
// A header is checked before it is used: one that does not describe its object (another layout
// version, a payload size other than the object's, a chunk size other than its payload's) is
// damaged; Create replaces a damaged object (it is this user's own: other users' are refused
// before their header is read), Open refuses it.
//
// The rest of the payload is reserved on demand (ReservePayload) in chunks of at least 1 MiB; the
// header page records which chunks are reserved, so every process sees one state. Reserved pages
// never fail to be written; a write to a page that was never reserved may find /dev/shm full
// (SIGBUS), so callers reserve a range before they write to it.
class SharedObject {
public:
    enum class Kind : uint32_t { Mutex = 1, Event = 2, Mapping = 3 };
    using InitFn = void (*)(void* payload, size_t payload_bytes, void* context);

    // Creates the object (O_CREAT|O_EXCL, mode 0600), or opens it when a live one of that name
    // and kind exists (created() tells which). Null on failure (errno kept); ENOSPC when /dev/shm
    // cannot hold it; EPERM when the existing object is not private to this user (it is refused,
    // see shared_object_refusal.h, and left alone); ETIMEDOUT when the existing one's creator runs
    // but has not marked it ready within kLiveCreatorWaitMs (refused the same way, naming that
    // process: a stopped program, or one that took the pid of a creator that crashed).
    // `live_creator_wait_ms` 0 waits kLiveCreatorWaitMs (or the test hook's wait).
    static std::unique_ptr<SharedObject> Create(const std::string& name, Kind kind,
                                                size_t payload_bytes, InitFn init, void* context,
                                                size_t reserve_payload_bytes = SIZE_MAX,
                                                uint32_t live_creator_wait_ms = 0);
    // Opens an existing, ready object; payload_bytes 0 takes the size from the object. Null when
    // there is none, it is of another kind or smaller than asked, or it is refused (EPERM; and
    // ETIMEDOUT when it was never finished, waited for as in Create).
    static std::unique_ptr<SharedObject> Open(const std::string& name, Kind kind,
                                              size_t payload_bytes, uint32_t live_creator_wait_ms = 0);

    ~SharedObject();  // unmaps; the creator also unlinks the name
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    void* payload() const { return payload_; }
    size_t payload_bytes() const { return payload_bytes_; }
    bool created() const { return created_; }      // this object removes the name when it ends
    bool fresh() const { return fresh_; }          // made (and initialised) by this call
    uint32_t creator_pid() const;

    // Reserves the chunks of the payload that [offset, offset + bytes) touches and that are not
    // reserved yet. 0, or the errno of posix_fallocate (ENOSPC: /dev/shm is full; the range stays
    // unreserved). Callers keep ReleasePayload from running on the same chunks at the same time.
    int ReservePayload(size_t offset, size_t bytes);
    // Gives back the chunks that lie wholly inside [offset, offset + bytes) (the last chunk may
    // end with the payload): their pages read as zero afterwards and count as unreserved.
    void ReleasePayload(size_t offset, size_t bytes);
    // Bytes of the payload reserved now (whole chunks; the last may be shorter).
    size_t ReservedPayloadBytes() const;

    // Full shared-memory name for an object name: "/orvika-<uid>-<name>".
    static std::string FullName(const std::string& name);

    // Header size: a whole page, so that payloads stay page aligned.
    static constexpr size_t kHeaderBytes = 4096;
    // How long an opener waits for a creator that runs to mark its object ready (the largest
    // objects take well under a second to make), and for one that has not yet written its pid.
    static constexpr uint32_t kLiveCreatorWaitMs = 10000;
    static constexpr uint32_t kUnknownCreatorWaitMs = 2000;
    // Test hook: another wait for a live creator (0 restores kLiveCreatorWaitMs).
    static void SetLiveCreatorWaitForTesting(uint32_t ms);

private:
    SharedObject(int fd, void* base, size_t total_bytes, std::string full_name, bool created, bool fresh);
    int fd_;  // kept for reserving and releasing chunks
    void* base_;
    void* payload_;
    size_t total_bytes_;
    size_t payload_bytes_;
    std::string full_name_;
    bool created_;
    bool fresh_;
};

// Removes this user's shared-memory objects (owned by this user) whose creating process no longer
// runs.
// Returns how many were removed.
int SweepStaleSharedObjects();

}  // namespace platform::ipc_detail
