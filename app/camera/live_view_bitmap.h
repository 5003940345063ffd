#pragma once
#include <cstdint>
#include <span>

#include "app/render/frame_bitmap.h"
#include "platform/image/jpeg_decoder.h"

// One live-view picture made from the JPEG bytes of a stream part. It exists whether or not the
// bytes decode; a picture that did not decode cannot be locked, so the frame path drops it.
class CLiveViewBitmap final : public IFrameBitmap {
public:
    // Larger pictures are refused: a live view is far smaller, and a forged header must not make
    // the decoder claim gigabytes.
    static constexpr uint64_t kMaxPixels = uint64_t{1} << 24;
    // LockBits' status for a picture that did not decode (GDI+'s InvalidParameter).
    static constexpr int kNotDecoded = 2;

    explicit CLiveViewBitmap(std::span<const uint8_t> jpeg);

    bool IsDecoded() const { return !m_image.pixels.empty(); }
    int32_t GetWidth() const override { return m_image.width; }
    int32_t GetHeight() const override { return m_image.height; }
    int LockBits(const uint8_t** pixels, int32_t* stride) override;
    void UnlockBits() override {}

private:
    platform::DecodedImage m_image;
};
