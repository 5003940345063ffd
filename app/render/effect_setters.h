#pragma once
#include <cstdint>
#include <memory>

#include "app/render/matrix.h"
#include "platform/gfx/effect.h"

namespace qivexputil {

// Setters of one named variable of the effect, render thread only. Each returns false, logging
// nothing, when the effect is null, has no variable of that name, or the variable is of another kind
// (scalar, vector, matrix, shader resource). A value the variable rejects throws a CQivException by
// value, recorded under the function's name ("qivexputil::SetEffectBool" ...) with its HRESULT.
bool SetEffectBool(platform::gfx::Effect* effect, const char* name, bool value);
bool SetEffectInt(platform::gfx::Effect* effect, const char* name, int32_t value);
bool SetEffectFloat(platform::gfx::Effect* effect, const char* name, float value);
bool SetEffectFloatVector4(platform::gfx::Effect* effect, const char* name, float x, float y, float z, float w);
bool SetEffectResource(platform::gfx::Effect* effect, const char* name,
                       std::shared_ptr<platform::gfx::ShaderResourceView> view);
// The 3 x 3 kernel "filter", nine floats in row order.
bool SetEffectFilter(platform::gfx::Effect* effect, const float filter[9]);
// count floats into an array variable from its first element.
bool SetEffectFloatArray(platform::gfx::Effect* effect, const char* name, const float* values, uint32_t count);
// Three floats, one per colour channel (red, green, blue).
bool SetEffectColor(platform::gfx::Effect* effect, const char* name, float red, float green, float blue);

// "matWVP" = identity x world x view x projection, leaving out each null operand. False for a null
// effect or a missing "matWVP"; never throws.
bool SetMatWVP(platform::gfx::Effect* effect, const CMatrix* world, const CMatrix* view, const CMatrix* projection);

}  // namespace qivexputil
