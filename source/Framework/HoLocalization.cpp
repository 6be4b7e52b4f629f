/*
 * Loads the game's character sets and its table of localized texts, and answers look-ups by key.
 * Keys and values are interned in the game's string table, while the entries that point at them
 * come from a pool that lives and dies with the table. Loading takes the first localization file
 * that can be read and accepts two XML layouts, a spreadsheet workbook or a plain LOCALIZATION
 * list. Look-ups compare interned pointers and convert the UTF-8 value when the caller wants
 * another encoding.
 */
#include "Framework/HoLocalization.h"

#include <cstdio>

#include <pugixml.hpp>

#include "Engine/System/KLog.h"
#include "Engine/Text/KTextEncoding.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"

namespace {

constexpr const char* kCharacterSetsFile = "data/texts/Localization.cfg";

// Tried in this order; the first that exists is read.
constexpr const char* kLocalizationFiles[] = {
    "data/texts/Localization.xml",
    "Localization.xml",
    "data/texts/Localization.loc",
    "Localization.loc",
};

// The set used when the configuration names none: space to '~'.
std::string printableAscii()
{
    std::string text;
    // The loop ends because '~' is 126 and the next value, 127, still fits a signed char. The
    // result has 95 characters.
    for (char c = ' '; c <= '~'; ++c)
        text.push_back(c);
    return text;
}

// An empty key is no comment: its first byte is the terminating zero, so such a row still gets an
// entry.
bool isComment(const char* key)
{
    return key[0] == ';';
}

// The result of the calling thread's last look-up in an encoding other than
// UTF-8. One per thread: the content loader thread looks texts up while the
// main thread draws with the results of its own look-ups.
thread_local KConvertedText lastConversion;

} // namespace

HoLocalization::HoLocalization() : m_entryPool(std::make_unique<EProducer<HoLocalizationEntry>>())
{
    m_entries.setGrowStep(kTableGrowStep);
}

HoLocalization::~HoLocalization() = default;

bool HoLocalization::loadCharacterSets(HoResourceManager* manager)
{
    m_characterSets.clear();
    HoConfiguration* configuration =
        manager != nullptr ? manager->getConfiguration(kCharacterSetsFile, true) : nullptr;
    if (configuration != nullptr) {
        // Numbering starts at 1 and stops at the first gap: with characters1, characters2 and
        // characters4 in the file, two sets are loaded.
        for (int32_t number = 1;; ++number) {
            char key[32];
            std::snprintf(key, sizeof key, "characters%d", number);
            const HoConfigurationValue* value = configuration->findValue(key);
            if (value == nullptr)
                break;
            m_characterSets.emplace_back(value->getText());
            logMessage("Number of characters #%d: %d", number,
                       countCharacters(m_characterSets.back().c_str(), kTextEncodingUtf8));
        }
    }
    if (m_characterSets.empty())
        m_characterSets.push_back(printableAscii());

    // The list handed on ends with a null entry, which buildCharacterSet skips.
    std::vector<const char*> texts;
    texts.reserve(m_characterSets.size() + 1);
    // These pointers lead into the strings of m_characterSets, so they are gathered only after the
    // last set was added; a later push could move the strings. The count passed on leaves out the
    // closing null.
    for (const std::string& set : m_characterSets)
        texts.push_back(set.c_str());
    texts.push_back(nullptr);
    return buildCharacterSet(int32_t(m_characterSets.size()), texts.data());
}

// The table is emptied before the pool is replaced, because its pointers lead into that pool. An
// entry pointer kept from findEntry is invalid afterwards.
void HoLocalization::clear()
{
    m_entries.clear();
    // Entries cannot be given back one by one: the whole pool goes.
    m_entryPool = std::make_unique<EProducer<HoLocalizationEntry>>();
}

