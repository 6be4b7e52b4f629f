#include "Platform/D3D9/D3D9ShaderCompiler.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(D3D9ShaderCompilerTest, CompilingAlwaysFailsWithAMessage)
{
    std::vector<uint8_t> code{1, 2, 3};
    std::string errors;
    EXPECT_FALSE(platform::compileShaderFromFile("data/shaders/glow.psh", "main", "ps_2_0", code, errors));
    EXPECT_TRUE(code.empty());
    EXPECT_NE(errors.find("data/shaders/glow.psh"), std::string::npos);
}

// The shader-compiler helpers this process started and has not collected.
std::vector<pid_t> compilerTestHelpers()
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state, parent;
        if (!(stat >> pid >> name >> state >> parent))
            continue;
        if (name == "(hoshaderc)" && parent == std::to_string(::getpid()))
            found.push_back(pid_t(std::stol(pid)));
    }
    return found;
}

// A helper started ahead of the compilation takes it; one that went away
// in the meantime is replaced, and one that crashes on its source costs
// only that shader.
TEST(D3D9ShaderCompilerTest, HelpersStartedAheadCompileAndAreReplacedWhenGone)
{
    const std::string good = "sampler2D s : register(s0); float4 k : register(c0);\n"
                             "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(s, uv) * k; }\n";
    const char* crashing = "struct PSOUT { float4 c : COLOR0; };\n"
                           "PSOUT main(float: uv : TEXCOORD0, float2 uv2 : TEXCOORD1)\n"
                           "{ PSOUT o; o.c = 1; return o; }\n";
    std::vector<uint8_t> first;
    std::string errors;
    platform::prepareShaderCompiler();
    platform::prepareShaderCompiler(); // one waits, not two
    const std::vector<pid_t> waiting = compilerTestHelpers();
    if (waiting.empty())
        GTEST_SKIP() << "no helper program beside the tests";
    EXPECT_EQ(waiting.size(), 1u);
    ASSERT_TRUE(platform::compileShaderSource(good, "good.psh", "main", "ps_2_0", first, errors)) << errors;
    ASSERT_FALSE(first.empty());

    struct Case {
        const char* name;
        bool killWaiting;
        const char* source;
        bool compiles;
    };
    const Case cases[] = {
        {"the next one, already waiting", false, good.c_str(), true},
        {"the waiting one killed", true, good.c_str(), true},
        {"a source the compiler crashes on", false, crashing, false},
        {"the one after the crash", false, good.c_str(), true},
        {"killed after the crash", true, good.c_str(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.killWaiting) {
            for (pid_t helper : compilerTestHelpers())
                ::kill(helper, SIGKILL);
        }
        std::vector<uint8_t> code;
        const bool compiled = platform::compileShaderSource(c.source, "case.psh", "main", "ps_2_0", code, errors);
        EXPECT_EQ(compiled, c.compiles) << errors;
        if (c.compiles)
            EXPECT_EQ(code, first);
        else
            EXPECT_NE(errors.find("case.psh"), std::string::npos) << errors;
    }
}

// A source whose macros expand without end takes memory as fast as the
// compiler can ask for it: the helper fails at its memory limit (lowered
// here so that the test is quick), and the next source compiles.
TEST(D3D9ShaderCompilerTest, ASourceThatEatsMemoryFailsAtTheHelpersLimit)
{
    platform::prepareShaderCompiler();
    if (compilerTestHelpers().empty())
        GTEST_SKIP() << "no helper program beside the tests";
    const char* expanding = "#define D(x) x x\n"
                            "#define E(x) D(D(D(D(D(D(D(D(x))))))))\n"
                            "float4 main() : COLOR { return E(E(E(E(E(E(1)))))); }\n";
    std::vector<uint8_t> code;
    std::string errors;
    EXPECT_FALSE(platform::compileShaderSource(expanding, "expanding.psh", "main", "ps_2_0", code, errors, 32));
    EXPECT_EQ(errors, "expanding.psh: the shader compiler ran out of memory (32 MB)");
    EXPECT_TRUE(code.empty());
    EXPECT_TRUE(platform::compileShaderSource("float4 main() : COLOR { return 1; }", "after.psh", "main", "ps_2_0",
                                              code, errors))
        << errors;
}

} // namespace
