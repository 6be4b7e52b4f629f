#include "MiniGames/BubbleShooter/BubbleLayouts.h"

#include <cstring>

#include "Engine/System/KLog.h"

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
            --at;
            return false;
        }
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

} // namespace

bool readBubbleLayouts(const char* text, size_t length, BubbleLayoutTable& layouts)
{
    if (text == nullptr)
        return false;
    bool found = false;
    size_t at = 0;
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
            logMessage("Bubble layout: a block ends before its size");
            break;
        }
        const size_t end = lineEnd(text, length, at);
        if (width > uint32_t(kMaxBubbleLayoutSide) || height > uint32_t(kMaxBubbleLayoutSide) ||
            uint64_t(width) * height > uint64_t(kMaxBubbleLayoutCells)) {
            logMessage("Bubble layout %u: %u x %u cells is too large; left out", index, width, height);
            at = end;
            continue;
        }
        auto layout = std::make_unique<BubbleLayout>();
        layout->width = static_cast<int32_t>(width);
        layout->height = static_cast<int32_t>(height);
        layout->size = layout->width * layout->height;
        layout->minRow = layout->height;
        layout->maxRow = 0;
        layout->data.assign(size_t(layout->size), kBubbleLayoutEmpty);
        int32_t outside = 0;
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t value = 0;
        while (at < end && readNumber(text, end, at, true, x) && readNumber(text, end, at, true, y) &&
               readNumber(text, end, at, true, value)) {
            if (x >= width || y >= height) {
                ++outside;
                continue;
            }
            layout->data[size_t(y) * width + x] = static_cast<uint8_t>(value & 0xffu);
            const int32_t row = static_cast<int32_t>(y);
            if (row < layout->minRow)
                layout->minRow = row;
            if (row > layout->maxRow)
                layout->maxRow = row;
        }
        if (outside > 0)
            logMessage("Bubble layout %u: %d cells outside its %u x %u grid left out", index, outside, width, height);
        if (index < uint32_t(kBubbleLayoutSlots))
            layouts[index] = std::move(layout);
        at = end;
    }
    return found;
}
