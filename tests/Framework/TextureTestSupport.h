#pragma once

// Helpers of the texture and atlas tests: a package of data files mounted for
// one test, and a render batch that records the quads given to it.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KBatch.h"
#include "Engine/System/KSystem.h"
#include "TestSupport.h"

namespace texturetest {

using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::TempDir;
using testsupport::writeFile;

// Files written into a temporary folder, zipped by Info-ZIP `zip` and mounted
// (so that fixed data paths such as "data/atlas/atlas_map.cfg" resolve); the
// mount list is emptied when the object goes.
class TexturePackage {
public:
    TexturePackage()
    {
        initializeSystem();
        removeResourceArchives();
    }
    ~TexturePackage() { removeResourceArchives(); }
    TexturePackage(const TexturePackage&) = delete;
    TexturePackage& operator=(const TexturePackage&) = delete;

    void write(const std::string& relative, const std::string& bytes) { writeFile(m_dir / relative, bytes); }
    // The folder the files go to (tools may write there too).
    const TempDir& folder() const { return m_dir; }

    // Zips what was written into a new package and mounts it after the ones
    // mounted before. False when zip fails.
    bool mount()
    {
        std::string zipName = "package" + std::to_string(++m_count) + ".zip";
        if (runCommand("zip -q -r " + shellQuote(zipName) + " data", m_dir.path()) != 0)
            return false;
        return addResourceArchive((m_dir / zipName).c_str(), nullptr) == 0;
    }

private:
    TempDir m_dir;
    int m_count = 0;
};

// A batch that only records blitQuadToQuad: 16 floats per call, source
// corners then destination corners.
class QuadToQuadRecorder : public KBatch {
public:
    std::vector<std::array<float, 16>> quads;

    bool allocate(int) override { return true; }
    bool allocateVertices(int, int) override { return true; }
    void freeBuffer() override {}
    void beginBatch(KGraphic*) override {}
    void endBatch() override {}
    void addColoredTriangle(float, float, float, float, float, float, float, float, float, float) override {}
    void addColoredRect(float, float, float, float, float, float, float, float) override {}
    void blitRect(float, float, float, float, float, float, bool, bool) override {}
    void blitAlphaRectFx(float, float, float, float, float, float, float, float, float, bool, bool, float,
                         float) override
    {
    }
    void blitAlphaRectScaled(float, float, float, float, float, float, float, float, float, float) override {}
    void blitQuad(float, float, float, float, float, float, float, float, float, float, float, float,
                  const float*) override
    {
    }
    void blitQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4, float sy4,
                        float dx1, float dy1, float dx2, float dy2, float dx3, float dy3, float dx4,
                        float dy4) override
    {
        quads.push_back({sx1, sy1, sx2, sy2, sx3, sy3, sx4, sy4, dx1, dy1, dx2, dy2, dx3, dy3, dx4, dy4});
    }
    void addTriangle3D(float, float, float, float, float, float, float, float, float, float, float, float, float,
                       float, float, float, float, float) override
    {
    }
    void addShadedTriangle3D(float, float, float, float, float, float, float, float, float, float, float, float,
                             float, float, float, float, float, float, float, float, float) override
    {
    }
    void addColoredTriangle3D(float, float, float, float, float, float, float, float, float, float, float, float,
                              float, float, float, float, float, float, float, float, float, float, float, float,
                              float, float, float) override
    {
    }
    void beginUpdate() override {}
    void setVertex(int, float, float, float, float, float, float, float, float) override {}
    void endUpdate() override {}
    void drawBuffer(int, int, KGraphic*) override {}
    bool isBufferLost() override { return false; }
};

} // namespace texturetest
