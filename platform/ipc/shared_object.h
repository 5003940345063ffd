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
// object with posix_fallocate, runs `init` on the payload and then marks it ready; the others wait
// (bounded) for the ready flag. An object left half made by a dead creator is replaced.
class SharedObject {
public:
    enum class Kind : uint32_t { Mutex = 1, Event = 2, Mapping = 3 };
    using InitFn = void (*)(void* payload, size_t payload_bytes, void* context);

    // Creates the object, or opens it when a live one of that name and kind exists (created()
    // tells which). Null on failure (errno kept); ENOSPC when /dev/shm cannot hold it.
    static std::unique_ptr<SharedObject> Create(const std::string& name, Kind kind,
                                                size_t payload_bytes, InitFn init, void* context);
    // Opens an existing, ready object; payload_bytes 0 takes the size from the object. Null when
    // there is none, it is of another kind or smaller than asked.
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

    // Full shared-memory name for an object name: "/orvika-<uid>-<name>".
    static std::string FullName(const std::string& name);

    // Header size: a whole page, so that payloads stay page aligned.
    static constexpr size_t kHeaderBytes = 4096;

private:
    SharedObject(void* base, size_t total_bytes, std::string full_name, bool created, bool fresh);
    void* base_;
    void* payload_;
    size_t total_bytes_;
    size_t payload_bytes_;
    std::string full_name_;
    bool created_;
    bool fresh_;
};

// Removes this user's shared-memory objects whose creating process no longer runs.
// Returns how many were removed.
int SweepStaleSharedObjects();

}  // namespace platform::ipc_detail
