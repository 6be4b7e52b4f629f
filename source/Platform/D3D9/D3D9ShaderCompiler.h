#pragma once

// Stand-in for the shader compiler of the graphics helper library. No HLSL
// compiler exists here: compiling always fails with an explanatory message,
// so the renderer takes its own failure path.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Compiles `entry` of the shader source at `path` for `profile` into `code`.
// Returns false and fills `errors` when it cannot (always, here).
bool compileShaderFromFile(const std::string& path, const std::string& entry, const std::string& profile,
                           std::vector<uint8_t>& code, std::string& errors);

} // namespace platform
