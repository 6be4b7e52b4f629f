#include "Platform/D3D9/D3D9Internal.h"

#include <squish.h>

namespace platform::d3d9detail {

namespace {

uint32_t blockBytes(D3D9Format format)
{
    return format == D3D9Format::Dxt1 ? 8u : 16u;
}

int32_t rowPitch(D3D9Format format, uint32_t width)
{
    if (format == D3D9Format::Dxt1 || format == D3D9Format::Dxt5)
        return static_cast<int32_t>(((width + 3) / 4) * blockBytes(format));
    return static_cast<int32_t>(width * 4);
}

} // namespace

bool isTextureFormat(D3D9Format format)
{
    return format == D3D9Format::A8R8G8B8 || format == D3D9Format::X8R8G8B8 || format == D3D9Format::Dxt1
           || format == D3D9Format::Dxt5;
}

bool isRenderTargetFormat(D3D9Format format)
{
    return format == D3D9Format::A8R8G8B8 || format == D3D9Format::X8R8G8B8;
}

size_t imageBytes(D3D9Format format, uint32_t width, uint32_t height)
{
    const size_t rows = (format == D3D9Format::Dxt1 || format == D3D9Format::Dxt5) ? (height + 3) / 4 : height;
    return static_cast<size_t>(rowPitch(format, width)) * rows;
}

size_t Image::byteSize() const
{
    return imageBytes(format, width, height);
}

std::shared_ptr<Image> makeImage(D3D9Format format, uint32_t width, uint32_t height)
{
    auto image = std::make_shared<Image>();
    image->format = format;
    image->width = width;
    image->height = height;
    image->pitch = rowPitch(format, width);
    image->words.assign((imageBytes(format, width, height) + 3) / 4, 0);
    return image;
}

const uint32_t* Image::texels()
{
    if (!compressed())
        return words.data();
    if (!decodedValid) {
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
        squish::DecompressImage(rgba.data(), static_cast<int>(width), static_cast<int>(height), words.data(),
                                format == D3D9Format::Dxt1 ? squish::kDxt1 : squish::kDxt5);
        decoded.resize(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < decoded.size(); ++i) {
            const uint8_t* p = &rgba[i * 4];
            decoded[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        decodedValid = true;
    }
    return decoded.data();
}

} // namespace platform::d3d9detail