void HoLocalization::addEntry(const char* key, const char* value)
{
    HoStringTable& names = gameStringTable();
    HoLocalizationEntry* entry = m_entryPool->allocate();
    // Interning the key is what lets findEntry compare pointers instead of characters.
    entry->key = names.internString(key);
    entry->value = names.internString(value);
    m_entries.append(entry);
}

// Returns the number of entries, 0 when no file could be read. The first readable file ends the
// search even if its XML is broken; the later paths are then not tried.
int32_t HoLocalization::loadLocalization()
{
    clear();
    for (const char* path : kLocalizationFiles) {
        FileBuffer file;
        if (!file.readFile(path))
            continue;
        readLocalization(file.data, std::size_t(file.size), path);
        break;
    }
    return m_entries.count();
}

// Replaces the whole table. False means the XML did not parse, and the table is then empty; a
// well-formed document with neither layout gives true and an empty table.
bool HoLocalization::readLocalization(const char* data, std::size_t size, const char* sourceName)
{
    clear();
    if (sourceName == nullptr)
        sourceName = "localization";
    pugi::xml_document document;
    // Null data is passed with size 0, which pugixml reports as a parse error, so it ends in the
    // false return below.
    const pugi::xml_parse_result parsed =
        document.load_buffer(data, data != nullptr ? size : 0, pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        logMessage("Localization: %s is not valid XML (%s at byte %lld)", sourceName, parsed.description(),
                   static_cast<long long>(parsed.offset));
        return false;
    }

    // In pugixml a child of a missing node is again an empty node, so the chain needs no checks
    // between its steps. Only the first Worksheet and its first Table are read.
    const pugi::xml_node table = document.child("Workbook").child("Worksheet").child("Table");
    if (table) {
        for (pugi::xml_node row = table.child("Row"); row; row = row.next_sibling()) {
            // Text between the rows is no row.
            if (row.type() != pugi::node_element)
                continue;
            const pugi::xml_node cell = row.child("Cell");
            const char* key = cell.child("Data").child_value();
            if (isComment(key))
                continue;
            // The first Cell holds the key and the next one the value. A row with a single Cell
            // gets an empty value, since child_value of a missing node is an empty string, not
            // null.
            addEntry(key, cell.next_sibling("Cell").child("Data").child_value());
        }
        return true;
    }

    const pugi::xml_node root = document.child("LOCALIZATION");
    if (!root) {
        logMessage("Localization: %s has neither a Workbook table nor a LOCALIZATION element", sourceName);
        return true;
    }
    for (pugi::xml_node text = root.child("TEXT"); text; text = text.next_sibling()) {
        const pugi::xml_node keyNode = text.child("TEXT_KEY");
        // The loop visits siblings of every kind, so this check also drops text and elements that
        // carry no key.
        if (!keyNode)
            continue;
        const char* key = keyNode.child_value();
        if (isComment(key))
            continue;
        addEntry(key, text.child("TEXT_VALUE").child_value());
    }
    return true;
}

const HoLocalizationEntry* HoLocalization::findEntry(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    // The look-up does not intern the key. As addEntry interned every key, a text unknown to the
    // string table cannot be in this table either, and the search ends here.
    const HoStringTableEntry* name = gameStringTable().findStringTableEntry(key);
    if (name == nullptr)
        return nullptr;
    // A linear search by pointer; when a key occurs twice, the first match is returned.
    for (const HoLocalizationEntry* entry : m_entries)
        if (entry->key == name->text)
            return entry;
    return nullptr;
}

// Null for an unknown key. A UTF-8 result is the interned text itself; a converted one lasts only
// until this thread's next converting look-up, so a caller that needs two at once must copy the
// first.
const char* HoLocalization::getLocalizedText(const char* key, int encoding) const
{
    const HoLocalizationEntry* entry = findEntry(key);
    if (entry == nullptr)
        return nullptr;
    if (resolveTextEncoding(encoding) == kTextEncodingUtf8)
        return entry->value;
    lastConversion = convertUtf8ToEncoding(entry->value, encoding);
    return lastConversion.data();
}
