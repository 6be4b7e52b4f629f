/*
 * Implements a Direct3D 9 style device on top of a software rasteriser held in a shared
 * DeviceCore. Setters store bindings and states in the device, and many raise the core's
 * stateDirty flag so that the draw state is known to be out of date. Present lets the frame memo
 * draw just the rows that changed and then hands the back buffer to a present target. The device
 * moves between Ok, Lost and NotReset: loseDevice, allowReset and a successful reset lead through
 * the cycle, and present works in Ok alone. With recording on, calls are also logged with their
 * arguments and result, including rejected ones.
 */
#include "Platform/D3D9/D3D9Device.h"

#include "Platform/D3D9/D3D9DeviceCore.h"
#include "Platform/D3D9/D3D9Math.h"

#include <algorithm>
#include <cstdio>

namespace platform {

using d3d9detail::DepthStencil;
using d3d9detail::DeviceCore;
using d3d9detail::Image;

namespace {

// Upper limit for each back buffer side, inclusive: 16384 is accepted and 16385 is refused by
// createBuffers.
constexpr uint32_t kMaxBackBufferSide = 16384;

uint32_t rs(D3D9RenderState s)
{
    return static_cast<uint32_t>(s);
}

uint32_t tss(D3D9TextureStageState s)
{
    return static_cast<uint32_t>(s);
}

uint32_t ss(D3D9SamplerState s)
{
    return static_cast<uint32_t>(s);
}

// Maps a format to its slot in the setup's textureFormats and renderTargetFormats tables. The
// order here must match the order in which those tables are filled. A format without a slot gives
// -1, which createTexture has to reject before it subscripts either table.
int formatIndex(D3D9Format format)
{
    switch (format) {
    case D3D9Format::X8R8G8B8:
        return 0;
    case D3D9Format::A8R8G8B8:
        return 1;
    case D3D9Format::Dxt1:
        return 2;
    case D3D9Format::Dxt5:
        return 3;
    default:
        return -1;
    }
}

// Flattens the matrix row by row, so that a recorded SetTransform lists the first row's four
// values, then the second row's, and so on.
std::vector<float> matrixValues(const D3D9Matrix& m)
{
    std::vector<float> v;
    for (const auto& row : m.m)
        v.insert(v.end(), row, row + 4);
    return v;
}

} // namespace

// Gives the printable name used by D3D9CallRecord::text. A new D3D9Call needs a case here,
// otherwise its records print as "?".
const char* d3d9CallName(D3D9Call call)
{
    switch (call) {
    case D3D9Call::BeginScene:
        return "BeginScene";
    case D3D9Call::EndScene:
        return "EndScene";
    case D3D9Call::Clear:
        return "Clear";
    case D3D9Call::Present:
        return "Present";
    case D3D9Call::Reset:
        return "Reset";
    case D3D9Call::SetViewport:
        return "SetViewport";
    case D3D9Call::SetScissorRect:
        return "SetScissorRect";
    case D3D9Call::SetRenderState:
        return "SetRenderState";
    case D3D9Call::SetTextureStageState:
        return "SetTextureStageState";
    case D3D9Call::SetSamplerState:
        return "SetSamplerState";
    case D3D9Call::SetTexture:
        return "SetTexture";
    case D3D9Call::SetTransform:
        return "SetTransform";
    case D3D9Call::SetFVF:
        return "SetFVF";
    case D3D9Call::SetStreamSource:
        return "SetStreamSource";
    case D3D9Call::DrawPrimitive:
        return "DrawPrimitive";
    case D3D9Call::DrawPrimitiveUP:
        return "DrawPrimitiveUP";
    case D3D9Call::SetRenderTarget:
        return "SetRenderTarget";
    case D3D9Call::GetRenderTargetData:
        return "GetRenderTargetData";
    case D3D9Call::CreateTexture:
        return "CreateTexture";
    case D3D9Call::CreateVertexBuffer:
        return "CreateVertexBuffer";
    case D3D9Call::CreatePixelShader:
        return "CreatePixelShader";
    case D3D9Call::SetPixelShader:
        return "SetPixelShader";
    case D3D9Call::SetPixelShaderConstantF:
        return "SetPixelShaderConstantF";
    case D3D9Call::SetLight:
        return "SetLight";
    case D3D9Call::LightEnable:
        return "LightEnable";
    case D3D9Call::SetMaterial:
        return "SetMaterial";
    }
    return "?";
}

// Formats the record as a call, integer arguments first and floats after them. A viewport record
// with args 0, 0, 640, 480 and values 0, 1 becomes "SetViewport(0, 0, 640, 480, 0, 1)". The result
// code is not part of the text.
std::string D3D9CallRecord::text() const
{
    std::string s = d3d9CallName(call);
    s += '(';
    // Shared by both loops, so a comma also separates the last integer from the first float, while
    // a record with floats alone starts without one.
    bool first = true;
    for (uint32_t a : args) {
        if (!first)
            s += ", ";
        s += std::to_string(a);
        first = false;
    }
    for (float v : values) {
        if (!first)
            s += ", ";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
        s += buf;
        first = false;
    }
    s += ')';
    return s;
}

// The default states depend on the accepted parameters (viewport size, depth enable), so they are
// set only after createBuffers succeeds. When it refuses the parameters there is no back buffer,
// and getBackBuffer answers kD3D9InvalidCall. The target pointer is not owned and may be null, in
// which case present uses m_memoryTarget.
D3D9Device::D3D9Device(const D3D9DeviceSetup& setup, const D3D9PresentParameters& params, D3D9PresentTarget* target)
    : m_core(std::make_shared<DeviceCore>())
    , m_setup(setup)
    , m_target(target)
{
    if (createBuffers(params))
        setDefaultStates();
}

D3D9Device::~D3D9Device()
{
    // The core is shared with the surfaces, textures and vertex buffers made by this device and
    // may outlive it, so queued drawing is finished here before the thread count drops to one.
    m_core->raster.flush();
    m_core->raster.setThreadCount(1);
}

// Validates the parameters, then replaces the back buffer and depth-stencil and binds the back
// buffer as render target. All checks come before the first assignment, so a refusal returns false
// with the members exactly as they were; reset relies on this.
bool D3D9Device::createBuffers(const D3D9PresentParameters& params)
{
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0 || params.backBufferWidth > kMaxBackBufferSide
        || params.backBufferHeight > kMaxBackBufferSide)
        return false;
    if (params.backBufferFormat != D3D9Format::X8R8G8B8 && params.backBufferFormat != D3D9Format::A8R8G8B8)
        return false;
    if (params.enableAutoDepthStencil && params.autoDepthStencilFormat != D3D9Format::D24S8)
        return false;
    // Must be stored before ensureDepthStencil runs, because that method reads
    // enableAutoDepthStencil from m_params and not from the argument.
    m_params = params;
    auto image = d3d9detail::makeImage(params.backBufferFormat, params.backBufferWidth, params.backBufferHeight);
    const D3D9SurfaceDesc desc{params.backBufferFormat, D3D9ResourceType::Surface, kD3D9UsageRenderTarget,
                               D3D9Pool::Default, params.backBufferWidth, params.backBufferHeight};
    m_backBuffer = std::make_shared<D3D9Surface>(m_core, image, desc, nullptr, 0,
                                                 (params.flags & kD3D9PresentFlagLockableBackBuffer) != 0);
    // Dropping the old buffer first makes ensureDepthStencil start afresh. Otherwise a smaller
    // back buffer would keep the larger old depth-stencil together with its old contents.
    m_depthStencil.reset();
    if (params.enableAutoDepthStencil)
        ensureDepthStencil(params.backBufferWidth, params.backBufferHeight);
    m_renderTarget = m_backBuffer;
    return true;
}

