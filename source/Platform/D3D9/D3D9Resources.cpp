/*
 * Hands out CPU pointers into pixel and vertex storage and tracks which of it is locked. Textures
 * own a chain of images, while a surface either stands for one texture level and passes its locks
 * to that texture, or keeps its own lock flag. Pixel locks check the request first, then have the
 * shared device core sync the image, and only then give out pitch and address. Image generation
 * counters rise at lock and again at unlock, so a value noted while a lock was open no longer
 * matches afterwards. Textures and vertex buffers also keep the core's count of default-pool
 * objects and return their accounted bytes when destroyed.
 */
#include "Platform/D3D9/D3D9Resources.h"

#include "Platform/D3D9/D3D9DeviceCore.h"

namespace platform {

using d3d9detail::DeviceCore;
using d3d9detail::Image;

namespace {

// Where a rectangle of an image starts; false when the rectangle is empty,
// outside the image or (for DXT) not on block boundaries.
bool lockOffset(const Image& image, const D3D9Rect* rect, size_t& offset)
{
    offset = 0;
    if (!rect)
        return true;
    // The sign and order tests come first, so right and bottom are known to be positive when they
    // are cast to unsigned.
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top
        || static_cast<uint32_t>(rect->right) > image.width || static_cast<uint32_t>(rect->bottom) > image.height)
        return false;
    if (image.compressed()) {
        if ((rect->left & 3) || (rect->top & 3))
            return false;
        const size_t block = image.format == D3D9Format::Dxt1 ? 8 : 16;
        // Pitch spans one row of 4x4 blocks. For Dxt1 with left 8 and top 4 this gives 1 * pitch +
        // 2 * 8, or pitch + 16.
        offset = static_cast<size_t>(rect->top / 4) * image.pitch + static_cast<size_t>(rect->left / 4) * block;
    } else {
        offset = static_cast<size_t>(rect->top) * image.pitch + static_cast<size_t>(rect->left) * 4;
    }
    return true;
}

} // namespace

// ---- surface ---------------------------------------------------------------

D3D9Surface::D3D9Surface(std::shared_ptr<DeviceCore> core, std::shared_ptr<Image> image, const D3D9SurfaceDesc& desc,
                         std::shared_ptr<D3D9Texture> owner, uint32_t level, bool lockable)
    : m_core(std::move(core))
    , m_image(std::move(image))
    , m_desc(desc)
    , m_owner(std::move(owner))
    , m_level(level)
    , m_lockable(lockable)
{
}

D3D9Result D3D9Surface::getDesc(D3D9SurfaceDesc& desc) const
{
    desc = m_desc;
    return kD3D9Ok;
}

D3D9Result D3D9Surface::lockRect(D3D9LockedRect& locked, const D3D9Rect* rect, uint32_t flags)
{
    // A level surface leaves its own flag unused, so two surfaces of the same level share one lock
    // state, held by the texture.
    if (m_owner)
        return m_owner->lockRect(m_level, locked, rect, flags);
    if (!m_lockable || m_locked)
        return kD3D9InvalidCall;
    size_t offset = 0;
    if (!lockOffset(*m_image, rect, offset))
        return kD3D9InvalidCall;
    m_core->sync(*m_image);
    locked.pitch = m_image->pitch;
    locked.bits = m_image->bytes() + offset;
    m_locked = true;
    ++m_image->generation;
    return kD3D9Ok;
}

D3D9Result D3D9Surface::unlockRect()
{
    if (m_owner)
        return m_owner->unlockRect(m_level);
    if (!m_locked)
        return kD3D9InvalidCall;
    m_locked = false;
    ++m_image->generation;
    return kD3D9Ok;
}

// ---- texture ---------------------------------------------------------------

