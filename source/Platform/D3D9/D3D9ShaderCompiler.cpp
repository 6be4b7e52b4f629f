#include "Platform/D3D9/D3D9ShaderCompiler.h"

namespace platform {

bool compileShaderFromFile(const std::string& path, const std::string& entry, const std::string& profile,
                           std::vector<uint8_t>& code, std::string& errors)
{
    code.clear();
    errors = path + ": HLSL shader compilation (" + entry + ", " + profile + ") is not available on this platform";
    return false;
}

} // namespace platform
