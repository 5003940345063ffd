#pragma once
// GLSL ES 3.00 sources of the effect "MyShader". Each pass is compiled from these with
// "#define PASS n" put in front.
extern const char kMyShaderVertexSource[];
extern const char kMyShaderFragmentSource[];
