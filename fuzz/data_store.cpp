// Reads arbitrary bytes as a data store file: the header, every entry and
// every sub-store (to a bounded depth), then prints the store again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Saves/XMLDataStore.h"
#include "Saves/SaveZipFile.h"

namespace {

void walk(XMLDataStore& store, int depth)
{
    if (depth > 16)
        return;
    for (pugi::xml_node node : store.root().children()) {
        XMLDataStoreValue value = store.valueOf(node);
        volatile size_t length = std::strlen(value.data()) + value.name().size();
        (void)length;
        if (node.attribute("type")) {
            std::unique_ptr<XMLDataStore> child = value.asStore();
            walk(*child, depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XMLDataStore store("fuzz", "/nonexistent");
    if (!store.parse(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    volatile int header = store.saveVersion() + store.saveRevision() + static_cast<int>(store.timestamp().size());
    (void)header;
    walk(store, 0);
    store.setValue("save_version", "1");
    volatile size_t printed = printSaveXml(store.root()).size();
    (void)printed;
    return 0;
}
