#pragma once

#include <cstdint>

#include "Framework/EArray.h"
#include "Framework/HoResource.h"

class HoResourceManager;
class KTextFace;
class KTrueText;

// A bitmap font as a resource (type code 7): the ".ktext" description named
// by the resource's path and its page pictures, loaded into a text face at
// the first reference and reloaded by the hot reload when the description's
// modification time changes.
//
// The font set-up (HoFontGenerator) fills in the page picture name, the size
// value, the line spacing, the font name and the atlas flag before the first
// load. Loads and unloads run under resourceReloadLock(); the face is drawn
// on the main thread and must not be drawn while a load replaces it.
class HoFont : public HoResource {
public:
    HoFont() = default;
    // Deletes the text face.
    ~HoFont() override;

    // Deletes the text face (the manager's end).
    void release() override;
    // Reloads when the description's modification time changed.
    int32_t getReloadMode() override { return kReloadWhenChanged; }
    // Makes a new face and loads the description at path() with the first
    // page picture pagePictureName() (further pages follow by raising the
    // picture name's trailing number), then gives it the line spacing. A
    // missing description or page leaves a face without glyphs or pages (the
    // loader logs a bad description; a page that does not load logs "Font:
    // cannot load page picture '%s' of '%s', ERROR"); the stored time is then
    // cleared so that the next load decision tries again.
    void load() override;
    // Deletes the text face.
    void unload() override;
    // Logs "Font: cannot read '%s', ERROR", as for a description that cannot
    // be read.
    void reportMissingFile(const char* resolvedPath) override;

    // The face while loaded; null before the first load and after an unload.
    // Owned by the font.
    KTrueText* textFace() const { return m_face; }

    // The first page picture: an interned data path ("data/texts/font_%d_0.%s").
    const char* pagePictureName() const { return m_pagePictureName; }
    void setPagePictureName(const char* name) { m_pagePictureName = name; }
    // The size value of the fonts list (10 unless given).
    int16_t sizeValue() const { return m_sizeValue; }
    void setSizeValue(int16_t value) { m_sizeValue = value; }
    // The gap between lines of multiline text, in pixels, given to the face
    // at every load; drawing code that changes the face's spacing for a while
    // puts this value back.
    int16_t lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(int16_t spacing) { m_lineSpacing = spacing; }
    // The font's name in the fonts list (interned).
    const char* fontName() const { return m_fontName; }
    void setFontName(const char* name) { m_fontName = name; }
    // The "font.use_atlas" setting when the font was set up.
    bool usesAtlas() const { return m_useAtlas; }
    void setUsesAtlas(bool on) { m_useAtlas = on; }

private:
    void deleteFace();

    KTrueText* m_face = nullptr;
    const char* m_pagePictureName = nullptr;
    int16_t m_sizeValue = 10;
    int16_t m_lineSpacing = 0;
    const char* m_fontName = nullptr;
    bool m_useAtlas = true;
};

// The font of that ".ktext" data path in the manager, made on first request
// (not retained, so not loaded). A resource of that name of another kind is
// never returned. Safe from the main thread and the content loader thread.
HoFont* getFont(HoResourceManager* manager, const char* name);


// Font numbers: the game names fonts by their number in the fonts list.
// Number 0 means 1; a negative number, one at or beyond the table's size, or
// a number the list left empty gives null.
HoFont* findFontByNumber(const EArray<HoFont*>& table, int32_t number);

// The text face of a font number, or null (unknown number, or a font not
// loaded: a font is loaded by its first reference, see retainFontByNumber).
KTextFace* getFontFace(const EArray<HoFont*>& table, int32_t number);

// Takes (retain true) or drops (false) a reference on the font of a number
// through the manager; the first reference loads it, the last unloads it.
// An unknown number does nothing.
void retainFontByNumber(HoResourceManager* manager, const EArray<HoFont*>& table, int32_t number, bool retain);
