/*
 * Draws fills, text and pictures either through the painter of a running window paint or straight
 * into a bitmap's pixels, depending on whether the Impl holds a painter. Fills and text go through
 * PaintGdiStyle, which for a bitmap paints onto a transparent layer and merges that with
 * ComposeLayer, where the alpha rule is applied. Blits and blends walk the pixel bytes themselves,
 * four per pixel even on 24-bit bitmaps. DrawText first normalises the string, then uses the same
 * font and flags for measuring and for painting.
 */
#include "platform/ui/dc.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/dc_impl.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/text_overflow.h"
#include "platform/ui/text_shown.h"

namespace platform::ui {
namespace {

// One instance, built on first use and kept for the program's life; DrawText and GetTextExtent
// fall back to it while no font is selected.
const Font& DefaultFont() {
    static const Font font{"", "Noto Sans CJK JP", 400, -12};
    return font;
}

// Divides a product of two bytes by 255, rounding to the nearest: 127 gives 0, 128 gives 1, and
// 255 * 255 gives 255, so full coverage loses nothing.
inline uint8_t Div255(int value) { return static_cast<uint8_t>((value + 127) / 255); }

// Puts a premultiplied layer onto a memory surface the way the classic 2-D interface writes a
// 32-bit DIB: colour bytes are mixed by coverage, alpha of every touched pixel becomes 0
// (255 on 24-bit surfaces, which ignore it).
void ComposeLayer(QImage& target, int target_bits_per_pixel, const QImage& layer, QPoint at) {
    // QRect's right and bottom are the last pixel inside, hence the <= in both loops; with no
    // overlap they lie before left and top and nothing runs.
    const QRect area = QRect(at, layer.size()).intersected(target.rect());
    const uint8_t touched_alpha = target_bits_per_pixel == 32 ? 0 : 0xFF;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uint8_t* src = layer.constScanLine(y - at.y()) + (area.left() - at.x()) * 4;
        uint8_t* dst = target.scanLine(y) + area.left() * 4;
        for (int x = area.left(); x <= area.right(); ++x, src += 4, dst += 4) {
            const int coverage = src[3];
            // Pixels the layer did not touch keep all four bytes, so an alpha the caller computed
            // earlier survives around the drawing.
            if (coverage == 0) continue;
            // The layer's colour is already multiplied by its coverage, so only the old colour is
            // weighted: white at coverage 128 over a byte of 100 gives 128 + Div255(100 * 127) =
            // 128 + 50 = 178. The limit matters only if a colour byte exceeds its own alpha.
            for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(std::min(255, src[c] + Div255(dst[c] * (255 - coverage))));
            dst[3] = touched_alpha;
        }
    }
}

// Runs `paint` in the target's own coordinates on both paths. On a window, save and restore keep
// the font, pen, clip and hints it sets from leaking into later drawing. On a bitmap, `region`
// must cover everything `paint` touches, because the layer is only that large and the rest is
// lost.
template <typename Paint>
void PaintGdiStyle(DC::Impl& impl, const QRect& region, Paint&& paint) {
    if (impl.painter) {
        impl.painter->save();
        paint(*impl.painter);
        impl.painter->restore();
        return;
    }
    if (!impl.target || impl.target->isNull()) return;
    const QRect area = region.intersected(impl.target->rect());
    if (area.isEmpty()) return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without clearing them, ComposeLayer would mix garbage
    // into the target.
    layer.fill(0);
    {
        // The block ends the painter before the layer is read, so that all drawing has reached the
        // image by then.
        QPainter p(&layer);
        // Shifts target coordinates onto the smaller layer: with an area starting at (10, 20), a
        // point drawn at (12, 25) lands on layer pixel (2, 5).
        p.translate(-area.topLeft());
        paint(p);
    }
    ComposeLayer(*impl.target, impl.target_bits_per_pixel, layer, area.topLeft());
}

QString PrepareText(std::string_view text, uint32_t format) {
    QString s = ToQString(text);
    // The pair must go first; replacing lone carriage returns before it would turn each "\r\n"
    // into two line breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    if (!(format & DT_NOPREFIX)) {
        // "&&" shows one ampersand; a single one marks a mnemonic and is not shown.
        QString out;
        out.reserve(s.size());
        for (qsizetype i = 0; i < s.size(); ++i) {
            // "A&B&&C" becomes "AB&C": the first ampersand is dropped, the pair leaves one, and
            // the extra step of i stops its second half from being read as a new mark. An
            // ampersand at the end is dropped as well.
            if (s[i] == QChar('&')) {
                if (i + 1 < s.size() && s[i + 1] == QChar('&')) {
                    out += QChar('&');
                    ++i;
                }
                continue;
            }
            out += s[i];
        }
        s = out;
    }
    // Line breaks vanish without leaving a space, so "a\nb" is drawn as "ab".
    if (format & DT_SINGLELINE) s.remove(QChar('\n'));
    if (!(format & DT_EXPANDTABS)) s.replace(QChar('\t'), QChar(' '));
    return s;
}

