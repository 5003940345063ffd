/*
 * Holds the arithmetic of a sphere view as free functions without state: the caller owns pan,
 * tilt, zoom and matrices and passes them in. Angles are stored in degrees and exchanged with the
 * outside as percent of a full turn. The matrix functions follow the row-vector order, so the left
 * factor of a product applies first.
 */
#include "app/projections/two_lens/sphere_view.h"

#include <algorithm>
#include <cmath>

namespace two_lens {

namespace {

// Corrects by one turn only: 370 gives 10, but -400 gives -40. Exactly 0 becomes 360, so a drag
// never stores 0.
float Wrap360(float angle) {
    if (angle >= 360.0f) angle -= 360.0f;
    else if (angle <= 0.0f) angle += 360.0f;
    return angle;
}

}  // namespace

bool DragSphereView(float& pan, float& tilt, float zoom, float dx, float dy, const Size_t& render, float scale) {
    if (render.width <= 0 || render.height <= 0 || zoom == 0.0f) return false;
    // Dividing by zoom slows the drag as the picture grows: half the width at zoom 2 and scale 100
    // turns the view by 25 degrees.
    pan = Wrap360(pan - dx / static_cast<float>(render.width) / zoom * scale);
    tilt = Wrap360(tilt - dy / static_cast<float>(render.height) / zoom * scale);
    return true;
}

bool SetSphereViewAngle(float& pan, float& tilt, float panPercent, float tiltPercent) {
    // Each angle is judged alone, so one bad value doesn't block the other; NaN fails both
    // comparisons and leaves the stored angle as it is.
    const bool panValid = panPercent >= 0.0f && panPercent <= 100.0f;
    const bool tiltValid = tiltPercent >= 0.0f && tiltPercent <= 100.0f;
    if (panValid) pan = panPercent * 3.6f;
    if (tiltValid) tilt = tiltPercent * 3.6f;
    return panValid || tiltValid;
}

void GetSphereViewAngle(float pan, float tilt, float* panPercent, float* tiltPercent) {
    if (panPercent) *panPercent = pan / 3.6f;
    if (tiltPercent) *tiltPercent = tilt / 3.6f;
}

bool SphereViewRotation(const qivexputil::CMatrix& view, qivexputil::CQuaternion* out) {
    if (!out) return false;
    // FromMatrix reports a matrix it can't convert by throwing a string, which becomes a plain
    // false here.
    try {
        *out = qivexputil::CQuaternion::FromMatrix(view);
    } catch (const char*) {
        return false;
    }
    return true;
}

qivexputil::CMatrix SlerpRotation(const SlerpView_t& record, const qivexputil::CMatrix& correction) {
    qivexputil::CQuaternion q;
    qivexputil::Slerp(&q, &record.from, &record.to, record.weight);
    return q.ToMatrix().Multiply(correction);
}

qivexputil::CMatrix DomeProjection(float aspect) {
    // 0.567232 is half of 65 degrees in radians. The depth terms are 10 / (0.01 - 10) and 0.01 x
    // 10 / (0.01 - 10), and the -1 makes w = -z, so the view looks along negative z.
    const float c = 1.0f / std::tan(0.567232f);
    qivexputil::CMatrix m;
    m.m[0][0] = aspect != 0.0f ? c / aspect : c;
    m.m[1][1] = c;
    m.m[2][2] = -1.001001f;
    m.m[2][3] = -1.0f;
    m.m[3][2] = -0.01001001f;
    m.m[3][3] = 0.0f;
    return m;
}

float FieldDivisor(float zoom) {
    // A negative base has no real power of 2.5.
    const float z = std::max(zoom - 0.5f, 0.0f);
    // Zoom 0.5 gives 1 and zoom 2 gives 2.
    return std::pow(z, 2.5f) / std::pow(1.5f, 2.5f) + 1.0f;
}

}  // namespace two_lens