D3D9Texture::D3D9Texture(std::shared_ptr<DeviceCore> core, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t usage, D3D9Format format, D3D9Pool pool, uint64_t accountedBytes)
    : m_core(std::move(core))
    , m_usage(usage)
    , m_format(format)
    , m_pool(pool)
    , m_accountedBytes(accountedBytes)
{
    // Each level halves both sides, rounding down and stopping at 1: 8x2 is followed by 4x1, 2x1
    // and 1x1.
    for (uint32_t i = 0; i < levels; ++i) {
        m_levels.push_back(d3d9detail::makeImage(format, width, height));
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    m_locked.assign(levels, false);
    if (m_pool == D3D9Pool::Default)
        ++m_core->defaultPoolObjects;
}

D3D9Texture::~D3D9Texture()
{
    // The constructor only stores this figure and charges nothing, so the bytes must already be
    // counted when the texture is built.
    m_core->release(m_accountedBytes);
    if (m_pool == D3D9Pool::Default)
        --m_core->defaultPoolObjects;
}

D3D9Result D3D9Texture::getLevelDesc(uint32_t level, D3D9SurfaceDesc& desc) const
{
    if (level >= m_levels.size())
        return kD3D9InvalidCall;
    desc = {m_format, D3D9ResourceType::Surface, m_usage, m_pool, m_levels[level]->width, m_levels[level]->height};
    return kD3D9Ok;
}

D3D9Result D3D9Texture::lockRect(uint32_t level, D3D9LockedRect& locked, const D3D9Rect* rect, uint32_t flags)
{
    // One flag covers the whole level, so a second lock is refused even for a rectangle that does
    // not overlap the first.
    if (level >= m_levels.size() || m_locked[level])
        return kD3D9InvalidCall;
    if (m_pool == D3D9Pool::Default && !(m_usage & kD3D9UsageDynamic))
        return kD3D9InvalidCall;
    Image& image = *m_levels[level];
    size_t offset = 0;
    if (!lockOffset(image, rect, offset))
        return kD3D9InvalidCall;
    m_core->sync(image);
    locked.pitch = image.pitch;
    locked.bits = image.bytes() + offset;
    m_locked[level] = true;
    ++image.generation;
    return kD3D9Ok;
}

D3D9Result D3D9Texture::unlockRect(uint32_t level)
{
    if (level >= m_levels.size() || !m_locked[level])
        return kD3D9InvalidCall;
    m_locked[level] = false;
    // The caller may have written through the pointer until now, so the decoded state is marked
    // invalid here and not at lock.
    m_levels[level]->decodedValid = false;
    ++m_levels[level]->generation;
    m_core->stateDirty = true;
    return kD3D9Ok;
}

D3D9Result D3D9Texture::getSurfaceLevel(uint32_t level, std::shared_ptr<D3D9Surface>& surface)
{
    D3D9SurfaceDesc desc;
    if (getLevelDesc(level, desc) != kD3D9Ok)
        return kD3D9InvalidCall;
    // shared_from_this needs the texture to be held by a shared_ptr already. The surface then
    // keeps the texture alive, and the texture stores no pointer back, so no ownership cycle
    // forms. Passing false for lockable has no effect on locking, because an owned surface
    // forwards before that flag is tested.
    surface = std::make_shared<D3D9Surface>(m_core, m_levels[level], desc, shared_from_this(), level, false);
    return kD3D9Ok;
}

// ---- vertex buffer ---------------------------------------------------------

D3D9VertexBuffer::D3D9VertexBuffer(std::shared_ptr<DeviceCore> core, uint32_t length, uint32_t usage, uint32_t fvf,
                                   D3D9Pool pool, uint64_t accountedBytes)
    : m_core(std::move(core))
    , m_data(length, 0)
    , m_usage(usage)
    , m_fvf(fvf)
    , m_pool(pool)
    , m_accountedBytes(accountedBytes)
{
    if (m_pool == D3D9Pool::Default)
        ++m_core->defaultPoolObjects;
}

D3D9VertexBuffer::~D3D9VertexBuffer()
{
    m_core->release(m_accountedBytes);
    if (m_pool == D3D9Pool::Default)
        --m_core->defaultPoolObjects;
}

D3D9Result D3D9VertexBuffer::lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    if (!data || m_locked || offset > m_data.size())
        return kD3D9InvalidCall;
    if (size == 0)
        size = static_cast<uint32_t>(m_data.size()) - offset;
    // Subtracting avoids the 32-bit wrap that offset + size could have, and cannot underflow since
    // offset was checked above. With 100 bytes and offset 40, sizes up to 60 pass.
    if (size > m_data.size() - offset)
        return kD3D9InvalidCall;
    *data = m_data.data() + offset;
    m_locked = true;
    return kD3D9Ok;
}

D3D9Result D3D9VertexBuffer::unlock()
{
    if (!m_locked)
        return kD3D9InvalidCall;
    m_locked = false;
    return kD3D9Ok;
}

} // namespace platform
