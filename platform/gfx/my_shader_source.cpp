#include "platform/gfx/my_shader_source.h"

// The effect "MyShader", technique of passes 0 to 6:
//   0 planar YUV source (tex0 Y, tex1 U, tex2 V; R8 planes, chroma at its own size)
//   1 the same with the 3 x 3 "filter"
//   2 packed source in tex0 (bytes blue, green, red, alpha, as every 32-bit picture here)
//   3 the same with the 3 x 3 "filter"
//   4 vertex colour (masks, dim quad, lines)
//   5 planar YUV equirectangular picture turned by "matEqRectRotate"
//   6 packed equirectangular picture turned by "matEqRectRotate"
//
// Every pass writes blue, green, red, alpha into the target, the order of packed sources, so that a
// packed picture passes through unchanged and targets, read-backs and presents share one layout.
// Where the renderer leaves the meaning to the effect, it is this:
//   matWVP            position transform; matrices come row by row for row vectors (p x M), which GLSL
//                     reads as M transposed, so M * p here. Clip space is Direct3D's; the vertex stage
//                     maps z 0..1 to GL's -1..1 and mirrors y so that row 0 of a target is its top.
//   yuvType           1 (and 0 or any other value): BT.601 limited range (YUV420P);
//                     2 and 3: BT.601 full range (YUVJ420P, YUVJ422P).
//   texWidth/Height   texture size in texels; the filter's step is one texel.
//   filter            3 x 3 kernel in row order (top row first) over the neighbouring texels; passes 1, 3.
//   contrast, brightness, saturation
//                     c = ((c - 0.5) * contrast + 0.5) * brightness, then mixed with its BT.601
//                     luma by saturation (0 grey, 1 unchanged); 1, 1, 1 is neutral.
//   colorPreset       0 normal, 1 underwater (red raised, blue lowered), 2 sepia, 3 monochrome,
//                     4 custom: red, green and blue times colorCoeff[0..2].
//   alpha             multiplies the written alpha (translucent faces, tiles).
//   uvRotateRadius    turns the texture coordinates about (0.5, 0.5) by this many radians
//                     (u' = cu + du cos a - dv sin a, v' = cv + du sin a + dv cos a).
//   inversed, isColorInversed
//                     set by the renderer when a frame goes to memory and when the source is packed.
//                     Packed sources, targets and read-backs already share one byte order and one row
//                     order here, so neither changes a pixel; both are accepted.
//   projType          0: matWVP gives the position. 1 little planet, 2 fish-eye: matWVP takes the
//                     sphere point into view space; theta is its angle from the view axis +z, phi its
//                     direction around it from screen-right (-x, so that the sphere is seen from
//                     inside) toward up (+y); r = ptFocalLen2x * tan(theta / 2) (1) or
//                     ptFocalLen2x * sin(theta / 2) (2), in half-widths of the target; the position is
//                     (r cos phi, r sin phi * ptAspectRatio), depth theta / pi.
//   srcType           0 a picture; 2 a lens pass of the two-lens stitching, in which:
//     edgeAlpha       2 lens 1 (right half of the source), drawn opaque, black outside its circle;
//                     1 lens 0 (left half), its alpha falls from 1 to 0 across the seam, which lies
//                     at the lens angle 90 + eaStitchAngleOffset + stitchAngleOffset degrees and is
//                     2 * halfTransitionAngle wide; transparent outside its circle.
//                     0 outside stitching: nothing.
//     texture coordinates of the mesh address one lens as if it filled the picture; the lens's
//                     circle is then turned by eaRoll (radians) and scaled by eaRadiusCoef about the
//                     picture centre, moved by (eaOffsetX, eaOffsetY) and squeezed into its half:
//                     u = u' / 2 + lens * actualImageAreaU / 2 (actualImageArea = picture / texture).
//     calcLatLngToUVInShader
//                     true: the coordinates come from the vertex position instead (x = longitude / -pi,
//                     y = latitude / (pi / 2)): the direction goes through RSCompLUT[row] (row =
//                     texcoord.y, the rolling-shutter table) and calcPosMat1 (lens orientation), the
//                     lens radius follows the lens curve ldcCoef, and calcPosMat2 maps the lens plane
//                     (x, y) to texture coordinates.
//     ldcType         which lens the curve is for: 4 the first lens, 3 the second one.
//     ldcCoef, ldcMax the lens curve of the current lens type for that lens, as the meshes use it:
//                     r(theta) = c1 theta + c2 theta^2 + ... + c6 theta^6 (theta in radians off the
//                     lens axis), clamped to 0..ldcMax.
//     lscType         lens shading type; the renderer knows no shading gains, so it changes nothing.
//     wbCoef          gains on the sampled channels in the source's own order (packed: blue first).
//   (capture)         during a coordinate capture the picture passes 0 to 3 write (u, v, 1, w), the
//                     texture coordinates the pixel samples and its weight, into a float target: w is 1,
//                     or for a lens pass of the stitching lens 0's opacity and for lens 1 0 where it
//                     is black.
//   matEqRectRotate   passes 5 and 6: the output pixel's direction d (from its longitude and latitude)
//                     is sampled where d x matEqRectRotate points; only the geometry changes there,
//                     colour effects are left to the pass that shows the picture.

