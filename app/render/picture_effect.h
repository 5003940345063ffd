#pragma once
#include <cstdint>

// The render thread's picture-effect settings: the process-wide parameters that the expanders hand
// to the effect (g_fContrast, g_fFilter ... in base_expander.h). Render thread only.

// Sharpening with strength s: the filter flag is cleared first; s exactly 0 leaves the identity
// kernel, anything else (NaN too) sets the flag, the middle weight 1 + 8s/9 and the others -s/9.
void SetSharpnessKernel(float s);
// Gaussian blur with sigma: sigma exactly 0 gives the identity with the flag clear; otherwise the
// normalised 3 x 3 Gaussian (d = 2 sigma squared) with the flag set. Blur and sharpening share the
// kernel: the later call wins.
void SetBlurKernel(float sigma);
// 1 when the filter flag is set, or contrast, brightness or saturation is not exactly 1.0, or the
// colour preset is not 0; the effect switch is not looked at.
int32_t IsEffectActive();
