#pragma once
// Geometry, colour and message-parameter types of the window layer. Plain C++: the upper layers
// use them without seeing the toolkit underneath.
#include <algorithm>
#include <cstdint>

// Colours as the drawing calls take them: 0x00BBGGRR.
using COLORREF = uint32_t;
constexpr COLORREF RGB(int red, int green, int blue) {
    return static_cast<COLORREF>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr uint8_t GetRValue(COLORREF colour) { return static_cast<uint8_t>(colour & 0xFF); }
constexpr uint8_t GetGValue(COLORREF colour) { return static_cast<uint8_t>((colour >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF colour) { return static_cast<uint8_t>((colour >> 16) & 0xFF); }

// Message parameters, as window messages carry them.
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

namespace platform::ui {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle whose right and bottom edges lie outside it (Windows' convention).
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    constexpr bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    constexpr Point TopLeft() const { return {left, top}; }
    constexpr Size GetSize() const { return {Width(), Height()}; }
    constexpr Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    constexpr Rect Deflate(int d) const { return {left + d, top + d, right - d, bottom - d}; }
    constexpr Rect Intersect(const Rect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    static constexpr Rect FromSize(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace platform::ui
