#pragma once

// Objects a device makes: textures, their level surfaces and the back
// buffer's surface, vertex buffers and pixel shaders. They are held by
// std::shared_ptr; releasing the last pointer releases the object and gives
// its video memory back. All calls are for the device's thread only.

#include "Platform/D3D9/D3D9Types.h"

#include <memory>
#include <vector>

namespace platform {

namespace d3d9detail {
class DeviceCore;
struct Image;
struct PsProgram;
} // namespace d3d9detail

class D3D9Texture;

// One two-dimensional surface: a texture level or the back buffer.
class D3D9Surface {
public:
    D3D9Surface(std::shared_ptr<d3d9detail::DeviceCore> core, std::shared_ptr<d3d9detail::Image> image,
                const D3D9SurfaceDesc& desc, std::shared_ptr<D3D9Texture> owner, uint32_t level, bool lockable);

    D3D9Result getDesc(D3D9SurfaceDesc& desc) const;
    const D3D9SurfaceDesc& desc() const { return m_desc; }
    // Locks the whole surface or a rectangle of it. Render targets other than
    // a lockable back buffer cannot be locked (copy them with
    // D3D9Device::getRenderTargetData).
    D3D9Result lockRect(D3D9LockedRect& locked, const D3D9Rect* rect, uint32_t flags);
    D3D9Result unlockRect();

    // The texture this surface is a level of; none for the back buffer.
    const std::shared_ptr<D3D9Texture>& owner() const { return m_owner; }
    const std::shared_ptr<d3d9detail::Image>& image() const { return m_image; }

private:
    std::shared_ptr<d3d9detail::DeviceCore> m_core;
    std::shared_ptr<d3d9detail::Image> m_image;
    D3D9SurfaceDesc m_desc;
    std::shared_ptr<D3D9Texture> m_owner;
    uint32_t m_level;
    bool m_lockable;
    bool m_locked = false;
};

class D3D9Texture : public std::enable_shared_from_this<D3D9Texture> {
public:
    D3D9Texture(std::shared_ptr<d3d9detail::DeviceCore> core, uint32_t width, uint32_t height, uint32_t levels,
                uint32_t usage, D3D9Format format, D3D9Pool pool, uint64_t accountedBytes);
    ~D3D9Texture();
    D3D9Texture(const D3D9Texture&) = delete;
    D3D9Texture& operator=(const D3D9Texture&) = delete;

    uint32_t levelCount() const { return static_cast<uint32_t>(m_levels.size()); }
    D3D9Result getLevelDesc(uint32_t level, D3D9SurfaceDesc& desc) const;
    // Managed, system-memory and dynamic textures can be locked; a DXT level
    // is locked by whole 4x4 blocks (the pitch is one row of blocks).
    D3D9Result lockRect(uint32_t level, D3D9LockedRect& locked, const D3D9Rect* rect, uint32_t flags);
    D3D9Result unlockRect(uint32_t level);
    D3D9Result getSurfaceLevel(uint32_t level, std::shared_ptr<D3D9Surface>& surface);

    D3D9Format format() const { return m_format; }
    D3D9Pool pool() const { return m_pool; }
    uint32_t usage() const { return m_usage; }
    const std::shared_ptr<d3d9detail::Image>& level(uint32_t index) const { return m_levels[index]; }

private:
    std::shared_ptr<d3d9detail::DeviceCore> m_core;
    std::vector<std::shared_ptr<d3d9detail::Image>> m_levels;
    std::vector<bool> m_locked;
    uint32_t m_usage;
    D3D9Format m_format;
    D3D9Pool m_pool;
    uint64_t m_accountedBytes;
};

class D3D9VertexBuffer {
public:
    D3D9VertexBuffer(std::shared_ptr<d3d9detail::DeviceCore> core, uint32_t length, uint32_t usage, uint32_t fvf,
                     D3D9Pool pool, uint64_t accountedBytes);
    ~D3D9VertexBuffer();
    D3D9VertexBuffer(const D3D9VertexBuffer&) = delete;
    D3D9VertexBuffer& operator=(const D3D9VertexBuffer&) = delete;

    // Locks `size` bytes from `offset` (size 0: to the end). Vertices are
    // read when a draw is made, so a buffer may be rewritten right after.
    D3D9Result lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    D3D9Result unlock();

    uint32_t length() const { return static_cast<uint32_t>(m_data.size()); }
    uint32_t fvf() const { return m_fvf; }
    D3D9Pool pool() const { return m_pool; }
    const uint8_t* data() const { return m_data.data(); }

private:
    std::shared_ptr<d3d9detail::DeviceCore> m_core;
    std::vector<uint8_t> m_data;
    uint32_t m_usage, m_fvf;
    D3D9Pool m_pool;
    uint64_t m_accountedBytes;
    bool m_locked = false;
};

// A pixel shader: its code (ps_2_0 byte code or SPIR-V) and the register
// program the device runs for it (checked when the shader was made).
class D3D9PixelShader {
public:
    D3D9PixelShader(std::vector<uint8_t> code, std::shared_ptr<const d3d9detail::PsProgram> program)
        : m_code(std::move(code))
        , m_program(std::move(program))
    {
    }
    const std::vector<uint8_t>& code() const { return m_code; }
    const std::shared_ptr<const d3d9detail::PsProgram>& program() const { return m_program; }

private:
    std::vector<uint8_t> m_code;
    std::shared_ptr<const d3d9detail::PsProgram> m_program;
};

} // namespace platform