const char kMyShaderVertexSource[] = R"glsl(
precision highp float;
precision highp int;

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_texcoord;
layout(location = 3) in float a_angle;

// The switches are constants of the program variant (made by the effect for the values set), so
// that the compiler drops every branch that the variant does not take.
const int projType = PROJ_TYPE;
const int srcType = SRC_TYPE;
const int edgeAlpha = EDGE_ALPHA;
const bool calcLatLngToUVInShader = LATLNG_IN_SHADER;
const bool uvRotated = UV_ROTATED;  // uvRotateRadius is not 0

uniform mat4 matWVP;
uniform float ptFocalLen2x;
uniform float ptAspectRatio;
uniform float uvRotateRadius;
uniform mat4 calcPosMat1;
uniform mat4 calcPosMat2;
uniform int ldcType;
uniform float ldcCoef[6];
uniform float ldcMax;
uniform float eaOffsetX;
uniform float eaOffsetY;
uniform float eaRadiusCoef;
uniform float eaRoll;
uniform float actualImageAreaU;
uniform float actualImageAreaV;
layout(std140) uniform RSComp { mat4 RSCompLUT[128]; };

out vec4 v_color;
out vec2 v_texcoord;
out vec2 v_lens;     // stitching: position inside the lens's picture before squeezing
out float v_angle;   // stitching: angle from the lens axis in degrees
out float v_radius;  // stitching: normalised lens radius

const float PI = 3.14159265358979;

// Normalised lens radius (1 at the rim of the circle) of a ray theta radians off the lens axis.
float lensRadius(float theta) {
    float r = theta * (ldcCoef[0] + theta * (ldcCoef[1] + theta * (ldcCoef[2] + theta * (ldcCoef[3] +
              theta * (ldcCoef[4] + theta * ldcCoef[5])))));
    return clamp(r, 0.0, ldcMax);
}

vec2 rotateAbout(vec2 p, vec2 centre, float a) {
    vec2 d = p - centre;
    return centre + vec2(d.x * cos(a) - d.y * sin(a), d.x * sin(a) + d.y * cos(a));
}

