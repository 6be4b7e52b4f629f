#pragma once

// A 2D point or vector of two 32-bit floats. Plain data: arrays and pools hold
// it by value and copy it bytewise. A default-made vector is (0, 0).
struct KVector2 {
    float x = 0.0f;
    float y = 0.0f;

    KVector2() = default;
    KVector2(float px, float py) : x(px), y(py) {}

    // Scales the vector to the given length and returns that length. A length
    // of 0 gives (0, 0); a zero vector becomes (length, 0).
    float setLength(float length);
};
