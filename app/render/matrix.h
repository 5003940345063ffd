#pragma once

namespace qivexputil {

// 4 x 4 float matrix, row-major (m[r][c]), for row vectors: p' = p x M, so that in A x B the
// transform A applies first and a translation sits in the last row. Handed to the effect as stored.
// A default-constructed matrix is the identity.
class CMatrix {
public:
    CMatrix();
    virtual ~CMatrix() = default;
    CMatrix(const CMatrix&) = default;
    CMatrix& operator=(const CMatrix&) = default;

    // this x other.
    CMatrix Multiply(const CMatrix& other) const;
    // this = this x other; other must not be this matrix itself.
    CMatrix& MultiplyBy(const CMatrix& other);
    // Overwrites all 16 elements with the rotation about X by angle (radians).
    CMatrix& SetRotationX(float angle);

    float m[4][4];
};

}  // namespace qivexputil
