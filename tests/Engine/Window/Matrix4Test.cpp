/*
 * Compares Matrix4's builders and products with values worked out by hand, for row vectors:
 * translation sits in row 3, and a.multiply(b) applies a first.
 */
#include "Engine/Window/Matrix4.h"

#include <gtest/gtest.h>

namespace {

// The tolerance absorbs rounding, as the cosine of 90 degrees does not come out as exactly zero.
void expectMatrix(const Matrix4& got, const float (&want)[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want[r][c], 1e-5f) << "row " << r << " col " << c;
}

TEST(Matrix4Test, HandComputedValues)
{
    expectMatrix(Matrix4::identity(), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    Matrix4 half;
    half.setHalfPixelOffset();
    expectMatrix(half, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-0.5f, 0.5f, 0, 1}});
    expectMatrix(Matrix4::rotationZ(90), {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    // The diagonal is 2 / width and 2 / height: 2 / 200 = 0.01 and 2 / 100 = 0.02.
    expectMatrix(Matrix4::ortho(200, 100), {{0.01f, 0, 0, 0}, {0, 0.02f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    // Scale, then move: the translation is not scaled.
    expectMatrix(Matrix4::scaling(2, 3, 1).multiply(Matrix4::translation(10, 20, 0)),
                 {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {10, 20, 0, 1}});
    // Move, then scale: the translation is scaled.
    expectMatrix(Matrix4::translation(10, 20, 0).multiply(Matrix4::scaling(2, 3, 1)),
                 {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {20, 60, 0, 1}});
    // An axis of length 2 must give the plain z rotation, so its length does not matter.
    expectMatrix(Matrix4::rotationAxis(90, 0, 0, 2), {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
}

} // namespace
