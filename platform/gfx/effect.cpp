/*
 * Keeps a fixed table of named shader variables on the CPU and, when a pass is applied, turns them
 * into OpenGL ES state. Some of the values pick a program variant, which is compiled on first use
 * and cached; values then go up as uniforms, the matrix table through a uniform buffer, and
 * textures through units 0 to 2. While the core has a recorder, applying a pass writes a
 * description and a hash of those values there instead of touching GL. A setter therefore has no
 * effect on drawing until the next ApplyPass. Creating the effect calls GL directly, so the core's
 * context must already be current.
 */
#include "platform/gfx/effect.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "platform/gfx/gl_device_core.h"
#include "platform/gfx/my_shader_source.h"

namespace platform::gfx {

namespace {

// Passes run from 0 to 6: creation builds one variant of each, and ApplyPass refuses an index of 7
// or more.
constexpr uint32_t kPassCount = 7;
// 128 matrices of 64 bytes make 8192 bytes, half of the 16384 that OpenGL ES 3.0 guarantees for a
// uniform block.
constexpr uint32_t kLutMatrices = 128;

// The order of the rows becomes the index shared by Impl::variables, Program::locations and
// SavedVariables. CreateEffectOnCore reads the initial value for bools, ints and floats only; the
// vector gets ones in any case.
struct VariableSpec {
    const char* name;
    EffectVariableType type;
    uint32_t elements;
    float initial;  // every element; matrices start as the identity
};

// Every variable the renderer, the projections and the overlays set.
constexpr VariableSpec kVariables[] = {
    {"tex0", EffectVariableType::ShaderResource, 1, 0}, {"tex1", EffectVariableType::ShaderResource, 1, 0},
    {"tex2", EffectVariableType::ShaderResource, 1, 0},
    {"texWidth", EffectVariableType::Int, 1, 0}, {"texHeight", EffectVariableType::Int, 1, 0},
    {"yuvType", EffectVariableType::Int, 1, 0}, {"colorPreset", EffectVariableType::Int, 1, 0},
    {"projType", EffectVariableType::Int, 1, 0}, {"edgeAlpha", EffectVariableType::Int, 1, 0},
    {"srcType", EffectVariableType::Int, 1, 0}, {"ldcType", EffectVariableType::Int, 1, 0},
    {"lscType", EffectVariableType::Int, 1, 0}, {"ldcCoef", EffectVariableType::Float, 6, 0},
    {"ldcMax", EffectVariableType::Float, 1, 1},
    {"contrast", EffectVariableType::Float, 1, 1}, {"brightness", EffectVariableType::Float, 1, 1},
    {"saturation", EffectVariableType::Float, 1, 1}, {"uvRotateRadius", EffectVariableType::Float, 1, 0},
    {"alpha", EffectVariableType::Float, 1, 1}, {"ptFocalLen2x", EffectVariableType::Float, 1, 1},
    {"ptAspectRatio", EffectVariableType::Float, 1, 1}, {"halfTransitionAngle", EffectVariableType::Float, 1, 4},
    {"stitchAngleOffset", EffectVariableType::Float, 1, 0}, {"eaOffsetX", EffectVariableType::Float, 1, 0},
    {"eaOffsetY", EffectVariableType::Float, 1, 0}, {"eaRadiusCoef", EffectVariableType::Float, 1, 1},
    {"eaRoll", EffectVariableType::Float, 1, 0}, {"eaStitchAngleOffset", EffectVariableType::Float, 1, 0},
    {"actualImageAreaU", EffectVariableType::Float, 1, 1}, {"actualImageAreaV", EffectVariableType::Float, 1, 1},
    {"filter", EffectVariableType::Float, 9, 0}, {"colorCoeff", EffectVariableType::Float, 3, 1},
    {"inversed", EffectVariableType::Bool, 1, 0}, {"isColorInversed", EffectVariableType::Bool, 1, 0},
    {"calcLatLngToUVInShader", EffectVariableType::Bool, 1, 0},
    {"matWVP", EffectVariableType::Matrix, 1, 0}, {"matEqRectRotate", EffectVariableType::Matrix, 1, 0},
    {"calcPosMat1", EffectVariableType::Matrix, 1, 0}, {"calcPosMat2", EffectVariableType::Matrix, 1, 0},
    {"RSCompLUT", EffectVariableType::Matrix, kLutMatrices, 0},
    {"wbCoef", EffectVariableType::FloatVector, 1, 1},
};

// Size of the storage behind one element: RSCompLUT with its 128 matrices takes 2048 floats.
// Resources take 0, since they are held in resource_ and their values_ stays empty.
uint32_t FloatsPerElement(EffectVariableType type) {
    switch (type) {
    case EffectVariableType::FloatVector: return 4;
    case EffectVariableType::Matrix: return 16;
    case EffectVariableType::ShaderResource: return 0;
    default: return 1;
    }
}

// The values that only change the colour a picture pass makes of its texels (recorded apart from
// the state of a draw).
bool IsColourValue(const std::string& name) {
    // Record keeps these names out of the state hash and copies their values into the record
    // instead, so two draws that differ in contrast alone hash alike.
    return name == "contrast" || name == "brightness" || name == "saturation" || name == "colorPreset" ||
           name == "colorCoeff" || name == "filter";
}

// "filter" is a reserved word in GLSL ES 3.00, so the uniform needs another name while callers
// still set "filter".
std::string UniformName(const std::string& name) {
    return name == "filter" ? "u_filter" : name;
}

// Returns 0 on failure, after printing the log (cut to 2047 characters) and deleting the shader
// object, so the caller owns a shader only when the result is not 0.
GLuint Compile(GLenum kind, const std::string& source) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "MyShader: compile failed: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The values of the switches that select a program variant: the shader reads them as constants, so
// that llvmpipe (which runs every branch of a shader with a mask) does no work for a branch that is
// not taken. Each combination that is drawn with is compiled once, when first used.
struct VariantKey {
    int pass = 0;
    int projType = 0;
    int srcType = 0;
    int edgeAlpha = 0;
    bool latLngInShader = false;
    bool uvRotated = false;
    int yuvType = 0;
    int colorPreset = 0;
    bool neutralAdjust = true;
    bool coordOut = false;  // a coordinate capture (Device::BeginCoordinateCapture)

