#pragma once
// Shared by the stitch tool's window tests: a window that keeps what a swap chain presented on it,
// a controllable millisecond clock, thumbnails of a known colour and the screenshot folder.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx/swap_chain.h"
#include "ui/ui_types.h"

namespace stitch_test {

// A child or top-level window that shows the last picture presented on it.
class PresentWindow : public platform::ui::Window, public platform::gfx::PresentSink {
public:
    void OnPresent(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) override {
        ++presents;
        picture.Create(width, height, 32);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(picture.Bits() + static_cast<size_t>(y) * picture.Pitch(), pixels + static_cast<size_t>(y) * stride,
                        static_cast<size_t>(width) * 4);
    }
    platform::ui::Bgra At(int x, int y) const { return picture.GetPixel(x, y); }
    int presents = 0;
    CImage picture;
};

// A side x side thumbnail in one colour, bytes blue, green, red, alpha.
inline std::vector<uint8_t> Thumb(uint8_t red, uint8_t green, uint8_t blue, int side = 120) {
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = blue;
        pixels[i + 1] = green;
        pixels[i + 2] = red;
        pixels[i + 3] = 255;
    }
    return pixels;
}

// A distinct colour per frame number (red carries the frame, so frames up to 255 differ).
inline std::vector<uint8_t> FrameThumb(int64_t frame) {
    return Thumb(static_cast<uint8_t>(frame), 200, static_cast<uint8_t>(255 - frame));
}

inline std::filesystem::path ScreenshotFolder() {
    const std::filesystem::path folder = std::filesystem::path(ORVIKA_TEST_BINARY_DIR) / "tests" / "output" / "stitch";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace stitch_test
