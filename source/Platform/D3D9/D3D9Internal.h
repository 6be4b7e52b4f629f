#pragma once

// Internals of the software device shared by its source files: pixel storage,
// the snapshot of pipeline state a queued draw carries, post-transform
// vertices and the span jobs handed to the pixel loops. Not for engine code.

#include "Platform/D3D9/D3D9PixelProgram.h"
#include "Platform/D3D9/D3D9Types.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::d3d9detail {

// Pixel words that read as zero until written. A large block is mapped from
// the system, whose fresh pages read as zero already: nothing is cleared by
// hand (an upload that follows fills the pages once, and nothing else ever
// wrote them); it sits on huge pages where the system allows, so the first
// writes fault a few times instead of once a page, and it goes back to the
// system when freed. A small block comes from the heap, cleared.
class PixelWords {
public:
    PixelWords() = default;
    explicit PixelWords(size_t count);
    ~PixelWords();
    PixelWords(PixelWords&& other) noexcept;
    PixelWords& operator=(PixelWords&& other) noexcept;
    PixelWords(const PixelWords&) = delete;
    PixelWords& operator=(const PixelWords&) = delete;

    uint32_t* data() { return m_words; }
    const uint32_t* data() const { return m_words; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    uint32_t& operator[](size_t i) { return m_words[i]; }
    uint32_t operator[](size_t i) const { return m_words[i]; }
    uint32_t* begin() { return m_words; }
    uint32_t* end() { return m_words + m_count; }

    // Blocks of at least this many bytes are mapped from the system.
    static constexpr size_t kMappedBytes = size_t(1) << 21;

private:
    void free();

    uint32_t* m_words = nullptr;
    size_t m_count = 0;
    void* m_mapping = nullptr; // null: m_words is a heap block
    size_t m_mappingBytes = 0;
};

// Pixels of one surface: a texture level, the back buffer, a render target.
// 32-bit formats hold one ARGB word per pixel, rows `pitch` bytes apart;
// DXT formats hold their 4x4 blocks and a decoded ARGB copy for sampling.
struct Image {
    D3D9Format format = D3D9Format::Unknown;
    uint32_t width = 0, height = 0;
    int32_t pitch = 0; // bytes per row (per row of blocks for DXT)
    PixelWords words;
    std::vector<uint32_t> decoded; // DXT only: width × height ARGB words
    bool decodedValid = false;
    // Batch numbers of the last queued command that wrote or read this image;
    // equal to the queue's current batch while such a command is pending.
    uint64_t queuedWrite = 0;
    uint64_t queuedRead = 0;
    // Counts writes made outside the queue (locks, copies); a remembered
    // frame that sampled or showed this image is stale once it moves.
    uint64_t generation = 0;

    bool compressed() const { return format == D3D9Format::Dxt1 || format == D3D9Format::Dxt5; }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    size_t byteSize() const;
    uint32_t* row(int y) { return words.data() + static_cast<size_t>(y) * (pitch / 4); }
    // The ARGB words samplers read (decodes DXT data when it changed).
    const uint32_t* texels();
    int texelPitch() const { return compressed() ? static_cast<int>(width) : pitch / 4; }
};

std::shared_ptr<Image> makeImage(D3D9Format format, uint32_t width, uint32_t height);
// Bytes of storage a surface of this format and size takes.
size_t imageBytes(D3D9Format format, uint32_t width, uint32_t height);
bool isTextureFormat(D3D9Format format);
bool isRenderTargetFormat(D3D9Format format);

struct DepthStencil {
    uint32_t width = 0, height = 0;
    std::vector<float> depth;
    std::vector<uint8_t> stencil;
};

struct SamplerSetup {
    const uint32_t* texels = nullptr; // none: the stage reads opaque white
    int width = 1, height = 1, pitch = 1;
    uint32_t alphaOr = 0;             // 0xFF000000 for formats without alpha
    bool magLinear = false, minLinear = false;
    uint32_t addressU = 3, addressV = 3; // D3D9TextureAddress values
};

struct StageSetup {
    uint32_t colorOp = 1, colorArg1 = 2, colorArg2 = 1;
    uint32_t alphaOp = 1, alphaArg1 = 2, alphaArg2 = 1;
};

// Everything a queued draw needs, fixed when the draw was made. A field added
// here must join sameDrawState() (D3D9FrameMemo.cpp), or an equal-looking
// frame could keep a stale picture; a size check there stops the build.
struct DrawState {
    std::shared_ptr<Image> target;
    std::shared_ptr<DepthStencil> depthStencil;
    bool targetNoAlpha = false;
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0; // half-open pixel rectangle
    uint32_t cull = 1;
    bool flatShade = false;

