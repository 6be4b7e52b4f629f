// Decodes the input as a JPEG file; a small picture that decodes is encoded again
// and the result decoded once more.
#include "Engine/Image/KImageHandlerJpg.h"
#include "FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzImageRoundTrip<KImageHandlerJpg>(data, size);
}
