/*
 * Pins two lookups: virtualKeyOfScancode turns a scancode into a virtual key, and
 * genericVirtualKey folds the left and right forms of a modifier into one code. Taken in turn they
 * lead 225 to 0xA0 and then to 0x10.
 */
#include "Platform/Window/WindowSystem.h"

#include <gtest/gtest.h>

namespace {

// Scancodes are USB usage numbers.
TEST(SdlKeyMap, ScancodesToVirtualKeys)
{
    struct Case {
        int scancode;
        int virtualKey;
    };
    // The letters are tested at their ends, 4 and 29. Both 40 and 88 give 0x0D, so the mapping
    // cannot be reversed. Zero, a negative and a far too large scancode must give 0.
    const Case cases[] = {
        {4, 'A'},    {29, 'Z'},   {30, '1'},   {38, '9'},   {39, '0'},   {40, 0x0D},  {41, 0x1B},  {42, 0x08},
        {43, 0x09},  {44, 0x20},  {45, 0xBD},  {46, 0xBB},  {47, 0xDB},  {48, 0xDD},  {49, 0xDC},  {51, 0xBA},
        {52, 0xDE},  {53, 0xC0},  {54, 0xBC},  {55, 0xBE},  {56, 0xBF},  {58, 0x70},  {69, 0x7B},  {70, 0x2C},
        {71, 0x91},  {73, 0x2D},  {74, 0x24},  {75, 0x21},  {76, 0x2E},  {77, 0x23},  {78, 0x22},  {79, 0x27},
        {80, 0x25},  {81, 0x28},  {82, 0x26},  {83, 0x90},  {84, 0x6F},  {85, 0x6A},  {86, 0x6D},  {87, 0x6B},
        {88, 0x0D},  {89, 0x61},  {97, 0x69},  {98, 0x60},  {99, 0x6E},  {156, 0x0C}, {224, 0xA2}, {225, 0xA0},
        {226, 0xA4}, {227, 0x5B}, {228, 0xA3}, {229, 0xA1}, {230, 0xA5}, {231, 0x5C}, {0, 0},      {-5, 0},
        {100000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::virtualKeyOfScancode(c.scancode), c.virtualKey) << c.scancode;
}

TEST(SdlKeyMap, SidedKeysBecomeGeneric)
{
    EXPECT_EQ(platform::genericVirtualKey(0xA0), 0x10);
    EXPECT_EQ(platform::genericVirtualKey(0xA1), 0x10);
    EXPECT_EQ(platform::genericVirtualKey(0xA2), 0x11);
    EXPECT_EQ(platform::genericVirtualKey(0xA3), 0x11);
    EXPECT_EQ(platform::genericVirtualKey(0xA4), 0x12);
    EXPECT_EQ(platform::genericVirtualKey(0xA5), 0x12);
    // A key without sides comes back unchanged.
    EXPECT_EQ(platform::genericVirtualKey('A'), 'A');
}

} // namespace
