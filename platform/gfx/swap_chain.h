#pragma once
#include <cstdint>
#include <memory>

#include "platform/gfx/texture_2d.h"

namespace platform::gfx {

// Receives the pictures a window target presents. The window layer implements it; the graphics
// layer knows no windows.
class PresentSink {
public:
    virtual ~PresentSink() = default;
    // Called on the presenting (render) thread inside SwapChain::Present. pixels: width x height
    // 32-bit pixels, rows top first, stride_bytes apart, bytes blue, green, red, alpha with alpha 255
    // (a window target is opaque, so the pixels are also premultiplied): the memory layout of
    // QImage::Format_ARGB32_Premultiplied. Valid only during the call; copy what is kept.
    virtual void OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride_bytes) = 0;
};

// A window target: one R8G8B8A8 back buffer (render target and shader resource) whose pixels go to
// the sink on Present. The sink is not owned and may be null (presents then go nowhere); it must
// outlive the swap chain or be replaced first.
class SwapChain {
public:
    struct Impl;
    explicit SwapChain(std::unique_ptr<Impl> impl);
    ~SwapChain();
    SwapChain(const SwapChain&) = delete;
    SwapChain& operator=(const SwapChain&) = delete;

    // Buffer 0 is the only buffer.
    HRESULT GetBuffer(uint32_t index, std::shared_ptr<Texture2D>* buffer);
    // Makes a new back buffer of the size; views made on the old one keep the old texture.
    HRESULT ResizeBuffers(int32_t width, int32_t height);
    // sync_interval and flags are accepted and ignored. DXGI_ERROR_DEVICE_REMOVED after a device loss.
    HRESULT Present(uint32_t sync_interval, uint32_t flags);
    // A picture made in memory instead of drawn: CpuPixels is a buffer of the back buffer's size
    // (rows top first, width x 4 bytes apart, bytes blue, green, red, alpha), kept between frames.
    // PresentCpuPixels hands it to the sink as it stands (the maker writes alpha 255); UploadCpuPixels puts it into
    // the back buffer instead, to be drawn over and then presented with Present.
    uint8_t* CpuPixels();
    HRESULT PresentCpuPixels();
    HRESULT UploadCpuPixels();
    void SetPresentSink(PresentSink* sink);
    int32_t GetWidth() const;
    int32_t GetHeight() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::gfx
