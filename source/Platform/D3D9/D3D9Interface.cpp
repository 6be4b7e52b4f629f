/*
 * Answers start-up queries for a single adapter, numbered 0, and builds devices from settings held
 * in memory. The format checks, the capability query and createDevice() all read m_setup, so a
 * change made through setFormatSupport() or caps() shows in later answers and in devices created
 * afterwards. Failures queued by the host are used up by createDevice() alone, one per call that
 * names adapter 0.
 */
#include "Platform/D3D9/D3D9Interface.h"

namespace platform {

namespace {

// Gives the slot of a format in the two support tables, or -1 when it has none. The uncompressed
// formats must keep slots 0 and 1, because setFormatSupport() tells them from the DXT ones by i <
// 2.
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

} // namespace

D3D9Interface::D3D9Interface() = default;

D3D9Result D3D9Interface::getAdapterDisplayMode(uint32_t adapter, D3D9DisplayMode& mode) const
{
    if (adapter != 0)
        return kD3D9InvalidCall;
    mode = m_mode;
    return kD3D9Ok;
}

D3D9Result D3D9Interface::checkDeviceType(uint32_t adapter, D3D9Format displayFormat, D3D9Format backBufferFormat,
                                          bool windowed) const
{
    if (adapter != 0)
        return kD3D9InvalidCall;
    if (displayFormat != D3D9Format::X8R8G8B8)
        return kD3D9NotAvailable;
    // An alpha back buffer passes in windowed mode only; A8R8G8B8 with windowed false ends as
    // NotAvailable.
    if (backBufferFormat == D3D9Format::X8R8G8B8 || (windowed && backBufferFormat == D3D9Format::A8R8G8B8))
        return kD3D9Ok;
    return kD3D9NotAvailable;
}

D3D9Result D3D9Interface::checkDeviceFormat(uint32_t adapter, D3D9Format adapterFormat, uint32_t usage,
                                            D3D9ResourceType type, D3D9Format format) const
{
    if (adapter != 0)
        return kD3D9InvalidCall;
    const int i = formatIndex(format);
    if (i < 0 || (type != D3D9ResourceType::Texture && type != D3D9ResourceType::Surface))
        return kD3D9NotAvailable;
    const bool ok = (usage & kD3D9UsageRenderTarget) ? m_setup.renderTargetFormats[i] : m_setup.textureFormats[i];
    return ok ? kD3D9Ok : kD3D9NotAvailable;
}

D3D9Result D3D9Interface::getDeviceCaps(uint32_t adapter, D3D9Caps& caps) const
{
    if (adapter != 0)
        return kD3D9InvalidCall;
    caps = m_setup.caps;
    return kD3D9Ok;
}

void D3D9Interface::setFormatSupport(D3D9Format format, bool asTexture, bool asRenderTarget)
{
    const int i = formatIndex(format);
    if (i < 0)
        return;
    m_setup.textureFormats[i] = asTexture;
    // Compressed formats can never be drawn into.
    m_setup.renderTargetFormats[i] = asRenderTarget && i < 2;
}

D3D9Result D3D9Interface::createDevice(uint32_t adapter, uint32_t behaviorFlags, const D3D9PresentParameters& params,
                                       std::unique_ptr<D3D9Device>& device, D3D9PresentTarget* target)
{
    device.reset();
    if (adapter != 0)
        return kD3D9InvalidCall;
    // A queued code is spent before the flags are looked at, so a call with bad flags uses one up
    // too.
    if (!m_createFailures.empty()) {
        const D3D9Result r = m_createFailures.front();
        m_createFailures.pop_front();
        return r;
    }
    const bool hardware = (behaviorFlags & kD3D9CreateHardwareVertexProcessing) != 0;
    const bool software = (behaviorFlags & kD3D9CreateSoftwareVertexProcessing) != 0;
    // Equal means both or neither were asked for; exactly one kind of vertex processing is
    // required.
    if (hardware == software)
        return kD3D9InvalidCall;
    if (hardware && (m_hardwareFails || m_setup.caps.vertexProcessingCaps == 0))
        return kD3D9NotAvailable;
    // The flags go into a copy, so they do not stay behind in m_setup for the next device.
    D3D9DeviceSetup setup = m_setup;
    setup.behaviorFlags = behaviorFlags;
    auto made = std::make_unique<D3D9Device>(setup, params, target);
    if (!made->valid())
        return kD3D9InvalidCall;
    device = std::move(made);
    return kD3D9Ok;
}

std::unique_ptr<D3D9Interface> createD3D9Interface(uint32_t sdkVersion)
{
    if (sdkVersion != kD3D9SdkVersion)
        return nullptr;
    return std::make_unique<D3D9Interface>();
}

} // namespace platform
