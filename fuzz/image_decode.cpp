// Feeds one input to every image decoder of the engine's own formats (BMP,
// TGA, GIF, BID, DDS). Each must refuse or decode it without reading or
// writing outside its buffers.
#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerBID.h"
#include "Engine/Image/KImageHandlerBmp.h"
#include "Engine/Image/KImageHandlerDDS.h"
#include "Engine/Image/KImageHandlerGif.h"
#include "Engine/Image/KImageHandlerTga.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

template <class Handler>
void decodeWith(const uint8_t* data, std::size_t size)
{
    auto handler = std::make_unique<Handler>();
    ImageBuffer picture;
    if (handler->decode(data, size, picture) && picture.trueColour && picture.kind == 1) {
        // Touch every pixel so that a short block shows up.
        volatile uint32_t sum = 0;
        const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
        for (std::size_t i = 0; i < count; ++i)
            sum = sum + picture.pixels[i];
        if (count > 0 && count <= 4096)
            picture.rescale(picture.width / 2 + 1, picture.height * 2);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    decodeWith<KImageHandlerBmp>(data, size);
    decodeWith<KImageHandlerTga>(data, size);
    decodeWith<KImageHandlerGif>(data, size);
    decodeWith<KImageHandlerBID>(data, size);
    decodeWith<KImageHandlerDDS>(data, size);
    return 0;
}
