/*
 * Holds a picture as a QImage plus its depth, 24 or 32. Both depths take 4 bytes per pixel, so
 * pixel access is the same for either. Colour bytes are kept as they come: the 32-bit image is
 * labelled premultiplied even when its colour is straight, and loading and saving change the
 * label, not the bytes. Create and LoadPng empty the bitmap before they check their input, so a
 * failed call does not leave the old picture behind.
 */
#include "platform/ui/bitmap.h"

#include <QImageReader>
#include <QBuffer>
#include <cstring>

#include "platform/ui/qt_bridge.h"

namespace platform::ui {

Bitmap::Bitmap() : impl_(std::make_unique<Impl>()) {}
Bitmap::~Bitmap() = default;
// The source gets a fresh empty Impl because the methods dereference impl_ unchecked; a moved-from
// bitmap can thus still be queried or filled again.
Bitmap::Bitmap(Bitmap&& other) noexcept : impl_(std::move(other.impl_)) { other.impl_ = std::make_unique<Impl>(); }
Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this != &other) {
        impl_ = std::move(other.impl_);
        other.impl_ = std::make_unique<Impl>();
    }
    return *this;
}

bool Bitmap::Create(int width, int height, int bits_per_pixel) {
    Destroy();
    if (width <= 0 || height <= 0 || (bits_per_pixel != 24 && bits_per_pixel != 32)) return false;
    QImage image(width, height, bits_per_pixel == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return false;
    // QImage leaves new pixels uninitialised. The 24-bit fill is opaque black, since Format_RGB32
    // expects 0xFF in the top byte.
    image.fill(bits_per_pixel == 32 ? 0u : 0xFF000000u);
    impl_->image = std::move(image);
    impl_->bits_per_pixel = bits_per_pixel;
    return true;
}

void Bitmap::Destroy() {
    impl_->image = QImage();
    impl_->bits_per_pixel = 0;
}

bool Bitmap::IsNull() const { return impl_->image.isNull(); }

bool Bitmap::LoadPng(std::span<const uint8_t> data) {
    Destroy();
    if (data.empty()) return false;
    // fromRawData does not copy, so `data` has to stay valid until the reader has finished below.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QImage decoded = reader.read();
    if (decoded.isNull()) return false;
    if (decoded.hasAlphaChannel()) {
        // Keep the stored (straight) colour bytes: premultiplying is the caller's choice.
        QImage straight = decoded.convertToFormat(QImage::Format_ARGB32);
        // Converting to the premultiplied format would scale the colour: 200 at alpha 128 would
        // become about 100. Copying the rows under the new label keeps the 200.
        QImage image(straight.width(), straight.height(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), straight.constScanLine(y), static_cast<size_t>(image.width()) * 4);
        impl_->image = std::move(image);
        impl_->bits_per_pixel = 32;
    } else {
        impl_->image = decoded.convertToFormat(QImage::Format_RGB32);
        impl_->bits_per_pixel = 24;
    }
    return !impl_->image.isNull();
}

bool Bitmap::SavePng(const std::string& path) const {
    if (IsNull()) return false;
    const QImage& image = impl_->image;
    // Write the bytes as stored; reinterpret them as straight alpha so that no conversion happens.
    QImage out(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
               impl_->bits_per_pixel == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // `out` borrows the pixels of impl_->image, which outlives this call.
    return out.save(QString::fromStdString(path), "PNG");
}

int Bitmap::Width() const { return impl_->image.width(); }
int Bitmap::Height() const { return impl_->image.height(); }
int Bitmap::BitsPerPixel() const { return impl_->bits_per_pixel; }
int Bitmap::Pitch() const { return IsNull() ? 0 : static_cast<int>(impl_->image.bytesPerLine()); }
// The pointer goes into the current image, so it must not be used after Create, LoadPng or
// Destroy.
uint8_t* Bitmap::Bits() { return IsNull() ? nullptr : impl_->image.bits(); }
const uint8_t* Bitmap::Bits() const { return IsNull() ? nullptr : impl_->image.constBits(); }

Bgra Bitmap::GetPixel(int x, int y) const {
    if (IsNull() || x < 0 || y < 0 || x >= Width() || y >= Height()) return {};
    const uint8_t* p = impl_->image.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

void Bitmap::SetPixel(int x, int y, Bgra pixel) {
    if (IsNull() || x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    uint8_t* p = impl_->image.scanLine(y) + x * 4;
    p[0] = pixel.b;
    p[1] = pixel.g;
    p[2] = pixel.r;
    p[3] = impl_->bits_per_pixel == 32 ? pixel.a : 0xFF;
}

Bitmap Bitmap::Clone() const {
    Bitmap copy;
    // copy() duplicates the pixels at once, where plain assignment would share them until one side
    // is written.
    copy.impl_->image = impl_->image.copy();
    copy.impl_->bits_per_pixel = impl_->bits_per_pixel;
    return copy;
}

}  // namespace platform::ui
