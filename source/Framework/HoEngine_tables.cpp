#include "Framework/HoEngine.h"

#include <cmath>

float sinTable[kSineTableSize];
float cosTable[kSineTableSize];

void buildSineTables()
{
    // The step is kept as the float the tables were always built with, and
    // sin and cos are taken in single precision, so every entry is the same
    // on every machine that rounds floats the same way.
    constexpr float kStep = 9.58738e-5f;
    for (int i = 0; i < kSineTableSize; ++i) {
        const float angle = static_cast<float>(i) * kStep;
        sinTable[i] = std::sin(angle);
        cosTable[i] = std::cos(angle);
    }
}

namespace {

// Filled before main as well, so that code run without the game's start-up
// (tools, tests, a hit test) never reads empty tables.
[[maybe_unused]] const bool sineTablesFilled = (buildSineTables(), true);

} // namespace

int sineTableIndex(float degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    // A whole number of turns changes nothing, and reducing first keeps the
    // product inside the int range however large the angle. An angle inside
    // one turn is left as it is, so its index is exactly what the plain
    // product gives.
    const float reduced = std::fabs(degrees) < 360.0f ? degrees : std::fmod(degrees, 360.0f);
    const int index = static_cast<int>(reduced * kSineTableFactor);
    return index & (kSineTableSize - 1);
}

float tableSin(float degrees)
{
    return sinTable[sineTableIndex(degrees)];
}

float tableCos(float degrees)
{
    return cosTable[sineTableIndex(degrees)];
}
