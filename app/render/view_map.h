#pragma once
// Where each pixel of a view samples an equirectangular picture, computed on the CPU from the view's
// geometry instead of captured from the rasteriser: the flat panorama, or the sphere seen in
// perspective, as a fish-eye (equisolid) or as a little planet (stereographic), each optionally
// through a turn of the picture (a frame's pose, as the pose pass applies it). The coordinates are
// those the rasteriser's drawing of the same view samples (the sphere exact where the rasteriser
// interpolates its mesh), in the layout of a coordinate capture (cpu_remap.h), so that a view can be
// made anew for every frame it changes in.
#include <cstdint>
#include <vector>

// Everything a view map depends on: two descriptions with the same bytes give the same map. Clip
// positions (X, Y) run from -1 to 1 across the window, X to the right and Y up; a pixel's centre
// is at X = (2 x + 1) / width - 1, Y = 1 - (2 y + 1) / height.
struct ViewMapDesc_t {
    enum Kind : int32_t { Flat = 0, Perspective = 1, Equisolid = 2, Stereographic = 3 };
    int32_t kind = Perspective;
    int32_t width = 0;  // the window, pixels
    int32_t height = 0;

    // Flat: copy k (0, 1) of a quad shows the pixel at quad position (x, y) = ((sign X - offset[k]) /
    // halfWidth, sign Y / halfHeight) when both lie in -1..1, and that position samples
    // (u, v) = (uMid + x uHalf, vMid - y vHalf). Where the copies overlap the second one is shown.
    float sign = 1.0f;
    float halfWidth = 1.0f;
    float halfHeight = 1.0f;
    float offset[2] = {0.0f, 0.0f};
    float uMid = 0.5f, uHalf = 0.5f;
    float vMid = 0.5f, vHalf = 0.5f;

    // Sphere kinds: the pixel's ray in view space. Perspective: (X rayScale[0], Y rayScale[1], -1).
    // Equisolid and stereographic look along +z: with r = hypot(X, Y / aspect) the ray lies theta off
    // the axis, r = focal sin(theta / 2) resp. focal tan(theta / 2), at the angle of (-X, Y / aspect)
    // around it; theta at most maxTheta, else the pixel shows nothing.
    float rayScale[2] = {1.0f, 1.0f};
    float focal = 1.0f;
    float aspect = 1.0f;
    float maxTheta = 3.14159265f;
    // The direction sampled: d = ray x toSphere (a row vector times the matrix), and its texture
    // coordinates: with longitude atan2(d.x, d.z) and latitude atan2(d.y, hypot(d.x, d.z)),
    // u = fract(longitude / 2 pi + uShift) uScale + uAdd and v = (0.5 - latitude / pi) vScale + vAdd.
    float toSphere[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float uShift = 0.0f;
    float uScale = 1.0f;
    float uAdd = 0.0f;
    float vScale = 1.0f;
    float vAdd = 0.0f;

    // Through a turn (non-zero), as the pose pass turns the picture: (u, v) above is a texel of the
    // turned picture, which the pass addresses as (x, y) = (u turnScale[0] + turnAdd[0],
    // v turnScale[1] + turnAdd[1]); its direction (cos lat sin lon, sin lat, cos lat cos lon), with
    // longitude (x - 0.5) 2 pi and latitude (0.5 - y) pi, times `turn` gives d', sampled at
    // (fract(atan2(d'.x, d'.z) / 2 pi + 0.5), 0.5 - latitude of d' / pi).
    int32_t turned = 0;
    float turnScale[2] = {1.0f, 1.0f};
    float turnAdd[2] = {0.0f, 0.0f};
    float turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    // A number that differs between any two descriptions that differ (a hash of the bytes).
    uint64_t Key() const;
    // Key() of the description without the turns of the sphere that leave the distances between
    // the directions its pixels sample as they are (the view's direction, a frame's pose): two views
    // with the same spacing key place their pixels equally far apart on the sphere.
    uint64_t SpacingKey() const;
};

class CViewMap {
public:
    explicit CViewMap(const ViewMapDesc_t& desc);

    const ViewMapDesc_t& Desc() const { return m_desc; }
    // Row `row` (0 at the top) of the view: 4 floats a pixel, (u, v, 1, 1) where the pixel samples
    // the picture at texture coordinates (u, v), (0, 0, 0, 0) where it shows nothing. Any thread; out
    // holds width x 4 floats.
    void Row(int32_t row, float* out) const;
    // The same for `count` pixels of the row alone, at `columns` (each 0 .. width - 1): out holds
    // count x 4 floats, as Row gives them for those pixels.
    void Pixels(int32_t row, const int32_t* columns, int32_t count, float* out) const;
    // For each pixel of row `row`, the sine of the latitude it samples (0.5 - asin(sine) / pi is the
    // v that Row gives it, through the turn when there is one) and whether it shows (1 or 0; a pixel
    // that does not shows a sine of 0), for a view of any kind. Cheaper than Row: a flat view's
    // latitude needs no arc tangent. Any thread; sines and shown hold width floats each.
    void LatitudeSines(int32_t row, float* sines, float* shown) const;

private:
    // columns null: every pixel of the row (count = width).
    void flatRow(int32_t row, const int32_t* columns, int32_t count, float* out) const;
    template <class Columns>
    void flatPixels(int32_t row, Columns column, bool everyColumn, int32_t count, float* out) const;
    void sphereRow(int32_t row, const int32_t* columns, int32_t count, float* out) const;
    void sphereSines(int32_t row, float* sines, float* shown) const;

    ViewMapDesc_t m_desc;
    // Flat: per column the quad's copy (-1: none), u and, through a turn, the sine and cosine of
    // the longitude the turn pass gives it.
    struct Column {
        int32_t copy;  // -1: no copy covers the column
        float u;
        float sinLongitude, cosLongitude;
    };
    std::vector<Column> m_columns;
    // Through a turn, the columns' longitudes and whether they show (1 or 0), each part a vector
    // loop reads on its own.
    struct TurnedColumns {
        std::vector<float> sinLongitude, cosLongitude, shown;
    } m_turnedColumns;
};
