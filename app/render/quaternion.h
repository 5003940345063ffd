#pragma once
#include "app/render/matrix.h"

namespace qivexputil {

// Quaternion (w, x, y, z). A default-constructed one is all zero, not the identity; a unit
// quaternion (cos(a/2), u sin(a/2)) is the rotation by a about the unit axis u, in the row-vector
// convention of CMatrix.
class CQuaternion {
public:
    CQuaternion() = default;
    CQuaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}
    virtual ~CQuaternion() = default;
    CQuaternion(const CQuaternion&) = default;
    CQuaternion& operator=(const CQuaternion&) = default;

    // The rotation of the upper-left 3 x 3 block. Throws the text "Input matrix is wrong." (a const
    // char*) when the block fails its test, which for a finite matrix never happens; a matrix with a
    // NaN or infinite element fails it too.
    static CQuaternion FromMatrix(const CMatrix& rotation);
    // The rotation vector (x, y, z): axis its direction, angle its length (radians); the identity
    // below a length of 1e-8.
    static CQuaternion FromRotationVector(float x, float y, float z);

    CQuaternion Multiply(CQuaternion other) const;  // this x other (Hamilton product)
    CMatrix ToMatrix() const;

    float w = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Spherical interpolation along the shorter arc between the normalised inputs; t = 0 gives from,
// t = 1 gives to (negated when the two point apart). Writes nothing when out is null. Always true.
bool Slerp(CQuaternion* out, const CQuaternion* from, const CQuaternion* to, float t);

}  // namespace qivexputil
