#pragma once

// Stand-in for the shader compiler of the graphics helper library: HLSL
// pixel shaders are compiled by glslang's HLSL front end (in its DX9
// compatible mode) to SPIR-V, which the software device's pixel-shader stage
// takes as shader code (D3D9Device::createPixelShader).
//
// Only the "ps_2_0" profile is known. Uniforms keep their Direct3D 9
// constant registers: one register per uniform, in declaration order, unless
// the source names one with register(cN); the SPIR-V carries the register as
// the member offset / 16. Samplers keep register(sN) as their binding.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The memory a compilation may take in the helper, in megabytes, over what
// the helper holds when the source comes: a shader of a game needs a few
// megabytes; a source whose macros expand without end would take all the
// machine has.
constexpr uint32_t kShaderCompilerMemoryMb = 1024;

// Compiles `entry` of HLSL source text for `profile` into `code`. False with
// the compiler's messages in `errors` when it cannot; `name` prefixes them.
// A compilation that needs more than `memoryLimitMb` fails ("<name>: the
// shader compiler ran out of memory (...)"), like one that takes longer than
// the time limit ("<name>: the shader compiler did not finish").
bool compileShaderSource(const std::string& source, const std::string& name, const std::string& entry,
                         const std::string& profile, std::vector<uint8_t>& code, std::string& errors,
                         uint32_t memoryLimitMb = kShaderCompilerMemoryMb);

// Compilation runs in the helper program "hoshaderc" (looked for beside the
// running program, or named by HO_SHADER_COMPILER), so that a source the
// front end crashes on, hangs on or eats memory with costs only its shader;
// without the helper it runs in this process, with neither limit.

// Starts a helper ahead of the next compilation, so that the compiler is
// ready when a shader comes (its start-up takes most of a compilation's
// time); does nothing when one is waiting already. Each compilation starts
// the next one too.
void prepareShaderCompiler();

// The same for a file on the disk.
bool compileShaderFromFile(const std::string& path, const std::string& entry, const std::string& profile,
                           std::vector<uint8_t>& code, std::string& errors);

// The helper program's work: one request read from `in`, its reply written
// to `out`. Returns the helper's exit code.
int runShaderCompilerHelper(int in, int out);

} // namespace platform
