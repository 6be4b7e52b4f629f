// Reads arbitrary bytes as a binary saved game: script values one after
// another until a chunk fails; the values saved again must load and save to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSaveLinks.h"
#include "Saves/HoBinarySaveArchive.h"

namespace {

// One content and one saving archive for every run: a save starts with a 4 MB
// buffer, which the sanitizers make costly to allocate each time. The content
// is never destroyed: its elements would go after the registries they leave.
FuzzSaveLinks& links = *new FuzzSaveLinks();
HoBinarySaveArchive saver(&links);

std::string resave(std::vector<EValue>& values)
{
    HoBinarySaveArchive& archive = saver;
    archive.beginWrite();
    for (EValue& value : values)
        if (!archive.transferValue(&value))
            __builtin_trap(); // anything loaded can be saved
    const std::vector<uint8_t>& bytes = archive.bytes();
    return std::string(bytes.begin(), bytes.end());
}

std::vector<EValue> loadAll(std::string bytes)
{
    HoBinarySaveArchive archive(&links);
    std::vector<EValue> values;
    if (!archive.openForReadBytes(std::move(bytes)))
        return values;
    EValue value;
    while (archive.transferValue(&value))
        values.push_back(value);
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    links.forgetValues();
    std::vector<EValue> values = loadAll(std::string(reinterpret_cast<const char*>(data), size));
    if (values.empty())
        return 0;
    std::string first = resave(values);
    std::vector<EValue> reloaded = loadAll(first);
    if (reloaded.size() != values.size())
        __builtin_trap();
    std::string second = resave(reloaded);
    // Only the random header word may differ.
    if (second.size() != first.size() || second.compare(10, std::string::npos, first, 10, std::string::npos) != 0)
        __builtin_trap();
    return 0;
}