// Where both bits are set, DT_CENTER wins over DT_RIGHT and DT_VCENTER over DT_BOTTOM. The format
// 0x40025 yields AlignHCenter, AlignVCenter and TextSingleLine; its ellipsis bit has no
// counterpart here, since DrawText shortens the string itself.
int QtFlags(uint32_t format) {
    int flags = 0;
    if (format & DT_CENTER) flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT) flags |= Qt::AlignRight;
    else flags |= Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER) flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM) flags |= Qt::AlignBottom;
        else flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;  // vertical alignment needs a single line
        if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    }
    if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    return flags;
}

// Reports a text that does not fit its rectangle: one line wider than it, a word wider than a
// wrapped line, or wrapped lines whose glyphs reach below it. Lines are laid out as QPainter's
// drawText lays them out; the height counts ink, not the empty part of the last line's descent.
void CheckTextFit(const QFont& font, QString s, const Rect& rect, uint32_t format, std::string_view text) {
    const QFontMetrics metrics(font);
    if (format & DT_SINGLELINE) {
        const int width = metrics.horizontalAdvance(s);
        if (width > rect.Width()) ReportTextOverflow({std::string(text), rect, {width, metrics.height()}, format});
        return;
    }
    // QTextLayout does not break lines at '\n', only at the Unicode line separator. The string is
    // a by-value copy, so the caller's text stays as it was.
    s.replace(QChar('\n'), QChar::LineSeparator);
    QTextLayout layout(s, font);
    QTextOption option;
    option.setWrapMode((format & DT_WORDBREAK) ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    qreal y = 0, width = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(0, rect.Width()));
        y += metrics.leading();
        line.setPosition(QPointF(0, y));
        y += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    // A glyph run's own bounding rectangle is its lines' full height: take each glyph's ink.
    QRectF ink;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        // Glyph positions lie on the baseline and each glyph's bounding rectangle is relative to
        // its position, so the translation brings the ink into the layout's coordinates.
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
            ink |= raw.boundingRect(glyphs[i]).translated(positions[i]);
    }
    // A pixel row counts as inside when most of it is.
    const Size needed{static_cast<int>(std::ceil(width)), static_cast<int>(std::lround(ink.bottom()))};
    // The width is rounded up and the heights to the nearest pixel: a width of 100.2 needs 101,
    // while ink ending at 20.4 still fits a height of 20 and ink ending at 20.6 does not. The last
    // test catches ink that rises above the rectangle's top.
    if (needed.cx > rect.Width() || needed.cy > rect.Height() || std::lround(ink.top()) < 0)
        ReportTextOverflow({std::string(text), rect, needed, format});
}

}  // namespace

DC::DC(Bitmap& bitmap) : impl_(std::make_unique<Impl>()) {
    // Holds the address of the bitmap's own image, so drawing changes the bitmap directly.
    impl_->target = &ImageOf(bitmap);
    impl_->target_bits_per_pixel = bitmap.BitsPerPixel();
}

