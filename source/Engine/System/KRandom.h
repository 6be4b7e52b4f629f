#pragma once

#include <cstdint>

// Random numbers for game logic.
//
// The engine generator is MT19937, the same sequence as std::mt19937 and the
// reference implementation for a given seed. It is seeded lazily from
// getMilliseconds on its first use unless seedRandom ran before. It has no
// lock: use it from the main thread only.

void seedRandom(uint32_t seed);
uint32_t randomNumber();
// The next value scaled into [0, 1]: the value rounded to the nearest float,
// times 2^-32, so values within 128 of 2^32 give exactly 1.0.
float randomUnitFloat();

// The 15-bit generator that game code uses wherever it would call the C
// library's rand: values 0 to kHoRandMax, the same sequence as the original
// platform's C library for the same seed (1 until hoSrand is called). Safe
// from any thread; the sequence is shared by all of them.
constexpr int kHoRandMax = 32767;
int hoRand();
void hoSrand(uint32_t seed);

// The scaling of randomUnitFloat, for a given raw value.
inline float randomUnitFloatOf(uint32_t value)
{
    return static_cast<float>(static_cast<double>(value)) * 0x1p-32f;
}
