#pragma once

// State a device shares with the resources it made: the rasteriser and its
// queue, the video-memory account and the count of default-pool objects.
// Resources keep it alive with a shared pointer, so a texture released after
// its device is still safe. Device thread only.

#include "Platform/D3D9/D3D9Raster.h"

namespace platform::d3d9detail {

class DeviceCore {
public:
    Rasterizer raster;
    uint64_t budget = 512ull * 1024 * 1024;
    uint64_t used = 0;
    int defaultPoolObjects = 0;
    // The pipeline snapshot must be rebuilt before the next draw (a bound
    // texture's contents or the device state changed).
    bool stateDirty = true;

    bool reserve(uint64_t bytes)
    {
        if (bytes > budget || used > budget - bytes)
            return false;
        used += bytes;
        return true;
    }
    void release(uint64_t bytes) { used = bytes > used ? 0 : used - bytes; }

    // Before the processor touches an image: runs the queued work that
    // writes or reads it.
    void sync(Image& image)
    {
        if (image.queuedWrite == raster.batch() || image.queuedRead == raster.batch())
            raster.flush();
    }
};

} // namespace platform::d3d9detail
