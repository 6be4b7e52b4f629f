/*
 * Tests what both shader kinds share: the rule for which shader paths are allowed, the reading of
 * shader text from the data, and the factory that picks the class by rendererKind. Reading keeps
 * to the path rule too, so a refused path fails even where the file exists.
 */
#include "Engine/Graphics/KPixelShader.h"

#include "Framework/DataFolderSupport.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/Graphics/KPixelShaderD3D9.h"
#include "Engine/Graphics/KPixelShaderGL.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(KPixelShaderTest, PathsFromDataStayInsideTheData)
{
    // Dots count only where a whole part is "..", with either slash as separator, so data/a..b.fsh
    // passes. data/shaders/.. fails although it would stay inside the data.
    struct Case {
        const char* path;
        bool allowed;
    } cases[] = {
        {"data/shaders/glow.fsh", true},
        {"glow.fsh", true},
        {"data/..hidden/x.fsh", true},
        {"data/a..b.fsh", true},
        {"", false},
        {"/etc/passwd", false},
        {"\\windows\\x.fsh", false},
        {"C:/x.fsh", false},
        {"c:x.fsh", false},
        {"..", false},
        {"../x.fsh", false},
        {"data/../../x.fsh", false},
        {"data\\..\\x.fsh", false},
        {"data/shaders/..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isShaderPathAllowed(c.path), c.allowed) << c.path;
    EXPECT_FALSE(isShaderPathAllowed(nullptr));
}

TEST(KPixelShaderTest, ReadsShaderTextThroughTheDataLayer)
{
    testsupport::ScopedDataFolder data;
    data.write("shaders/a.fsh", "void main() {}");
    data.write("shaders/empty.fsh", "");
    std::string text;
    EXPECT_TRUE(readShaderText(data.data("shaders/a.fsh").c_str(), text));
    EXPECT_EQ(text, "void main() {}");
    EXPECT_FALSE(readShaderText(data.data("shaders/empty.fsh").c_str(), text));
    EXPECT_FALSE(readShaderText(data.data("shaders/none.fsh").c_str(), text));
    // This path leads back to the very file read above; the ".." in it is enough to refuse it.
    EXPECT_FALSE(readShaderText((data.data("shaders") + "/../shaders/a.fsh").c_str(), text));
    EXPECT_FALSE(readShaderText(data.file("shaders/a.fsh").string().c_str(), text)); // absolute
}

TEST(KPixelShaderTest, FactoryFollowsTheRendererSetting)
{
    const int saved = rendererKind;
    struct Case {
        int kind;
        int expect; // 0 none, 1 Direct3D 9, 2 OpenGL
    } cases[] = {{0, 1}, {3, 1}, {1, 2}, {2, 0}, {-1, 0}};
    for (const Case& c : cases) {
        rendererKind = c.kind;
        std::unique_ptr<KPixelShader> s(createPixelShader());
        // -1 marks a shader of neither class, which no row expects.
        const int got = !s ? 0 : dynamic_cast<KPixelShaderD3D9*>(s.get()) ? 1 : dynamic_cast<KPixelShaderGL*>(s.get()) ? 2 : -1;
        EXPECT_EQ(got, c.expect) << c.kind;
    }
    rendererKind = saved;
}

} // namespace
