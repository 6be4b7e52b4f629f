/*
 * Maps a file name to an image type by its suffix, and a type to a new codec object. The two steps
 * are separate, so a caller that already knows the type can skip the name.
 */
#include "Engine/Image/KImageHandlerFactory.h"

#include "Engine/Image/KImageHandlerBID.h"
#include "Engine/Image/KImageHandlerBmp.h"
#include "Engine/Image/KImageHandlerDDS.h"
#include "Engine/Image/KImageHandlerGif.h"
#include "Engine/Image/KImageHandlerTga.h"

#include <cstring>

namespace {

// Names are judged by their first 259 characters, as the engine's fixed path
// buffer keeps them.
constexpr std::size_t kSuffixNameLimit = 259;

// In type order of the lookup; the first equal suffix wins.
struct SuffixEntry {
    const char* suffix;
    int type;
};
constexpr SuffixEntry kSuffixes[] = {
    {".bmp", kImageTypeBmp}, {".tga", kImageTypeTga}, {".png", kImageTypePng}, {".jpg", kImageTypeJpg},
    {".gif", kImageTypeGif}, {".dds", kImageTypeDds}, {".pvr", kImageTypePvr}, {".bid", kImageTypeBid},
};

} // namespace

// Compares from the last dot on, ignoring ASCII case: "a.PNG" matches, "a.png.txt" gives -1. A dot
// in a folder name before a name without one also gives -1, as the rest of the path is compared
// with it.
int getImageTypeFromSuffix(const char* fileName)
{
    if (!fileName)
        return -1;
    char name[kSuffixNameLimit + 1];
    // Stops at the limit, which leaves room for the terminator written below.
    std::size_t length = strnlen(fileName, kSuffixNameLimit);
    for (std::size_t i = 0; i < length; ++i) {
        char c = fileName[i];
        name[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    name[length] = '\0';

    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return -1;
    for (const SuffixEntry& entry : kSuffixes) {
        if (std::strcmp(dot, entry.suffix) == 0)
            return entry.type;
    }
    return -1;
}

// The caller owns the handler. A type without a case gives nullptr, so the result must be tested
// before use.
KImageHandler* createImageHandler(int type)
{
    switch (type) {
    case kImageTypeBmp:
        return new KImageHandlerBmp;
    case kImageTypeJpg:
        return createJpgImageHandler();
    case kImageTypeTga:
        return new KImageHandlerTga;
    case kImageTypePng:
        return createPngImageHandler();
    case kImageTypeGif:
        return new KImageHandlerGif;
    case kImageTypeDds:
        return new KImageHandlerDDS;
    case kImageTypePvr:
        return createPvrImageHandler();
    case kImageTypeBid:
        return new KImageHandlerBID;
    default:
        return nullptr;
    }
}
