#pragma once
#include <cstdint>
#include <memory>

namespace platform::gfx {

// An immutable buffer of Vertex_t made by Device::CreateVertexBuffer.
class VertexBuffer {
public:
    struct Impl;
    explicit VertexBuffer(std::unique_ptr<Impl> impl);
    ~VertexBuffer();
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    uint32_t GetVertexCount() const;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::gfx
