#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::ipc_detail {

// Internal to platform/ipc: one POSIX shared-memory object "/orvika-<uid>-<name>" holding a
// header (magic, kind, creator's pid, ready flag) followed by `payload_bytes` of payload.
//
// Creation is race-free between processes: exactly one process wins O_CREAT|O_EXCL, sizes the
// object, reserves its header and the first `reserve_payload_bytes` of its payload with
// posix_fallocate, runs `init` on the payload and then marks it ready; the others wait (bounded)
// for the ready flag. An object left half made by a dead creator is replaced.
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
    // see shared_object_refusal.h, and left alone).
    static std::unique_ptr<SharedObject> Create(const std::string& name, Kind kind,
                                                size_t payload_bytes, InitFn init, void* context,
                                                size_t reserve_payload_bytes = SIZE_MAX);
    // Opens an existing, ready object; payload_bytes 0 takes the size from the object. Null when
    // there is none, it is of another kind or smaller than asked, or it is refused (EPERM).
    static std::unique_ptr<SharedObject> Open(const std::string& name, Kind kind,
                                              size_t payload_bytes);

    ~SharedObject();  // unmaps; the creator also unlinks the name
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    void* payload() const { return payload_; }
    size_t payload_bytes() const { return payload_bytes_; }
    bool created() const { return created_; }      // this object removes the name when it ends
    bool fresh() const { return fresh_; }          // made (and initialised) by this call
    uint32_t creator_pid() const;
    // Keeps the name when this object ends (used by tests that play a crashed creator).
    void ForgetOwnership() { created_ = false; }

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