    // Gives the program map its order. A field left out here would let two variants compare equal
    // and share one program, so a new switch belongs here, in Defines and in CurrentKey.
    auto Tied() const {
        return std::tie(pass, projType, srcType, edgeAlpha, latLngInShader, uvRotated, yuvType, colorPreset,
                        neutralAdjust, coordOut);
    }
    bool operator<(const VariantKey& other) const { return Tied() < other.Tied(); }

    // Bools become the words true and false, except coordOut, which becomes 0 or 1. A key at its
    // defaults yields, among others, PASS 0, UV_ROTATED false and NEUTRAL_ADJUST true.
    std::string Defines() const {
        auto flag = [](bool on) { return on ? std::string("true") : std::string("false"); };
        return "#define PASS " + std::to_string(pass) + "\n#define PROJ_TYPE " + std::to_string(projType) +
               "\n#define SRC_TYPE " + std::to_string(srcType) + "\n#define EDGE_ALPHA " + std::to_string(edgeAlpha) +
               "\n#define LATLNG_IN_SHADER " + flag(latLngInShader) + "\n#define UV_ROTATED " + flag(uvRotated) +
               "\n#define YUV_TYPE " + std::to_string(yuvType) + "\n#define COLOR_PRESET " +
               std::to_string(colorPreset) + "\n#define NEUTRAL_ADJUST " + flag(neutralAdjust) +
               "\n#define COORD_OUT " + std::to_string(coordOut ? 1 : 0) + "\n";
    }
};

}  // namespace

EffectVariable::EffectVariable(std::string name, EffectVariableType type, uint32_t elements)
    : name_(std::move(name)), type_(type), elements_(elements),
      values_(static_cast<size_t>(FloatsPerElement(type)) * elements, 0.0f) {}

bool EffectVariable::IsScalar() const {
    return type_ == EffectVariableType::Bool || type_ == EffectVariableType::Int || type_ == EffectVariableType::Float;
}

// Both go through SetFloat for the kind check and the conversion. A float holds whole numbers
// exactly up to 16777216; larger ints may be rounded.
HRESULT EffectVariable::SetBool(bool value) { return SetFloat(value ? 1.0f : 0.0f); }
HRESULT EffectVariable::SetInt(int32_t value) { return SetFloat(static_cast<float>(value)); }

// Converts to the variable's own kind: 2.7 set on an int is stored as 2, and 0.5 set on a bool as
// 1. On an array only element 0 changes.
HRESULT EffectVariable::SetFloat(float value) {
    if (!IsScalar()) return E_INVALIDARG;
    if (type_ == EffectVariableType::Bool) value = value != 0.0f ? 1.0f : 0.0f;
    if (type_ == EffectVariableType::Int) value = static_cast<float>(static_cast<int32_t>(value));
    values_[0] = value;
    ++version_;
    return S_OK;
}

// Stores the floats as they come, without SetFloat's conversions. The sum is taken in 64 bits
// because an offset of 4294967295 plus a count of 2 would wrap to 1 in 32 bits and pass the check.
HRESULT EffectVariable::SetFloatArray(const float* values, uint32_t offset, uint32_t count) {
    if (!IsScalar() || !values || static_cast<uint64_t>(offset) + count > elements_) return E_INVALIDARG;
    for (uint32_t i = 0; i < count; ++i) values_[offset + i] = values[i];
    ++version_;
    return S_OK;
}

HRESULT EffectVariable::SetFloatVector(const float values[4]) {
    if (!IsVector() || !values) return E_INVALIDARG;
    std::memcpy(values_.data(), values, 4 * sizeof(float));
    ++version_;
    return S_OK;
}

HRESULT EffectVariable::SetMatrix(const float values[16]) { return SetMatrixArray(values, 0, 1); }

// Offset and count are in matrices, not floats: offset 2 with count 3 writes 48 floats, starting
// at float 32.
HRESULT EffectVariable::SetMatrixArray(const float* values, uint32_t offset, uint32_t count) {
    if (!IsMatrix() || !values || static_cast<uint64_t>(offset) + count > elements_) return E_INVALIDARG;
    std::memcpy(values_.data() + static_cast<size_t>(offset) * 16, values, static_cast<size_t>(count) * 16 * sizeof(float));
    ++version_;
    return S_OK;
}

// The variable shares ownership of the view until another is set, so the view outlives the
// caller's own pointer.
HRESULT EffectVariable::SetResource(std::shared_ptr<ShaderResourceView> view) {
    if (!IsShaderResource()) return E_INVALIDARG;
    resource_ = std::move(view);
    ++version_;
    return S_OK;
}

struct Effect::Impl {
    // An id of 0 marks a variant that did not build.
    struct Program {
        GLuint id = 0;
        std::vector<GLint> locations;  // per variable; -1 where the variant does not use it
    };