void main() {
    v_color = a_color;
    v_angle = a_angle;
    v_radius = 0.0;
    vec2 uv = a_texcoord;
    vec4 pos;
    if (projType == 1 || projType == 2) {
        vec3 p = (matWVP * vec4(a_position, 1.0)).xyz;
        vec3 d = normalize(p);
        float theta = acos(clamp(d.z, -1.0, 1.0));
        // The views look along +z with +y up, so screen-right is -x (seen from inside the sphere,
        // as the perspective views see it).
        float phi = atan(d.y, -d.x);
        float r = projType == 2 ? ptFocalLen2x * sin(theta * 0.5)
                                : ptFocalLen2x * tan(min(theta, 3.12) * 0.5);
        pos = vec4(r * cos(phi), r * sin(phi) * ptAspectRatio, theta / PI, 1.0);
    } else {
        pos = matWVP * vec4(a_position, 1.0);
    }

    vec2 area = vec2(actualImageAreaU > 0.0 ? actualImageAreaU : 1.0,
                     actualImageAreaV > 0.0 ? actualImageAreaV : 1.0);
    v_lens = uv;
    if (srcType == 2) {
        vec2 lens = uv;
        if (calcLatLngToUVInShader) {
            float lon = a_position.x * -PI;
            float lat = a_position.y * PI * 0.5;
            vec4 d = vec4(sin(lon) * cos(lat), sin(lat), cos(lon) * cos(lat), 0.0);
            int row = int(clamp(a_texcoord.y + 0.5, 0.0, 127.0));
            d = calcPosMat1 * (RSCompLUT[row] * d);
            float az = atan(d.y, -d.x);
            float t = atan(length(d.xy), d.z);
            float r = lensRadius(t);
            lens = (calcPosMat2 * vec4(cos(az) * r, -sin(az) * r, 0.0, 1.0)).xy;
            v_angle = degrees(t);
            v_radius = r;
        } else {
            v_radius = length(lens / area - 0.5) * 2.0;
        }
        vec2 centre = 0.5 * area;
        lens = rotateAbout(centre + (lens - centre) * eaRadiusCoef, centre, eaRoll) + vec2(eaOffsetX, eaOffsetY);
        v_lens = lens;
        float lensIndex = edgeAlpha == 2 ? 1.0 : 0.0;
        uv = vec2(lens.x * 0.5 + lensIndex * area.x * 0.5, lens.y);
    }
    if (uvRotated) uv = rotateAbout(uv, vec2(0.5), uvRotateRadius);
    v_texcoord = uv;
    gl_Position = vec4(pos.x, -pos.y, 2.0 * pos.z - pos.w, pos.w);
}
)glsl";

const char kMyShaderFragmentSource[] = R"glsl(
precision highp float;
precision highp int;

uniform sampler2D tex0;
uniform sampler2D tex1;
uniform sampler2D tex2;
const int yuvType = YUV_TYPE;
const int colorPreset = COLOR_PRESET;
const int srcType = SRC_TYPE;
const int edgeAlpha = EDGE_ALPHA;
const bool neutralAdjust = NEUTRAL_ADJUST;  // contrast, brightness and saturation all 1

uniform int texWidth;
uniform int texHeight;
uniform float contrast;
uniform float brightness;
uniform float saturation;
uniform float alpha;
uniform float halfTransitionAngle;
uniform float stitchAngleOffset;
uniform float eaStitchAngleOffset;
uniform float actualImageAreaU;
uniform float actualImageAreaV;
uniform float u_filter[9];  // the variable "filter" (a reserved word in GLSL)
uniform float colorCoeff[3];
uniform vec4 wbCoef;
uniform mat4 matEqRectRotate;
uniform bool inversed;
uniform bool isColorInversed;

in vec4 v_color;
in vec2 v_texcoord;
in vec2 v_lens;
in float v_angle;
in float v_radius;
out vec4 fragColor;

const float PI = 3.14159265358979;
const vec3 LUMA = vec3(0.299, 0.587, 0.114);

#if PASS == 0 || PASS == 1 || PASS == 5
#define YUV_SOURCE 1
#else
#define YUV_SOURCE 0
#endif

// True colour (red, green, blue, alpha) of the source at uv.
vec4 sampleSource(vec2 uv) {
#if YUV_SOURCE
    float y = texture(tex0, uv).r;
    float u = texture(tex1, uv).r - 0.5;
    float v = texture(tex2, uv).r - 0.5;
    if (yuvType != 2 && yuvType != 3) {
        y = (y - 16.0 / 255.0) * (255.0 / 219.0);
        u *= 255.0 / 224.0;
        v *= 255.0 / 224.0;
    }
    vec4 c = vec4(clamp(vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u), 0.0, 1.0), 1.0);
    if (srcType == 2) c.rgb *= wbCoef.rgb;
    return c;
