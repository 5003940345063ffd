#pragma once
// Names of the window layer's types as the control kit uses them.
#include "platform/ui/bitmap.h"
#include "platform/ui/dc.h"
#include "platform/ui/draw_text_flags.h"
#include "platform/ui/font.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window.h"
#include "platform/ui/window_messages.h"

using CImage = platform::ui::Bitmap;  // 32-bit pictures carry premultiplied alpha once loaded so
using CDC = platform::ui::DC;
using CFont = platform::ui::Font;
using Rect = platform::ui::Rect;
using Point = platform::ui::Point;
using Size = platform::ui::Size;
