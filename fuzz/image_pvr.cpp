// Decodes the input as a PVR texture; a small picture that decodes is encoded
// again (PVRTC 4 bpp) and the result decoded once more.
#include "Engine/Image/KImageHandlerPVR.h"
#include "FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzImageRoundTrip<KImageHandlerPVR>(data, size);
}