    std::shared_ptr<GlCore> core;
    std::vector<std::unique_ptr<EffectVariable>> variables;
    std::map<VariantKey, Program> programs;
    GLuint lut_buffer = 0;
    // Version of RSCompLUT that lut_buffer holds. Versions count up from 0, so this start value
    // matches none of them and the first Apply uploads.
    uint64_t lut_version = ~0ull;
    // Points at an element owned by variables. Apply uses it without a null check, so kVariables
    // has to keep its RSCompLUT row.
    EffectVariable* lut = nullptr;
    std::unique_ptr<EffectTechnique> technique;

    ~Impl() {
        // GL objects can be deleted only while their context is current; if it cannot be made so,
        // they are left alone.
        if (!core->MakeCurrent()) return;
        for (const auto& [key, program] : programs) {
            // GL may hand out a deleted name again, so the core must not go on remembering it as
            // the program in use.
            if (program.id == core->current_program) core->current_program = 0;
            if (program.id) glDeleteProgram(program.id);
        }
        if (lut_buffer) glDeleteBuffers(1, &lut_buffer);
    }

    // Serves bools too, as they are stored as 0 or 1. An unknown name gives 0.
    int IntValue(const char* name) {
        EffectVariable* v = Find(name);
        return v ? static_cast<int>(v->values()[0]) : 0;
    }
    float FloatValue(const char* name) {
        EffectVariable* v = Find(name);
        return v ? v->values()[0] : 0.0f;
    }
    EffectVariable* Find(const char* name) {
        for (const auto& v : variables)
            if (v->GetName() == name) return v.get();
        return nullptr;
    }

