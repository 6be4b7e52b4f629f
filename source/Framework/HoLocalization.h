#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framework/EArray.h"
#include "Framework/EProducer.h"

class HoResourceManager;

// One text of the localization table. Key and value are interned texts
// (HoStringTable): they live to the end of the program, equal values share
// one copy, and keys compare by pointer.
struct HoLocalizationEntry {
    const char* key;
    const char* value;
};

// The game's localization: the table of texts the player reads, looked up by
// key, and the character sets the bitmap fonts must cover. The core object
// owns one and forwards its localization operations to it.
//
// Data files:
// - "data/texts/Localization.cfg": character sets, keys "characters1",
//   "characters2", ... (UTF-8 texts).
// - The table, the first that exists of "data/texts/Localization.xml",
//   "Localization.xml", "data/texts/Localization.loc", "Localization.loc",
//   in one of two XML layouts:
//     spreadsheet:  Workbook/Worksheet/Table/Row/Cell/Data, key in the first
//                   cell, value in the next;
//     keyed:        LOCALIZATION/TEXT with TEXT_KEY and TEXT_VALUE children.
//   Rows or texts whose key begins with ';' are comments. Repeated keys are
//   all kept; a look-up finds the first.
//
// Threads: loadCharacterSets and loadLocalization run on the main thread at
// start-up, before the content loader thread exists; they must not run while
// another thread looks texts up. Look-ups may run on any thread at once.
class HoLocalization {
public:
    // The entries of the table grow by this many slots at a time.
    static constexpr int32_t kTableGrowStep = 100;

    HoLocalization();
    ~HoLocalization();
    HoLocalization(const HoLocalization&) = delete;
    HoLocalization& operator=(const HoLocalization&) = delete;

    // Reads the character sets of "data/texts/Localization.cfg" (fetched and
    // retained through `manager`; null reads no file): "characters1",
    // "characters2", ... up to the first missing number, each logged as
    // "Number of characters #%d: %d" (its number and its count of UTF-8
    // characters). Without any, one set of the 95 printable ASCII characters
    // (space to '~') is used. Hands the sets to buildCharacterSet, which makes
    // UTF-8 the default text encoding; returns its result (false when the sets
    // hold more distinct characters than the fonts' character set can keep).
    bool loadCharacterSets(HoResourceManager* manager);

    // The sets read by the last loadCharacterSets, in order (UTF-8).
    const std::vector<std::string>& characterSets() const { return m_characterSets; }

    // Empties the table, then reads the first localization file that exists.
    // A missing file leaves the table empty; a file that is not XML leaves
    // it empty too and logs "Localization: %s is not valid XML (%s at byte
    // %lld)". Returns the number of entries read.
    int32_t loadLocalization();

    // Empties the table, then reads it from the XML text `data` of `size`
    // bytes (its encoding detected from its first bytes). False when the text
    // does not parse as XML; the table then stays empty. `sourceName` only
    // names the text in the log line.
    bool readLocalization(const char* data, std::size_t size, const char* sourceName);

    // Drops every entry (interned texts stay in the name table).
    void clear();

    // The value of the first entry with that key, converted from UTF-8 into
    // `encoding` (-1: the default text encoding). Null for a null or unknown
    // key. UTF-8 gives the interned value itself, which lives to the end of
    // the program. Any other encoding gives a copy in a buffer of the calling
    // thread, valid until that thread's next look-up through any
    // HoLocalization; the main thread and the content loader thread never
    // overwrite each other's results. A result longer than 64 KB in its
    // encoding ends after the last whole character that fits.
    const char* getLocalizedText(const char* key, int encoding) const;

    // The first entry whose key is the given text, or null. Never adds the key
    // to the name table.
    const HoLocalizationEntry* findEntry(const char* key) const;

    // The table in file order.
    const EArray<HoLocalizationEntry*>& entries() const { return m_entries; }
    int32_t entryCount() const { return m_entries.count(); }

private:
    void addEntry(const char* key, const char* value);

    EArray<HoLocalizationEntry*> m_entries;
    std::unique_ptr<EProducer<HoLocalizationEntry>> m_entryPool;
    std::vector<std::string> m_characterSets;
};
