// Placeholders for handlers that are not built yet (see KImageHandlerFactory.h).
#include "Engine/Image/KImageHandlerFactory.h"

KImageHandler* createPngImageHandler()
{
    return nullptr;
}

KImageHandler* createJpgImageHandler()
{
    return nullptr;
}

KImageHandler* createPvrImageHandler()
{
    return nullptr;
}
