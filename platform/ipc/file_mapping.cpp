/*
 * Presents a named shared-memory block as a thin layer over SharedObject. Create and Open each
 * obtain a SharedObject of the Mapping kind and wrap it in a FileMapping, or return null when they
 * get none. Create also carries the caller's initializer through a plain function and an untyped
 * context pointer. The remaining methods forward to the object held in Impl.
 */
#include "platform/ipc/file_mapping.h"

#include "platform/ipc/shared_object.h"

namespace platform {

using ipc_detail::SharedObject;

struct FileMapping::Impl {
    std::unique_ptr<SharedObject> object;
};

namespace {

void RunInitializer(void* payload, size_t size_bytes, void* context) {
    // The context is the address of Create's Initializer argument. By default that is an empty
    // function, and calling one would throw.
    const auto* initialize = static_cast<const FileMapping::Initializer*>(context);
    if (initialize != nullptr && *initialize) (*initialize)(payload, size_bytes);
}

}  // namespace

FileMapping::FileMapping(std::unique_ptr<Impl> impl, bool already_existed)
    : impl_(std::move(impl)), already_existed_(already_existed) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs for deleting it.
FileMapping::~FileMapping() = default;

std::unique_ptr<FileMapping> FileMapping::Create(const std::string& name, size_t size_bytes,
                                                 const Initializer& initialize, size_t reserve_bytes) {
    // The context points to the caller's argument, so it must not be kept beyond this call.
    // RunInitializer restores the const that the cast removes.
    auto object = SharedObject::Create(name, SharedObject::Kind::Mapping, size_bytes,
                                       RunInitializer, const_cast<Initializer*>(&initialize), reserve_bytes);
    if (!object) return nullptr;
    // Read before the object moves into Impl, which leaves this pointer null.
    const bool existed = !object->fresh();
    // Plain new, because make_unique cannot reach the private constructor.
    return std::unique_ptr<FileMapping>(
        new FileMapping(std::make_unique<Impl>(Impl{std::move(object)}), existed));
}

std::unique_ptr<FileMapping> FileMapping::Open(const std::string& name) {
    auto object = SharedObject::Open(name, SharedObject::Kind::Mapping, 0);
    if (!object) return nullptr;
    return std::unique_ptr<FileMapping>(new FileMapping(std::make_unique<Impl>(Impl{std::move(object)}), true));
}

void* FileMapping::data() const { return impl_->object->payload(); }
size_t FileMapping::size_bytes() const { return impl_->object->payload_bytes(); }
ProcessId FileMapping::CreatorProcess() const { return impl_->object->creator_pid(); }
int FileMapping::Reserve(size_t offset, size_t bytes) { return impl_->object->ReservePayload(offset, bytes); }
void FileMapping::Release(size_t offset, size_t bytes) { impl_->object->ReleasePayload(offset, bytes); }
size_t FileMapping::ReservedBytes() const { return impl_->object->ReservedPayloadBytes(); }

}  // namespace platform