#else
    vec4 raw = texture(tex0, uv);
    if (srcType == 2) raw.rgb *= wbCoef.rgb;
    return raw.bgra;
#endif
}

vec4 filtered(vec2 uv) {
#if PASS == 1 || PASS == 3
    vec2 texel = vec2(1.0 / float(max(texWidth, 1)), 1.0 / float(max(texHeight, 1)));
    vec4 sum = vec4(0.0);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            sum += u_filter[row * 3 + col] * sampleSource(uv + vec2(float(col - 1), float(row - 1)) * texel);
    return vec4(clamp(sum.rgb, 0.0, 1.0), sampleSource(uv).a);
#else
    return sampleSource(uv);
#endif
}

vec3 adjust(vec3 c) {
    if (!neutralAdjust) {
        c = ((c - 0.5) * contrast + 0.5) * brightness;
        c = mix(vec3(dot(c, LUMA)), c, saturation);
    }
    if (colorPreset == 1) {
        c *= vec3(1.25, 1.0, 0.85);
    } else if (colorPreset == 2) {
        c = vec3(dot(c, vec3(0.393, 0.769, 0.189)), dot(c, vec3(0.349, 0.686, 0.168)),
                 dot(c, vec3(0.272, 0.534, 0.131)));
    } else if (colorPreset == 3) {
        c = vec3(dot(c, LUMA));
    } else if (colorPreset == 4) {
        c *= vec3(colorCoeff[0], colorCoeff[1], colorCoeff[2]);
    }
    return clamp(c, 0.0, 1.0);
}

vec4 stitchLens(vec4 c) {
    vec2 area = vec2(actualImageAreaU > 0.0 ? actualImageAreaU : 1.0,
                     actualImageAreaV > 0.0 ? actualImageAreaV : 1.0);
    bool outside = any(lessThan(v_lens, vec2(0.0))) || any(greaterThan(v_lens, area)) || v_radius > 1.0;
    if (edgeAlpha == 2) return outside ? vec4(0.0, 0.0, 0.0, 1.0) : vec4(c.rgb, 1.0);
    if (edgeAlpha == 1) {
        if (outside) return vec4(0.0);
        float seam = 90.0 + eaStitchAngleOffset + stitchAngleOffset;
        float h = max(halfTransitionAngle, 1e-3);
        c.a = 1.0 - smoothstep(seam - h, seam + h, v_angle);
    }
    return c;
}

void main() {
#if COORD_OUT
    // A coordinate capture: where this pixel samples its source, instead of the colour it takes, and
    // its weight: a lens pass's opacity (lens 0), or 0 where it is black (lens 1 outside its circle).
    float weight = 1.0;
    if (srcType == 2) {
        vec4 w = stitchLens(vec4(1.0));
        weight = edgeAlpha == 2 ? w.r : w.a;
    }
    fragColor = vec4(v_texcoord, 1.0, weight);
    return;
#endif
    vec4 c;
#if PASS == 4
    c = v_color;
#elif PASS == 5 || PASS == 6
    vec2 uv = v_texcoord;
    float lon = (uv.x - 0.5) * 2.0 * PI;
    float lat = (0.5 - uv.y) * PI;
    vec4 d = matEqRectRotate * vec4(cos(lat) * sin(lon), sin(lat), cos(lat) * cos(lon), 0.0);
    vec3 n = normalize(d.xyz);
    vec2 source = vec2(atan(n.x, n.z) / (2.0 * PI) + 0.5, 0.5 - asin(clamp(n.y, -1.0, 1.0)) / PI);
    c = sampleSource(vec2(fract(source.x), source.y));
#else
    c = filtered(v_texcoord);
    c.rgb = adjust(c.rgb);
    if (srcType == 2) c = stitchLens(c);
#endif
    c.a *= alpha;
    fragColor = c.bgra;
}
)glsl";
