#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

// The CPU copy of a dynamic or staging texture holds one row and kShadowSlack bytes more than its
// picture (see ExchangeShadow).
inline constexpr size_t kShadowSlack = 16;

// A 2D texture of one mip level, made by Device::CreateTexture2D. Shared ownership: views and bound
// pipeline slots keep it alive.
class Texture2D {
public:
    struct Impl;
    explicit Texture2D(std::unique_ptr<Impl> impl);
    ~Texture2D();
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

    const TextureDesc& GetDesc() const;

    // Dynamic textures: Map(WriteDiscard) hands out a CPU buffer of the whole texture (rows top first,
    // row_pitch apart; the old contents are undefined) and may be called from any thread; the pixels
    // reach the GPU when the texture is next used. Staging textures: Map(Read) on the device's thread.
    // Only subresource 0 exists. Map and Unmap come in pairs on one thread; a texture is mapped once
    // at a time. Errors: E_INVALIDARG (wrong usage, type or subresource, already mapped),
    // DXGI_ERROR_DEVICE_REMOVED after a device loss.
    HRESULT Map(uint32_t subresource, MapType type, MappedTexture* mapped);
    void Unmap(uint32_t subresource);
    // Dynamic textures, on the device's thread while no producer has it mapped: hands the CPU copy
    // (rows row_pitch apart) to the caller in exchange for `storage` (resized to the copy's size), so
    // that a reader takes the newest pixels without copying them. The texture's contents are then
    // undefined until it is next mapped. The copy holds one row and kShadowSlack bytes past the
    // picture. False (nothing exchanged) for other textures or while mapped.
    bool ExchangeShadow(std::vector<uint8_t>& storage, uint32_t* row_pitch);

    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Views keep their texture alive; a texture may be released by its creator once its views exist.
class ShaderResourceView {
public:
    explicit ShaderResourceView(std::shared_ptr<Texture2D> texture) : texture_(std::move(texture)) {}
    const std::shared_ptr<Texture2D>& GetResource() const { return texture_; }
private:
    std::shared_ptr<Texture2D> texture_;
};

class RenderTargetView {
public:
    explicit RenderTargetView(std::shared_ptr<Texture2D> texture) : texture_(std::move(texture)) {}
    const std::shared_ptr<Texture2D>& GetResource() const { return texture_; }
private:
    std::shared_ptr<Texture2D> texture_;
};

class DepthStencilView {
public:
    explicit DepthStencilView(std::shared_ptr<Texture2D> texture) : texture_(std::move(texture)) {}
    const std::shared_ptr<Texture2D>& GetResource() const { return texture_; }
private:
    std::shared_ptr<Texture2D> texture_;
};

}  // namespace platform::gfx
