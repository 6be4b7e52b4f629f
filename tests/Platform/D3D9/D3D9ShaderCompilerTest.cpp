#include "Platform/D3D9/D3D9ShaderCompiler.h"

#include <gtest/gtest.h>

namespace {

TEST(D3D9ShaderCompilerTest, CompilingAlwaysFailsWithAMessage)
{
    std::vector<uint8_t> code{1, 2, 3};
    std::string errors;
    EXPECT_FALSE(platform::compileShaderFromFile("data/shaders/glow.psh", "main", "ps_2_0", code, errors));
    EXPECT_TRUE(code.empty());
    EXPECT_NE(errors.find("data/shaders/glow.psh"), std::string::npos);
}

} // namespace
