#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A colour cursor read from a file of the icon family (".cur", and ".ico",
// whose pictures have no hot spot of their own).
//
// The file is a directory of pictures: a 6-byte header (reserved 0, type 2
// for cursors or 1 for icons, picture count) and one 16-byte entry per
// picture (width, height, colour count, reserved, hot spot x and y, byte
// count, offset), all little-endian. A picture is either a PNG file or a
// device-independent bitmap without its file header: an information header
// of at least 40 bytes whose height counts the colour rows and the rows of
// the 1-bit transparency mask that follows them, then the colour table, the
// colour rows and the mask rows, bottom row first.
//
// Of several pictures the one nearest to 32 pixels (the size of the system
// cursor) is taken; the first of equals wins. Colour rows of 32 bits with any
// non-zero alpha byte keep their alpha and ignore the mask; other pictures are
// opaque where the mask bit is 0 and clear where it is 1 (a pixel that would
// invert the screen beneath it shows clear).
//
// Sides are at most 256 pixels, as the directory can express. Nothing is read
// outside the bytes given; a corrupt file is refused with a reason.
//
// Not shared between threads while it reads.
class KCursorFile {
public:
    static constexpr int32_t kMaxSide = 256;

    // Reads a whole file held in memory. On success replaces the picture and
    // returns true; on failure returns false, keeps the previous picture and
    // sets error() (nothing is logged).
    bool read(const uint8_t* data, std::size_t size);

    bool empty() const { return m_pixels.empty(); }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // The hot spot in pixels from the top-left corner, inside the picture.
    int32_t hotX() const { return m_hotX; }
    int32_t hotY() const { return m_hotY; }
    // width × height ARGB words (alpha in bits 24 to 31), top row first.
    const uint32_t* pixels() const { return m_pixels.data(); }
    // Why the last read failed ("" after a successful one).
    const char* error() const { return m_error.c_str(); }

private:
    bool fail(const char* reason);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_hotX = 0;
    int32_t m_hotY = 0;
    std::vector<uint32_t> m_pixels;
    std::string m_error;
};
