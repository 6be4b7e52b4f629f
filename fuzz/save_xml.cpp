// Reads arbitrary bytes as an XML saved document: every element is loaded as
// a script value and as each scalar, the values are saved again, and the
// saved text must load and save to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSaveLinks.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Saves/SaveZipFile.h"

namespace {

std::string resave(FuzzSaveLinks& links, std::vector<EValue>& values)
{
    HoXmlSaveArchive archive(&links, nullptr);
    archive.openForSave("unused");
    for (EValue& value : values)
        archive.transferValue(&value);
    return archive.globalText();
}

std::vector<EValue> loadAll(FuzzSaveLinks& links, const pugi::xml_document& document)
{
    HoXmlSaveArchive archive(&links, nullptr);
    std::vector<EValue> values;
    for (pugi::xml_node node : document.children()) {
        archive.setCurrentNode(node);
        EValue value;
        archive.transferValue(&value);
        values.push_back(value);
        char c;
        float f;
        bool b;
        int32_t i;
        uint64_t t;
        const char* s = nullptr;
        void* target = nullptr;
        archive.transferChar(&c);
        archive.transferFloat(&f);
        archive.transferBool(&b);
        archive.transferInt(&i);
        archive.transferTime(&t);
        archive.transferString(&s);
        for (int32_t kind = vtElement; kind <= vtSignal; ++kind)
            archive.transferRef(kind, &target);
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSaveLinks links;
    pugi::xml_document document;
    if (!document.load_buffer(data, size))
        return 0;
    std::vector<EValue> values = loadAll(links, document);
    std::string first = resave(links, values);

    pugi::xml_document again;
    if (!again.load_string(first.c_str()))
        __builtin_trap(); // what the archive prints must parse
    std::vector<EValue> reloaded = loadAll(links, again);
    if (resave(links, reloaded) != first)
        __builtin_trap(); // save -> load -> save is stable
    return 0;
}
