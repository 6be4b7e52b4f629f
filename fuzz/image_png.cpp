// Decodes the input as a PNG file (plain or of the "CgBI" variant); a small picture that decodes is encoded again
// and the result decoded once more.
#include "Engine/Image/KImageHandlerPng.h"
#include "FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzImageRoundTrip<KImageHandlerPng>(data, size);
}
