#pragma once

// Helpers of the bitmap-text tests: fonts made by the font maker at test
// time, and a batch that records what the text faces draw.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "TestSupport.h"

namespace testsupport {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Runs the font maker: writes <folder>/<stem>.ktext and its pages. Returns
// the tool's exit status.
inline int runFontMaker(const std::filesystem::path& folder, const std::string& stem, int size,
                        const std::string& chars = "32-126", const std::string& page = "256x256",
                        const char* fontFile = kDejaVuSans)
{
    std::string command = shellQuote(testsupport::fontmakerPath()) + " --font " + shellQuote(fontFile) + " --size "
        + std::to_string(size) + " --out " + shellQuote((folder / stem).string()) + " --chars " + shellQuote(chars)
        + " --page " + shellQuote(page);
    return runCommand(command);
}

// One call a text face made on the shared batch.
struct BatchCall {
    enum Kind { Begin, End, Blit, Quad };
    Kind kind = Begin;
    KGraphic* picture = nullptr;
    // Blit: sx1, sy1, sx2, sy2, dx, dy, zoom, alpha. Quad: the four source
    // points, then the four destination points.
    float v[16] = {};
};

// A batch that records beginBatch, endBatch, blitAlphaRectScaled and
// blitQuadToQuad, and ignores the rest. Like the real batches it accepts
// blits only while begun.
class RecordingBatch : public KBatch {
public:
    std::vector<BatchCall> calls;
    bool begun = false;

    std::vector<BatchCall> blits() const
    {
        std::vector<BatchCall> result;
        for (const BatchCall& call : calls)
            if (call.kind == BatchCall::Blit || call.kind == BatchCall::Quad)
                result.push_back(call);
        return result;
    }

    bool allocate(int) override { return true; }
    bool allocateVertices(int, int) override { return true; }
    void freeBuffer() override {}
    void beginBatch(KGraphic* picture) override
    {
        if (!picture)
            return;
        BatchCall call;
        call.kind = BatchCall::Begin;
        call.picture = picture;
        calls.push_back(call);
        m_picture = picture;
        begun = true;
    }
    void endBatch() override
    {
        if (!begun)
            return;
        BatchCall call;
        call.kind = BatchCall::End;
        call.picture = m_picture;
        calls.push_back(call);
        begun = false;
    }
    void addColoredTriangle(float, float, float, float, float, float, float, float, float, float) override {}
    void addColoredRect(float, float, float, float, float, float, float, float) override {}
    void blitRect(float, float, float, float, float, float, bool, bool) override {}
    void blitAlphaRectFx(float, float, float, float, float, float, float, float, float, bool, bool, float,
                         float) override
    {
    }
    void blitAlphaRectScaled(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float zoom, float alpha,
                             float, float) override
    {
        if (!begun)
            return;
        BatchCall call;
        call.kind = BatchCall::Blit;
        call.picture = m_picture;
        const float values[8] = {sx1, sy1, sx2, sy2, dx, dy, zoom, alpha};
        std::copy(values, values + 8, call.v);
        calls.push_back(call);
    }
    void blitQuad(float, float, float, float, float, float, float, float, float, float, float, float,
                  const float*) override
    {
    }
    void blitQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4, float sy4,
                        float dx1, float dy1, float dx2, float dy2, float dx3, float dy3, float dx4,
                        float dy4) override
    {
        if (!begun)
            return;
        BatchCall call;
        call.kind = BatchCall::Quad;
        call.picture = m_picture;
        const float values[16] = {sx1, sy1, sx2, sy2, sx3, sy3, sx4, sy4, dx1, dy1, dx2, dy2, dx3, dy3, dx4, dy4};
        std::copy(values, values + 16, call.v);
        calls.push_back(call);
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

private:
    KGraphic* m_picture = nullptr;
};

// Puts a recording batch in place of the shared text batch for the life of
// the object.
class ScopedRecordingTextBatch {
public:
    ScopedRecordingTextBatch() : m_saved(textBatch) { textBatch = &batch; }
    ~ScopedRecordingTextBatch() { textBatch = m_saved; }
    ScopedRecordingTextBatch(const ScopedRecordingTextBatch&) = delete;
    ScopedRecordingTextBatch& operator=(const ScopedRecordingTextBatch&) = delete;

    RecordingBatch batch;

private:
    KBatch* m_saved;
};

} // namespace testsupport
