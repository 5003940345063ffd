/*
 * Looks up an effect variable by name, checks its kind and hands it the value. A variable that is
 * missing or of the wrong kind gives false, so callers can set names that a given effect lacks.
 * Apart from SetMatWVP, the setters pass the resulting HRESULT through Check, which turns a
 * failure into an exception.
 */
#include "app/render/effect_setters.h"

#include "common/base/qiv_exception.h"

namespace qivexputil {

using platform::gfx::Effect;
using platform::gfx::EffectVariable;

namespace {

// Folds a null effect, an unknown name and a non-scalar variable into one null result, which the
// callers report as false.
EffectVariable* Scalar(Effect* effect, const char* name) {
    EffectVariable* v = effect ? effect->GetVariableByName(name) : nullptr;
    return v && v->IsScalar() ? v : nullptr;
}

// Function and line come from the caller, so the exception names the setter and not this helper.
// Only negative values throw; success codes such as S_FALSE pass.
void Check(HRESULT hr, const char* function, int line) {
    if (hr < 0) throw SetException(function, line, hr);
}

}  // namespace

bool SetEffectBool(Effect* effect, const char* name, bool value) {
    EffectVariable* v = Scalar(effect, name);
    if (!v) return false;
    Check(v->SetBool(value), "qivexputil::SetEffectBool", __LINE__);
    return true;
}

bool SetEffectInt(Effect* effect, const char* name, int32_t value) {
    EffectVariable* v = Scalar(effect, name);
    if (!v) return false;
    Check(v->SetInt(value), "qivexputil::SetEffectInt", __LINE__);
    return true;
}

bool SetEffectFloat(Effect* effect, const char* name, float value) {
    EffectVariable* v = Scalar(effect, name);
    if (!v) return false;
    Check(v->SetFloat(value), "qivexputil::SetEffectFloat", __LINE__);
    return true;
}

bool SetEffectFloatVector4(Effect* effect, const char* name, float x, float y, float z, float w) {
    EffectVariable* v = effect ? effect->GetVariableByName(name) : nullptr;
    if (!v || !v->IsVector()) return false;
    const float values[4] = {x, y, z, w};
    Check(v->SetFloatVector(values), "qivexputil::SetEffectFloatVector4", __LINE__);
    return true;
}

bool SetEffectResource(Effect* effect, const char* name, std::shared_ptr<platform::gfx::ShaderResourceView> view) {
    EffectVariable* v = effect ? effect->GetVariableByName(name) : nullptr;
    if (!v || !v->IsShaderResource()) return false;
    Check(v->SetResource(std::move(view)), "qivexputil::SetEffectResource", __LINE__);
    return true;
}

// The 9 in the parameter is not enforced by the language: the caller must supply nine readable
// floats.
bool SetEffectFilter(Effect* effect, const float filter[9]) {
    EffectVariable* v = Scalar(effect, "filter");
    if (!v) return false;
    Check(v->SetFloatArray(filter, 0, 9), "qivexputil::SetEffectFilter", __LINE__);
    return true;
}

bool SetEffectFloatArray(Effect* effect, const char* name, const float* values, uint32_t count) {
    EffectVariable* v = Scalar(effect, name);
    if (!v) return false;
    Check(v->SetFloatArray(values, 0, count), "qivexputil::SetEffectFloatArray", __LINE__);
    return true;
}

// The colour goes in as an array of three scalars, so a variable declared as a vector is refused
// by Scalar and gives false.
bool SetEffectColor(Effect* effect, const char* name, float red, float green, float blue) {
    EffectVariable* v = Scalar(effect, name);
    if (!v) return false;
    const float values[3] = {red, green, blue};
    Check(v->SetFloatArray(values, 0, 3), "qivexputil::SetEffectColor", __LINE__);
    return true;
}

bool SetMatWVP(Effect* effect, const CMatrix* world, const CMatrix* view, const CMatrix* projection) {
    if (!effect) return false;
    // Starts as identity, so operands left out have no effect and three nulls send the identity
    // matrix.
    CMatrix wvp;
    if (world) wvp.MultiplyBy(*world);
    if (view) wvp.MultiplyBy(*view);
    if (projection) wvp.MultiplyBy(*projection);
    EffectVariable* v = effect->GetVariableByName("matWVP");
    if (!v || !v->IsMatrix()) return false;
    // The result is not passed to Check, which keeps this setter from throwing; true means that
    // the matrix variable was found.
    v->SetMatrix(&wvp.m[0][0]);
    return true;
}

}  // namespace qivexputil
