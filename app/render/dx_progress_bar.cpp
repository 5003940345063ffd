/*
 * Draws a playback progress bar as textured or plain quads over the rendered picture: fill, knob,
 * start and end marks, bookmarks and two time texts. Create makes the vertex buffers and textures;
 * the setters then store ratios, seconds and a pixel rectangle, and Draw turns these into quads
 * anew on every call. Quads go through drawQuad, while the time texts pick glyphs out of a digit
 * strip in renderTime; both end in applyAndDraw, which switches the blend state around the draw.
 * Position and marks are clamped to the bar when they are set, whereas bookmark ratios are worked
 * out unclamped while drawing.
 */
#include "app/render/dx_progress_bar.h"

#include "app/render/effect_setters.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

using platform::gfx::Device;
using platform::gfx::Effect;
using platform::gfx::VertexBuffer;
using qivexputil::CMatrix;

namespace {

// position / total clamped to 0..1; a total of 0 (or a negative one) has no meaningful ratio and
// counts as the start rather than a NaN or an infinity reaching the geometry.
float clampedRatio(const ProgressPos_t& pos) {
    if (pos.total <= 0) return 0.0f;
    const float ratio = static_cast<float>(pos.position) / static_cast<float>(pos.total);
    if (ratio > 1.0f) return 1.0f;
    if (ratio < 0.0f) return 0.0f;
    return ratio;
}

float ratio(const ProgressPos_t& pos) {
    if (pos.total == 0) return 0.0f;
    return static_cast<float>(pos.position) / static_cast<float>(pos.total);
}

// Position is in the low 32 bits and total in the high 32: 0x0000006400000019 is position 25 of
// 100. The unsigned casts keep the shift from dragging sign bits in.
ProgressPos_t fromPair(int64_t pair) {
    ProgressPos_t pos;
    pos.position = static_cast<int32_t>(static_cast<uint64_t>(pair) & 0xFFFFFFFFu);
    pos.total = static_cast<int32_t>(static_cast<uint64_t>(pair) >> 32);
    return pos;
}

// Without an image the texture and its size keep what an earlier draw set. The remaining variables
// are written every time because the effect object is shared by successive draws.
void setPictureVariables(Effect* effect, const TileTexture_t* image) {
    if (image) {
        qivexputil::SetEffectResource(effect, "tex0", image->view);
        qivexputil::SetEffectInt(effect, "texWidth", image->width);
        qivexputil::SetEffectInt(effect, "texHeight", image->height);
    }
    qivexputil::SetEffectInt(effect, "projType", 0);
    qivexputil::SetEffectInt(effect, "edgeAlpha", 0);
    qivexputil::SetEffectInt(effect, "srcType", 0);
    qivexputil::SetEffectFloat(effect, "alpha", 1.0f);
}

// Applies the pass and draws 4 vertices from first, premultiplied-blended.
HRESULT applyAndDraw(Device* device, Effect* effect, uint32_t pass, uint32_t first, const char* step) {
    // The caller must have set the effect's variables and bound the buffer by now, since the pass
    // is applied and drawn at once.
    platform::gfx::EffectTechnique* technique = effect->GetTechniqueByName("MyShader");
    if (!technique) {
        LogPrint(1, step, 0, "no technique\n");
        return E_INVALIDARG;
    }
    if (pass >= technique->GetPassCount()) {
        LogPrint(1, step, 0, "no pass %u\n", pass);
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = technique->ApplyPass(pass);
    if (hr < 0) {
        LogPrint(1, step, 0, "pass %u failed: 0x%08X\n", pass, static_cast<uint32_t>(hr));
        return hr;
    }
    // The early returns above come before this switch, so they leave the blend state alone.
    // Straight blending is put back even when Draw fails, as hr is only returned afterwards.
    dxoverlay::BindPremultipliedBlend(device);
    hr = device->Draw(4, first);
    dxoverlay::BindStraightBlend(device);
    return hr;
}

}  // namespace

CDxProgressBar::CDxProgressBar() : CDxTileBase(true) {}

CDxProgressBar::~CDxProgressBar() { releaseResources(); }

// Only device objects go; rectangle, ratios, times and bookmarks stay. Create can run afterwards,
// as it rebuilds the buffers that are null.
void CDxProgressBar::releaseResources() {
    m_baseVB.reset();
    m_progressVB.reset();
    m_digitsVB.reset();
    for (TileTexture_t& image : m_images) image.Release();
}

std::shared_ptr<VertexBuffer> CDxProgressBar::createVtxBuf(Device* device, uint32_t argb) {
    if (!device) return nullptr;
    // Position x, y, then texture u, v, in triangle strip order: bottom left, top left, bottom
    // right, top right. v is 0 at y = 1, so pictures stand upright.
    static const float kCorners[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};
    // The argument is packed as alpha, red, green, blue from the top byte, but the vertex takes
    // red first: 0xFF009BFF becomes 0, 155/255 (about 0.61), 1, 1.
    const float colour[4] = {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                             static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
                             static_cast<float>((argb >> 24) & 0xFF) / 255.0f};
    Vertex_t quad[4] = {};
    for (int i = 0; i < 4; ++i) {
        quad[i].position[0] = kCorners[i][0];
        quad[i].position[1] = kCorners[i][1];
        for (int c = 0; c < 4; ++c) quad[i].color[c] = colour[c];
        quad[i].texcoord[0] = kCorners[i][2];
        quad[i].texcoord[1] = kCorners[i][3];
    }
    std::shared_ptr<VertexBuffer> buffer;
    if (device->CreateVertexBuffer(quad, 4, &buffer) < 0) return nullptr;
    return buffer;
}

std::shared_ptr<VertexBuffer> CDxProgressBar::createNumberVtxBuf(Device* device) {
    return dxoverlay::CreateDigitStrip(device);
}

HRESULT CDxProgressBar::createTexture(Device* device, const OverlayImage_t& image, TileTexture_t& entry) {
    const HRESULT hr = dxoverlay::CreateOverlayTexture(device, image.pixels, image.width, image.height, entry);
    if (hr < 0) LogException(SetException("CDxProgressBar::createTexture", __LINE__, hr));
    return hr;
}

// Buffers that already exist are kept, so a repeated call retries only those that failed before,
// then takes the layout and creates the seven textures again.
HRESULT CDxProgressBar::Create(Device* device, const ProgressBarImages_t& images) {
    if (!m_baseVB) m_baseVB = createVtxBuf(device, 0xFFFFFFFFu);
    if (!m_progressVB) m_progressVB = createVtxBuf(device, 0xFF009BFFu);
    if (!m_digitsVB) m_digitsVB = createNumberVtxBuf(device);
    m_nLayout = images.layout;
    HRESULT hr = S_OK;
    for (int i = 0; i < 7; ++i) hr = createTexture(device, images.images[i], m_images[i]);
    return hr;
}

void CDxProgressBar::SetTotalTime(int64_t seconds) { m_nTotalTime = seconds; }

// Only the ratio of pos is kept, so a later SetRect needs no new position. The seconds serve the
// time text alone and need not agree with the ratio.
void CDxProgressBar::SetPos(const ProgressPos_t& pos, int64_t seconds) {
    m_nCurTime = seconds;
    m_fPos = clampedRatio(pos);
}

void CDxProgressBar::SetStartMark(const ProgressPos_t& pos) { m_fStartMark = clampedRatio(pos); }

void CDxProgressBar::SetEndMark(const ProgressPos_t& pos) { m_fEndMark = clampedRatio(pos); }

RECT CDxProgressBar::GetRect() const { return m_rect; }

bool CDxProgressBar::SetRect(const RECT& rect) {
    m_rect = rect;
    return true;
}

// The area lies above the bar and excludes the bar itself. With the bar at 100..500, top 300, and
// both marks 20 x 16, it runs from 80 to 520 across and from 284 to 300 down.
RECT CDxProgressBar::GetHitRect() const {
    RECT hit;
    hit.left = m_rect.left - m_images[StartMark].width;
    hit.top = m_rect.top - m_images[StartMark].height;
    hit.right = m_rect.right + m_images[EndMark].width;
    hit.bottom = m_rect.top;
    return hit;
}

// Going back to 0 after the largest int32_t avoids signed overflow and keeps identifiers from
// turning negative, which UpdateBookmark refuses.
int32_t CDxProgressBar::nextBookmarkId() {
    m_nLastId = m_nLastId == 0x7FFFFFFF ? 0 : m_nLastId + 1;
    return m_nLastId;
}

int32_t CDxProgressBar::AddBookmark(int64_t pair) {
    const int32_t id = nextBookmarkId();
    Bookmark_t entry;
    // Kind 0 is a single point: renderBookmarks draws it in its points pass and reads only the
    // first position.
    entry.kind = 0;
    entry.first = fromPair(pair);
    m_bookmarks[id] = entry;
    return id;
}

int32_t CDxProgressBar::AddMarker() {
    const int32_t id = nextBookmarkId();
    Bookmark_t entry;
    // Kind 3 matches neither branch of renderBookmarks, so a marker stays invisible until
    // UpdateBookmark makes a range of it.
    entry.kind = 3;
    m_bookmarks[id] = entry;
    return id;
}

// Turns an existing entry of whatever kind, a point included, into a range; the style picks which
// of the two range pictures is stretched over it. An unknown identifier adds nothing.
bool CDxProgressBar::UpdateBookmark(int32_t id, int64_t first, int64_t second, bool secondStyle) {
    if (id < 0) return false;
    auto it = m_bookmarks.find(id);
    if (it == m_bookmarks.end()) return false;
    it->second.kind = secondStyle ? 2 : 1;
    it->second.first = fromPair(first);
    it->second.second = fromPair(second);
    return true;
}

bool CDxProgressBar::RemoveBookmark(int32_t id) { return m_bookmarks.erase(id) > 0; }

void CDxProgressBar::ClearBookmarks() { m_bookmarks.clear(); }

std::string CDxProgressBar::formatTime(uint64_t seconds) { return dxoverlay::FormatTime(seconds); }

// cx, cy is the quad's centre and w, h its size, all in pixels of the render target. A null image
// means a plain quad in the buffer's vertex colour.
HRESULT CDxProgressBar::drawQuad(Device* device, Effect* effect, const Size_t& renderSize,
                                 const std::shared_ptr<VertexBuffer>& buffer, uint32_t pass, const TileTexture_t* image,
                                 int32_t cx, int32_t cy, float w, float h, const char* step) {
    if (!buffer) return E_INVALIDARG;
    // S_FALSE is not negative, so a picture that was never loaded does not count as a failure in
    // renderBookmarks.
    if (image && (!image->texture || !image->view)) return S_FALSE;  // no picture for this step
    // Tests the halves, not the sizes: a target 1 pixel wide halves to 0 and is refused as well.
    if (renderSize.width / 2 == 0 || renderSize.height / 2 == 0) return E_INVALIDARG;
    device->IASetVertexBuffer(buffer);
    device->IASetPrimitiveTopology(platform::gfx::Topology::TriangleStrip);
    setPictureVariables(effect, image);
    dxoverlay::SetOverlayWVP(effect, dxoverlay::QuadWorld(renderSize, cx, cy, w, h));
    return applyAndDraw(device, effect, pass, 0, step);
}

HRESULT CDxProgressBar::renderBase(Device* device, Effect* effect, const Size_t& renderSize) {
    const int32_t bw = m_rect.right - m_rect.left;
    const int32_t bh = m_rect.bottom - m_rect.top;
    return drawQuad(device, effect, renderSize, m_baseVB, 4, nullptr, m_rect.left + bw / 2, m_rect.top + bh / 2,
                    static_cast<float>(bw), static_cast<float>(bh), "CDxProgressBar::renderBase");
}

HRESULT CDxProgressBar::renderProgress(Device* device, Effect* effect, const Size_t& renderSize) {
    const int32_t bw = m_rect.right - m_rect.left;
    const int32_t bh = m_rect.bottom - m_rect.top;
    // The fill's centre moves with its width so that its left edge stays put: for a bar at
    // 100..500 and a ratio of 0.25, the width is 100 and the centre 150, covering 100..200.
    const int32_t a = static_cast<int32_t>(static_cast<float>(bw) * m_fPos);
    return drawQuad(device, effect, renderSize, m_progressVB, 4, nullptr, a / 2 + m_rect.left, m_rect.top + bh / 2,
                    static_cast<float>(a), static_cast<float>(bh), "CDxProgressBar::renderProgress");
}

HRESULT CDxProgressBar::renderKnob(Device* device, Effect* effect, const Size_t& renderSize) {
    const int32_t bw = m_rect.right - m_rect.left;
    const int32_t bh = m_rect.bottom - m_rect.top;
    const TileTexture_t& knob = m_images[Knob];
    // The knob is centred on the end of the fill, so at either end of the bar half of it hangs
    // over.
    const int32_t cx = static_cast<int32_t>(static_cast<float>(bw) * m_fPos + static_cast<float>(m_rect.left));
    return drawQuad(device, effect, renderSize, m_baseVB, 2, &knob, cx, m_rect.top + bh / 2,
                    static_cast<float>(knob.width), static_cast<float>(knob.height), "CDxProgressBar::renderKnob");
}

HRESULT CDxProgressBar::renderMark(Device* device, Effect* effect, const Size_t& renderSize, const TileTexture_t& image,
                                   float mark, const char* step) {
    const int32_t bw = m_rect.right - m_rect.left;
    // The centre travels the bar's width plus the picture's, so a mark sits just outside the bar
    // at both extremes. For a bar at 100..500 and a 20 pixel picture, ratio 0 gives 90, 0.5 gives
    // 300 and 1 gives 510.
    const int32_t cx = static_cast<int32_t>(static_cast<float>(bw + image.width) * mark +
                                            static_cast<float>(m_rect.left - image.width / 2));
    // Comes down to top - (bar height + picture height) / 2, which leaves a gap of half the bar's
    // height between mark and bar: top 300, bottom 310 and a height of 16 give 287, so the mark
    // spans 279..295.
    const int32_t cy = ((m_rect.bottom - image.height - m_rect.top) / 2 + 2 * m_rect.top) - m_rect.bottom;
    return drawQuad(device, effect, renderSize, m_baseVB, 2, &image, cx, cy, static_cast<float>(image.width),
                    static_cast<float>(image.height), step);
}

HRESULT CDxProgressBar::renderStart(Device* device, Effect* effect, const Size_t& renderSize) {
    return renderMark(device, effect, renderSize, m_images[StartMark], m_fStartMark, "CDxProgressBar::renderStart");
}

HRESULT CDxProgressBar::renderEnd(Device* device, Effect* effect, const Size_t& renderSize) {
    return renderMark(device, effect, renderSize, m_images[EndMark], m_fEndMark, "CDxProgressBar::renderEnd");
}

// Draw calls this twice, since ranges belong beneath the bar and points above the fill; points
// selects which kinds this call handles.
HRESULT CDxProgressBar::renderBookmarks(Device* device, Effect* effect, const Size_t& renderSize, bool points) {
    const int32_t bw = m_rect.right - m_rect.left;
    const int32_t midY = m_rect.top + (m_rect.bottom - m_rect.top) / 2;
    HRESULT result = S_OK;
    for (const auto& [id, entry] : m_bookmarks) {
        (void)id;
        const float r1 = ratio(entry.first);
        HRESULT hr = S_OK;
        if (points && entry.kind == 0) {
            const TileTexture_t& image = m_images[PointBookmark];
            const int32_t cx = static_cast<int32_t>(static_cast<float>(bw) * r1 + static_cast<float>(m_rect.left));
            hr = drawQuad(device, effect, renderSize, m_baseVB, 2, &image, cx, midY, static_cast<float>(image.width),
                          static_cast<float>(image.height), "CDxProgressBar::renderBookmarks");
        } else if (!points && (entry.kind == 1 || entry.kind == 2)) {
            const TileTexture_t& image = m_images[entry.kind == 1 ? RangeBookmark : SecondRangeBookmark];
            const float r2 = ratio(entry.second);
            // The centre is the midpoint of both ends and the width their distance: on a bar at
            // 100..500, ratios 0.25 and 0.75 give centre 300 and width 200. The picture's height
            // is not scaled.
            const int32_t cx =
                static_cast<int32_t>(static_cast<float>(bw) * (r1 + r2) * 0.5f + static_cast<float>(m_rect.left));
            hr = drawQuad(device, effect, renderSize, m_baseVB, 2, &image, cx, midY, (r2 - r1) * static_cast<float>(bw),
                          static_cast<float>(image.height), "CDxProgressBar::renderBookmarks");
        }
        // The first failure is the one reported, and the remaining bookmarks are still drawn.
        if (hr < 0 && result >= 0) result = hr;
    }
    return result;
}

HRESULT CDxProgressBar::renderTime(Device* device, Effect* effect, const Size_t& renderSize, int64_t seconds,
                                   bool current, const char* step) {
    const TileTexture_t& digits = m_images[Digits];
    if (!m_digitsVB) return E_INVALIDARG;
    if (!digits.texture || !digits.view) return S_FALSE;
    const int32_t W = renderSize.width;
    const int32_t H = renderSize.height;
    const int32_t W2 = W / 2;
    const int32_t H2 = H / 2;
    if (W2 == 0 || H2 == 0) return E_INVALIDARG;
    const std::string text = formatTime(static_cast<uint64_t>(seconds));
    const float n = static_cast<float>(text.size());
    // The strip holds eleven glyphs of equal width: the digits 0 to 9, then the colon.
    const float gw = static_cast<float>(digits.width) / 11.0f;
    const int32_t midY = m_rect.top + (m_rect.bottom - m_rect.top) / 2;
    float x = 0.0f;
    int32_t cy = 0;
    // Layout 0 puts both texts below the bar, other layouts beside it at mid height. With eight
    // glyphs of 10 pixels and a bar at 100..500, x is 140 (current) and 480 (total) in layout 0,
    // otherwise 60 and 580.
    if (m_nLayout == 0) {
        x = current ? gw * n * 0.5f + static_cast<float>(m_rect.left) : static_cast<float>(m_rect.right) - gw * n * 0.25f;
        cy = digits.height / 2 + m_rect.bottom;
    } else {
        x = current ? static_cast<float>(m_rect.left) - gw * n * 0.5f : gw * n + static_cast<float>(m_rect.right);
        cy = midY;
    }
    const CMatrix s = dxoverlay::Scale(static_cast<float>(digits.width) / static_cast<float>(W),
                                       static_cast<float>(digits.height) / static_cast<float>(H), 1.0f);
    // Pixels become clip coordinates, with y flipped because pixel rows count downwards: x = 140
    // on a target 800 wide gives (140 - 400) / 400 = -0.65.
    const CMatrix t = dxoverlay::Translation(static_cast<float>(static_cast<int32_t>(x) - W2) / static_cast<float>(W2),
                                             static_cast<float>(H2 - cy) / static_cast<float>(H2), 0.0f);
    device->IASetVertexBuffer(m_digitsVB);
    device->IASetPrimitiveTopology(platform::gfx::Topology::TriangleStrip);
    setPictureVariables(effect, &digits);
    for (size_t i = 0; i < text.size(); ++i) {
        const int g = text[i] - '0';
        if (g < 0 || g > 10) continue;  // ':' is '0' + 10; anything else keeps its place blank
        // Glyph g already sits in cell g of the strip, so it moves by i - g cells: a 3 at index 5
        // goes two cells right. The factor 2 / W turns pixels into clip units, which span 2.
        const CMatrix o = dxoverlay::Translation(static_cast<float>(static_cast<int>(i) - g) * (2.0f * gw / static_cast<float>(W)),
                                                 0.0f, 0.0f);
        // Shift and position are already in clip units, so they come after the scale.
        dxoverlay::SetOverlayWVP(effect, s.Multiply(o).Multiply(t));
        // Neighbouring glyphs share an edge of two vertices, so glyph g starts at vertex 2 * g;
        // the colon uses vertices 20 to 23.
        const HRESULT hr = applyAndDraw(device, effect, 2, static_cast<uint32_t>(2 * g), step);
        if (hr < 0) return hr;
    }
    return S_OK;
}

HRESULT CDxProgressBar::renderCurTime(Device* device, Effect* effect, const Size_t& renderSize) {
    return renderTime(device, effect, renderSize, m_nCurTime, true, "CDxProgressBar::renderCurTime");
}

HRESULT CDxProgressBar::renderTotalTime(Device* device, Effect* effect, const Size_t& renderSize) {
    return renderTime(device, effect, renderSize, m_nTotalTime, false, "CDxProgressBar::renderTotalTime");
}

// Results of the single parts are dropped, so one that fails or lacks its picture does not hold
// back the rest. The digit buffer is not required here because renderTime checks it itself.
HRESULT CDxProgressBar::Draw(Device* device, Effect* effect, const Size_t& renderSize) {
    if (!m_bVisible) return S_OK;
    if (!device || !effect || !m_baseVB || !m_progressVB) return E_INVALIDARG;
    // The order of the calls is the stacking order: ranges lowest, then bar, fill, points, marks
    // and knob, with the time texts last.
    renderBookmarks(device, effect, renderSize, false);
    renderBase(device, effect, renderSize);
    // At 0 the fill would be a quad without width.
    if (m_fPos > 0.0f) renderProgress(device, effect, renderSize);
    renderBookmarks(device, effect, renderSize, true);
    renderStart(device, effect, renderSize);
    renderEnd(device, effect, renderSize);
    renderKnob(device, effect, renderSize);
    renderCurTime(device, effect, renderSize);
    renderTotalTime(device, effect, renderSize);
    return S_OK;
}