// Makes sure the automatic depth-stencil covers at least width by height; without an automatic
// depth-stencil it does nothing. A buffer that is already large enough is kept, so going back to a
// smaller target does not shrink it.
void D3D9Device::ensureDepthStencil(uint32_t width, uint32_t height)
{
    if (!m_params.enableAutoDepthStencil)
        return;
    if (m_depthStencil && m_depthStencil->width >= width && m_depthStencil->height >= height)
        return;
    // The depth-stencil buffer grows to cover a render target larger than
    // the back buffer, keeping what it held.
    auto ds = std::make_shared<DepthStencil>();
    // Each side is the larger of the old and the requested one, so the old contents always fit. An
    // 800x600 buffer asked to cover 1024x512 becomes 1024x600.
    ds->width = std::max(width, m_depthStencil ? m_depthStencil->width : 0u);
    ds->height = std::max(height, m_depthStencil ? m_depthStencil->height : 0u);
    // Texels outside the old area start at depth 1.0 and stencil 0; the old area is overwritten by
    // the copy below.
    ds->depth.assign(static_cast<size_t>(ds->width) * ds->height, 1.0f);
    ds->stencil.assign(static_cast<size_t>(ds->width) * ds->height, 0);
    if (m_depthStencil) {
        // Queued drawing may still write to the old buffer, so it has to finish before the
        // contents are copied.
        m_core->raster.flush();
        // Copied row by row because the two buffers can differ in width: row y starts at y * 800
        // in an 800 wide buffer but at y * 1024 in a 1024 wide one.
        for (uint32_t y = 0; y < m_depthStencil->height; ++y) {
            std::copy_n(m_depthStencil->depth.begin() + static_cast<size_t>(y) * m_depthStencil->width,
                        m_depthStencil->width, ds->depth.begin() + static_cast<size_t>(y) * ds->width);
            std::copy_n(m_depthStencil->stencil.begin() + static_cast<size_t>(y) * m_depthStencil->width,
                        m_depthStencil->width, ds->stencil.begin() + static_cast<size_t>(y) * ds->width);
        }
    }
    m_depthStencil = ds;
    m_core->stateDirty = true;
}

