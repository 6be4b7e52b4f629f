#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class KTrueText;
struct KTrueTextGlyph;

// Largest page picture name, in characters (the buffer holds one more).
constexpr std::size_t kPageNameMax = 259;

// Raises the trailing number of a picture name by one: "font_3_0.png"
// becomes "font_3_1.png", "font_3_9.png" "font_3_10.png", and a name
// without digits before its extension counts as 1 ("page.png" becomes
// "page2.png"). `name` is a zero-terminated text in a buffer of
// kPageNameMax + 1 bytes. False, leaving the name unchanged, when the new
// name would exceed kPageNameMax characters or the new number nine digits.
bool nextPageFileName(char* name);

// Loads a bitmap font (a ".ktext" descriptor and its page pictures) into a
// face. It holds the face (not owned) and its own page-name buffer; make one
// per load and delete it afterwards. A face must not be drawn while a font
// is loaded into it.
//
// The descriptor is text: the marker "%ktext " then the format version (2),
// the page count and the glyph count; then one line per glyph of ten
// integers: code, left, top, right, bottom, advance, line height, page,
// x offset, y offset.
class TrueTextLoader {
public:
    explicit TrueTextLoader(KTrueText* face) : m_face(face) {}

    // Reads the descriptor, then the pages: the first page's picture is
    // `firstPagePath`, each next one's name comes from nextPageFileName.
    // Both paths are relative to the data folder. True when the descriptor
    // and every page loaded; pages loaded before a failure stay with the face.
    bool load(const char* descriptorPath, const char* firstPagePath);

    // Replaces the face's glyph records and tables from a descriptor (a
    // path the archives resolve). On failure, logged, the face is left
    // without glyphs.
    bool readDescriptor(const char* path, int32_t& pageCount, int32_t& glyphCount);

    // The same from the descriptor's bytes (`name` only names it in the log).
    bool parseDescriptor(const char* name, const char* data, std::size_t size, int32_t& pageCount,
                         int32_t& glyphCount);

    // Makes `glyphs` (ended by a record whose code is 0) the face's records
    // and builds its glyph tables, replacing the old ones.
    void buildGlyphTables(std::unique_ptr<KTrueTextGlyph[]> glyphs);

    // Loads a page picture into slot `page` (replacing the slot's picture)
    // and gives it the face's colour and alpha mode. False for a slot above
    // 15 or a picture that did not load (the graphic stays in the slot).
    bool loadPage(const char* path, int32_t page);

    // The page-name buffer (kPageNameMax + 1 bytes).
    const char* pageFileName() const { return m_pageName; }

private:
    KTrueText* m_face;
    char m_pageName[kPageNameMax + 1] = {};
};
