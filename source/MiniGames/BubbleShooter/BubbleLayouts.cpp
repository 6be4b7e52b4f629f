/*
 * Parses layout blocks out of a text and stores each accepted one in the table slot its index
 * names. A block is the mark ";###", then index, width and height, then x, y and value for each
 * cell up to the line end, every number closed by '|'. readBubbleLayouts searches for marks and
 * leaves the number reading to readNumber, which moves the shared position forward. Problems go to
 * an optional list and, except for a broken block head, do not stop the reading. The separate
 * count lets a caller check cell values against its number of bubble kinds.
 */
#include "MiniGames/BubbleShooter/BubbleLayouts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Reads one number ended by '|' from `at`; with `inLine` a line end ends
// the search. False when no '|' comes.
bool readNumber(const char* text, size_t length, size_t& at, bool inLine, uint32_t& value)
{
    value = 0;
    while (at < length) {
        const char c = text[at++];
        if (c == '|')
            return true;
        if (inLine && isLineEnd(c)) {
            // Steps back so the position stays on the line end.
            --at;
            return false;
        }
        // Builds the number digit by digit: "12|" gives 1, then 12. A '|' with nothing before it
        // gives 0.
        value = value * 10u + static_cast<uint32_t>(static_cast<unsigned char>(c) - static_cast<unsigned char>('0'));
    }
    return false;
}

size_t lineEnd(const char* text, size_t length, size_t at)
{
    while (at < length && !isLineEnd(text[at]))
        ++at;
    return at;
}

// The attribute has the compiler check the arguments against the format, which is parameter 2,
// with the values from 3 on.
void tellProblem(std::vector<std::string>* problems, const char* format, ...) __attribute__((format(printf, 2, 3)));

void tellProblem(std::vector<std::string>* problems, const char* format, ...)
{
    if (problems == nullptr)
        return;
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    // A message longer than 255 characters is cut to fit the buffer.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    problems->emplace_back(text);
}

} // namespace

bool readBubbleLayouts(const char* text, size_t length, BubbleLayoutTable& layouts, std::vector<std::string>* problems)
{
    if (text == nullptr)
        return false;
    bool found = false;
    size_t at = 0;
    // The bound keeps the four-byte compare inside the text, which need not end in a null
    // character.
    while (at + 4 <= length) {
        if (std::memcmp(text + at, ";###", 4) != 0) {
            ++at;
            continue;
        }
        found = true;
        at += 4;
        uint32_t index = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        if (!readNumber(text, length, at, false, index) || !readNumber(text, length, at, false, width) ||
            !readNumber(text, length, at, false, height)) {
            tellProblem(problems, "a layout block ends before its index, width and height");
            // Layouts stored before this stay in the table, and the result is still true.
            break;
        }
        const size_t end = lineEnd(text, length, at);
        // Checked before anything is allocated; the casts to int32_t below rely on it. The product
        // is taken in 64 bits so that it cannot wrap.
        if (width > uint32_t(kMaxBubbleLayoutSide) || height > uint32_t(kMaxBubbleLayoutSide) ||
            uint64_t(width) * height > uint64_t(kMaxBubbleLayoutCells)) {
            tellProblem(problems,
                        "its layout %u of %u x %u cells is too large (at most %d a side and %d cells); it is left out",
                        index, width, height, kMaxBubbleLayoutSide, kMaxBubbleLayoutCells);
            at = end;
            continue;
        }
        auto layout = std::make_unique<BubbleLayout>();
        layout->width = static_cast<int32_t>(width);
        layout->height = static_cast<int32_t>(height);
        layout->size = layout->width * layout->height;
        // Starting from the opposite ends lets the first cell set both rows. A layout without
        // cells keeps minRow at its height and maxRow at 0.
        layout->minRow = layout->height;
        layout->maxRow = 0;
        layout->data.assign(size_t(layout->size), kBubbleLayoutEmpty);
        int32_t outside = 0;
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t value = 0;
        // In ";###2|3|2|0|0|5|2|1|7|" layout 2 is 3 x 2; data[0] becomes 5 and data[1 * 3 + 2]
        // becomes 7, with rows 0 to 1. An unfinished last triple is dropped.
        while (at < end && readNumber(text, end, at, true, x) && readNumber(text, end, at, true, y) &&
               readNumber(text, end, at, true, value)) {
            if (x >= width || y >= height) {
                ++outside;
                continue;
            }
            // Of two triples for the same cell the later one wins.
            layout->data[size_t(y) * width + x] = static_cast<uint8_t>(value & 0xffu);
            const int32_t row = static_cast<int32_t>(y);
            if (row < layout->minRow)
                layout->minRow = row;
            if (row > layout->maxRow)
                layout->maxRow = row;
        }
        if (outside > 0)
            tellProblem(problems, "its layout %u has %d %s outside its %u x %u grid; %s left out", index, outside,
                        outside == 1 ? "cell" : "cells", width, height, outside == 1 ? "it is" : "they are");
        if (index < uint32_t(kBubbleLayoutSlots))
            layouts[index] = std::move(layout);
        else
            tellProblem(problems, "its layout index %u is out of range (0 to %d); the layout is left out", index,
                        kBubbleLayoutSlots - 1);
        at = end;
    }
    return found;
}

int32_t countBubbleLayoutCellsOutOfRange(const BubbleLayout& layout, int32_t kindCount)
{
    int32_t count = 0;
    // Kinds run from 0 to kindCount - 1: with 5 kinds, a 4 passes and a 5 is counted. The empty
    // mark is exempt whatever its value.
    for (uint8_t value : layout.data)
        count += value != kBubbleLayoutEmpty && int32_t(value) >= kindCount ? 1 : 0;
    return count;
}
