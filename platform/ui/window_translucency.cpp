// Translucent top-level windows: a constant window alpha (SetLayeredWindowAttributes) and layered
// surfaces with per-pixel alpha (UpdateLayeredWindow).
//
// A compositing manager blends such windows with whatever lies beneath them. Without one the
// window system shows them opaque, so this layer blends them itself: over a picture of the
// program's own windows beneath (the owner's top-level window, and that one's owner, and so on),
// rendered off screen for each paint. When one of those windows repaints, the translucent windows
// above it are asked to repaint the same area, so they follow what they cover.
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/ui/compositing.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/window_impl.h"

namespace platform::ui {
namespace {

int g_content_only = 0;    // snapshots: the windows' own content
int g_backdrop_depth = 0;  // painting the windows beneath a self-composed one
// Top-level windows that were made translucent; dead or opaque ones are dropped when met.
std::vector<WindowHandle> g_translucent;

bool IsTranslucent(const Window& window) {
    const Window::Impl& impl = *window.impl();
    return window.GetKind() != WindowKind::Child && impl.widget && (impl.layered || impl.constant_alpha < 255);
}

QRect ScreenRectOf(const QWidget& widget, const QRect& client) {
    return QRect(widget.mapToGlobal(client.topLeft()), client.size());
}

// Decides who blends the window, the window system or this layer, and sets it up for that.
void ApplyTranslucency(Window& window) {
    Window::Impl& impl = *window.impl();
    QWidget* widget = impl.widget;
    if (!widget || window.GetKind() == WindowKind::Child) return;
    const bool translucent = IsTranslucent(window);
    const bool self_composed = translucent && !IsCompositingActive();
    if (!impl.layered) {
        // A layered window's alpha is applied to its surface when it is painted.
        const qreal opacity = translucent && !self_composed ? impl.constant_alpha / 255.0 : 1.0;
        if (widget->windowOpacity() != opacity) widget->setWindowOpacity(opacity);
    }
    if (self_composed != impl.self_composed) {
        impl.self_composed = self_composed;
        impl.content = QImage();
        widget->update();
    }
    const WindowHandle handle = window.GetSafeHwnd();
    if (translucent && std::find(g_translucent.begin(), g_translucent.end(), handle) == g_translucent.end())
        g_translucent.push_back(handle);
}

// Renders the windows beneath `window` that overlap `screen`, lowest first.
void PaintOwnersBeneath(const Window& window, QPainter& painter, const QRect& screen) {
    if (window.GetKind() == WindowKind::Child) return;
    Window* top = detail::TopLevelOf(window.GetParent());
    if (!top || !top->impl()->widget) return;
    PaintOwnersBeneath(*top, painter, screen);
    QWidget* widget = top->impl()->widget;
    if (!widget->isVisible()) return;
    const QRect top_screen = ScreenRectOf(*widget, widget->rect());
    const QRect overlap = top_screen & screen;
    if (overlap.isEmpty()) return;
    widget->render(&painter, overlap.topLeft() - screen.topLeft(), QRegion(overlap.translated(-top_screen.topLeft())),
                   QWidget::DrawChildren);
}

// What the screen shows beneath the window over `screen`: the program's windows there, black
// elsewhere (what lies outside the program is not known).
QImage Backdrop(const Window& window, const QRect& screen) {
    QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    ++g_backdrop_depth;
    PaintOwnersBeneath(window, painter, screen);
    --g_backdrop_depth;
    return image;
}

// Whether `below` is one of the windows that lie beneath `window` (its owners' top-level windows).
bool LiesBeneath(const Window* below, const Window& window) {
    for (const Window* top = &window; top && top->GetKind() != WindowKind::Child;) {
        top = detail::TopLevelOf(top->GetParent());
        if (top == below) return true;
    }
    return false;
}

// A window repainted `client` (its client coordinates): the self-composed windows over it redraw
// what they cover of it.
void TellWindowsAbove(Window& painted, const QRect& client) {
    if (g_translucent.empty() || g_backdrop_depth > 0 || g_content_only > 0) return;
    QWidget* widget = painted.impl()->widget;
    Window* top = detail::TopLevelOf(&painted);
    if (!widget || !top) return;
    const QRect screen = ScreenRectOf(*widget, client);
    for (auto it = g_translucent.begin(); it != g_translucent.end();) {
        Window* above = Window::FromHandle(*it);
        if (!above || !IsTranslucent(*above)) {
            it = g_translucent.erase(it);
            continue;
        }
        ++it;
        if (above == top || !above->impl()->self_composed || !above->IsWindowVisible() || !LiesBeneath(top, *above)) continue;
        QWidget* above_widget = above->impl()->widget;
        const QRect above_screen = ScreenRectOf(*above_widget, above_widget->rect());
        const QRect overlap = above_screen & screen;
        if (!overlap.isEmpty()) above_widget->update(overlap.translated(-above_screen.topLeft()));
    }
}

// A window without per-pixel alpha is opaque wherever it painted. What it copied from a 32-bit
// memory picture carries that picture's alpha bytes, which drawing there leaves at 0, as the
// classic 2-D interface does; the screen ignores them, and so must the blend.
void MakeOpaque(QImage& content, const QRect& rect) {
    const QRect area = rect.intersected(content.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uint8_t* p = content.scanLine(y) + area.left() * 4;
        for (int x = area.left(); x <= area.right(); ++x, p += 4) p[3] = 0xFF;
    }
}

// The self-composed window at `rect`: what lies beneath, then its content at its alpha.
void PaintComposed(Window& window, QPainter& painter, QRect rect) {
    Window::Impl& impl = *window.impl();
    QWidget* widget = impl.widget;
    const QImage beneath = Backdrop(window, ScreenRectOf(*widget, rect));
    if (!impl.layered) {
        // WM_PAINT may redraw part of the window only: the rest of its content is kept.
        QRect content_rect = rect;
        if (impl.content.size() != widget->size()) {
            impl.content = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
            impl.content.fill(Qt::black);
            content_rect = widget->rect();
        }
        {
            QPainter content_painter(&impl.content);
            content_painter.setClipRect(content_rect);
            detail::PaintContent(window, content_painter, content_rect);
        }
        if (!window.IsWindow()) return;
        MakeOpaque(impl.content, content_rect);
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect.topLeft(), beneath);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(impl.constant_alpha / 255.0);
    const QImage& content = impl.layered ? impl.layered_surface : impl.content;
    if (!content.isNull()) painter.drawImage(rect, content, rect);
    painter.setOpacity(1.0);
}

}  // namespace

namespace detail {

ContentOnlyScope::ContentOnlyScope() { ++g_content_only; }
ContentOnlyScope::~ContentOnlyScope() { --g_content_only; }

bool RenderingOffScreen() { return g_content_only > 0 || g_backdrop_depth > 0; }

void PaintWindow(Window& window, QPainter& painter, QRect rect) {
    if (g_content_only > 0 || !IsTranslucent(window)) {
        PaintContent(window, painter, rect);
    } else {
        ApplyTranslucency(window);
        Window::Impl& impl = *window.impl();
        if (impl.self_composed) {
            PaintComposed(window, painter, rect);
        } else if (impl.layered) {
            // The compositing manager blends the surface; the window's alpha scales it.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setOpacity(impl.constant_alpha / 255.0);
            if (!impl.layered_surface.isNull()) painter.drawImage(rect, impl.layered_surface, rect);
            painter.setOpacity(1.0);
        } else {
            PaintContent(window, painter, rect);
        }
    }
    if (window.IsWindow()) TellWindowsAbove(window, rect);
}

void TranslucentWindowMoved(Window& window) {
    if (IsTranslucent(window) && window.impl()->self_composed) window.impl()->widget->update();
}

}  // namespace detail

bool Window::UpdateLayeredWindow(const Bitmap& surface, Point position) {
    if (!impl_->widget || !impl_->layered || surface.IsNull()) return false;
    QImage image = ImageOf(surface).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (surface.BitsPerPixel() == 32) {
        for (int y = 0; y < image.height(); ++y) {
            uint8_t* p = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x, p += 4)
                for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);
        }
    }
    impl_->layered_surface = std::move(image);
    MoveWindow(Rect::FromSize(position.x, position.y, surface.Width(), surface.Height()), false);
    if (!impl_->widget) return false;
    ApplyTranslucency(*this);
    impl_->widget->update();
    return true;
}

bool Window::SetLayeredWindowAttributes(uint8_t alpha) {
    if (!impl_->widget || kind_ == WindowKind::Child) return false;
    impl_->constant_alpha = alpha;
    ApplyTranslucency(*this);
    impl_->widget->update();
    return true;
}

Bitmap Window::ScreenSnapshot() {
    if (!impl_->widget || !IsTranslucent(*this)) return Snapshot();
    Bitmap bitmap;
    QWidget* widget = impl_->widget;
    const QImage beneath = Backdrop(*this, ScreenRectOf(*widget, widget->rect()));
    QImage content;
    if (impl_->layered) {
        content = impl_->layered_surface;
    } else {
        detail::ContentOnlyScope content_only;
        content = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QImage image = beneath;
    {
        QPainter painter(&image);
        painter.setOpacity(impl_->constant_alpha / 255.0);
        if (!content.isNull()) painter.drawImage(0, 0, content);
    }
    if (bitmap.Create(image.width(), image.height(), 32)) ImageOf(bitmap) = image;
    return bitmap;
}

}  // namespace platform::ui
