/*
 * Rescales a vector by wanted over current length: (3, 4) set to 10 becomes (6, 8); negative
 * lengths reverse it.
 */
#include "Framework/KVector2.h"

#include <cmath>

float KVector2::setLength(float length)
{
    if (length == 0.0f) {
        x = 0.0f;
        y = 0.0f;
        return length;
    }
    float current = std::sqrt(x * x + y * y);
    if (current == 0.0f) {
        x = length;
        y = 0.0f;
        return length;
    }
    float factor = length / current;
    x *= factor;
    y *= factor;
    return length;
}
