/*
 * Loads a font's description and page pictures into a text face that the font owns, and finds
 * fonts by path or by number. The destructor, release, unload and load all drop the old face
 * through deleteFace. The lookups by number share resolveFontNumber, and retaining by number
 * leaves the loading to the manager.
 */
#include "Framework/HoFont.h"

#include <map>
#include <memory>
#include <mutex>

#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTrueText.h"
#include "Engine/Text/TrueTextLoader.h"
#include "Framework/EProducer.h"
#include "Framework/HoResourceManager.h"

namespace {

int32_t resolveFontNumber(const EArray<HoFont*>& table, int32_t number)
{
    // Entry 0 is never the answer: 0 becomes 1, and a table with a count of 1 then gives -1.
    if (number == 0)
        number = 1;
    return number > 0 && number < table.count() ? number : -1;
}

} // namespace

HoFont::~HoFont()
{
    deleteFace();
}

void HoFont::deleteFace()
{
    delete m_face;
    // Cleared so that an unload followed by the destructor does not delete the face twice.
    m_face = nullptr;
}

void HoFont::release()
{
    deleteFace();
}

void HoFont::unload()
{
    deleteFace();
}

void HoFont::load()
{
    deleteFace();
    m_face = new KTrueText();
    TrueTextLoader loader(m_face);
    if (!loader.load(path(), m_pagePictureName)) {
        // The page name is set once the description has been read: it then
        // names the page that failed.
        if (loader.pageFileName()[0] != '\0') {
            char page[kSharedPathSize];
            char description[kSharedPathSize];
            resolveDataPath(loader.pageFileName(), page, sizeof page);
            resolveDataPath(path() != nullptr ? path() : "", description, sizeof description);
            logMessage("Font: cannot load page picture '%s' of '%s', ERROR", page, description);
        }
        setStoredTime(0);
    }
    // Runs after a failed load as well, because the new face is kept in either case.
    m_face->setLineSpacing(float(m_lineSpacing));
}

void HoFont::reportMissingFile(const char* resolvedPath)
{
    logMessage("Font: cannot read '%s', ERROR", resolvedPath);
}

HoFont* getFont(HoResourceManager* manager, const char* name)
{
    if (manager == nullptr || name == nullptr)
        return nullptr;
    // The callback leaves a new font as it is; HoFontGenerator::setup fills in page name and
    // spacing afterwards, before the first load.
    return manager->obtainResource(manager->poolFor<HoFont>(), name, kResourceFont, 1u << kResourceFont, [](HoFont*) {});
}

HoFont* findFontByNumber(const EArray<HoFont*>& table, int32_t number)
{
    const int32_t index = resolveFontNumber(table, number);
    return index < 0 ? nullptr : table[index];
}

KTextFace* getFontFace(const EArray<HoFont*>& table, int32_t number)
{
    HoFont* font = findFontByNumber(table, number);
    return font != nullptr ? font->textFace() : nullptr;
}

void retainFontByNumber(HoResourceManager* manager, const EArray<HoFont*>& table, int32_t number, bool retain)
{
    HoFont* font = findFontByNumber(table, number);
    if (manager == nullptr || font == nullptr)
        return;
    if (retain)
        manager->retain(font);
    else
        manager->release(font);
}
