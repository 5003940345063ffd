/*
 * Draws a time as text by picking glyph cells out of one shared strip of digits. SetResource has
 * to succeed before Draw can show anything, because it fills the vertex buffer and texture that
 * Draw checks for. SetRect and SetTime only store values, so the text, scale and position are
 * worked out afresh in each visible Draw. Every character is then a separate four-vertex draw,
 * with a matrix that slides its cell of the strip into place.
 */
#include "app/render/dx_time_label.h"

#include "app/render/effect_setters.h"
#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"

using platform::gfx::Device;
using platform::gfx::Effect;
using qivexputil::CMatrix;

CDxTimeLabel::CDxTimeLabel() : CDxTileBase(false) {}

// Inside a destructor the virtual call runs this class's releaseResources, even if a derived class
// overrides it.
CDxTimeLabel::~CDxTimeLabel() { releaseResources(); }

void CDxTimeLabel::releaseResources() {
    m_digitsVB.reset();
    m_digits.Release();
}

void CDxTimeLabel::SetRect(const RECT& rect) { m_rect = rect; }

void CDxTimeLabel::SetTime(int64_t seconds) { m_nSeconds = seconds; }

std::string CDxTimeLabel::formatTime(uint64_t seconds) { return dxoverlay::FormatTime(seconds); }

std::shared_ptr<platform::gfx::VertexBuffer> CDxTimeLabel::createNumberVtxBuf(Device* device) {
    return dxoverlay::CreateDigitStrip(device);
}

HRESULT CDxTimeLabel::SetResource(Device* device, const TimeLabelImage_t& image) {
    try {
        // The strip does not depend on the image, so a later SetResource keeps it and replaces
        // only the texture.
        if (!m_digitsVB) m_digitsVB = createNumberVtxBuf(device);
        if (!device) throw SetException("CDxTimeLabel::SetResource", __LINE__, E_FAIL);
        const HRESULT hr = dxoverlay::CreateOverlayTexture(device, image.pixels, image.width, image.height, m_digits);
        if (hr < 0) throw SetException("CDxTimeLabel::SetResource", __LINE__, hr);
    } catch (const CQivException& e) {
        LogException(e);
        return static_cast<HRESULT>(e.value);
    }
    return S_OK;
}

HRESULT CDxTimeLabel::Draw(Device* device, Effect* effect, const Size_t& renderSize) {
    if (!m_bVisible) return S_OK;
    if (!device || !effect) return E_INVALIDARG;
    platform::gfx::EffectTechnique* technique = effect->GetTechniqueByName("MyShader");
    if (!technique || !m_digitsVB || !m_digits.view) return E_INVALIDARG;
    const int32_t W = renderSize.width;
    const int32_t H = renderSize.height;
    const int32_t W2 = W / 2;
    const int32_t H2 = H / 2;
    // Both halves are divisors below, and a width or height of 1 also halves to 0.
    if (W2 == 0 || H2 == 0) return E_INVALIDARG;

    device->IASetVertexBuffer(m_digitsVB);
    device->IASetPrimitiveTopology(platform::gfx::Topology::TriangleStrip);
    qivexputil::SetEffectResource(effect, "tex0", m_digits.view);
    qivexputil::SetEffectInt(effect, "texWidth", m_digits.width);
    qivexputil::SetEffectInt(effect, "texHeight", m_digits.height);
    qivexputil::SetEffectInt(effect, "projType", 0);
    qivexputil::SetEffectInt(effect, "edgeAlpha", 0);
    qivexputil::SetEffectInt(effect, "srcType", 0);
    qivexputil::SetEffectFloat(effect, "alpha", 1.0f);

    const std::string text = formatTime(static_cast<uint64_t>(m_nSeconds));
    const float n = static_cast<float>(text.size());
    const int32_t rw = m_rect.right - m_rect.left;
    const int32_t rh = m_rect.bottom - m_rect.top;
    // Clip space is 2 wide, so a 220 pixel rectangle in a 1920 pixel view gives 220 * 2 / 1920 /
    // 11 = 1/48 per glyph.
    const float glyph = (static_cast<float>(rw) * 2.0f / static_cast<float>(W)) / 11.0f;
    // ApplyPass(2) needs at least three passes; leaving here comes before the blend state is
    // changed.
    if (technique->GetPassCount() <= 2) return D3DERR_INVALIDCALL;

    const CMatrix s = dxoverlay::Scale(static_cast<float>(rw) / static_cast<float>(W),
                                       static_cast<float>(rh) / static_cast<float>(H), 1.0f);
    // Moves the centre from pixels to clip space, where y points up: left 100 and width 220 in a
    // 1920 view give (210 - 960) / 960 = -0.78125.
    const CMatrix t = dxoverlay::Translation(static_cast<float>((m_rect.left + rw / 2) - W2) / static_cast<float>(W2),
                                             static_cast<float>(H2 - (m_rect.top + rh / 2)) / static_cast<float>(H2), 0.0f);
    // Centres texts shorter than the 11 cells: eight characters move right by 1.5 glyphs.
    const CMatrix c = dxoverlay::Translation((11.0f - n) * 0.5f * glyph, 0.0f, 0.0f);
    const CMatrix b = t.Multiply(c);
    dxoverlay::BindPremultipliedBlend(device);
    HRESULT result = S_OK;
    for (size_t i = 0; i < text.size(); ++i) {
        const int g = text[i] - '0';
        // The colon follows '9' in ASCII and so becomes 10, the last cell; another character is
        // skipped but still takes up its place.
        if (g < 0 || g > 10) continue;
        // Moves cell g to place i: a colon at index 2 goes 10 - 2 = 8 glyphs to the left.
        const CMatrix shift = dxoverlay::Translation(-static_cast<float>(g - static_cast<int>(i)) * glyph, 0.0f, 0.0f);
        dxoverlay::SetOverlayWVP(effect, s.Multiply(b).Multiply(shift));
        HRESULT hr = technique->ApplyPass(2);
        if (hr < 0) {
            LogException(SetException("CDxTimeLabel::Draw", __LINE__, hr));
            result = hr;
            break;
        }
        // Cell g starts at vertex 2 * g, so the colon uses vertices 20 to 23 and neighbouring
        // cells share an edge.
        hr = device->Draw(4, static_cast<uint32_t>(2 * g));
        if (hr < 0) {
            result = hr;
            break;
        }
    }
    // Reached after a break as well, so a failed pass or draw does not leave premultiplied
    // blending bound.
    dxoverlay::BindStraightBlend(device);
    return result;
}
