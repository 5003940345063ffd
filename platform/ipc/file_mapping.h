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
// All of its pages are reserved when it is created, so a full /dev/shm fails here and never later.
class FileMapping final {
public:
    // Run once by the creating process on the zero-filled data before any other process can
    // open the mapping.
    using Initializer = std::function<void(void* data, size_t size_bytes)>;

    // Creates the mapping of `size_bytes`, or opens it when it exists already (AlreadyExisted()
    // tells; the existing one must be at least that large). Null on failure, with errno set
    // (ENOSPC when shared memory is full).
    static std::unique_ptr<FileMapping> Create(const std::string& name, size_t size_bytes,
                                               const Initializer& initialize = nullptr);
    // Opens an existing mapping; null when none of that name exists.
    static std::unique_ptr<FileMapping> Open(const std::string& name);

    ~FileMapping();  // unmaps; the creator also removes the name
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    void* data() const;
    size_t size_bytes() const;
    bool AlreadyExisted() const { return already_existed_; }
    ProcessId CreatorProcess() const;

    // Keeps the name when this object ends, as a creator that crashed would (tests only).
    void LeakNameForTest();

    struct Impl;
private:
    FileMapping(std::unique_ptr<Impl> impl, bool already_existed);
    std::unique_ptr<Impl> impl_;
    bool already_existed_;
};

}  // namespace platform
