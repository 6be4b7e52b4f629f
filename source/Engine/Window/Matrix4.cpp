/*
 * Builds and combines 4 × 4 row-vector matrices, working in degrees. Products and identities are
 * computed here, while the other factories call the platform's Direct3D-style math and copy its
 * result back through fromDevice.
 */
#include "Engine/Window/Matrix4.h"

#include "Platform/D3D9/D3D9Math.h"

#include <cstring>

namespace {

// Degrees to radians as the transform operations have always converted them.
constexpr float kRadiansPerDegree = 0.01745329f;

} // namespace

Matrix4 Matrix4::multiply(const Matrix4& other) const
{
    // The product goes into a separate matrix, so an operand may also receive the result, as in a
    // = a.multiply(b).
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = m[r][0] * other.m[0][c] + m[r][1] * other.m[1][c] + m[r][2] * other.m[2][c] +
                          m[r][3] * other.m[3][c];
    return out;
}

void Matrix4::setIdentity()
{
    std::memset(m, 0, sizeof(m));
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

void Matrix4::setHalfPixelOffset()
{
    // This replaces whatever the matrix held instead of adding to it. With row vectors the offset
    // sits in the last row: (10, 20, 0, 1) becomes (9.5, 20.5, 0, 1).
    setIdentity();
    m[3][0] = -0.5f;
    m[3][1] = 0.5f;
}

Matrix4 Matrix4::identity()
{
    Matrix4 out;
    out.setIdentity();
    return out;
}

Matrix4 Matrix4::translation(float x, float y, float z)
{
    return fromDevice(platform::matrixTranslation(x, y, z));
}

Matrix4 Matrix4::scaling(float x, float y, float z)
{
    return fromDevice(platform::matrixScaling(x, y, z));
}

Matrix4 Matrix4::rotationZ(float degrees)
{
    return fromDevice(platform::matrixRotationZ(degrees * kRadiansPerDegree));
}

Matrix4 Matrix4::rotationAxis(float degrees, float axisX, float axisY, float axisZ)
{
    return fromDevice(platform::matrixRotationAxis({axisX, axisY, axisZ}, degrees * kRadiansPerDegree));
}

Matrix4 Matrix4::ortho(float width, float height)
{
    return fromDevice(platform::matrixOrthoLH(width, height, 0.0f, 1.0f));
}

platform::D3D9Matrix Matrix4::toDevice() const
{
    platform::D3D9Matrix out;
    // Copies the 64 bytes unchanged, without transposing, so both types must keep the same element
    // order.
    std::memcpy(out.m, m, sizeof(m));
    return out;
}

Matrix4 Matrix4::fromDevice(const platform::D3D9Matrix& matrix)
{
    Matrix4 out;
    std::memcpy(out.m, matrix.m, sizeof(out.m));
    return out;
}