// Puts states, bindings, transforms, lights and shader constants back to their defaults after the
// constructor or reset has created the buffers. It writes the members directly, so none of this
// appears among the recorded calls. m_params must already describe the current back buffer.
void D3D9Device::setDefaultStates()
{
    // Clears the whole array first, so a render state not named below defaults to zero.
    m_renderStates.fill(0);
    // Depth testing starts enabled only if the device was given an automatic depth-stencil to test
    // against.
    m_renderStates[rs(D3D9RenderState::ZEnable)] = m_params.enableAutoDepthStencil ? 1 : 0;
    m_renderStates[rs(D3D9RenderState::FillMode)] = 3;
    m_renderStates[rs(D3D9RenderState::ShadeMode)] = static_cast<uint32_t>(D3D9ShadeMode::Gouraud);
    m_renderStates[rs(D3D9RenderState::ZWriteEnable)] = 1;
    m_renderStates[rs(D3D9RenderState::LastPixel)] = 1;
    m_renderStates[rs(D3D9RenderState::SrcBlend)] = static_cast<uint32_t>(D3D9Blend::One);
    m_renderStates[rs(D3D9RenderState::DestBlend)] = static_cast<uint32_t>(D3D9Blend::Zero);
    m_renderStates[rs(D3D9RenderState::CullMode)] = static_cast<uint32_t>(D3D9Cull::CounterClockwise);
    m_renderStates[rs(D3D9RenderState::ZFunc)] = static_cast<uint32_t>(D3D9Cmp::LessEqual);
    m_renderStates[rs(D3D9RenderState::AlphaFunc)] = static_cast<uint32_t>(D3D9Cmp::Always);
    m_renderStates[rs(D3D9RenderState::StencilFail)] = static_cast<uint32_t>(D3D9StencilOp::Keep);
    m_renderStates[rs(D3D9RenderState::StencilZFail)] = static_cast<uint32_t>(D3D9StencilOp::Keep);
    m_renderStates[rs(D3D9RenderState::StencilPass)] = static_cast<uint32_t>(D3D9StencilOp::Keep);
    m_renderStates[rs(D3D9RenderState::StencilFunc)] = static_cast<uint32_t>(D3D9Cmp::Always);
    m_renderStates[rs(D3D9RenderState::StencilMask)] = 0xFFFFFFFFu;
    m_renderStates[rs(D3D9RenderState::StencilWriteMask)] = 0xFFFFFFFFu;
    m_renderStates[rs(D3D9RenderState::TextureFactor)] = 0xFFFFFFFFu;
    m_renderStates[rs(D3D9RenderState::Clipping)] = 1;
    m_renderStates[rs(D3D9RenderState::Lighting)] = 1;
    m_renderStates[rs(D3D9RenderState::ColorVertex)] = 1;
    m_renderStates[rs(D3D9RenderState::DiffuseMaterialSource)] = static_cast<uint32_t>(D3D9MaterialSource::Color1);
    m_renderStates[rs(D3D9RenderState::SpecularMaterialSource)] = static_cast<uint32_t>(D3D9MaterialSource::Color2);
    m_renderStates[rs(D3D9RenderState::AmbientMaterialSource)] = static_cast<uint32_t>(D3D9MaterialSource::Material);
    m_renderStates[rs(D3D9RenderState::EmissiveMaterialSource)] =
        static_cast<uint32_t>(D3D9MaterialSource::Material);
    m_renderStates[rs(D3D9RenderState::ColorWriteEnable)] = 0xF;
    m_renderStates[rs(D3D9RenderState::BlendOp)] = static_cast<uint32_t>(D3D9BlendOp::Add);

    for (uint32_t s = 0; s < kD3D9StageCount; ++s) {
        auto& st = m_stageStates[s];
        st.fill(0);
        // Only stage 0 starts active: it modulates the texture colour with the current colour and
        // takes alpha from the texture. The later stages are disabled until the caller sets their
        // operations.
        st[tss(D3D9TextureStageState::ColorOp)] =
            static_cast<uint32_t>(s == 0 ? D3D9TextureOp::Modulate : D3D9TextureOp::Disable);
        st[tss(D3D9TextureStageState::ColorArg1)] = kD3D9TaTexture;
        st[tss(D3D9TextureStageState::ColorArg2)] = kD3D9TaCurrent;
        st[tss(D3D9TextureStageState::AlphaOp)] =
            static_cast<uint32_t>(s == 0 ? D3D9TextureOp::SelectArg1 : D3D9TextureOp::Disable);
        st[tss(D3D9TextureStageState::AlphaArg1)] = kD3D9TaTexture;
        st[tss(D3D9TextureStageState::AlphaArg2)] = kD3D9TaCurrent;
        // Each stage starts with the texture coordinate set of its own number, so stage 1 reads
        // set 1.
        st[tss(D3D9TextureStageState::TexCoordIndex)] = s;
        auto& sm = m_samplerStates[s];
        sm.fill(0);
        sm[ss(D3D9SamplerState::AddressU)] = static_cast<uint32_t>(D3D9TextureAddress::Wrap);
        sm[ss(D3D9SamplerState::AddressV)] = static_cast<uint32_t>(D3D9TextureAddress::Wrap);
        sm[ss(D3D9SamplerState::AddressW)] = static_cast<uint32_t>(D3D9TextureAddress::Wrap);
        sm[ss(D3D9SamplerState::MagFilter)] = static_cast<uint32_t>(D3D9TextureFilter::Point);
        sm[ss(D3D9SamplerState::MinFilter)] = static_cast<uint32_t>(D3D9TextureFilter::Point);
        sm[ss(D3D9SamplerState::MipFilter)] = static_cast<uint32_t>(D3D9TextureFilter::None);
        m_textures[s].reset();
    }
    m_viewport = {0, 0, m_params.backBufferWidth, m_params.backBufferHeight, 0.0f, 1.0f};
    m_scissor = {0, 0, static_cast<int32_t>(m_params.backBufferWidth), static_cast<int32_t>(m_params.backBufferHeight)};
    m_world = m_view = m_projection = matrixIdentity();
    m_lights = {};
    m_lightEnabled.fill(false);
    m_material = {};
    m_fvf = 0;
    m_stream.reset();
    m_streamOffset = m_streamStride = 0;
    m_pixelShader.reset();
    for (auto& c : m_psConstants)
        c.fill(0.0f);
    m_core->stateDirty = true;
}

// Appends one call to m_records, or does nothing while recording is off. Callers pass the result
// as well, so rejected calls are kept along with the reason they failed.
void D3D9Device::record(D3D9Call call, std::vector<uint32_t> args, std::vector<float> values, D3D9Result result)
{
    if (!m_recording)
        return;
    D3D9CallRecord r;
    r.call = call;
    r.args = std::move(args);
    r.values = std::move(values);
    r.result = result;
    m_records.push_back(std::move(r));
}

