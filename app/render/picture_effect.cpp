/*
 * Fills the shared 3 x 3 filter kernel and its flag for sharpening or blur, and reports whether a
 * setting differs from neutral.
 */
#include "app/render/picture_effect.h"

#include <cmath>

#include "app/render/base_expander.h"

namespace {

void SetIdentityKernel() {
    for (float& weight : g_fFilter) weight = 0.0f;
    g_fFilter[4] = 1.0f;
}

}  // namespace

void SetSharpnessKernel(float s) {
    g_bFilter = 0;
    SetIdentityKernel();
    if (s == 0.0f) return;
    g_bFilter = 1;
    for (float& weight : g_fFilter) weight = -s / 9.0f;
    // The weights add up to 1, which keeps flat areas unchanged: s = 0.9 gives 1.8 in the middle
    // and eight times -0.1.
    g_fFilter[4] = 1.0f + 8.0f * s / 9.0f;
}

void SetBlurKernel(float sigma) {
    g_bFilter = 0;
    SetIdentityKernel();
    if (sigma == 0.0f) return;
    g_bFilter = 1;
    const float d = 2.0f * sigma * sigma;
    const float corner = std::exp(-2.0f / d);
    const float edge = std::exp(-1.0f / d);
    const float sum = 4.0f * corner + 4.0f * edge + 1.0f;
    const float kernel[9] = {corner, edge, corner, edge, 1.0f, edge, corner, edge, corner};
    // Dividing by the sum preserves brightness; sigma 1 gives a middle weight of about 0.204.
    for (int i = 0; i < 9; ++i) g_fFilter[i] = kernel[i] / sum;
}

int32_t IsEffectActive() {
    return (g_bFilter != 0 || g_fContrast != 1.0f || g_fBrightness != 1.0f || g_fSaturation != 1.0f ||
            g_nColorPreset != 0)
               ? 1
               : 0;
}
