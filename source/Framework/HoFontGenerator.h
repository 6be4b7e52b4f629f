#pragma once

#include <cstdint>
#include <memory>

#include "Framework/EArray.h"
#include "Framework/EProducer.h"

class HoConfiguration;
class HoFont;
class HoResourceManager;

// An alias of the fonts list ("=N"): font `number` repeats font `aliasOf`.
struct MapedFont {
    int16_t number;
    int16_t aliasOf;
};

// The font set-up: reads the fonts list "data/texts/fonts.cfg", gives every
// listed font its number (1, 2, ... in list order) and registers one HoFont
// per number in the core's font table. Made, run and deleted once by the
// core's start-up, on the main thread.
//
// The list is a stream of tokens separated by blanks and line ends (braces
// are tokens of their own):
//   Name            a font, size value 10
//   Name=24         a font with the size value 24 (digits only, else 10)
//   Name/30         a font whose lines are 30 pixels apart
//   Name=24/30      both (also written Name/30=24)
//   =N              this number is an alias of font N: the same files, name,
//                   size value and spacing
//   ;word           a comment: only this one token (no blanks inside)
// A token of '=' and anything but digits is skipped and takes no number.
// Font number n reads "data/texts/font_n.ktext" and its page pictures
// "data/texts/font_n_0.<ext>", "..._1.<ext>", ...; an alias reads the files
// of the font it repeats.
class HoFontGenerator {
public:
    // One entry of the list.
    struct FontData {
        const char* name = nullptr; // interned
        int16_t sizeValue = 10;
        int16_t lineSpacing = 0;
        int16_t number = 0;
        int16_t aliasOf = -1; // -1: a font with files of its own
    };

    static constexpr const char* kFontFolder = "data/texts";
    static constexpr int16_t kDefaultSizeValue = 10;

    // `manager` makes the font resources; not owned.
    explicit HoFontGenerator(HoResourceManager* manager);
    ~HoFontGenerator();
    HoFontGenerator(const HoFontGenerator&) = delete;
    HoFontGenerator& operator=(const HoFontGenerator&) = delete;

    // The set-up. `gameConfiguration` is "data/game.cfg" (null: every
    // setting absent): its "font.use_atlas" (1 when absent) becomes the fonts'
    // atlas flag when not 0. `atlasFormatCode` is the atlas format code of
    // the "textures.atlas_format" setting and picks the page pictures'
    // extension: 0 "dds", 2 "png", any other "tga". Reads the list, then puts
    // the font of each entry into `fontTable` at the entry's number (the
    // table grows as needed; entry 0 stays empty). Fonts are not retained, so
    // none is loaded yet.
    void setup(const HoConfiguration* gameConfiguration, int32_t atlasFormatCode, EArray<HoFont*>& fontTable);

    // Empties the list and reads the fonts list file into it. False, with
    // the log line "Fonts: cannot read %s", when the file cannot be read: the
    // list then stays empty.
    bool readFontList();

    // Empties the list and reads it from a text (zero-terminated; null is an
    // empty list). `sourceName` names the text in log lines.
    void readFontListText(const char* text, const char* sourceName);

    // The entries read, fonts in list order followed by the copies the aliases
    // made; and the aliases themselves.
    const EArray<FontData*>& fonts() const { return m_fonts; }
    const EArray<MapedFont*>& aliases() const { return m_aliases; }

    // The extension of the page pictures for an atlas format code.
    static const char* pagePictureExtension(int32_t atlasFormatCode);

private:
    void clear();
    void addFont(const char* token, int16_t number);
    void applyAliases(const char* sourceName);

    HoResourceManager* m_manager;
    EArray<FontData*> m_fonts;
    EArray<MapedFont*> m_aliases;
    std::unique_ptr<EProducer<FontData>> m_fontPool;
    std::unique_ptr<EProducer<MapedFont>> m_aliasPool;
};
