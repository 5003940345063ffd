/*
 * Decodes a JPEG once, at construction, then lends out its pixels at four bytes each without
 * copying them.
 */
#include "app/camera/live_view_bitmap.h"

CLiveViewBitmap::CLiveViewBitmap(std::span<const uint8_t> jpeg) {
    platform::CJpegDecoder::Decode(jpeg, m_image, nullptr, kMaxPixels);
}

int CLiveViewBitmap::LockBits(const uint8_t** pixels, int32_t* stride) {
    if (!IsDecoded()) return kNotDecoded;
    *pixels = m_image.pixels.data();
    *stride = m_image.width * 4;
    return 0;
}