// ---- device and frame ------------------------------------------------------

D3D9Result D3D9Device::testCooperativeLevel() const
{
    switch (m_state) {
    case State::Lost:
        return kD3D9DeviceLost;
    case State::NotReset:
        return kD3D9DeviceNotReset;
    default:
        return kD3D9Ok;
    }
}

// Rebuilds the buffers with new parameters and returns the device to Ok. It is refused while the
// device is Lost, so allowReset must come first. Past that check the bindings are dropped at once,
// so even a reset that then fails leaves textures, stream and shader unbound and the back buffer
// as render target.
D3D9Result D3D9Device::reset(const D3D9PresentParameters& params)
{
    // Every way out goes through this helper, so each attempt is recorded with its requested
    // parameters and its result.
    auto finish = [&](D3D9Result r) {
        record(D3D9Call::Reset, {params.backBufferWidth, params.backBufferHeight,
                                 static_cast<uint32_t>(params.backBufferFormat), params.windowed ? 1u : 0u,
                                 static_cast<uint32_t>(params.swapEffect), params.presentationInterval},
               {}, r);
        return r;
    };
    if (m_state == State::Lost)
        return finish(kD3D9DeviceLost);
    // Finishes queued drawing before the bindings and buffers it may use are released.
    m_core->raster.flush();
    // The device's own bindings never keep a reset from succeeding.
    m_textures.fill(nullptr);
    m_stream.reset();
    m_pixelShader.reset();
    m_renderTarget = m_backBuffer;
    // The current and recent draw states are released before the reference checks below, so that
    // nothing they hold can be mistaken for a reference kept by the caller.
    m_drawState.reset();
    m_recentStates.fill(nullptr);
    // Failures requested through failNextResets are used up here, one per attempt. Attempts
    // refused above because the device is Lost do not count.
    if (m_failResets > 0) {
        --m_failResets;
        m_state = State::NotReset;
        return finish(m_failResetCode);
    }
    // At this point m_backBuffer and m_renderTarget both refer to the back buffer, which accounts
    // for two references. A third one belongs to someone outside, for example a caller still
    // holding the result of getBackBuffer, and the reset fails until it is released. Live default
    // pool objects block it in the same way.
    if (m_core->defaultPoolObjects > 0 || (m_backBuffer && m_backBuffer.use_count() > 2)) {
        m_state = State::NotReset;
        return finish(kD3D9InvalidCall);
    }
    const D3D9PresentParameters old = m_params;
    m_renderTarget.reset();
    // The back buffer is about to be replaced, so the memo of the last frame no longer applies.
    // With m_lastShownOn cleared, the next present sends a complete frame.
    m_memo.forget();
    m_lastShownOn = nullptr;
    if (!createBuffers(params)) {
        // The render target was released above, so the buffers are built again from the old
        // parameters to give the device a valid target. The default states are not applied on this
        // path, and the device stays in NotReset until a later reset succeeds.
        createBuffers(old);
        m_state = State::NotReset;
        return finish(kD3D9InvalidCall);
    }
    setDefaultStates();
    m_inScene = false;
    m_state = State::Ok;
    return finish(kD3D9Ok);
}

// A second beginScene without an endScene between them returns kD3D9InvalidCall, but the scene
// already open stays open.
D3D9Result D3D9Device::beginScene()
{
    const D3D9Result r = m_inScene ? kD3D9InvalidCall : kD3D9Ok;
    m_inScene = true;
    record(D3D9Call::BeginScene, {}, {}, r);
    return r;
}

// Reports kD3D9InvalidCall when no scene is open. Either way no scene is open afterwards.
D3D9Result D3D9Device::endScene()
{
    const D3D9Result r = m_inScene ? kD3D9Ok : kD3D9InvalidCall;
    m_inScene = false;
    record(D3D9Call::EndScene, {}, {}, r);
    return r;
}

// Draws what changed since the last frame and shows it with the cheapest call the target accepts:
// same frame, changed rows or full frame. A failure to show returns kD3D9Fail, and a device that
// is Lost or NotReset returns kD3D9DeviceLost without drawing.
D3D9Result D3D9Device::present()
{
    if (m_state != State::Ok) {
        record(D3D9Call::Present, {}, {}, kD3D9DeviceLost);
        return kD3D9DeviceLost;
    }
    // Only the rows where this frame's work differs from the last one's are
    // drawn (see FrameMemo); a frame that repeats the last one draws nothing.
    auto& raster = m_core->raster;
    Image& image = *m_backBuffer->image();
    // The memo is told whether the raster's batch number still equals the one saved after the
    // previous present. The number is saved again only after this run, so the next frame is
    // compared with the state the run left behind.
    m_drawnRows = m_memo.run(raster, raster.batch() == m_memoBatch, m_backBuffer->image());
    const bool same = m_drawnRows == 0;
    if (same)
        ++m_reusedFrames;
    m_memoBatch = raster.batch();
    D3D9PresentTarget* target = m_target ? m_target : &m_memoryTarget;
    // The image pitch is in bytes while targets receive 32-bit words, so a pitch of 4096 is passed
    // on as 1024.
    const uint32_t pitch = static_cast<uint32_t>(image.pitch / 4);
    bool shown = false;
    // The two shortcuts are valid only if this same target showed the previous frame, since it
    // must still hold the rows that are not sent again.
    if (target == m_lastShownOn && same)
        shown = target->presentSameFrame();
    else if (target == m_lastShownOn && m_memo.drawnPixels() < uint64_t{image.width} * image.height)
        shown = target->presentChangedRows(image.words.data(), image.width, image.height, pitch,
                                           m_memo.drawnSpans().data());
    // Reached for a new target, for a frame drawn in full, or when the target declined a shortcut
    // by returning false; in each case the whole image is sent.
    if (!shown)
        shown = target->presentFrame(image.words.data(), image.width, image.height, pitch);
    // After a failure no target counts as up to date, so the next present sends the full frame
    // again.
    m_lastShownOn = shown ? target : nullptr;
    const D3D9Result r = shown ? kD3D9Ok : kD3D9Fail;
    record(D3D9Call::Present, {}, {}, r);
    return r;
}