    // Reads the switches as they stand at the moment of the call. The comparisons with 1 are
    // exact: all three adjustments at 1 give the neutral variant, while a saturation of 0.9
    // selects another program.
    VariantKey CurrentKey(uint32_t pass) {
        VariantKey key;
        key.pass = static_cast<int>(pass);
        key.projType = IntValue("projType");
        key.srcType = IntValue("srcType");
        key.edgeAlpha = IntValue("edgeAlpha");
        key.latLngInShader = IntValue("calcLatLngToUVInShader") != 0;
        key.uvRotated = FloatValue("uvRotateRadius") != 0.0f;
        key.yuvType = IntValue("yuvType");
        key.colorPreset = IntValue("colorPreset");
        key.neutralAdjust =
            FloatValue("contrast") == 1.0f && FloatValue("brightness") == 1.0f && FloatValue("saturation") == 1.0f;
        // During a coordinate capture passes 0 to 3 get variants of their own; passes 4 to 6 keep
        // their usual ones.
        key.coordOut = core->capture_coordinates && pass <= 3;
        return key;
    }

    // Describes the pass with every value it would take into the recorder (Device::BeginRecording).
    void Record(uint32_t pass) {
        // Nothing here calls GL or MakeCurrent, because MakeCurrent would mark the recording as no
        // longer faithful.
        const VariantKey key = CurrentKey(pass);
        StateHash hash;
        // Passes 0 and 1 hash alike, and so do 2 and 3: pass 3 enters the hash as 2. The real
        // index is kept in record.pass.
        const int unfiltered = key.pass == 1 ? 0 : key.pass == 3 ? 2 : key.pass;
        hash.Add(unfiltered).Add(key.projType).Add(key.srcType).Add(key.edgeAlpha).Add(key.latLngInShader);
        hash.Add(key.uvRotated).Add(key.yuvType);
        DrawRecord record;
        for (const auto& variable : variables) {
            if (!variable->IsShaderResource()) {
                if (IsColourValue(variable->GetName())) continue;
                // Names are not hashed, so hashes are comparable only because the variables come
                // in the same table order each time.
                hash.AddBytes(variable->values().data(), variable->values().size() * sizeof(float));
                continue;
            }
            const Texture2D* texture = variable->resource() ? variable->resource()->GetResource().get() : nullptr;
            // The address stands for the texture's identity; size and format go in as well, which
            // tells apart a new texture of another size that landed on a reused address.
            hash.Add(texture);
            if (texture) hash.Add(texture->GetDesc().width).Add(texture->GetDesc().height).Add(texture->GetDesc().format);
            // Resources are named tex0 to tex2, so the fourth character is the slot: "tex2" gives
            // 2. Apply picks the texture unit the same way, and a resource named otherwise would
            // break both.
            record.textures[variable->GetName()[3] - '0'] = texture;
        }
        record.state = hash.value();
        record.pass = pass;
        record.srcType = key.srcType;
        record.yuvType = key.yuvType;
        record.colorPreset = key.colorPreset;
        record.neutralAdjust = key.neutralAdjust;
        record.contrast = FloatValue("contrast");
        record.brightness = FloatValue("brightness");
        record.saturation = FloatValue("saturation");
        if (EffectVariable* coeff = Find("colorCoeff"))
            std::copy(coeff->values().begin(), coeff->values().begin() + 3, record.colorCoeff);
        if (EffectVariable* filter = Find("filter"))
            std::copy(filter->values().begin(), filter->values().begin() + 9, record.filter);
        record.texWidth = IntValue("texWidth");
        record.texHeight = IntValue("texHeight");
        record.alpha = FloatValue("alpha");
        core->recorder->pass = record;
        core->recorder->applied = true;
    }

    // The program of a variant, linked on first use; null when it does not build.
    Program* ProgramFor(const VariantKey& key) {
        auto it = programs.find(key);
        // A failed build stays in the map with id 0, so it is not compiled again at each draw.
        if (it != programs.end()) return it->second.id ? &it->second : nullptr;
        Program program;
        program.id = Link(key);
        // The locations run parallel to variables and Apply indexes both with one counter, so the
        // list of variables must be complete before the first program is built and must not change
        // afterwards.
        if (program.id)
            for (const auto& variable : variables)
                program.locations.push_back(glGetUniformLocation(program.id, UniformName(variable->GetName()).c_str()));
        // Elements of a std::map keep their address when others are added, so the returned pointer
        // survives later variants.
        Program& stored = programs[key] = std::move(program);
        return stored.id ? &stored : nullptr;
    }

