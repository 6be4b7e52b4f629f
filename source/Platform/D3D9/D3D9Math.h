#pragma once

// The matrix helpers the engine's Direct3D 9 code uses (the helper library
// that ships beside the device on the target). Matrices are row-vector
// matrices: a point p becomes p · M, and "A then B" is matrixMultiply(A, B).
// Angles are radians. All functions are pure and thread-safe.

#include "Platform/D3D9/D3D9Types.h"

namespace platform {

D3D9Matrix matrixIdentity();
// a · b: a applied first, then b.
D3D9Matrix matrixMultiply(const D3D9Matrix& a, const D3D9Matrix& b);
D3D9Matrix matrixTranslation(float x, float y, float z);
D3D9Matrix matrixScaling(float x, float y, float z);
// Turns x toward y (counter-clockwise when y points up).
D3D9Matrix matrixRotationZ(float angle);
// Turns about an axis through the origin; the axis need not be normalised
// (a zero axis gives the identity).
D3D9Matrix matrixRotationAxis(const D3D9Vector3& axis, float angle);
// Left-handed orthographic projection of a width × height box centred on the
// origin, depth zn..zf mapped to 0..1.
D3D9Matrix matrixOrthoLH(float width, float height, float zn, float zf);
// Left-handed orthographic projection of the box left..right, bottom..top.
D3D9Matrix matrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zn, float zf);
// Left-handed perspective projection by vertical field of view and aspect
// ratio (width / height).
D3D9Matrix matrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf);
// Left-handed perspective projection by the view volume's size at zn.
D3D9Matrix matrixPerspectiveLH(float width, float height, float zn, float zf);
// (v, 1) · m, divided by the resulting w.
D3D9Vector3 vec3TransformCoord(const D3D9Vector3& v, const D3D9Matrix& m);

} // namespace platform