D3D9Result D3D9Device::getDeviceCaps(D3D9Caps& caps) const
{
    caps = m_setup.caps;
    return kD3D9Ok;
}

D3D9Result D3D9Device::getCreationParameters(D3D9CreationParameters& params) const
{
    params = {0, m_setup.behaviorFlags};
    return kD3D9Ok;
}

// The budget can be lowered below what is already in use, so that case gives 0 instead of letting
// the unsigned subtraction wrap. A remainder too large for 32 bits is reported as 0xFFFFFFFF.
uint32_t D3D9Device::getAvailableTextureMem() const
{
    const uint64_t left = m_core->budget > m_core->used ? m_core->budget - m_core->used : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(left, 0xFFFFFFFFu));
}

// ---- state -----------------------------------------------------------------

D3D9Result D3D9Device::setViewport(const D3D9Viewport& viewport)
{
    const D3D9SurfaceDesc& d = m_renderTarget->desc();
    D3D9Result r = kD3D9Ok;
    // Comparing with the space left, and not with x + width, keeps huge values from wrapping
    // around. On a 640 wide target with x = 600, a width of 40 passes and 41 fails. The test of x
    // comes first, so the subtraction cannot go below zero.
    if (viewport.width == 0 || viewport.height == 0 || viewport.x > d.width || viewport.y > d.height
        || viewport.width > d.width - viewport.x || viewport.height > d.height - viewport.y)
        r = kD3D9InvalidCall;
    else
        m_viewport = viewport;
    m_core->stateDirty = true;
    record(D3D9Call::SetViewport, {viewport.x, viewport.y, viewport.width, viewport.height},
           {viewport.minZ, viewport.maxZ}, r);
    return r;
}

D3D9Result D3D9Device::getViewport(D3D9Viewport& viewport) const
{
    viewport = m_viewport;
    return kD3D9Ok;
}

D3D9Result D3D9Device::setScissorRect(const D3D9Rect& rect)
{
    m_scissor = rect;
    m_core->stateDirty = true;
    // Coordinates are recorded as unsigned, so a left edge of -1 appears in the log as 4294967295.
    record(D3D9Call::SetScissorRect, {static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
                                      static_cast<uint32_t>(rect.right), static_cast<uint32_t>(rect.bottom)});
    return kD3D9Ok;
}

D3D9Result D3D9Device::setRenderState(D3D9RenderState state, uint32_t value)
{
    const uint32_t index = rs(state);
    // The enum may carry any number cast to it, so the index is checked before it reaches the
    // array. A rejected state is still recorded, with kD3D9InvalidCall.
    if (index >= kD3D9RenderStateCount) {
        record(D3D9Call::SetRenderState, {index, value}, {}, kD3D9InvalidCall);
        return kD3D9InvalidCall;
    }
    m_renderStates[index] = value;
    m_core->stateDirty = true;
    record(D3D9Call::SetRenderState, {index, value});
    return kD3D9Ok;
}

D3D9Result D3D9Device::getRenderState(D3D9RenderState state, uint32_t& value) const
{
    // On failure the caller's value is left untouched; the stage and sampler getters behave the
    // same way.
    if (rs(state) >= kD3D9RenderStateCount)
        return kD3D9InvalidCall;
    value = m_renderStates[rs(state)];
    return kD3D9Ok;
}

D3D9Result D3D9Device::setTextureStageState(uint32_t stage, D3D9TextureStageState type, uint32_t value)
{
    const uint32_t index = tss(type);
    if (stage >= kD3D9StageCount || index >= kD3D9TextureStageStateCount) {
        record(D3D9Call::SetTextureStageState, {stage, index, value}, {}, kD3D9InvalidCall);
        return kD3D9InvalidCall;
    }
    m_stageStates[stage][index] = value;
    m_core->stateDirty = true;
    record(D3D9Call::SetTextureStageState, {stage, index, value});
    return kD3D9Ok;
}

D3D9Result D3D9Device::getTextureStageState(uint32_t stage, D3D9TextureStageState type, uint32_t& value) const
{
    if (stage >= kD3D9StageCount || tss(type) >= kD3D9TextureStageStateCount)
        return kD3D9InvalidCall;
    value = m_stageStates[stage][tss(type)];
    return kD3D9Ok;
}

D3D9Result D3D9Device::setSamplerState(uint32_t sampler, D3D9SamplerState type, uint32_t value)
{
    const uint32_t index = ss(type);
    if (sampler >= kD3D9StageCount || index >= kD3D9SamplerStateCount) {
        record(D3D9Call::SetSamplerState, {sampler, index, value}, {}, kD3D9InvalidCall);
        return kD3D9InvalidCall;
    }
    m_samplerStates[sampler][index] = value;
    m_core->stateDirty = true;
    record(D3D9Call::SetSamplerState, {sampler, index, value});
    return kD3D9Ok;
}

