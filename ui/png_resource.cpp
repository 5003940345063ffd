/*
 * Decodes PNG resources into images and can scale their colours by alpha; load failures are thrown
 * and caught within one function, so callers just get false.
 */
#include "ui/png_resource.h"

#include "common/base/qiv_exception.h"
#include "resources/png_resources.h"

bool LoadPngResource(uint32_t id, CImage& image, bool premultiply) {
    try {
        const std::span<const uint8_t> data = resources::FindPngResource(id);
        if (data.empty()) throw SetException(QIV_HERE, static_cast<int64_t>(id));
        if (!image.LoadPng(data)) throw SetException(QIV_HERE, static_cast<int64_t>(id));
        if (premultiply) PremultiplyImage(image);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

void PremultiplyImage(CImage& image) {
    // The loop below steps four bytes a pixel, which fits only 32-bit pictures.
    if (image.IsNull() || image.BitsPerPixel() != 32) return;
    for (int y = 0; y < image.Height(); ++y) {
        uint8_t* p = image.Bits() + static_cast<ptrdiff_t>(y) * image.Pitch();
        for (int x = 0; x < image.Width(); ++x, p += 4) {
            const unsigned alpha = p[3];
            if (alpha == 255) continue;
            // A byte of 200 at alpha 128 becomes 100. A second pass over the same picture would
            // darken it again.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] * alpha / 255);
        }
    }
}
