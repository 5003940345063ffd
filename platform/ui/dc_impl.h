#pragma once
// The inside of a DC, shared by dc.cpp and the window code that makes paint DCs.
#include <QImage>
#include <QPainter>
#include <QRect>

#include "platform/ui/dc.h"

namespace platform::ui {

struct DC::Impl {
    // Memory DC: the selected bitmap's image. Window DC: the painter of the running paint.
    QImage* target = nullptr;
    int target_bits_per_pixel = 0;
    QPainter* painter = nullptr;
    QRect paint_rect;
    QImage scratch;  // surface of a measuring DC
};

}  // namespace platform::ui
