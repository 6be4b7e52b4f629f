#pragma once

// The entry object of the software display device (what the graphics
// library's create function gives on the target): adapter 0's display mode,
// format checks, capabilities and device creation. The window sets the
// display mode it finds; tests change capabilities, format support and make
// creation fail.

#include "Platform/D3D9/D3D9Device.h"

#include <deque>
#include <memory>

namespace platform {

// The only SDK version the device answers to.
constexpr uint32_t kD3D9SdkVersion = 32;

class D3D9Interface {
public:
    D3D9Interface();

    uint32_t adapterCount() const { return 1; }
    D3D9Result getAdapterDisplayMode(uint32_t adapter, D3D9DisplayMode& mode) const;
    // Whether a back buffer of a format can be shown on a display of another.
    D3D9Result checkDeviceType(uint32_t adapter, D3D9Format displayFormat, D3D9Format backBufferFormat,
                               bool windowed) const;
    // Whether a resource of `format` can be made with `usage`
    // (kD3D9UsageRenderTarget for render targets).
    D3D9Result checkDeviceFormat(uint32_t adapter, D3D9Format adapterFormat, uint32_t usage, D3D9ResourceType type,
                                 D3D9Format format) const;
    D3D9Result getDeviceCaps(uint32_t adapter, D3D9Caps& caps) const;
    // behaviorFlags: kD3D9CreateHardwareVertexProcessing or
    // kD3D9CreateSoftwareVertexProcessing, optionally kD3D9CreateMultithreaded.
    // A null target presents into memory.
    D3D9Result createDevice(uint32_t adapter, uint32_t behaviorFlags, const D3D9PresentParameters& params,
                            std::unique_ptr<D3D9Device>& device, D3D9PresentTarget* target = nullptr);

    // ---- host and test settings ----
    void setDisplayMode(const D3D9DisplayMode& mode) { m_mode = mode; }
    D3D9Caps& caps() { return m_setup.caps; }
    void setFormatSupport(D3D9Format format, bool asTexture, bool asRenderTarget);
    // The next createDevice calls fail with these codes, one per call.
    void queueCreateDeviceFailure(D3D9Result code) { m_createFailures.push_back(code); }
    // Creation asking for hardware vertex processing fails (NotAvailable).
    void setHardwareVertexProcessingFails(bool fails) { m_hardwareFails = fails; }

private:
    D3D9DisplayMode m_mode{1024, 768, 60, D3D9Format::X8R8G8B8};
    D3D9DeviceSetup m_setup;
    std::deque<D3D9Result> m_createFailures;
    bool m_hardwareFails = false;
};

// The create function: an interface for SDK version 32, none for any other.
std::unique_ptr<D3D9Interface> createD3D9Interface(uint32_t sdkVersion);

} // namespace platform
