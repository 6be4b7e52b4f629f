#pragma once

// The font maker: renders the characters of a TrueType font at one pixel size
// into a bitmap font, that is a ".ktext" descriptor and its page pictures
// (PNG, white with the glyph coverage as alpha).
//
// Output of makeFont for the output stem "dir/font_1":
//   dir/font_1.ktext   "%ktext 2 <pages> <glyphs>" then one line per glyph
//                      of ten integers: code left top right bottom advance
//                      lineHeight page xOffset yOffset (right and bottom
//                      inclusive), in ascending code order, LF line ends.
//   dir/font_1_0.png, dir/font_1_1.png, ...   the pages, at most 16.
//
// Characters the font file lacks get no glyph line (the runtime draws them
// as the first glyph of the file).

#include <cstdint>
#include <string>
#include <vector>

struct FontMakerOptions {
    std::string fontPath;               // TrueType or OpenType file
    int pixelSize = 24;                 // requested pixel height of the em
    std::string outputStem;             // path without extension
    std::vector<uint32_t> codePoints;   // any order, duplicates allowed
    int pageWidth = 256;
    int pageHeight = 256;
    int padding = 1;                    // transparent pixels between glyphs
};

// Parses a list of code points and ranges: "32-126,0xA0-0xFF,8364".
// False on malformed input (the list is then unspecified).
bool parseCodePointRanges(const std::string& text, std::vector<uint32_t>& out);

// Appends the code points of a UTF-8 text (line ends and other controls
// below U+0020 excluded). False when the text is not valid UTF-8.
bool appendUtf8CodePoints(const std::string& text, std::vector<uint32_t>& out);

// Renders and writes the font. False with a message in `error` on failure
// (unreadable font, a glyph larger than a page, more than 16 pages, a file
// that cannot be written).
bool makeFont(const FontMakerOptions& options, std::string& error);
