/*
 * Builds and multiplies 4 x 4 matrices for row vectors; Multiply returns a new matrix, while
 * MultiplyBy and SetRotationX change the object and return it for chaining.
 */
#include "app/render/matrix.h"

#include <cmath>

namespace qivexputil {

CMatrix::CMatrix() : m{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}

CMatrix CMatrix::Multiply(const CMatrix& other) const {
    CMatrix result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += m[i][k] * other.m[k][j];
            result.m[i][j] = sum;
        }
    return result;
}

CMatrix& CMatrix::MultiplyBy(const CMatrix& other) {
    for (int i = 0; i < 4; ++i) {
        // The row is copied because m[i][0] is overwritten while the later columns still need its
        // old value.
        const float row[4] = {m[i][0], m[i][1], m[i][2], m[i][3]};
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += row[k] * other.m[k][j];
            m[i][j] = sum;
        }
    }
    return *this;
}

CMatrix& CMatrix::SetRotationX(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *this = CMatrix();
    m[1][1] = c;
    // At a quarter turn the row vector (0, 1, 0) becomes (0, 0, 1).
    m[1][2] = s;
    m[2][1] = -s;
    m[2][2] = c;
    return *this;
}

}  // namespace qivexputil