D3D9Result D3D9Device::getSamplerState(uint32_t sampler, D3D9SamplerState type, uint32_t& value) const
{
    if (sampler >= kD3D9StageCount || ss(type) >= kD3D9SamplerStateCount)
        return kD3D9InvalidCall;
    value = m_samplerStates[sampler][ss(type)];
    return kD3D9Ok;
}

D3D9Result D3D9Device::setTexture(uint32_t stage, std::shared_ptr<D3D9Texture> texture)
{
    // Taken before the move below, after which the pointer is empty and the record would show 0
    // for a real texture.
    const uint32_t given = texture ? 1u : 0u;
    if (stage >= kD3D9StageCount) {
        record(D3D9Call::SetTexture, {stage, given}, {}, kD3D9InvalidCall);
        return kD3D9InvalidCall;
    }
    m_textures[stage] = std::move(texture);
    m_core->stateDirty = true;
    record(D3D9Call::SetTexture, {stage, given});
    return kD3D9Ok;
}

std::shared_ptr<D3D9Texture> D3D9Device::getTexture(uint32_t stage) const
{
    // An out of range stage and a stage without a texture both give null.
    return stage < kD3D9StageCount ? m_textures[stage] : nullptr;
}

D3D9Result D3D9Device::setTransform(D3D9TransformKind kind, const D3D9Matrix& matrix)
{
    D3D9Result r = kD3D9Ok;
    switch (kind) {
    case D3D9TransformKind::World:
        m_world = matrix;
        break;
    case D3D9TransformKind::View:
        m_view = matrix;
        break;
    case D3D9TransformKind::Projection:
        m_projection = matrix;
        break;
    default:
        // An unknown kind stores nothing, but the call and its matrix are still recorded with the
        // error.
        r = kD3D9InvalidCall;
        break;
    }
    record(D3D9Call::SetTransform, {static_cast<uint32_t>(kind)}, matrixValues(matrix), r);
    return r;
}

D3D9Result D3D9Device::getTransform(D3D9TransformKind kind, D3D9Matrix& matrix) const
{
    switch (kind) {
    case D3D9TransformKind::World:
        matrix = m_world;
        return kD3D9Ok;
    case D3D9TransformKind::View:
        matrix = m_view;
        return kD3D9Ok;
    case D3D9TransformKind::Projection:
        matrix = m_projection;
        return kD3D9Ok;
    }
    return kD3D9InvalidCall;
}

D3D9Result D3D9Device::setLight(uint32_t index, const D3D9Light& light)
{
    const D3D9Result r = index < kD3D9MaxLights ? kD3D9Ok : kD3D9InvalidCall;
    if (r == kD3D9Ok)
        m_lights[index] = light;
    // The floats are recorded in a fixed order: diffuse colour, position, direction, range and the
    // three attenuation factors, 14 in all. A light with an index out of range is recorded too,
    // although it is not stored.
    record(D3D9Call::SetLight, {index, static_cast<uint32_t>(light.type)},
           {light.diffuse.r, light.diffuse.g, light.diffuse.b, light.diffuse.a, light.position.x, light.position.y,
            light.position.z, light.direction.x, light.direction.y, light.direction.z, light.range,
            light.attenuation0, light.attenuation1, light.attenuation2},
           r);
    return r;
}

D3D9Result D3D9Device::lightEnable(uint32_t index, bool enable)
{
    const D3D9Result r = index < kD3D9MaxLights ? kD3D9Ok : kD3D9InvalidCall;
    if (r == kD3D9Ok)
        m_lightEnabled[index] = enable;
    record(D3D9Call::LightEnable, {index, enable ? 1u : 0u}, {}, r);
    return r;
}

D3D9Result D3D9Device::setMaterial(const D3D9Material& material)
{
    m_material = material;
    record(D3D9Call::SetMaterial, {},
           {material.diffuse.r, material.diffuse.g, material.diffuse.b, material.diffuse.a, material.ambient.r,
            material.ambient.g, material.ambient.b, material.ambient.a, material.emissive.r, material.emissive.g,
            material.emissive.b, material.emissive.a, material.power});
    return kD3D9Ok;
}

// ---- surfaces and resources ------------------------------------------------

D3D9Result D3D9Device::getBackBuffer(uint32_t swapChain, uint32_t index, std::shared_ptr<D3D9Surface>& surface)
{
    if (swapChain != 0 || index != 0 || !m_backBuffer)
        return kD3D9InvalidCall;
    // The caller receives a shared reference and has to release it before calling reset, which
    // fails while the back buffer has users outside the device.
    surface = m_backBuffer;
    return kD3D9Ok;
}

D3D9Result D3D9Device::setRenderTarget(uint32_t index, std::shared_ptr<D3D9Surface> surface)
{
    D3D9Result r = kD3D9Ok;
    if (index != 0 || !surface || !(surface->desc().usage & kD3D9UsageRenderTarget))
        r = kD3D9InvalidCall;
    // Recorded before the surface is moved into m_renderTarget, while the pointer can still be
    // tested.
    record(D3D9Call::SetRenderTarget, {index, surface ? 1u : 0u}, {}, r);
    if (r != kD3D9Ok)
        return r;
    m_renderTarget = std::move(surface);
    const D3D9SurfaceDesc& d = m_renderTarget->desc();
    // A new target resets the viewport and scissor to its full size, so a caller who wants a
    // smaller area must set it after this call.
    m_viewport = {0, 0, d.width, d.height, 0.0f, 1.0f};
    m_scissor = {0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)};
    // The target may be larger than the back buffer, and the depth-stencil has to cover it too.
    ensureDepthStencil(d.width, d.height);
    m_core->stateDirty = true;
    return kD3D9Ok;
}