    bool blend = false;
    uint32_t srcBlend = 2, dstBlend = 1;
    uint32_t writeMask = 0xFFFFFFFFu; // ARGB bits that are written

    bool depthTest = false, depthWrite = false;
    uint32_t depthFunc = 4;
    bool stencil = false;
    uint32_t stencilFunc = 8, stencilFail = 1, stencilZFail = 1, stencilPass = 1;
    uint8_t stencilRef = 0, stencilMask = 0xFF, stencilWriteMask = 0xFF;

    int stageCount = 0; // stages before the first disabled one
    StageSetup stages[kD3D9StageCount];
    SamplerSetup samplers[kD3D9StageCount];
    std::shared_ptr<Image> textures[kD3D9StageCount];
    bool simpleModulate = false; // stage 0 = texture × diffuse for colour and alpha, stage 1 off
    uint32_t textureFactor = 0xFFFFFFFFu;

    // The pixel shader set on the device, which replaces the texture stages,
    // and the constant registers it reads (copied when the snapshot is made).
    // Both belong to the draw's state: setPixelShader and
    // setPixelShaderConstantF mark the snapshot stale like any state change,
    // so anything comparing snapshots sees a change of shader or constants.
    // With a shader, vertices carry their texture coordinates unscaled.
    std::shared_ptr<const PsProgram> program;
    std::array<std::array<float, 4>, 32> psConstants{};
    uint64_t serial = 0; // tells snapshots apart (never reused)
};

// A vertex after transformation: screen position (pixel centres on integers),
// depth, 1/w, colour channels 0..255 and the texture coordinates of each stage.
struct Vertex {
    float x, y, z, rhw;
    float r, g, b, a;
    float u[kD3D9StageCount], v[kD3D9StageCount];
};

enum Attr : int {
    kAttrR,
    kAttrG,
    kAttrB,
    kAttrA,
    kAttrS0,
    kAttrT0,
    kAttrS1,
    kAttrT1,
    kAttrZ,
    kAttrRhw,
    kAttrCount
};

// One horizontal run of pixels of one primitive. Attribute values are given
// at the first pixel's centre and per pixel step to the right; texture
// coordinates are in texels of the bound texture, minus one half (so texel
// centres fall on integers). With `perspective`, colour and texture values
// are multiplied by 1/w, which is interpolated as kAttrRhw. Only the pixels
// from `first` on are drawn, each with the value the whole run gives it.
struct SpanJob {
    const DrawState* state;
    int x, y, count;
    int first;
    bool perspective;
    bool flatColor;
    uint32_t flatArgb;
    bool linear[kD3D9StageCount];
    float start[kAttrCount];
    float step[kAttrCount];
};

constexpr int kSpanChunk = 64;

using ShadeSpanFn = void (*)(const SpanJob&);

struct SpanKernels {
    ShadeSpanFn shadeSpan;
};

SpanKernels plainSpanKernels();
// The AVX-512 loops (with `widest`), else the AVX2 ones, as far as the
// processor has them; the plain ones when it lacks AVX2.
SpanKernels optimisedSpanKernels(bool widest = true);
bool haveAvx2();
// AVX-512 with byte and word operations and 256-bit forms (BW, VL).
bool haveAvx512();
// The AVX-512 loops; only where haveAvx512().
SpanKernels avx512SpanKernels();

} // namespace platform::d3d9detail
