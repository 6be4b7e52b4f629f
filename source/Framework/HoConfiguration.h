#pragma once

#include <cstdint>
#include <mutex>

#include "Framework/ENamedArray.h"
#include "Framework/EProducer.h"
#include "Framework/HoResource.h"

// One value line of a configuration file.
//
// The key is an interned name (the interned empty text for a line without
// '='). The text is held inline when it has fewer than 32 characters, else by
// pointer; its number and integer readings are taken from the whole text when
// it is set.
class HoConfigurationValue {
public:
    static constexpr int32_t kInlineSize = 32;

    // Sets the text: fewer than 32 characters are copied inline; a longer
    // text is kept by pointer and the caller keeps it alive. Both readings are
    // taken from the whole text. Null counts as empty.
    void setText(const char* text);

    // The long text when there is one, else the inline text.
    const char* getText() const { return m_longText != nullptr ? m_longText : m_inlineText; }

    const char* key() const { return m_key; }
    const char* name() const { return m_key; }
    float number() const { return m_number; }
    int32_t integer() const { return m_integer; }

private:
    friend class HoConfiguration;

    const char* m_key = nullptr;
    char m_inlineText[kInlineSize] = {};
    const char* m_longText = nullptr;
    float m_number = 0.0f;
    int32_t m_integer = 0;
};

// The largest configuration file that is read, in bytes. A game's own files
// are a few kilobytes; a larger file is refused with a log line and gives an
// empty configuration, so a damaged or hostile package cannot stall the
// start for minutes or take gigabytes of memory.
constexpr uint32_t kHoConfigurationMaxFileSize = 4u << 20;

// A ".cfg" file of key=value lines held as a resource (type code 5).
//
// Lines are kept in file order; nothing is trimmed, so spaces around '='
// belong to the key or the value. A line without '=' has the empty key.
// Repeated keys are all kept and lookups find the first. A missing or
// unreadable file gives an empty configuration, and every lookup then yields
// the caller's default; so does a file larger than
// kHoConfigurationMaxFileSize, which is logged ("Configuration: ...").
//
// Threads: loading, unloading, saving and adding take configurationLock();
// lookups take no lock and rely on the values not changing while they are
// read (a configuration is read once it is loaded, not while it loads).
// Values come from the configuration's pool and stay valid until the
// configuration is destroyed, even across reloads.
class HoConfiguration : public HoResource {
public:
    HoConfiguration() = default;

    void release() override {}
    // Reloads when the file's modification time changed.
    int32_t getReloadMode() override { return kReloadWhenChanged; }
    // Reads the file named by the path (a whole-file read of the data). Time
    // and memory grow in proportion to the file's length.
    void load() override;
    // Drops every value.
    void unload() override;

    // Replaces the values with the lines of `text` (zero-terminated; null
    // counts as empty). Texts of 32 characters or more are copied into the
    // game's string store, which keeps them to the end of the program.
    void readText(const char* text);

    // The first value whose key is the interned form of `key`, or null. An
    // uninterned key is not looked up further: nothing in the file has it.
    // Keys compare exactly, with case.
    HoConfigurationValue* findValue(const char* key) const;

    // The found value's text, or `defaultText` when the key is absent.
    const char* getString(const char* key, const char* defaultText) const;
    // The found value's number or integer reading, or the caller's default
    // when the key is absent.
    float getNumber(const char* key, float defaultValue) const;
    int32_t getInteger(const char* key, int32_t defaultValue) const;

    // Appends a value with the interned key (added to the name table when
    // absent), an empty text and both readings 0, for the caller to fill.
    HoConfigurationValue* addValue(const char* key);

    // Writes every value back to the file of the path (resolved against the
    // data folder) as "key=text" lines, or the bare text when the key is
    // empty. The file is replaced only once it has been written whole; false
    // when it cannot be written (the old file is then kept).
    bool save();

    // The values in file order.
    const ENamedArray<HoConfigurationValue*>& values() const { return m_values; }

private:
    void clearValues();

    ENamedArray<HoConfigurationValue*> m_values;
    EProducer<HoConfigurationValue> m_valuePool;
};

// The configuration lock shared by every configuration.
std::recursive_mutex& configurationLock();
