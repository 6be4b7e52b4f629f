/*
 * Turns the fonts list into numbered entries and puts a HoFont for each into the core's table.
 * setup drives the whole path: readFontList loads the file, readFontListText splits it into tokens
 * and numbers them, addFont parses one font token, and applyAliases adds copies for the alias
 * numbers once the whole text is read. Only then does setup build the file names and fill in the
 * fonts. The entries come from two pools that are replaced at each new read, so pointers from
 * fonts() or aliases() must not be kept across one.
 */
#include "Framework/HoFontGenerator.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/System/KLog.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoFont.h"
#include "Framework/HoStringTable.h"
#include "Framework/ParseDecimal.h"
#include "Framework/TextTokenStream.h"

namespace {

// Data paths are cut to this many characters, as the packages store them.
constexpr size_t kMaxPathLength = 259;

bool isDigitsOnly(const std::string& text)
{
    // An empty text is no number: a lone "=" is skipped as an alias, and "Name=" keeps the default
    // size value.
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The run of decimal digits at the start of a text.
std::string leadingDigits(const char* text)
{
    size_t length = 0;
    while (text[length] >= '0' && text[length] <= '9')
        ++length;
    return std::string(text, length);
}

std::string fontListPath()
{
    return std::string(HoFontGenerator::kFontFolder) + "/fonts.cfg";
}

} // namespace

HoFontGenerator::HoFontGenerator(HoResourceManager* manager) : m_manager(manager)
{
    clear();
}

HoFontGenerator::~HoFontGenerator() = default;

void HoFontGenerator::clear()
{
    // The lists go first, so they never hold pointers into a pool that has been replaced.
    m_fonts.clear();
    m_aliases.clear();
    m_fontPool = std::make_unique<EProducer<FontData>>();
    m_aliasPool = std::make_unique<EProducer<MapedFont>>();
}

const char* HoFontGenerator::pagePictureExtension(int32_t atlasFormatCode)
{
    switch (atlasFormatCode) {
    case 0:
        return "dds";
    case 2:
        return "png";
    default:
        return "tga";
    }
}

bool HoFontGenerator::readFontList()
{
    clear();
    const std::string path = fontListPath();
    FileBuffer file;
    if (!file.readFile(path.c_str())) {
        logMessage("Fonts: cannot read %s", path.c_str());
        return false;
    }
    reportBinaryText(file, path.c_str());
    readFontListText(file.data, path.c_str());
    return true;
}

void HoFontGenerator::readFontListText(const char* text, const char* sourceName)
{
    // Needed here too, since this method can be called without readFontList; a second read would
    // otherwise add to the first.
    clear();
    if (sourceName == nullptr)
        sourceName = "fonts list";
    TextTokenStream stream(text);
    int16_t number = 1;
    while (stream.nextToken()) {
        const char* token = stream.token();
        if (token == nullptr || token[0] == ';')
            continue; // a line end, or a comment token
        if (token[0] == '=') {
            if (!isDigitsOnly(token + 1)) {
                logMessage("Fonts: skipped '%s' in %s, line %d: an alias is '=' and a font number", token,
                           sourceName, int(stream.lineNumber()));
                // Leaves the number as it was. The tokens "A", ";x", "=y", "=1", "B" give A number
                // 1, the alias number 2 and B number 3.
                continue;
            }
            MapedFont* alias = m_aliasPool->allocate();
            alias->number = number;
            alias->aliasOf = int16_t(parseDecimalInt(token + 1));
            m_aliases.append(alias);
        } else {
            addFont(token, number);
        }
        number = int16_t(number + 1);
    }
    // Waits for the end of the text, so an alias may name a font listed after it.
    applyAliases(sourceName);
}

void HoFontGenerator::addFont(const char* token, int16_t number)
{
    FontData* font = m_fontPool->allocate();
    font->number = number;
    font->aliasOf = -1;
    font->sizeValue = kDefaultSizeValue;
    font->lineSpacing = 0;

    const char* slash = std::strchr(token, '/');
    const char* equals = std::strchr(token, '=');
    // Only the leading digits count, so in "Name/30=24" the spacing ends at the '=' and is 30.
    if (slash != nullptr)
        font->lineSpacing = int16_t(parseDecimalInt(leadingDigits(slash + 1).c_str()));
    if (equals != nullptr) {
        // The size runs to the spacing when that follows it ("Name=24/30").
        const char* sizeEnd = slash != nullptr && slash > equals ? slash : equals + std::strlen(equals);
        const std::string size(equals + 1, sizeEnd);
        // Stricter than the spacing: "Name=24px" keeps the size value 10, while "Name/30px" still
        // gives 30.
        if (isDigitsOnly(size))
            font->sizeValue = int16_t(parseDecimalInt(size.c_str()));
    }
    const std::string name(token, std::strcspn(token, "/="));
    font->name = gameStringTable().internString(name.c_str());
    m_fonts.append(font);
}

void HoFontGenerator::applyAliases(const char* sourceName)
{
    for (const MapedFont* alias : m_aliases) {
        bool found = false;
        // The count is taken before copies are appended, so the loop does not visit its own
        // copies. Later aliases do see them: in "A =1 =2" the second alias finds the copy numbered
        // 2 and becomes font 3 with the files of font 1. Aliases are resolved in list order, so
        // the alias repeated has to come first.
        const int32_t listed = m_fonts.count();
        for (int32_t i = 0; i < listed; ++i) {
            const FontData* source = m_fonts[i];
            if (source->number != alias->aliasOf)
                continue;
            found = true;
            FontData* copy = m_fontPool->allocate();
            *copy = *source;
            copy->number = alias->number;
            // An alias of an alias uses the files of the font behind both.
            copy->aliasOf = source->aliasOf >= 0 ? source->aliasOf : alias->aliasOf;
            m_fonts.append(copy);
        }
        if (!found)
            logMessage("Fonts: font %d of %s is an alias of %d, which is no font", int(alias->number), sourceName,
                       int(alias->aliasOf));
    }
}

void HoFontGenerator::setup(const HoConfiguration* gameConfiguration, int32_t atlasFormatCode,
                            EArray<HoFont*>& fontTable)
{
    const bool useAtlas =
        (gameConfiguration != nullptr ? gameConfiguration->getInteger("font.use_atlas", 1) : 1) != 0;
    const char* extension = pagePictureExtension(atlasFormatCode);
    readFontList();

    for (const FontData* entry : m_fonts) {
        const int32_t fileNumber = entry->aliasOf >= 0 ? entry->aliasOf : entry->number;
        char description[kMaxPathLength + 1];
        char firstPage[kMaxPathLength + 1];
        std::snprintf(description, sizeof description, "%s/font_%d.ktext", kFontFolder, int(fileNumber));
        std::snprintf(firstPage, sizeof firstPage, "%s/font_%d_0.%s", kFontFolder, int(fileNumber), extension);

        // An alias builds the same path as the font it repeats, so both numbers share one HoFont
        // and its references. The settings written below are the same for both.
        HoFont* font = getFont(m_manager, description);
        if (font == nullptr)
            continue;
        font->setSizeValue(entry->sizeValue);
        font->setFontName(entry->name);
        font->setUsesAtlas(useAtlas);
        // The font keeps only the pointer, and firstPage is a local buffer, so the name has to be
        // interned.
        font->setPagePictureName(gameStringTable().internString(firstPage));
        font->setLineSpacing(entry->lineSpacing);
        fontTable.setAt(entry->number, font);
    }
}
