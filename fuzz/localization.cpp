// Reads arbitrary bytes as a localization table, then looks every key up in
// every encoding.

#include <cstddef>
#include <cstdint>

#include "Engine/Text/KTextEncoding.h"
#include "Framework/HoLocalization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HoLocalization localization;
    localization.readLocalization(reinterpret_cast<const char*>(data), size, "fuzz");

    for (const HoLocalizationEntry* entry : localization.entries()) {
        const HoLocalizationEntry* found = localization.findEntry(entry->key);
        if (found == nullptr || found->key != entry->key)
            __builtin_trap();
        // The first entry of a key is found, never a later one.
        for (const HoLocalizationEntry* earlier : localization.entries()) {
            if (earlier == found)
                break;
            if (earlier == entry || earlier->key == entry->key)
                __builtin_trap();
        }
        if (localization.getLocalizedText(entry->key, kTextEncodingUtf8) != found->value)
            __builtin_trap();
        for (int encoding = kTextEncodingBytes; encoding <= kTextEncodingUtf32; ++encoding) {
            const char* text = localization.getLocalizedText(entry->key, encoding);
            if (text == nullptr)
                __builtin_trap();
            volatile char first = text[0];
            (void)first;
        }
    }
    return 0;
}
