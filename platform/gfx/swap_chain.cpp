/*
 * Moves a window's back buffer to its sink as byte rows, with a second route for pictures composed
 * in memory. Present reads the back buffer into one reusable byte vector, forces alpha to 255 and
 * calls the sink. The memory route fills the same vector through CpuPixels, then either hands it
 * straight to the sink or uploads it into the back buffer. Because both routes share the vector, a
 * Present overwrites whatever the memory route left there.
 */
#include "platform/gfx/swap_chain.h"

#include <bit>
#include <cstring>
#include <vector>

#include "platform/gfx/gl_device_core.h"

namespace platform::gfx {

namespace {

// Sets the fourth byte of every four to 0xFF. A word at a time where the fourth byte is a word's
// top byte, which compilers turn into wide vector operations (a byte at a time is several times
// slower on a whole window).
void MakeOpaque(std::vector<uint8_t>& pixels) {
    if constexpr (std::endian::native == std::endian::little) {
        const size_t count = pixels.size() / 4;
        uint8_t* p = pixels.data();
        for (size_t i = 0; i < count; ++i) {
            // In hex, bytes 10 20 30 00 load as 0x00302010, become 0xFF302010 and are stored as 10
            // 20 30 FF. memcpy keeps the word access within the language's aliasing rules.
            uint32_t word;
            std::memcpy(&word, p + i * 4, 4);
            word |= 0xFF000000u;
            std::memcpy(p + i * 4, &word, 4);
        }
    } else {
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
    }
}

}  // namespace

struct SwapChain::Impl {
    std::shared_ptr<GlCore> core;
    std::shared_ptr<Texture2D> buffer;
    PresentSink* sink = nullptr;
    std::vector<uint8_t> pixels;  // reused between presents

    HRESULT MakeBuffer(int32_t width, int32_t height) {
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = Format::R8G8B8A8_UNORM;
        desc.bind_flags = BIND_RENDER_TARGET | BIND_SHADER_RESOURCE;
        // The new texture goes into a local first, so a failed creation leaves the previous back
        // buffer, and with it the old size, in place.
        std::shared_ptr<Texture2D> made;
        HRESULT hr = CreateTextureOnCore(core, desc, nullptr, &made);
        if (hr == S_OK) buffer = std::move(made);
        return hr;
    }
};

HRESULT CreateSwapChainOnCore(const std::shared_ptr<GlCore>& core, int32_t width, int32_t height,
                              PresentSink* sink, std::shared_ptr<SwapChain>* out) {
    auto impl = std::make_unique<SwapChain::Impl>();
    impl->core = core;
    impl->sink = sink;
    if (HRESULT hr = impl->MakeBuffer(width, height); hr != S_OK) return hr;
    *out = std::make_shared<SwapChain>(std::move(impl));
    return S_OK;
}

SwapChain::SwapChain(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SwapChain::~SwapChain() = default;

// The caller shares ownership: a buffer fetched before ResizeBuffers stays alive, but Present no
// longer reads it, so fetch it again after a resize.
HRESULT SwapChain::GetBuffer(uint32_t index, std::shared_ptr<Texture2D>* buffer) {
    if (!buffer || index != 0) return E_INVALIDARG;
    if (impl_->core->IsLost()) {
        buffer->reset();
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    *buffer = impl_->buffer;
    return S_OK;
}

HRESULT SwapChain::ResizeBuffers(int32_t width, int32_t height) {
    if (impl_->core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    return impl_->MakeBuffer(width, height);
}

HRESULT SwapChain::Present(uint32_t, uint32_t) {
    if (impl_->core->IsLost() || !impl_->core->MakeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;
    const TextureDesc& desc = impl_->buffer->GetDesc();
    const int32_t stride = desc.width * 4;
    impl_->pixels.resize(static_cast<size_t>(stride) * desc.height);
    if (!ReadTexturePixels(*impl_->core, impl_->buffer->impl(), impl_->pixels.data(), static_cast<uint32_t>(stride)))
        return E_FAIL;
    // A window shows its target opaque, whatever alpha the drawing left.
    MakeOpaque(impl_->pixels);
    if (impl_->sink) impl_->sink->OnPresent(impl_->pixels.data(), desc.width, desc.height, stride);
    return S_OK;
}

// While the size is unchanged, the pointer and contents stay as they were. After ResizeBuffers the
// vector may reallocate here, so pointers from earlier calls must not be reused.
uint8_t* SwapChain::CpuPixels() {
    const TextureDesc& desc = impl_->buffer->GetDesc();
    impl_->pixels.resize(static_cast<size_t>(desc.width) * 4 * desc.height);
    return impl_->pixels.data();
}

HRESULT SwapChain::PresentCpuPixels() {
    if (impl_->core->IsLost()) return DXGI_ERROR_DEVICE_REMOVED;
    const TextureDesc& desc = impl_->buffer->GetDesc();
    // The vector is empty until CpuPixels or Present sizes it, and has the wrong length after a
    // resize that changes the pixel count. Failing here keeps the sink from reading past its end.
    if (impl_->pixels.size() != static_cast<size_t>(desc.width) * 4 * desc.height) return E_FAIL;
    if (impl_->sink) impl_->sink->OnPresent(impl_->pixels.data(), desc.width, desc.height, desc.width * 4);
    return S_OK;
}

HRESULT SwapChain::UploadCpuPixels() {
    if (impl_->core->IsLost() || !impl_->core->MakeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;
    const TextureDesc& desc = impl_->buffer->GetDesc();
    if (impl_->pixels.size() != static_cast<size_t>(desc.width) * 4 * desc.height) return E_FAIL;
    impl_->buffer->impl().Upload(impl_->pixels.data(), static_cast<uint32_t>(desc.width) * 4);
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

void SwapChain::SetPresentSink(PresentSink* sink) { impl_->sink = sink; }
int32_t SwapChain::GetWidth() const { return impl_->buffer->GetDesc().width; }
int32_t SwapChain::GetHeight() const { return impl_->buffer->GetDesc().height; }

}  // namespace platform::gfx
