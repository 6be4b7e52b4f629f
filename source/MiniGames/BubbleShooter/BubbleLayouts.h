#pragma once

// The bubble shooter's level layouts, written into the scene's own script
// as lines the script parser takes for comments:
//
//   ;###index|width|height|x|y|value|x|y|value|...
//
// Every number is ended by '|'; its characters count as digits (code minus
// '0'). A block keeps width x height cells, row by row, 255 for an empty
// cell, any other value a bubble kind. Up to kBubbleLayoutSlots layouts are
// kept by index; a later block of an index replaces the earlier one.
//
// Blocks of a size past kMaxBubbleLayoutCells, of an index past the table,
// and cells outside their block, are left out; each fault is told to the
// caller, who names the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int32_t kBubbleLayoutSlots = 100;
constexpr int32_t kMaxBubbleLayoutSide = 4096;
constexpr int32_t kMaxBubbleLayoutCells = 1 << 20;
constexpr uint8_t kBubbleLayoutEmpty = 255;

struct BubbleLayout {
    int32_t width = 0;
    int32_t height = 0;
    // Lowest and highest row named by a cell (height and 0 when none).
    int32_t minRow = 0;
    int32_t maxRow = 0;
    int32_t size = 0;
    std::vector<uint8_t> data;

    // The cell at (x, y), empty outside the grid.
    uint8_t at(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return kBubbleLayoutEmpty;
        return data[size_t(y) * size_t(width) + size_t(x)];
    }
};

using BubbleLayoutTable = std::array<std::unique_ptr<BubbleLayout>, kBubbleLayoutSlots>;

// Reads every block of a text into the table; true when at least one block
// was found. What was left out, and why, goes to `problems` (when given),
// one phrase per fault ("its layout 3 has 2 cells outside its 10 x 12
// grid; they are left out").
bool readBubbleLayouts(const char* text, size_t length, BubbleLayoutTable& layouts,
                       std::vector<std::string>* problems = nullptr);

// Cells of a layout that are neither empty (255) nor one of `kindCount`
// bubble kinds.
int32_t countBubbleLayoutCellsOutOfRange(const BubbleLayout& layout, int32_t kindCount);
