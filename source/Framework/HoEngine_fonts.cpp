/*
 * Fills the core's font table from the fonts list, then resolves font numbers to text faces and to
 * references taken or dropped through the resource manager; until setUpFonts has run, no number
 * finds a font.
 */
#include "Framework/HoEngine.h"

#include "Engine/Text/KTrueText.h"
#include "Framework/HoFont.h"
#include "Framework/HoFontGenerator.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoResourceManager.h"

namespace {

// Font number 0 stands for 1; -1 for a number that names no entry.
int fontIndex(int number, int32_t tableSize)
{
    if (number == 0)
        number = 1;
    return number >= 0 && number < tableSize ? number : -1;
}

} // namespace

void HoEngine::setUpFonts()
{
    HoFontGenerator generator(m_resourceManager.get());
    // Without a game the format code is 0, which selects "dds" page pictures.
    generator.setup(m_gameConfig, m_game != nullptr ? m_game->atlasFormat() : 0, m_fonts);
}

KTextFace* HoEngine::getFont(int number)
{
    const int index = fontIndex(number, m_fonts.count());
    // A number inside the table can still name an empty entry, so the pointer is tested as well.
    HoFont* font = index >= 0 ? m_fonts[index] : nullptr;
    return font != nullptr ? font->textFace() : nullptr;
}

void HoEngine::retainFont(int number, bool retain)
{
    const int index = fontIndex(number, m_fonts.count());
    HoFont* font = index >= 0 ? m_fonts[index] : nullptr;
    if (font == nullptr)
        return;
    if (retain)
        m_resourceManager->retain(font);
    else
        m_resourceManager->release(font);
}
