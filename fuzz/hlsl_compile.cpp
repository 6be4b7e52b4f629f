// Reads arbitrary text as an HLSL pixel shader, compiles it for ps_2_0 and
// draws with whatever the device accepts.

#include "Platform/D3D9/D3D9ShaderCompiler.h"
#include "ShaderFuzzDraw.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0; // the compiler's time grows with the text, not its checks
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> code;
    std::string errors;
    if (platform::compileShaderSource(text, "fuzz.psh", "main", "ps_2_0", code, errors))
        shaderfuzz::drawWith(code);
    return 0;
}
