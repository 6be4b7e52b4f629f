#pragma once

#include "Platform/D3D9/D3D9Types.h"

// A 4 × 4 float matrix of row vectors: a point p becomes p · M, and A applied
// before B is A · B (multiply(A, B)). Angles are degrees.
struct Matrix4 {
    float m[4][4];

    // this · other.
    Matrix4 multiply(const Matrix4& other) const;
    void setIdentity();
    // The translation by (-0.5, +0.5, 0) that puts pixel centres on integer
    // device coordinates (device y grows upward).
    void setHalfPixelOffset();

    static Matrix4 identity();
    static Matrix4 translation(float x, float y, float z);
    static Matrix4 scaling(float x, float y, float z);
    // Counter-clockwise (with y up) about the z axis.
    static Matrix4 rotationZ(float degrees);
    // About an axis through the origin; a zero axis gives the identity.
    static Matrix4 rotationAxis(float degrees, float axisX, float axisY, float axisZ);
    // Left-handed orthographic projection of a width × height box centred on
    // the origin, depth 0..1.
    static Matrix4 ortho(float width, float height);

    platform::D3D9Matrix toDevice() const;
    static Matrix4 fromDevice(const platform::D3D9Matrix& matrix);
};
