/*
 * Checks the two number generators against known sequences. randomNumber must match std::mt19937
 * value for value, also when it seeds itself from the clock, and randomUnitFloat must be its
 * scaled form. hoRand must follow a fixed list, stay in range and lose no step across threads.
 * Both generators keep global state, so tests seed before they draw, except the one about the
 * unseeded start.
 */
#include "Engine/System/KRandom.h"

#include "Engine/System/KSystem.h"
#include "Platform/System/PlatformClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(KRandomTest, MatchesStdMt19937ForAnySeed)
{
    for (uint32_t seed : {5489u, 0u, 1u, 4357u, 0xFFFFFFFFu}) {
        seedRandom(seed);
        std::mt19937 reference(seed);
        // The generator renews its state every 624 values, so 2000 values cross that point several
        // times.
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(randomNumber(), reference()) << "seed " << seed << " value " << i;
    }
}

TEST(KRandomTest, TenThousandthValueOfTheDefaultSeed)
{
    seedRandom(5489);
    uint32_t value = 0;
    for (int i = 0; i < 10000; ++i)
        value = randomNumber();
    // The value the C++ standard gives for std::mt19937 with its default seed, 5489.
    EXPECT_EQ(value, 4123659995u);
}

TEST(KRandomTest, UnitFloatScaling)
{
    EXPECT_EQ(randomUnitFloatOf(0), 0.0f);
    EXPECT_EQ(randomUnitFloatOf(0x80000000u), 0.5f);
    EXPECT_EQ(randomUnitFloatOf(4294967295u), 1.0f);
    // Floats just below 2^32 are 256 apart: 2^32 - 128 is halfway and rounds up to 2^32, giving
    // 1.0, while 2^32 - 129 rounds down. So 1.0 itself can be returned.
    EXPECT_EQ(randomUnitFloatOf(4294967295u - 127), 1.0f);
    EXPECT_LT(randomUnitFloatOf(4294967295u - 128), 1.0f);

    seedRandom(1234);
    std::mt19937 reference(1234);
    for (int i = 0; i < 1000; ++i) {
        float value = randomUnitFloat();
        EXPECT_EQ(value, randomUnitFloatOf(reference()));
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
}

int64_t fixedClock()
{
    return 777'000;
}

// Runs in a fresh copy of the test program, where nothing has used the
// generator yet.
TEST(KRandomDeathTest, UnseededGeneratorSeedsFromTheClock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The clock is fixed before the first draw, so the reference and the generator read the same
    // milliseconds as their seed.
    EXPECT_EXIT(
        {
            platform::setClockSource(fixedClock);
            std::mt19937 reference(static_cast<uint32_t>(getMilliseconds()));
            bool same = true;
            for (int i = 0; i < 100; ++i)
                same = same && randomNumber() == reference();
            std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(KRandomTest, HoRandFollowsTheOriginalCLibrary)
{
    hoSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int value : expected)
        EXPECT_EQ(hoRand(), value);

    hoSrand(12345);
    int first = hoRand();
    hoSrand(12345);
    EXPECT_EQ(hoRand(), first);

    for (int i = 0; i < 100000; ++i) {
        int value = hoRand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, kHoRandMax);
    }
}

TEST(KRandomTest, HoRandLosesNoStepAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    hoSrand(99);
    std::vector<int> sequential(kThreads * kEach);
    for (int& value : sequential)
        value = hoRand();

    hoSrand(99);
    // Sized before the threads start, so each one appends to its own vector without sharing.
    std::vector<std::vector<int>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                drawn[t].push_back(hoRand());
        });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<int> all;
    for (const auto& part : drawn)
        all.insert(all.end(), part.begin(), part.end());
    // Threads interleave in no fixed order, so the draws are compared sorted. If two threads took
    // the same step, a value would appear twice and a later one would be absent.
    std::sort(all.begin(), all.end());
    std::sort(sequential.begin(), sequential.end());
    EXPECT_EQ(all, sequential);
}

} // namespace