D3D9Result D3D9Device::getRenderTarget(uint32_t index, std::shared_ptr<D3D9Surface>& surface) const
{
    if (index != 0)
        return kD3D9InvalidCall;
    surface = m_renderTarget;
    return kD3D9Ok;
}

// Copies a render target into a system memory surface of the same size and format; there is no
// scaling or conversion, and any mismatch is rejected before a pixel is touched.
D3D9Result D3D9Device::getRenderTargetData(const std::shared_ptr<D3D9Surface>& source,
                                           const std::shared_ptr<D3D9Surface>& destination)
{
    D3D9Result r = kD3D9Ok;
    if (!source || !destination || !(source->desc().usage & kD3D9UsageRenderTarget)
        || destination->desc().pool != D3D9Pool::SystemMem || source->desc().width != destination->desc().width
        || source->desc().height != destination->desc().height
        || source->desc().format != destination->desc().format)
        r = kD3D9InvalidCall;
    record(D3D9Call::GetRenderTargetData, {source ? 1u : 0u, destination ? 1u : 0u}, {}, r);
    if (r != kD3D9Ok)
        return r;
    Image& from = *source->image();
    Image& to = *destination->image();
    // Both images are synced before the copy, because queued drawing may still involve either of
    // them.
    m_core->sync(from);
    m_core->sync(to);
    // Goes through row() on both sides, so the two images may have different pitches.
    for (uint32_t y = 0; y < from.height; ++y)
        std::copy_n(from.row(static_cast<int>(y)), from.width, to.row(static_cast<int>(y)));
    // The new generation number marks the destination's pixels as changed, so that contents
    // remembered under the old number are not taken for current.
    ++to.generation;
    m_core->stateDirty = true;
    return kD3D9Ok;
}

