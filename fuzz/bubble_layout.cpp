// Reads arbitrary bytes as the bubble shooter's layout blocks and walks every
// layout kept: its cells must match its size, its named rows must lie in
// the grid, and every look-up (inside or outside the grid) must stay in it.
// Every fault told is a phrase of its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MiniGames/BubbleShooter/BubbleLayouts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BubbleLayoutTable layouts;
    std::vector<std::string> problems;
    readBubbleLayouts(reinterpret_cast<const char*>(data), size, layouts, &problems);
    for (const std::string& problem : problems)
        if (problem.empty())
            __builtin_trap();
    for (const auto& layout : layouts) {
        if (layout == nullptr)
            continue;
        if (layout->size != layout->width * layout->height || layout->data.size() != size_t(layout->size))
            __builtin_trap();
        if (layout->maxRow >= layout->height && layout->size > 0)
            __builtin_trap();
        if (layout->minRow < 0 || layout->maxRow < 0)
            __builtin_trap();
        unsigned sum = 0;
        for (int32_t y = -1; y <= layout->height && y < 64; ++y)
            for (int32_t x = -1; x <= layout->width && x < 64; ++x)
                sum += layout->at(x, y);
        if (sum == 1u)
            __builtin_trap();
        if (countBubbleLayoutCellsOutOfRange(*layout, 3) > layout->size)
            __builtin_trap();
    }
    return 0;
}
