#pragma once

// Image types and the handlers that read and write them.
//
// The library-backed handlers (PNG, JPEG, PVR) join the factory through the
// creation functions declared at the end, each defined in its handler's .cpp.

#include "Engine/Image/KImageHandler.h"

// Image type codes, chosen by the file name's suffix.
enum KImageType : int {
    kImageTypeBmp = 0,
    kImageTypeJpg = 1,
    kImageTypeTga = 2,
    kImageTypePng = 3,
    kImageTypeGif = 4,
    kImageTypeDds = 5,
    kImageTypePvr = 6,
    kImageTypeBid = 7,
};

// The type of a file name by its suffix, compared without regard to case
// (".bmp" 0, ".jpg" 1, ".tga" 2, ".png" 3, ".gif" 4, ".dds" 5, ".pvr" 6,
// ".bid" 7), or -1. Only the text after the last '.' counts, and only the
// first 259 characters of the name are looked at. Safe from any thread.
int getImageTypeFromSuffix(const char* fileName);

// A new handler of an image type 0 to 7 (the caller deletes it), or nullptr
// for any other type or a handler that is not available.
KImageHandler* createImageHandler(int type);

// Creation functions of the library-backed handlers: a new handler, owned by
// the caller.
KImageHandler* createPngImageHandler();
KImageHandler* createJpgImageHandler();
KImageHandler* createPvrImageHandler();