D3D9Result D3D9Device::createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                     D3D9Format format, D3D9Pool pool, std::shared_ptr<D3D9Texture>& texture)
{
    // Captures by reference, so the record shows levels as resolved below: a request for 0 levels
    // on an 8x2 texture is logged as 4, and a request for too many as 0.
    auto finish = [&](D3D9Result r) {
        record(D3D9Call::CreateTexture,
               {width, height, levels, usage, static_cast<uint32_t>(format), static_cast<uint32_t>(pool)}, {}, r);
        return r;
    };
    texture.reset();
    const int fi = formatIndex(format);
    // The test for a negative index must stay ahead of the table lookup, which would otherwise
    // read before the start of the array.
    if (width == 0 || height == 0 || width > m_setup.caps.maxTextureWidth || height > m_setup.caps.maxTextureHeight
        || fi < 0 || !m_setup.textureFormats[fi] || (m_setup.caps.squareTexturesOnly && width != height))
        return finish(kD3D9InvalidCall);
    const bool renderTarget = (usage & kD3D9UsageRenderTarget) != 0;
    if (renderTarget && (pool != D3D9Pool::Default || !m_setup.renderTargetFormats[fi]))
        return finish(kD3D9InvalidCall);
    if ((usage & kD3D9UsageDynamic) && pool == D3D9Pool::Managed)
        return finish(kD3D9InvalidCall);
    // Counts the full mip chain down to 1x1, with each side halved but never below 1. For 8x2 the
    // levels are 8x2, 4x1, 2x1 and 1x1, so chain is 4.
    uint32_t chain = 1;
    for (uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        ++chain;
    // Zero asks for the full chain. More levels than the chain has turns into 0, which the next
    // check rejects.
    if (levels == 0 || levels > chain)
        levels = levels == 0 ? chain : 0;
    if (levels == 0)
        return finish(kD3D9InvalidCall);
    uint64_t bytes = 0;
    for (uint32_t i = 0, w = width, h = height; i < levels; ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        bytes += d3d9detail::imageBytes(format, w, h);
    // Only the default and managed pools count against the video memory budget. The reservation
    // covers all levels and is made before the texture exists, so running out leaves the caller
    // with a null pointer. The texture is told how much was reserved for it, or 0 for the other
    // pools.
    const bool video = pool == D3D9Pool::Default || pool == D3D9Pool::Managed;
    if (video && !m_core->reserve(bytes))
        return finish(kD3D9OutOfVideoMemory);
    texture = std::make_shared<D3D9Texture>(m_core, width, height, levels, usage, format, pool, video ? bytes : 0);
    return finish(kD3D9Ok);
}

D3D9Result D3D9Device::createVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3D9Pool pool,
                                          std::shared_ptr<D3D9VertexBuffer>& buffer)
{
    auto finish = [&](D3D9Result r) {
        record(D3D9Call::CreateVertexBuffer, {length, usage, fvf, static_cast<uint32_t>(pool)}, {}, r);
        return r;
    };
    // Cleared first, so the caller never keeps an old buffer after a failed call.
    buffer.reset();
    if (length == 0)
        return finish(kD3D9InvalidCall);
    const bool video = pool == D3D9Pool::Default || pool == D3D9Pool::Managed;
    if (video && !m_core->reserve(length))
        return finish(kD3D9OutOfVideoMemory);
    buffer = std::make_shared<D3D9VertexBuffer>(m_core, length, usage, fvf, pool, video ? length : 0);
    return finish(kD3D9Ok);
}

// Compiles the code into a program and wraps both in a shader object. On failure the shader is
// null. m_shaderError describes the problem with the code, but it stays empty when the device
// simply has no pixel shader support.
D3D9Result D3D9Device::createPixelShader(const std::vector<uint8_t>& code, std::shared_ptr<D3D9PixelShader>& shader)
{
    shader.reset();
    m_shaderError.clear();
    D3D9Result r = kD3D9Ok;
    if (m_setup.caps.pixelShaderVersion == 0) {
        r = kD3D9NotAvailable;
    } else if (code.empty()) {
        r = kD3D9InvalidCall;
        m_shaderError = "empty shader code";
    } else {
        // The program is checked here, once: a shader the stage cannot run
        // safely is never made.
        std::shared_ptr<const d3d9detail::PsProgram> program = d3d9detail::makePixelProgram(code, m_shaderError);
        if (program)
            shader = std::make_shared<D3D9PixelShader>(code, std::move(program));
        else
            r = kD3D9InvalidCall;
    }
    record(D3D9Call::CreatePixelShader, {static_cast<uint32_t>(code.size())}, {}, r);
    return r;
}

D3D9Result D3D9Device::setPixelShader(std::shared_ptr<D3D9PixelShader> shader)
{
    // Recorded before the move empties the pointer. A null shader is valid and unbinds the current
    // one.
    record(D3D9Call::SetPixelShader, {shader ? 1u : 0u});
    m_pixelShader = std::move(shader);
    // The shader is part of the draw state (see DrawState::program).
    m_core->stateDirty = true;
    return kD3D9Ok;
}

D3D9Result D3D9Device::setPixelShaderConstantF(uint32_t startRegister, const float* data, uint32_t vector4Count)
{
    D3D9Result r = kD3D9Ok;
    // As in setViewport, the count is compared with the registers left, so a very large count
    // cannot wrap past the check. A start equal to the register count passes only with a count of
    // zero.
    if (!data || startRegister > kD3D9PixelShaderConstants || vector4Count > kD3D9PixelShaderConstants - startRegister)
        r = kD3D9InvalidCall;
    std::vector<float> values;
    if (r == kD3D9Ok) {
        // Each register holds four floats, so two registers starting at 5 read eight floats: the
        // first four go to register 5, the rest to 6. A rejected call is recorded without values,
        // since its data may be null or too short.
        values.assign(data, data + vector4Count * 4);
        for (uint32_t i = 0; i < vector4Count; ++i)
            std::copy_n(data + i * 4, 4, m_psConstants[startRegister + i].begin());
        // The constants are part of the draw state (see DrawState::psConstants).
        m_core->stateDirty = true;
    }
    record(D3D9Call::SetPixelShaderConstantF, {startRegister, vector4Count}, values, r);
    return r;
}

// ---- host and test controls --------------------------------------------------

void D3D9Device::setThreadCount(int count)
{
    m_core->raster.setThreadCount(count);
}

int D3D9Device::threadCount() const
{
    return m_core->raster.threadCount();
}

void D3D9Device::setOptimisedSpans(bool optimised, bool widest)
{
    m_core->raster.setOptimised(optimised, widest);
}

// Null returns to the built-in memory target. The pointer is not owned, so the target must stay
// alive until it is replaced. Clearing m_lastShownOn forces a full frame on the next present, even
// when the same target is set again.
void D3D9Device::setPresentTarget(D3D9PresentTarget* target)
{
    m_target = target;
    m_lastShownOn = nullptr;
}

// Existing resources stay as they are; the new budget matters for later reservations and for
// getAvailableTextureMem.
void D3D9Device::setVideoMemoryBudget(uint64_t bytes)
{
    m_core->budget = bytes;
}

uint64_t D3D9Device::videoMemoryUsed() const
{
    return m_core->used;
}

// Simulates a lost device: present and reset return kD3D9DeviceLost until allowReset is called,
// and present keeps doing so until a reset succeeds.
void D3D9Device::loseDevice()
{
    m_core->raster.flush();
    m_state = State::Lost;
}

// Moves a Lost device to NotReset, the state in which reset is accepted. In any other state it
// changes nothing.
void D3D9Device::allowReset()
{
    if (m_state == State::Lost)
        m_state = State::NotReset;
}

// Makes the next count resets fail with the given code. With a count of 2, two attempts fail and
// leave the device in NotReset, and the third runs normally.
void D3D9Device::failNextResets(int count, D3D9Result code)
{
    m_failResets = count;
    m_failResetCode = code;
}

void D3D9Device::setRecording(bool on)
{
    // Turning recording off stops new entries but keeps those already collected.
    m_recording = on;
}

void D3D9Device::flush()
{
    m_core->raster.flush();
}

// Returns the surface as width * height 32-bit values without row padding, so a 64x32 surface
// gives 2048 entries. Queued drawing to the image is settled by the sync before anything is read.
std::vector<uint32_t> D3D9Device::readSurface(const D3D9Surface& surface)
{
    Image& image = *surface.image();
    m_core->sync(image);
    std::vector<uint32_t> out;
    // A compressed image has no plain pixel rows to walk, so its values come from texels() as one
    // continuous block.
    if (image.compressed()) {
        const uint32_t* t = image.texels();
        out.assign(t, t + static_cast<size_t>(image.width) * image.height);
        return out;
    }
    out.reserve(static_cast<size_t>(image.width) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint32_t* row = image.row(static_cast<int>(y));
        out.insert(out.end(), row, row + image.width);
    }
    return out;
}

} // namespace platform
