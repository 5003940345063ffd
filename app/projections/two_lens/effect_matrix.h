#pragma once
// Matrix variables of the effect, which the shared setters do not cover.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/render/matrix.h"
#include "common/base/qiv_exception.h"
#include "platform/gfx/effect.h"

namespace two_lens {

// Sets the matrix `name` (count 1) or the first count matrices of the array `name`. A missing
// variable or one of another kind is skipped (false); a value the variable rejects throws the error
// record under `function`.
inline bool SetEffectMatrices(platform::gfx::Effect* effect, const char* name, const qivexputil::CMatrix* matrices,
                              uint32_t count, const char* function) {
    platform::gfx::EffectVariable* v = effect ? effect->GetVariableByName(name) : nullptr;
    if (!v || !v->IsMatrix()) return false;
    std::vector<float> values(static_cast<size_t>(count) * 16);
    for (uint32_t i = 0; i < count; ++i) std::memcpy(&values[i * 16], &matrices[i].m[0][0], 16 * sizeof(float));
    const HRESULT hr = count == 1 ? v->SetMatrix(values.data()) : v->SetMatrixArray(values.data(), 0, count);
    if (hr < 0) throw SetException(function, __LINE__, hr);
    return true;
}

}  // namespace two_lens
