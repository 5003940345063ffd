/*
 * Adds a turnable, zoomable sphere view on top of a flat picture class given as the template
 * parameter. User input changes pan, tilt and zoom in the base's fields, and the pan and tilt
 * changes are followed by updateProjection; at draw time the matrices are combined and handed to
 * the effect. Two rotations stay apart: m_matView for the view itself and m_matRotation, set by
 * SlerpView, which applies before it. Limits, scales and focal length come from hooks such as
 * zoomMin, dragScale and projectedFocal.
 */
#include "app/projections/two_lens/sphere_view_expander.h"

#include <algorithm>

#include "app/projections/two_lens/dg_eq_rect_expander.h"
#include "app/projections/two_lens/raw_eqrect_expander.h"
#include "app/projections/two_lens/rotation_matrices.h"
#include "app/projections/two_lens/sphere_mesh.h"
#include "app/projections/two_lens/sphere_view.h"
#include "app/render/effect_setters.h"
#include "common/base/qiv_exception.h"

using namespace two_lens;
using qivexputil::CMatrix;

namespace {
constexpr float kNoBlendFactor[4] = {0, 0, 0, 0};
}  // namespace

template <class Picture>
CSphereViewExpander<Picture>::CSphereViewExpander() {
    this->m_fZoom = 1.0f;
}

template <class Picture>
void CSphereViewExpander<Picture>::SetViewDir(Device* device, int32_t viewDir) {
    // The picture class must take the new direction before the projection is updated.
    Picture::SetViewDir(device, viewDir);
    updateProjection();
}

template <class Picture>
bool CSphereViewExpander<Picture>::DragView(float dx, float dy) {
    // A refused drag (no render size, or zoom 0) leaves the angles alone, yet the projection is
    // still updated; only the return value tells the difference.
    const bool moved =
        DragSphereView(this->m_fPan, this->m_fTilt, this->m_fZoom, dx, dy, this->m_szRender, dragScale());
    updateProjection();
    return moved;
}

template <class Picture>
bool CSphereViewExpander<Picture>::SetViewAngle(float pan, float tilt) {
    const bool stored = SetSphereViewAngle(this->m_fPan, this->m_fTilt, pan, tilt);
    updateProjection();
    return stored;
}

template <class Picture>
bool CSphereViewExpander<Picture>::Zoom(float step) {
    // A step past a limit stops at the limit and still counts as success. std::clamp needs
    // zoomMin() to be no greater than zoomMax().
    this->m_fZoom = std::clamp(this->m_fZoom + step, zoomMin(), zoomMax());
    return true;
}

template <class Picture>
bool CSphereViewExpander<Picture>::SetZoom(float percent) {
    if (!this->isValidPercent(percent)) return false;
    // The limits go in maximum first, as in GetZoom; both calls must keep one order for a
    // percentage to read back as it was set.
    this->setZoomPercent(percent, zoomMax(), zoomMin());
    return true;
}

template <class Picture>
bool CSphereViewExpander<Picture>::GetZoom(float* percent) {
    this->getZoomPercent(percent, zoomMax(), zoomMin());
    return true;
}

template <class Picture>
bool CSphereViewExpander<Picture>::GetViewAngle(float* pan, float* tilt) {
    GetSphereViewAngle(this->m_fPan, this->m_fTilt, pan, tilt);
    return true;
}

template <class Picture>
bool CSphereViewExpander<Picture>::ResetView() {
    // m_matRotation isn't assigned here: dropping a slerped rotation takes ResetRotation as well.
    this->m_fZoom = initialZoom();
    this->m_fPan = 0.0f;
    this->m_fTilt = 0.0f;
    updateProjection();
    return true;
}

template <class Picture>
bool CSphereViewExpander<Picture>::GetViewRotation(qivexputil::CQuaternion* out) {
    // Reads the view matrix alone, so a rotation set by SlerpView isn't part of the answer.
    return SphereViewRotation(m_matView, out);
}

template <class Picture>
bool CSphereViewExpander<Picture>::SlerpView(const SlerpView_t& record) {
    // Replaces the earlier rotation rather than adding to it, so repeated calls with one record
    // give one result.
    m_matRotation = SlerpRotation(record, slerpCorrection());
    return true;
}

template <class Picture>
void CSphereViewExpander<Picture>::ResetRotation() {
    m_matRotation = CMatrix();
}

template <class Picture>
typename CSphereViewExpander<Picture>::VertexBufferPtr CSphereViewExpander<Picture>::buildSphereBuffer(
    Device* device, const char* function) {
    if (!device) return nullptr;
    // The texture extent and circle offsets are baked into the vertices, so a change of either
    // needs a new buffer.
    const std::vector<Vertex_t> vertices =
        BuildSphereVertices(this->getMaxU(), this->getMaxV(), g_fCircleOffsetU, g_fCircleOffsetV);
    VertexBufferPtr buffer;
    const HRESULT hr = device->CreateVertexBuffer(vertices.data(), static_cast<uint32_t>(vertices.size()), &buffer);
    if (hr < 0) {
        LogException(SetException(function, __LINE__, hr));
        return nullptr;
    }
    return buffer;
}

template <class Picture>
void CSphereViewExpander<Picture>::setWholeViewportOpaque(Device* device) {
    const Size_t& size = this->m_szRender;
    // A negative size cast to unsigned would become huge (-1 gives 4294967295), hence the floor of
    // 0.
    device->RSSetViewports(platform::gfx::Viewport{0, 0, static_cast<uint32_t>(std::max(size.width, 0)),
                                                   static_cast<uint32_t>(std::max(size.height, 0)), 0.0f, 1.0f});
    // A null state selects the default one, with blending off, so the sphere overwrites what the
    // target held.
    device->OMSetBlendState(nullptr, kNoBlendFactor, 0xFFFFFFFFu);
}

template <class Picture>
float CSphereViewExpander<Picture>::renderAspect() const {
    const Size_t& size = this->m_szRender;
    // The casts keep the fraction: 1920 x 1080 gives about 1.78, where integer division would give
    // 1.
    return size.height > 0 ? static_cast<float>(size.width) / static_cast<float>(size.height) : 1.0f;
}

template <class Picture>
void CSphereViewExpander<Picture>::setDomeMatrices(Effect* effect) {
    const CMatrix projection = DomeProjection(renderAspect());
    // Zoom scales x and y after the view turn and before the projection, so zoom 2 doubles the
    // distance from the picture's centre while depth stays unchanged.
    const CMatrix viewZoom = m_matView * Diagonal(this->m_fZoom, this->m_fZoom, 1, 1);
    qivexputil::SetMatWVP(effect, &m_matRotation, &viewZoom, &projection);
}

template <class Picture>
void CSphereViewExpander<Picture>::setProjectedMatrices(Effect* effect, int32_t projType) {
    const float aspect = renderAspect();
    // No projection matrix goes along here: focal value, aspect and projection kind reach the
    // effect as separate parameters. CERInDomeExpander::describeViewMap feeds the same rotation,
    // view and projectedFocal to its CPU map, so the two need to stay in step.
    qivexputil::SetEffectFloat(effect, "ptFocalLen2x", projectedFocal(aspect));
    qivexputil::SetEffectFloat(effect, "ptAspectRatio", aspect);
    qivexputil::SetEffectInt(effect, "projType", projType);
    qivexputil::SetMatWVP(effect, &m_matRotation, &m_matView, nullptr);
}

// The member bodies live in this source file, so other files can link only against the
// instantiations named here; a further picture class needs its own line.
template class CSphereViewExpander<CDGEqRectExpander>;
template class CSphereViewExpander<CRawEqrectExpander>;
