#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/process.h"

namespace platform {

// A named block of shared memory (the role of a page-file-backed file mapping), mapped whole and
// read-write for as long as the object lives. The per-user prefix is added to the name inside.
//
// Shared memory on Linux takes real memory for every page reserved. A mapping reserves its first
// `reserve_bytes` when it is created and the rest when asked (Reserve), so that a full /dev/shm
// fails there, with ENOSPC, and never as a SIGBUS on a later write; Release gives pages back. The
// reservation state lives in the shared object: every process that maps it sees the same state.
// Writing to bytes that are not reserved is the caller's fault.
class FileMapping final {
public:
    // Run once by the creating process on the zero-filled data before any other process can
    // open the mapping.
    using Initializer = std::function<void(void* data, size_t size_bytes)>;

    // Creates the mapping of `size_bytes` with its first `reserve_bytes` reserved (all by
    // default), or opens it when it exists already (AlreadyExisted() tells; the existing one must
    // be at least that large). Null on failure, with errno set (ENOSPC when shared memory is
    // full; EPERM when the existing one is not private to this user and so refused, see
    // shared_object_refusal.h). The initializer may write only to the reserved bytes.
    static std::unique_ptr<FileMapping> Create(const std::string& name, size_t size_bytes,
                                               const Initializer& initialize = nullptr,
                                               size_t reserve_bytes = SIZE_MAX);
    // Opens an existing mapping; null when none of that name exists or it is refused.
    static std::unique_ptr<FileMapping> Open(const std::string& name);

    ~FileMapping();  // unmaps; the creator also removes the name
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    void* data() const;
    size_t size_bytes() const;
    bool AlreadyExisted() const { return already_existed_; }
    ProcessId CreatorProcess() const;

    // Reserves [offset, offset + bytes) (in chunks of at least 1 MiB; what is reserved already
    // costs nothing). 0, or an errno: ENOSPC when shared memory is full. Reserve and Release of
    // the same bytes must not run at the same time, in any process (the caller's lock).
    int Reserve(size_t offset, size_t bytes);
    // Gives back the whole chunks inside [offset, offset + bytes): they read as zero afterwards
    // and must be reserved again before they are written.
    void Release(size_t offset, size_t bytes);
    // Bytes reserved now.
    size_t ReservedBytes() const;

    struct Impl;
private:
    FileMapping(std::unique_ptr<Impl> impl, bool already_existed);
    std::unique_ptr<Impl> impl_;
    bool already_existed_;
};

}  // namespace platform
