// Reads arbitrary bytes as pixel-shader code (ps_2_0 byte code, or SPIR-V
// when the first word says so); whatever the device accepts is drawn.

#include "ShaderFuzzDraw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    shaderfuzz::drawWith(std::vector<uint8_t>(data, data + size));
    return 0;
}
