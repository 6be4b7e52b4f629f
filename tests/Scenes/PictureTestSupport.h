#pragma once

// The set-up shared by the picture and frame-animation tests: a headless
// window on the software device, a core (without a game) with its render
// batch, and a scratch folder in the data folder where ImageMagick writes
// solid-colour pictures.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Framework/DataFolderSupport.h"
#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "TestSupport.h"

namespace picturetest {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveTool("/usr/bin/convert"))
            HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
        ASSERT_TRUE(scene.ok());
        engine = std::make_unique<HoEngine>(nullptr);
        engine->initBatch();
        ASSERT_NE(engine->getBatch(), nullptr);
    }
    void TearDown() override
    {
        if (engine)
            engine->flushBatch();
        engine.reset();
    }

    // Writes a picture of one colour ("red", "lime", "blue", "#RRGGBB") into
    // the scratch folder.
    void makePicture(const std::string& file, int width, int height, const std::string& colour)
    {
        ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size " + std::to_string(width) + "x" +
                                              std::to_string(height) + " xc:" + testsupport::shellQuote(colour) +
                                              " " + testsupport::shellQuote(file),
                                          data.file("")),
                  0);
    }
    // A picture whose left half is one colour and right half another.
    void makeSplitPicture(const std::string& file, int width, int height, const std::string& left,
                          const std::string& right)
    {
        const std::string half = std::to_string(width / 2) + "x" + std::to_string(height);
        ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size " + half + " xc:" + left + " -size " + half +
                                              " xc:" + right + " +append " + testsupport::shellQuote(file),
                                          data.file("")),
                  0);
    }

    // The interned data path of a scratch file.
    const char* path(const std::string& file) { return gameStringTable().internString(data.data(file).c_str()); }
    HoResourceManager* manager() { return engine->getResourceManager(); }
    // Draws what the core's batch holds.
    void flush() { engine->flushBatch(); }

    testsupport::ScopedDataFolder data;
    gfxtest::D3D9Scene scene{64, 64};
    std::unique_ptr<HoEngine> engine;
};

} // namespace picturetest