    GLuint Link(const VariantKey& key) {
        // GLSL ES 3.00 wants #version on the first line, so the defines can only follow it.
        const std::string prefix = "#version 300 es\n" + key.Defines();
        GLuint vs = Compile(GL_VERTEX_SHADER, prefix + kMyShaderVertexSource);
        GLuint fs = Compile(GL_FRAGMENT_SHADER, prefix + kMyShaderFragmentSource);
        // One of the two may have compiled, and that one still has to be freed.
        if (!vs || !fs) {
            if (vs) glDeleteShader(vs);
            if (fs) glDeleteShader(fs);
            return 0;
        }
        GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // GL only flags an attached shader for deletion and frees it together with the program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            std::fprintf(stderr, "MyShader: link failed: %s\n", log);
            glDeleteProgram(program);
            return 0;
        }
        // glUniform1i writes to the program in use, hence the bind. The unit of a sampler stays
        // the same for the program's life, so it is set once here and Apply only binds textures to
        // units.
        glUseProgram(program);
        for (int unit = 0; unit < 3; ++unit) {
            const std::string sampler = "tex" + std::to_string(unit);
            GLint location = glGetUniformLocation(program, sampler.c_str());
            if (location >= 0) glUniform1i(location, unit);
        }
        // A variant that does not use the block has no index for it. The others read it from
        // binding point 0, where Apply puts lut_buffer.
        GLuint block = glGetUniformBlockIndex(program, "RSComp");
        if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 0);
        glUseProgram(0);
        return program;
    }

    // Needs the context current, which ApplyPass sees to. Uniform values belong to the program
    // object, so they are sent in full each time: a variant may last have been used with older
    // values.
    HRESULT Apply(uint32_t pass) {
        Program* variant = ProgramFor(CurrentKey(pass));
        if (!variant) return E_FAIL;
        const GLuint program = variant->id;
        glUseProgram(program);
        for (size_t i = 0; i < variables.size(); ++i) {
            const EffectVariable& v = *variables[i];
            const GLint location = variant->locations[i];
            // Textures are bound whether or not the variant samples them. A variable without a
            // view binds texture 0, so no texture of an earlier pass stays on the unit.
            if (v.IsShaderResource()) {
                const int unit = v.GetName()[3] - '0';
                GLuint texture = 0;
                if (const auto& view = v.resource()) {
                    Texture2D::Impl& t = view->GetResource()->impl();
                    t.SyncToGpu();
                    texture = t.texture;
                }
                glActiveTexture(GL_TEXTURE0 + unit);
                glBindTexture(GL_TEXTURE_2D, texture);
                continue;
            }
            // This table travels in the uniform buffer below, not as a plain uniform.
            if (&v == lut) continue;
            if (location < 0) continue;
            const float* data = v.values().data();
            switch (v.GetType()) {
            case EffectVariableType::Bool:
            case EffectVariableType::Int: glUniform1i(location, static_cast<GLint>(data[0])); break;
            case EffectVariableType::Float: glUniform1fv(location, static_cast<GLsizei>(v.GetElementCount()), data); break;
            case EffectVariableType::FloatVector: glUniform4fv(location, 1, data); break;
            // The floats go up row by row and GLSL reads them as columns, so M * p in a shader
            // equals the row-vector product p x M. Floats 12 to 14, the translation, end up in the
            // fourth column.
            case EffectVariableType::Matrix: glUniformMatrix4fv(location, 1, GL_FALSE, data); break;
            case EffectVariableType::ShaderResource: break;
            }
        }
        // Unlike uniforms, the buffer is shared by all programs, so one upload per change serves
        // every variant.
        if (lut->version() != lut_version) {
            glBindBuffer(GL_UNIFORM_BUFFER, lut_buffer);
            glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(lut->values().size() * sizeof(float)),
                            lut->values().data());
            glBindBuffer(GL_UNIFORM_BUFFER, 0);
            lut_version = lut->version();
        }
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, lut_buffer);
        core->current_program = program;
        return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
    }
};

