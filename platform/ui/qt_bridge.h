/*
 * Defines the image behind a Bitmap and the small inline conversions that the window layer's
 * sources share; only ToQFont has its body elsewhere, in font.cpp.
 */
#pragma once
// Conversions between the window layer's types and the toolkit's. Private to platform/ui's .cpp
// files.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <string>
#include <string_view>

#include "platform/ui/bitmap.h"
#include "platform/ui/font.h"
#include "platform/ui/ui_types.h"

namespace platform::ui {

struct Bitmap::Impl {
    QImage image;  // Format_ARGB32_Premultiplied (32-bit) or Format_RGB32 (24-bit)
    int bits_per_pixel = 0;
};

// A const Bitmap still gives a writable image, so a caller can replace or paint the picture
// through it.
inline QImage& ImageOf(const Bitmap& bitmap) { return bitmap.impl()->image; }

// Built from sizes, not edges, because QRect's right() is inclusive: left 10 and width 5 give 14.
inline QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
inline Rect FromQRect(const QRect& r) { return Rect::FromSize(r.x(), r.y(), r.width(), r.height()); }
inline QPoint ToQPoint(Point p) { return QPoint(p.x, p.y); }
inline Point FromQPoint(const QPoint& p) { return {p.x(), p.y()}; }
inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string FromQString(const QString& text) { return text.toUtf8().toStdString(); }

QFont ToQFont(const Font& font);

}  // namespace platform::ui
