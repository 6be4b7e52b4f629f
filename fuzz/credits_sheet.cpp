// Reads arbitrary bytes as a credits spreadsheet with a few run lengths and
// checks what the lines may hold.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MiniGames/Credits/CreditsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (int32_t split : {-3, 0, 2, 10}) {
        std::vector<CreditsEnty> entries;
        const CreditsReadResult result = readCredits(text, size, split, entries);
        if (!result.parsed && !entries.empty())
            __builtin_trap();
        if (static_cast<int32_t>(entries.size()) > kMaxCreditsEntries)
            __builtin_trap();
        for (const CreditsEnty& entry : entries) {
            if (entry.column < -1 || entry.column > 1 || entry.style.empty())
                __builtin_trap();
            if (!entry.hasText && !entry.text.empty())
                __builtin_trap();
        }
    }
    return 0;
}