// Writes *out only on success. On failure the destructor of impl deletes the programs and the
// buffer made so far.
HRESULT CreateEffectOnCore(const std::shared_ptr<GlCore>& core, std::shared_ptr<Effect>* out) {
    auto impl = std::make_unique<Effect::Impl>();
    // Comes first because both CurrentKey and the destructor read core.
    impl->core = core;
    for (const VariableSpec& spec : kVariables) {
        auto variable = std::make_unique<EffectVariable>(spec.name, spec.type, spec.elements);
        if (spec.type == EffectVariableType::Matrix) {
            std::vector<float> identity(static_cast<size_t>(16) * spec.elements, 0.0f);
            // The diagonal of a matrix lies at floats 0, 5, 10 and 15; for matrix 1 that is 16,
            // 21, 26 and 31.
            for (uint32_t m = 0; m < spec.elements; ++m)
                for (int d = 0; d < 4; ++d) identity[m * 16 + d * 5] = 1.0f;
            variable->SetMatrixArray(identity.data(), 0, spec.elements);
        } else if (spec.type == EffectVariableType::FloatVector) {
            const float ones[4] = {1, 1, 1, 1};
            variable->SetFloatVector(ones);
        } else if (spec.type != EffectVariableType::ShaderResource) {
            std::vector<float> initial(spec.elements, spec.initial);
            // Element 4 is the centre of the 3 x 3 kernel; its eight neighbours stay 0.
            if (std::string(spec.name) == "filter") initial[4] = 1.0f;  // identity kernel
            variable->SetFloatArray(initial.data(), 0, spec.elements);
        }
        // The raw pointer stays good after the push_back, which moves the owning pointer and not
        // the variable.
        if (std::string(spec.name) == "RSCompLUT") impl->lut = variable.get();
        impl->variables.push_back(std::move(variable));
    }
    // Every pass with the switches at their start values, so that a source that does not build fails
    // here; the other variants follow as they are drawn with.
    for (uint32_t pass = 0; pass < kPassCount; ++pass)
        if (!impl->ProgramFor(impl->CurrentKey(pass))) return E_FAIL;
    glGenBuffers(1, &impl->lut_buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, impl->lut_buffer);
    // Reserves the storage only; the first Apply fills it.
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(kLutMatrices * 16 * sizeof(float)), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return E_FAIL;
    *out = std::make_shared<Effect>(std::move(impl));
    return S_OK;
}

Effect::Effect(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    // The technique keeps a reference to this Effect, so it can be made only here and must not be
    // used after the Effect is gone.
    impl_->technique = std::make_unique<EffectTechnique>(*this);
}
// Defined where Impl is a complete type, as unique_ptr needs that to delete it.
Effect::~Effect() = default;

// The match is exact, case included. The variable stays owned by the effect.
EffectVariable* Effect::GetVariableByName(const char* name) {
    if (!name) return nullptr;
    for (const auto& variable : impl_->variables)
        if (variable->GetName() == name) return variable.get();
    return nullptr;
}

// Copies in table order, which RestoreVariables relies on. The shared pointers keep the saved
// views alive meanwhile; versions are not saved.
Effect::SavedVariables Effect::SaveVariables() const {
    SavedVariables saved;
    for (const auto& variable : impl_->variables) {
        saved.values.push_back(variable->values_);
        saved.resources.push_back(variable->resource_);
    }
    return saved;
}

void Effect::RestoreVariables(const SavedVariables& saved) {
    // A set of another size cannot be matched by index and is ignored as a whole.
    if (saved.values.size() != impl_->variables.size() || saved.resources.size() != impl_->variables.size()) return;
    for (size_t i = 0; i < saved.values.size(); ++i) {
        EffectVariable& variable = *impl_->variables[i];
        // Skipping unchanged variables leaves their version alone, which spares an upload of the
        // matrix table.
        if (variable.values_ == saved.values[i] && variable.resource_ == saved.resources[i]) continue;
        variable.values_ = saved.values[i];
        variable.resource_ = saved.resources[i];
        // Counts on instead of going back to the saved number. Were version 6 rewound to 5, the
        // next change would be 6 again, and Apply could take it for the contents it had already
        // uploaded.
        ++variable.version_;
    }
}

EffectTechnique* Effect::GetTechniqueByName(const char* name) {
    return name && std::strcmp(name, "MyShader") == 0 ? impl_->technique.get() : nullptr;
}

uint32_t EffectTechnique::GetPassCount() const { return kPassCount; }

HRESULT EffectTechnique::ApplyPass(uint32_t index) {
    Effect::Impl& impl = effect_.impl();
    if (index >= kPassCount) return D3DERR_INVALIDCALL;
    // Tested before MakeCurrent, which would spoil the recording. As a result a pass can be
    // recorded even when the device is lost.
    if (impl.core->recorder) {
        impl.Record(index);
        return S_OK;
    }
    if (impl.core->IsLost() || !impl.core->MakeCurrent()) return DXGI_ERROR_DEVICE_REMOVED;
    return impl.Apply(index);
}

}  // namespace platform::gfx
