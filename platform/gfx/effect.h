#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/texture_2d.h"

namespace platform::gfx {

enum class EffectVariableType { Bool, Int, Float, FloatVector, Matrix, ShaderResource };

// One named variable of the effect. Values are kept on the CPU and reach the shaders when a pass is
// applied. Setters return S_OK, or E_INVALIDARG for a value the variable cannot take (another kind,
// an element range outside the array).
class EffectVariable {
public:
    EffectVariable(std::string name, EffectVariableType type, uint32_t elements);

    const std::string& GetName() const { return name_; }
    EffectVariableType GetType() const { return type_; }
    uint32_t GetElementCount() const { return elements_; }  // 1 for a variable that is no array
    // The interfaces of Direct3D's effect variables: bool, int and float variables and their arrays
    // are scalars; "wbCoef" is the one vector.
    bool IsScalar() const;
    bool IsVector() const { return type_ == EffectVariableType::FloatVector; }
    bool IsMatrix() const { return type_ == EffectVariableType::Matrix; }
    bool IsShaderResource() const { return type_ == EffectVariableType::ShaderResource; }

    // Scalars convert between bool, int and float as Direct3D does.
    HRESULT SetBool(bool value);
    HRESULT SetInt(int32_t value);
    HRESULT SetFloat(float value);
    HRESULT SetFloatArray(const float* values, uint32_t offset, uint32_t count);
    HRESULT SetFloatVector(const float values[4]);
    // 16 floats row by row, for row vectors (p' = p x M), as the renderer keeps its matrices.
    HRESULT SetMatrix(const float values[16]);
    HRESULT SetMatrixArray(const float* values, uint32_t offset, uint32_t count);
    HRESULT SetResource(std::shared_ptr<ShaderResourceView> view);  // null unbinds

    // Read side, for the effect's own upload and for tests.
    const std::vector<float>& values() const { return values_; }
    const std::shared_ptr<ShaderResourceView>& resource() const { return resource_; }
    uint64_t version() const { return version_; }

private:
    friend class Effect;
    std::string name_;
    EffectVariableType type_;
    uint32_t elements_;
    std::vector<float> values_;  // every kind but resources is stored as floats
    std::shared_ptr<ShaderResourceView> resource_;
    uint64_t version_ = 0;
};

class Effect;

// The technique "MyShader" with its passes 0 to 6.
class EffectTechnique {
public:
    explicit EffectTechnique(Effect& effect) : effect_(effect) {}
    uint32_t GetPassCount() const;
    // Makes the pass's programs, textures and variable values current for the next draws.
    // D3DERR_INVALIDCALL for a pass that does not exist, DXGI_ERROR_DEVICE_REMOVED after a loss.
    HRESULT ApplyPass(uint32_t index);
private:
    Effect& effect_;
};

// The renderer's effect "MyShader" (GLSL ES 3.00 embedded in this library), made by
// Device::CreateEffect. Used on the device's thread only.
class Effect {
public:
    struct Impl;
    explicit Effect(std::unique_ptr<Impl> impl);
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // Null for a name the effect does not have.
    EffectVariable* GetVariableByName(const char* name);
    EffectTechnique* GetTechniqueByName(const char* name);
    Impl& impl() { return *impl_; }

    // Every variable's values and resource as they stand, and their return: draws that were only
    // recorded (Device::BeginRecording) leave no value they set on their way behind.
    struct SavedVariables {
        std::vector<std::vector<float>> values;
        std::vector<std::shared_ptr<ShaderResourceView>> resources;
    };
    SavedVariables SaveVariables() const;
    void RestoreVariables(const SavedVariables& saved);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::gfx
