/*
 * Fills 4×4 transforms entry by entry, as m[row][column] with the translation in row 3, and
 * returns them by value. Builders that set few entries start from the identity, the others from
 * zeros. The projections divide by the width, height and depth range they are given, so none of
 * these may be zero.
 */
#include "Platform/D3D9/D3D9Math.h"

#include <cmath>

namespace platform {

D3D9Matrix matrixIdentity()
{
    D3D9Matrix r{};
    r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.0f;
    return r;
}

D3D9Matrix matrixMultiply(const D3D9Matrix& a, const D3D9Matrix& b)
{
    D3D9Matrix r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j]
                        + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

D3D9Matrix matrixTranslation(float x, float y, float z)
{
    D3D9Matrix r = matrixIdentity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

D3D9Matrix matrixScaling(float x, float y, float z)
{
    D3D9Matrix r{};
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    r.m[3][3] = 1.0f;
    return r;
}

D3D9Matrix matrixRotationZ(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    D3D9Matrix r = matrixIdentity();
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

D3D9Matrix matrixRotationAxis(const D3D9Vector3& axis, float angle)
{
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (len == 0.0f)
        return matrixIdentity();
    // The terms below hold for an axis of length 1 only. For the axis (0, 0, 1) they reduce to
    // matrixRotationZ(): m[0][1] = s, m[1][0] = -s and m[2][2] = 1.
    const float x = axis.x / len, y = axis.y / len, z = axis.z / len;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    D3D9Matrix r = matrixIdentity();
    r.m[0][0] = t * x * x + c;
    r.m[0][1] = t * x * y + s * z;
    r.m[0][2] = t * x * z - s * y;
    r.m[1][0] = t * x * y - s * z;
    r.m[1][1] = t * y * y + c;
    r.m[1][2] = t * y * z + s * x;
    r.m[2][0] = t * x * z + s * y;
    r.m[2][1] = t * y * z - s * x;
    r.m[2][2] = t * z * z + c;
    return r;
}

D3D9Matrix matrixOrthoLH(float width, float height, float zn, float zf)
{
    D3D9Matrix r = matrixIdentity();
    r.m[0][0] = 2.0f / width;
    r.m[1][1] = 2.0f / height;
    // With zn = 1 and zf = 101 the scale is 0.01 and the offset in row 3 is -0.01, so z = 1 gives
    // 0 and z = 101 gives 1.
    r.m[2][2] = 1.0f / (zf - zn);
    r.m[3][2] = zn / (zn - zf);
    return r;
}

D3D9Matrix matrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zn, float zf)
{
    D3D9Matrix r = matrixIdentity();
    r.m[0][0] = 2.0f / (right - left);
    r.m[1][1] = 2.0f / (top - bottom);
    r.m[2][2] = 1.0f / (zf - zn);
    // Shifts the centre of the box to 0. For left = 0 and right = 800 the scale is 0.0025 and the
    // offset -1, so x = 0 lands on -1 and x = 800 on 1.
    r.m[3][0] = (left + right) / (left - right);
    r.m[3][1] = (top + bottom) / (bottom - top);
    r.m[3][2] = zn / (zn - zf);
    return r;
}

D3D9Matrix matrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf)
{
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    // Starts from zeros because m[3][3] must be 0 here: w then becomes the view-space z through
    // m[2][3].
    D3D9Matrix r{};
    r.m[0][0] = yScale / aspect;
    r.m[1][1] = yScale;
    r.m[2][2] = zf / (zf - zn);
    r.m[2][3] = 1.0f;
    // With zn = 1 and zf = 2, z becomes 2z - 2 before the divide by w = z: 0 at the near plane, 2
    // / 2 = 1 at the far one.
    r.m[3][2] = -zn * zf / (zf - zn);
    return r;
}

D3D9Matrix matrixPerspectiveLH(float width, float height, float zn, float zf)
{
    D3D9Matrix r{};
    r.m[0][0] = 2.0f * zn / width;
    r.m[1][1] = 2.0f * zn / height;
    r.m[2][2] = zf / (zf - zn);
    r.m[2][3] = 1.0f;
    r.m[3][2] = zn * zf / (zn - zf);
    return r;
}

D3D9Vector3 vec3TransformCoord(const D3D9Vector3& v, const D3D9Matrix& m)
{
    const float x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
    const float y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
    const float z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2];
    const float w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
    // For matrices whose last column is 0, 0, 0, 1 the divisor is 1; a projection needs a point
    // whose w is not 0.
    return {x / w, y / w, z / w};
}

} // namespace platform
