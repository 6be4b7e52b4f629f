#pragma once

// The software display device: the calls the engine's Direct3D 9 code makes,
// carried out by rasterising into memory with the Direct3D 9 rules (pixel
// centres on integer coordinates, the top-left fill rule, texel centres at
// +0.5, so a 1:1 blit placed at (x - 0.5, y - 0.5) copies texels exactly).
//
// Threads: every call is for one thread (the game's main thread). Drawing is
// queued and run, on flush, by a small pool of rasteriser threads that own
// horizontal bands of the target; results are the same for any thread count.
// Anything that reads pixels back (locks, getRenderTargetData, present)
// waits for the queued drawing first.
//
// Units: positions of pre-transformed vertices are back-buffer (or render
// target) pixels; colours are ARGB words; depth is 0..1.

#include "Platform/D3D9/D3D9FrameMemo.h"
#include "Platform/D3D9/D3D9PresentTarget.h"
#include "Platform/D3D9/D3D9Resources.h"
#include "Platform/D3D9/D3D9Types.h"

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {

namespace d3d9detail {
class DeviceCore;
struct DepthStencil;
struct DrawState;
struct Vertex;
} // namespace d3d9detail

// The calls a device records.
enum class D3D9Call {
    BeginScene,
    EndScene,
    Clear,
    Present,
    Reset,
    SetViewport,
    SetScissorRect,
    SetRenderState,
    SetTextureStageState,
    SetSamplerState,
    SetTexture,
    SetTransform,
    SetFVF,
    SetStreamSource,
    DrawPrimitive,
    DrawPrimitiveUP,
    SetRenderTarget,
    GetRenderTargetData,
    CreateTexture,
    CreateVertexBuffer,
    CreatePixelShader,
    SetPixelShader,
    SetPixelShaderConstantF,
    SetLight,
    LightEnable,
    SetMaterial,
};

const char* d3d9CallName(D3D9Call call);

// One recorded call. `args` holds the integer arguments in the order of the
// call (states and their values, counts, flags, formats; a resource argument
// is 1 when given and 0 for none); `values` the float arguments (a matrix as
// 16 floats row by row, clear depth, viewport depths, shader constants);
// `vertices` the bytes of the vertices a draw used, `stride` apart.
struct D3D9CallRecord {
    D3D9Call call;
    std::vector<uint32_t> args;
    std::vector<float> values;
    std::vector<uint8_t> vertices;
    uint32_t stride = 0;
    D3D9Result result = kD3D9Ok;

    // "SetRenderState(27, 1)" style text, for test messages.
    std::string text() const;
};

// What a device is and can do, fixed when it is made (see D3D9Interface).
struct D3D9DeviceSetup {
    D3D9Caps caps;
    uint32_t behaviorFlags = 0;
    std::array<bool, 4> textureFormats{true, true, true, true};      // X8R8G8B8, A8R8G8B8, DXT1, DXT5
    std::array<bool, 4> renderTargetFormats{true, true, false, false};
};

class D3D9Device {
public:
    // Makes the back buffer and depth-stencil buffer the parameters ask for;
    // check valid() afterwards. A null target presents into memory.
    D3D9Device(const D3D9DeviceSetup& setup, const D3D9PresentParameters& params, D3D9PresentTarget* target);
    ~D3D9Device();
    D3D9Device(const D3D9Device&) = delete;
    D3D9Device& operator=(const D3D9Device&) = delete;

    bool valid() const { return m_backBuffer != nullptr; }

    // ---- device and frame ----
    // Ok, DeviceLost (nothing can be done yet) or DeviceNotReset (reset now).
    D3D9Result testCooperativeLevel() const;
    // Rebuilds the back buffer and depth-stencil buffer and restores every
    // state to its default. Fails (InvalidCall) while any default-pool
    // texture or vertex buffer, or a pointer to the back buffer outside the
    // device, is still held; the device's own bindings (textures, stream,
    // render target, shader) are dropped first.
    D3D9Result reset(const D3D9PresentParameters& params);
    D3D9Result beginScene();
    D3D9Result endScene();
    // Shows the back buffer on the present target. DeviceLost while lost.
    D3D9Result present();
    // Clears the given rectangles (none: the whole viewport), always within
    // the viewport and, when the scissor test is on, the scissor rectangle.
    D3D9Result clear(uint32_t count, const D3D9Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);

    D3D9Result getDeviceCaps(D3D9Caps& caps) const;
    D3D9Result getCreationParameters(D3D9CreationParameters& params) const;
    // Bytes of video memory left for textures and vertex buffers.
    uint32_t getAvailableTextureMem() const;

    // ---- state ----
    D3D9Result setViewport(const D3D9Viewport& viewport);
    D3D9Result getViewport(D3D9Viewport& viewport) const;
    D3D9Result setScissorRect(const D3D9Rect& rect);
    D3D9Result setRenderState(D3D9RenderState state, uint32_t value);
    template <class E>
        requires std::is_enum_v<E>
    D3D9Result setRenderState(D3D9RenderState state, E value)
    {
        return setRenderState(state, static_cast<uint32_t>(value));
    }
    D3D9Result getRenderState(D3D9RenderState state, uint32_t& value) const;
    D3D9Result setTextureStageState(uint32_t stage, D3D9TextureStageState type, uint32_t value);
    template <class E>
        requires std::is_enum_v<E>
    D3D9Result setTextureStageState(uint32_t stage, D3D9TextureStageState type, E value)
    {
        return setTextureStageState(stage, type, static_cast<uint32_t>(value));
    }
    D3D9Result getTextureStageState(uint32_t stage, D3D9TextureStageState type, uint32_t& value) const;
    D3D9Result setSamplerState(uint32_t sampler, D3D9SamplerState type, uint32_t value);
    template <class E>
        requires std::is_enum_v<E>
    D3D9Result setSamplerState(uint32_t sampler, D3D9SamplerState type, E value)
    {
        return setSamplerState(sampler, type, static_cast<uint32_t>(value));
    }
    D3D9Result getSamplerState(uint32_t sampler, D3D9SamplerState type, uint32_t& value) const;
    D3D9Result setTexture(uint32_t stage, std::shared_ptr<D3D9Texture> texture);
    std::shared_ptr<D3D9Texture> getTexture(uint32_t stage) const;
    D3D9Result setTransform(D3D9TransformKind kind, const D3D9Matrix& matrix);
    D3D9Result getTransform(D3D9TransformKind kind, D3D9Matrix& matrix) const;
    D3D9Result setLight(uint32_t index, const D3D9Light& light);
    D3D9Result lightEnable(uint32_t index, bool enable);
    D3D9Result setMaterial(const D3D9Material& material);

    // ---- drawing ----
    D3D9Result setFVF(uint32_t fvf);
    uint32_t getFVF() const { return m_fvf; }
    D3D9Result setStreamSource(uint32_t stream, std::shared_ptr<D3D9VertexBuffer> buffer, uint32_t offset,
                               uint32_t stride);
    // Draws from stream 0, starting at vertex `startVertex`.
    D3D9Result drawPrimitive(D3D9PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    // Draws vertices from memory, `stride` bytes apart, in the current format.
    D3D9Result drawPrimitiveUP(D3D9PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                               uint32_t stride);

    // ---- surfaces and resources ----
    D3D9Result getBackBuffer(uint32_t swapChain, uint32_t index, std::shared_ptr<D3D9Surface>& surface);
    // Index 0 only. Sets the viewport to the whole new target.
    D3D9Result setRenderTarget(uint32_t index, std::shared_ptr<D3D9Surface> surface);
    D3D9Result getRenderTarget(uint32_t index, std::shared_ptr<D3D9Surface>& surface) const;
    // Copies a render target (or the back buffer) into a system-memory
    // surface of the same size and format.
    D3D9Result getRenderTargetData(const std::shared_ptr<D3D9Surface>& source,
                                   const std::shared_ptr<D3D9Surface>& destination);
    // levels 0 makes the whole chain down to 1 × 1. Textures and vertex
    // buffers of the default and managed pools count against the video
    // memory; beyond it creation fails with OutOfVideoMemory.
    D3D9Result createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3D9Format format,
                             D3D9Pool pool, std::shared_ptr<D3D9Texture>& texture);
    D3D9Result createVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3D9Pool pool,
                                  std::shared_ptr<D3D9VertexBuffer>& buffer);
    // NotAvailable unless the capabilities claim a pixel-shader version.
    // The code is ps_2_0 byte code or SPIR-V (from compileShaderSource);
    // InvalidCall for code the pixel-shader stage refuses, with the reason
    // in shaderError().
    D3D9Result createPixelShader(const std::vector<uint8_t>& code, std::shared_ptr<D3D9PixelShader>& shader);
    D3D9Result setPixelShader(std::shared_ptr<D3D9PixelShader> shader);
    std::shared_ptr<D3D9PixelShader> getPixelShader() const { return m_pixelShader; }
    D3D9Result setPixelShaderConstantF(uint32_t startRegister, const float* data, uint32_t vector4Count);
    const std::array<float, 4>& pixelShaderConstant(uint32_t index) const { return m_psConstants.at(index); }
    // Why the last createPixelShader refused its code (empty after success).
    const std::string& shaderError() const { return m_shaderError; }

    // ---- host and test controls (not part of the original device) ----
    // Rasteriser threads, the calling thread included (1 gives the same
    // pictures as any other count).
    void setThreadCount(int count);
    int threadCount() const;
    // The widest pixel loops the processor has (AVX-512, else AVX2; the
    // default), or the plain ones; `widest` false stops at AVX2.
    void setOptimisedSpans(bool optimised, bool widest = true);
    void setPresentTarget(D3D9PresentTarget* target);
    // The memory present target used when no other target is set.
    const D3D9MemoryPresentTarget& memoryTarget() const { return m_memoryTarget; }
    // Video memory the device has for textures and vertex buffers.
    void setVideoMemoryBudget(uint64_t bytes);
    uint64_t videoMemoryUsed() const;
    // Device loss: loseDevice makes it lost (DeviceLost); allowReset lets it
    // be reset (DeviceNotReset); failNextResets makes the next `count` resets
    // fail with `code`.
    void loseDevice();
    void allowReset();
    void failNextResets(int count, D3D9Result code);
    void setRecording(bool on);
    const std::vector<D3D9CallRecord>& records() const { return m_records; }
    void clearRecords() { m_records.clear(); }
    // Runs the queued drawing now.
    void flush();
    // Frames presented so far that equalled the frame before them and kept
    // its picture without drawing it again.
    uint64_t reusedFrames() const { return m_reusedFrames; }
    // Rows of the back buffer the last present drew (the rows where its
    // frame differed from the one before).
    uint32_t drawnRows() const { return m_drawnRows; }
    // Pixels of the back buffer the last present drew (the parts of those
    // rows its changes reach).
    uint64_t drawnPixels() const { return m_drawnRows == 0 ? 0 : m_memo.drawnPixels(); }
    // The current pixels of a surface (width × height words), queued drawing included.
    std::vector<uint32_t> readSurface(const D3D9Surface& surface);

private:
    enum class State { Ok, Lost, NotReset };

    bool createBuffers(const D3D9PresentParameters& params);
    void setDefaultStates();
    void record(D3D9Call call, std::vector<uint32_t> args, std::vector<float> values = {},
                D3D9Result result = kD3D9Ok);
    void ensureDepthStencil(uint32_t width, uint32_t height);
    std::shared_ptr<const d3d9detail::DrawState> drawState();
    void queue(const std::shared_ptr<const d3d9detail::DrawState>& st, int kind, uint32_t first, uint32_t count);
    D3D9Result draw(D3D9PrimitiveType type, uint32_t primitiveCount, const uint8_t* data, uint32_t stride,
                    uint32_t vertexCount);
    void toScreen(d3d9detail::Vertex& v) const;

    std::shared_ptr<d3d9detail::DeviceCore> m_core;
    D3D9DeviceSetup m_setup;
    D3D9PresentParameters m_params;
    D3D9PresentTarget* m_target;
    D3D9MemoryPresentTarget m_memoryTarget;
    State m_state = State::Ok;
    int m_failResets = 0;
    D3D9Result m_failResetCode = kD3D9Ok;
    bool m_inScene = false;
    bool m_recording = false;
    std::vector<D3D9CallRecord> m_records;

    std::shared_ptr<D3D9Surface> m_backBuffer;
    std::shared_ptr<d3d9detail::DepthStencil> m_depthStencil;
    std::shared_ptr<D3D9Surface> m_renderTarget;

    std::array<uint32_t, kD3D9RenderStateCount> m_renderStates{};
    std::array<std::array<uint32_t, kD3D9TextureStageStateCount>, kD3D9StageCount> m_stageStates{};
    std::array<std::array<uint32_t, kD3D9SamplerStateCount>, kD3D9StageCount> m_samplerStates{};
    std::array<std::shared_ptr<D3D9Texture>, kD3D9StageCount> m_textures;
    D3D9Viewport m_viewport{};
    D3D9Rect m_scissor{};
    D3D9Matrix m_world{}, m_view{}, m_projection{};
    std::array<D3D9Light, kD3D9MaxLights> m_lights{};
    std::array<bool, kD3D9MaxLights> m_lightEnabled{};
    D3D9Material m_material{};
    uint32_t m_fvf = 0;
    std::shared_ptr<D3D9VertexBuffer> m_stream;
    uint32_t m_streamOffset = 0, m_streamStride = 0;
    std::shared_ptr<D3D9PixelShader> m_pixelShader;
    std::array<std::array<float, 4>, kD3D9PixelShaderConstants> m_psConstants{};
    std::string m_shaderError;

    std::shared_ptr<const d3d9detail::DrawState> m_drawState;
    // Snapshots made lately (taken again when the pipeline comes back to one
    // of them) and the scratch a new one is built in.
    std::array<std::shared_ptr<const d3d9detail::DrawState>, 16> m_recentStates;
    size_t m_nextRecentState = 0;
    std::shared_ptr<d3d9detail::DrawState> m_stateScratch;
    // The last presented frame's work, and the queue's batch after it ran.
    d3d9detail::FrameMemo m_memo;
    uint64_t m_memoBatch = 0;
    uint64_t m_reusedFrames = 0;
    uint32_t m_drawnRows = 0;
    const D3D9PresentTarget* m_lastShownOn = nullptr;
    // Scratch for one draw: transformed vertices.
    std::vector<d3d9detail::Vertex> m_scratch;
};

} // namespace platform
