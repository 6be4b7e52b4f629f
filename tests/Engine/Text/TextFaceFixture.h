#pragma once

// The fixture of the text face tests: a headless display, a data folder and
// a face loaded with a font that the font maker made (DejaVu Sans, 20
// pixels, ASCII).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Graphics/KBatch.h"
#include "Engine/System/KLog.h"
#include "Engine/Text/KTrueText.h"
#include "Engine/Text/TrueTextLoader.h"
#include "Framework/DataFolderSupport.h"
#include "TextTestSupport.h"

namespace testsupport {

class TextFaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ok()) << logEarlyBuffer();
        logReset();
        // The shared batch of an earlier test belongs to an earlier device.
        deleteTextBatch();
        face = loadFont("font_1", 20);
        ASSERT_TRUE(face);
    }
    void TearDown() override
    {
        face.reset();
        deleteTextBatch();
        logReset();
    }

    // Makes a font with the font maker and loads it into a new face.
    std::unique_ptr<KTrueText> loadFont(const std::string& stem, int size, const std::string& chars = "32-126",
                                        const std::string& page = "256x256")
    {
        if (runFontMaker(data.file(""), stem, size, chars, page) != 0)
            return nullptr;
        auto loaded = std::make_unique<KTrueText>();
        TrueTextLoader loader(loaded.get());
        if (!loader.load(data.data(stem + ".ktext").c_str(), data.data(stem + "_0.png").c_str()))
            return nullptr;
        return loaded;
    }

    static void deleteTextBatch()
    {
        delete textBatch;
        textBatch = nullptr;
    }

    const KTrueTextGlyph& glyph(uint32_t c) const { return face->getGlyph(face->findGlyph(c)); }
    float advance(uint32_t c) const { return glyph(c).advance; }

    // Checks that a recorded blit draws glyph c with its top-left at (x, y).
    void expectGlyphAt(const BatchCall& call, uint32_t c, float x, float y) const
    {
        const KTrueTextGlyph& g = glyph(c);
        ASSERT_EQ(call.kind, BatchCall::Blit);
        EXPECT_EQ(call.v[0], g.left);
        EXPECT_EQ(call.v[1], g.top);
        EXPECT_EQ(call.v[2], g.right + 1);
        EXPECT_EQ(call.v[3], g.bottom + 1);
        EXPECT_FLOAT_EQ(call.v[4], x);
        EXPECT_FLOAT_EQ(call.v[5], y);
        EXPECT_EQ(call.v[6], 1.0f);
    }

    // A glyph a recorded call drew: its code (found by its source corner),
    // the pen position (x minus the glyph's x offset) and the line's top
    // (y minus its y offset).
    struct Placed {
        uint32_t code = 0;
        float x = 0;
        float y = 0;
    };
    std::vector<Placed> placed(const RecordingBatch& batch) const
    {
        std::vector<Placed> result;
        for (const BatchCall& call : batch.blits()) {
            if (call.kind != BatchCall::Blit)
                continue;
            for (int32_t i = 0; i < face->getGlyphCount(); ++i) {
                const KTrueTextGlyph& g = face->getGlyph(i);
                if (g.left == call.v[0] && g.top == call.v[1]) {
                    result.push_back({static_cast<uint32_t>(g.code), call.v[4] - g.xOffset, call.v[5] - g.yOffset});
                    break;
                }
            }
        }
        return result;
    }
    // The drawn text, one entry per line top.
    std::vector<std::string> lines(const RecordingBatch& batch) const
    {
        std::vector<std::string> result;
        bool first = true;
        float top = 0;
        for (const Placed& p : placed(batch)) {
            if (first || p.y != top)
                result.emplace_back();
            first = false;
            top = p.y;
            result.back() += static_cast<char>(p.code);
        }
        return result;
    }

    ScopedDataFolder data;
    gfxtest::D3D9Scene display{640, 480};
    std::unique_ptr<KTrueText> face;
};

} // namespace testsupport
