#pragma once
// A picture in memory: rows top-down, 4 bytes per pixel in the order blue, green, red, alpha (the
// byte order of a 32-bit DIB section). A 32-bit bitmap carries alpha; drawing it with per-pixel
// alpha expects premultiplied colour. A 24-bit bitmap keeps alpha at 255 and ignores it.
// Owned by one thread at a time; move-only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/ui/ui_types.h"

namespace platform::ui {

struct Bgra {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 0;
    friend bool operator==(const Bgra&, const Bgra&) = default;
};

class Bitmap {
public:
    Bitmap();
    ~Bitmap();
    Bitmap(Bitmap&&) noexcept;
    Bitmap& operator=(Bitmap&&) noexcept;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Replaces the picture by a new one of all-zero pixels (alpha 0; 255 for 24-bit).
    // bits_per_pixel is 24 or 32. False (and empty) for a size of 0 or an unsupported depth.
    bool Create(int width, int height, int bits_per_pixel);
    void Destroy();
    bool IsNull() const;

    // Decodes a PNG image held in memory. A picture with an alpha channel becomes a 32-bit bitmap
    // with its colour as stored (not premultiplied); one without becomes 24-bit. On failure the
    // bitmap is empty and the result false.
    bool LoadPng(std::span<const uint8_t> data);
    // Writes the picture as a PNG file (32-bit pictures with their alpha as stored).
    bool SavePng(const std::string& path) const;

    int Width() const;
    int Height() const;
    Size GetSize() const { return {Width(), Height()}; }
    int BitsPerPixel() const;  // 0 when empty
    int Pitch() const;         // bytes per row
    uint8_t* Bits();           // first byte of the top row; null when empty
    const uint8_t* Bits() const;

    Bgra GetPixel(int x, int y) const;  // zero pixel outside the picture
    void SetPixel(int x, int y, Bgra pixel);

    Bitmap Clone() const;

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
