// Reads arbitrary bytes as a configuration file and looks every key up again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Framework/HoConfiguration.h"
#include "Framework/HoStringTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    HoConfiguration configuration;
    configuration.init(gameStringTable().internString("fuzz.cfg"), kResourceConfiguration);
    configuration.readText(text.c_str());

    for (HoConfigurationValue* value : configuration.values()) {
        const char* found = configuration.getString(value->key(), nullptr);
        if (found == nullptr)
            __builtin_trap(); // every key read from the file is found again
        volatile size_t length = std::strlen(found) + std::strlen(value->getText());
        (void)length;
    }
    return 0;
}
