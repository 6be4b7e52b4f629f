#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"

void HoSceneElementHoInfo::init(ESceneElement* owner)
{
    const bool keptLastRound = wasInLastRound;
    *this = HoSceneElementHoInfo();
    element = owner;
    wasInLastRound = keptLastRound;
    mode = 1;
    flyCopy = owner;
    flyEnd = screenMetrics.screenWidth;
    boundsMaxY = screenMetrics.screenHeight;
}

void ESceneElement::resetCrop()
{
    // Only the sweep of the disappear animation (type 1) crops; its crop
    // pairs go back to the whole picture.
    if (hoInfo == nullptr || hoInfo->mode != 1)
        return;
    if (cropX != nullptr) {
        cropX[0].setNumber(0.0f);
        cropX[1].setNumber(1.0f);
    }
    if (cropY != nullptr) {
        cropY[0].setNumber(0.0f);
        cropY[1].setNumber(1.0f);
    }
}