DC::DC(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DC::~DC() = default;

std::unique_ptr<DC> DC::ForMeasuring() {
    auto impl = std::make_unique<Impl>();
    impl->scratch = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    impl->scratch.fill(0);
    // The pointer refers to a member of the same heap-allocated Impl, so it stays valid when the
    // unique_ptr is moved into the DC.
    impl->target = &impl->scratch;
    impl->target_bits_per_pixel = 32;
    return std::make_unique<DC>(std::move(impl));
}

COLORREF DC::SetTextColor(COLORREF colour) { return std::exchange(text_colour_, colour); }
COLORREF DC::GetTextColor() const { return text_colour_; }
COLORREF DC::SetBkColor(COLORREF colour) { return std::exchange(bk_colour_, colour); }
// Any value other than TRANSPARENT is stored as OPAQUE, so DrawText only has to tell two modes
// apart.
int DC::SetBkMode(int mode) { return std::exchange(bk_mode_, mode == TRANSPARENT ? TRANSPARENT : OPAQUE); }
const Font* DC::SelectFont(const Font* font) { return std::exchange(font_, font); }

void DC::FillSolidRect(const Rect& rect, COLORREF colour) {
    if (rect.IsEmpty()) return;
    const QRect area = ToQRect(rect);
    PaintGdiStyle(*impl_, area, [&](QPainter& p) { p.fillRect(area, ToQColor(colour)); });
}

void DC::FillRoundRect(const Rect& rect, COLORREF colour, int ellipse_width, int ellipse_height) {
    if (rect.IsEmpty()) return;
    const QRect area = ToQRect(rect);
    PaintGdiStyle(*impl_, area, [&](QPainter& p) {
        // With antialiasing off a pixel is either inside the shape or left alone, so no partly
        // covered edge gets mixed with the old colours.
        p.setRenderHint(QPainter::Antialiasing, false);
        QPainterPath path;
        // Qt takes corner radii while the parameters are the ellipse's full width and height: 10
        // becomes a radius of 5.
        path.addRoundedRect(QRectF(area), ellipse_width / 2.0, ellipse_height / 2.0);
        p.fillPath(path, ToQColor(colour));
    });
}

// False only for a null source or a size that is not positive; a copy that clipping reduces to
// nothing still returns true.
bool DC::BitBlt(int x, int y, int width, int height, const Bitmap& source, int source_x, int source_y) {
    if (source.IsNull() || width <= 0 || height <= 0) return false;
    const QImage& src = ImageOf(source);
    // Clip the copy to both pictures.
    QRect from(source_x, source_y, width, height);
    QRect to(x, y, width, height);
    if (impl_->painter) {
        // A window has no alpha: show the colour bytes as they are.
        QImage opaque(src.constBits(), src.width(), src.height(), src.bytesPerLine(), QImage::Format_RGB32);
        impl_->painter->save();
        impl_->painter->setCompositionMode(QPainter::CompositionMode_Source);
        // The wrapper image borrows the source's pixels without copying them, and its format
        // ignores the fourth byte, so pixels that fills or text left at alpha 0 still show.
        impl_->painter->drawImage(to, opaque, from);
        impl_->painter->restore();
        return true;
    }
    QImage& dst = *impl_->target;
    // The first column satisfies three limits: the target's edge, the requested x, and the column
    // where the source begins. With x = 10 and source_x = -5 copying starts at 15; with x = -3 and
    // source_x = 0 it starts at 0 and reads source column 3.
    const int dx0 = std::max({0, x, x + (0 - source_x)});
    const int dy0 = std::max({0, y, y + (0 - source_y)});
    const int dx1 = std::min({dst.width(), x + width, x + (src.width() - source_x)});
    const int dy1 = std::min({dst.height(), y + height, y + (src.height() - source_y)});
    const bool opaque_target = impl_->target_bits_per_pixel != 32;
    for (int dy = dy0; dy < dy1; ++dy) {
        const uint8_t* s = src.constScanLine(dy - y + source_y) + (dx0 - x + source_x) * 4;
        uint8_t* d = dst.scanLine(dy) + dx0 * 4;
        // When clipping leaves no columns the difference can be negative, and cast to size_t it
        // would become an enormous length.
        const size_t bytes = static_cast<size_t>(std::max(0, dx1 - dx0)) * 4;
        std::memcpy(d, s, bytes);
        // A 32-bit source can bring in other alpha values; on a 24-bit target the fourth byte is
        // kept at 255.
        if (opaque_target)
            for (size_t i = 3; i < bytes; i += 4) d[i] = 0xFF;
    }
    return true;
}

bool DC::StretchBlt(const Rect& destination, const Bitmap& source, const Rect& source_rect) {
    if (source.IsNull() || destination.IsEmpty() || source_rect.IsEmpty()) return false;
    const QImage& src = ImageOf(source);
    // Unlike BitBlt, which clips, a source rectangle reaching even partly outside the picture is
    // refused.
    if (!src.rect().contains(ToQRect(source_rect))) return false;
    // Premultiplied pixels scale correctly as they are; 24-bit ones are opaque.
    const QImage scaled = src.copy(ToQRect(source_rect)).scaled(destination.Width(), destination.Height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return false;
    Bitmap temp;
    temp.Create(scaled.width(), scaled.height(), source.BitsPerPixel());
    // The conversion ensures the four-byte layout that BitBlt reads, whatever format the scaling
    // returned. Going through BitBlt then brings clipping and both kinds of target.
    ImageOf(temp) = scaled.convertToFormat(source.BitsPerPixel() == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return BitBlt(destination.left, destination.top, destination.Width(), destination.Height(), temp, 0, 0);
}

bool DC::AlphaBlend(const Rect& destination, const Bitmap& source, const Rect& source_rect, uint8_t constant_alpha) {
    if (source.IsNull() || destination.IsEmpty() || source_rect.IsEmpty()) return false;
    const QImage& src = ImageOf(source);
    if (!src.rect().contains(ToQRect(source_rect))) return false;
    const bool source_alpha = source.BitsPerPixel() == 32;
    const int dw = destination.Width(), dh = destination.Height();
    const int sw = source_rect.Width(), sh = source_rect.Height();
    auto sample = [&](int dx, int dy, uint8_t out[4]) {
        // Picks the nearest source pixel without smoothing: 2 source columns over 4 destination
        // columns read 0, 0, 1, 1. As dx stays below dw the result stays below sw, and the 64-bit
        // product cannot overflow.
        const int sx = source_rect.left + static_cast<int>(static_cast<int64_t>(dx) * sw / dw);
        const int sy = source_rect.top + static_cast<int>(static_cast<int64_t>(dy) * sh / dh);
        const uint8_t* s = src.constScanLine(sy) + sx * 4;
        const uint8_t a = source_alpha ? s[3] : 0xFF;
        for (int c = 0; c < 3; ++c) out[c] = std::min<uint8_t>(s[c], a);  // keep colour within alpha
        out[3] = a;
        // Colour and alpha are scaled alike, which keeps the pixel premultiplied: a colour and
        // alpha of 200 with constant alpha 128 both become 100.
        if (constant_alpha != 255)
            for (int c = 0; c < 4; ++c) out[c] = Div255(out[c] * constant_alpha);
    };
    if (impl_->painter) {
        QImage layer(dw, dh, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < dh; ++y) {
            uint8_t* d = layer.scanLine(y);
            for (int x = 0; x < dw; ++x) sample(x, y, d + x * 4);
        }
        impl_->painter->save();
        impl_->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        impl_->painter->drawImage(QPoint(destination.left, destination.top), layer);
        impl_->painter->restore();
        return true;
    }
    QImage& dst = *impl_->target;
    const QRect area = ToQRect(destination).intersected(dst.rect());
    const bool opaque_target = impl_->target_bits_per_pixel != 32;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uint8_t* d = dst.scanLine(y) + area.left() * 4;
        for (int x = area.left(); x <= area.right(); ++x, d += 4) {
            uint8_t s[4];
            // Offsets count from the unclipped destination, so a picture partly outside the bitmap
            // is cut off and not squeezed or shifted.
            sample(x - destination.left, y - destination.top, s);
            const int inverse = 255 - s[3];
            // Alpha is composed along with the colours, unlike in ComposeLayer: 128 over 128 gives
            // 128 + 64 = 192.
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::min(255, s[c] + Div255(d[c] * inverse)));
            if (opaque_target) d[3] = 0xFF;
        }
    }
    return true;
}

int DC::DrawText(std::string_view text, Rect& rect, uint32_t format) {
    const QFont font = ToQFont(font_ ? *font_ : DefaultFont());
    const QString s = PrepareText(text, format);
    const int flags = QtFlags(format);
    const QFontMetrics metrics(font);
    QString shown = s;
    // Only single-line text is shortened, and both ellipsis flags act alike, cutting at the right
    // end wherever the width runs out. This happens before DT_CALCRECT is handled, so the bounds
    // reported there are those of the shortened text.
    if ((format & DT_SINGLELINE) && (format & (DT_WORD_ELLIPSIS | DT_END_ELLIPSIS)) &&
        metrics.horizontalAdvance(s) > rect.Width()) {
        shown = metrics.elidedText(s, Qt::ElideRight, std::max(0, rect.Width()));
    }
    if (format & DT_CALCRECT) {
        // Empty text collapses the rectangle onto its top left corner.
        if (shown.isEmpty()) {
            rect.right = rect.left;
            rect.bottom = rect.top;
            return 0;
        }
        // Only wrapped text is held to the incoming width, raised to at least 1; other text gets 1
        // << 20 pixels, so that the width puts no limit on its lines.
        const int width_limit = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE) ? std::max(1, rect.Width()) : 1 << 20;
        const QRect bounds = metrics.boundingRect(QRect(0, 0, width_limit, 1 << 20), flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), shown);
        rect.right = rect.left + bounds.width();
        rect.bottom = rect.top + bounds.height();
        return bounds.height();
    }
    if (shown.isEmpty()) return 0;
    const QRect area = ToQRect(rect);
    const QRect bounds = metrics.boundingRect(area, flags, shown);
    // The check gets the full string, not the shortened one, so a text cut by an ellipsis is still
    // reported as too wide.
    if (TextOverflowObserved()) CheckTextFit(font, s, rect, format, text);
    ReportShownText(text, TextPlace::Drawn);
    const bool clip = !(format & DT_NOCLIP);
    // On a window PaintGdiStyle ignores the region. On a bitmap it sizes the layer, so unclipped
    // text takes the whole surface and glyphs that reach past their measured bounds are kept.
    QRect region = clip ? area : area.united(bounds);
    if (!clip && impl_->target) region = impl_->target->rect();
    const COLORREF text_colour = text_colour_;
    const COLORREF bk_colour = bk_colour_;
    const bool opaque = bk_mode_ == OPAQUE;
    PaintGdiStyle(*impl_, region, [&](QPainter& p) {
        p.setFont(font);
        p.setPen(ToQColor(text_colour));
        // Intersecting keeps whatever clip the window's painter already has; replacing it would
        // let text draw outside that area.
        if (clip) p.setClipRect(area, Qt::IntersectClip);
        if (opaque) {
            p.setBackgroundMode(Qt::OpaqueMode);
            p.setBackground(QBrush(ToQColor(bk_colour)));
        } else {
            p.setBackgroundMode(Qt::TransparentMode);
        }
        p.drawText(area, flags, shown);
    });
    return bounds.height();
}

// Measures the string as given, without PrepareText: the ampersand in "A&B" counts towards the
// width, although DrawText would hide it. Empty text has width 0 but still the font's line height.
Size DC::GetTextExtent(std::string_view text) const {
    const QFontMetrics metrics(ToQFont(font_ ? *font_ : DefaultFont()));
    QString s = ToQString(text);
    return {metrics.horizontalAdvance(s), metrics.height()};
}

}  // namespace platform::ui
