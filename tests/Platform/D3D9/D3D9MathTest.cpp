/*
 * Checks the matrix helpers by sending points through them and comparing with results worked out
 * by hand. Vectors are rows multiplied from the left, projections are left-handed, and depth runs
 * from 0 at the near plane to 1 at the far one.
 */
#include "Platform/D3D9/D3D9Math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace platform;

constexpr float kPi = 3.14159265f;

// The tolerance absorbs float rounding: kPi / 2 is not exact, so a rotated coordinate may miss 0
// slightly.
void expectPoint(const D3D9Vector3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

TEST(D3D9MathTest, MultiplyAppliesTheLeftMatrixFirst)
{
    // Translation first: (0 + 1) * 2 = 2, (0 + 2) * 3 = 6, (0 + 3) * 4 = 12. The other order would
    // give 1, 2, 3.
    const D3D9Matrix m = matrixMultiply(matrixTranslation(1, 2, 3), matrixScaling(2, 3, 4));
    expectPoint(vec3TransformCoord({0, 0, 0}, m), 2, 6, 12);
    const D3D9Matrix n = matrixMultiply(matrixScaling(2, 3, 4), matrixTranslation(1, 2, 3));
    expectPoint(vec3TransformCoord({1, 1, 1}, n), 3, 5, 7);
    expectPoint(vec3TransformCoord({5, -6, 7}, matrixIdentity()), 5, -6, 7);
}

TEST(D3D9MathTest, RotationsTurnXTowardY)
{
    expectPoint(vec3TransformCoord({1, 0, 0}, matrixRotationZ(kPi / 2)), 0, 1, 0);
    expectPoint(vec3TransformCoord({0, 1, 0}, matrixRotationZ(kPi / 2)), -1, 0, 0);
    // The axis has length 2, yet the result must equal a plain Z rotation, so the axis is
    // normalised.
    const D3D9Matrix a = matrixRotationAxis({0, 0, 2}, 0.7f), z = matrixRotationZ(0.7f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], z.m[r][c], 1e-6f);
    expectPoint(vec3TransformCoord({0, 1, 0}, matrixRotationAxis({1, 0, 0}, kPi / 2)), 0, 0, 1);
    // A zero axis has no direction to normalise; the point must come back unchanged, not as NaN.
    expectPoint(vec3TransformCoord({3, 4, 5}, matrixRotationAxis({0, 0, 0}, 1.0f)), 3, 4, 5);
}

TEST(D3D9MathTest, OrthographicProjections)
{
    const D3D9Matrix o = matrixOrthoLH(1024, 768, 0, 1);
    expectPoint(vec3TransformCoord({512, 384, 1}, o), 1, 1, 1);
    expectPoint(vec3TransformCoord({-512, -384, 0}, o), -1, -1, 0);
    // Bottom (100) is larger than top (50), as with y pointing down the screen: y = 100 maps to -1
    // and y = 50 to 1.
    const D3D9Matrix c = matrixOrthoOffCenterLH(10, 20, 100, 50, 1, 3);
    expectPoint(vec3TransformCoord({10, 100, 1}, c), -1, -1, 0);
    expectPoint(vec3TransformCoord({20, 50, 3}, c), 1, 1, 1);
}

TEST(D3D9MathTest, PerspectiveProjections)
{
    // The height scale is 1 / tan(45°) = 1 and the width scale 1 / 2, so x = 2 at depth 1 lands on
    // the edge.
    const D3D9Matrix p = matrixPerspectiveFovLH(kPi / 2, 2.0f, 1, 101);
    expectPoint(vec3TransformCoord({2, 1, 1}, p), 1, 1, 0);
    expectPoint(vec3TransformCoord({0, 0, 101}, p), 0, 0, 1);
    const D3D9Matrix q = matrixPerspectiveLH(4, 2, 1, 11);
    expectPoint(vec3TransformCoord({2, 1, 1}, q), 1, 1, 0);
    // The size 4 x 2 holds at the near plane. At depth 11 the view is 11 times as wide: 22 * 2 / 4
    // = 11, divided by w = 11, gives 1.
    expectPoint(vec3TransformCoord({22, 11, 11}, q), 1, 1, 1);
}

} // namespace
