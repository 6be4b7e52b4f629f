// The particle definition's picture: made by the 'I' record, locked with
// the definition, deleted when it unloads.

#include <climits>
#include <cstring>
#include <string>

#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoStringTable.h"
#include "Framework/ParseDecimal.h"
#include "Framework/TextTokenizer.h"
#include "Scenes/HoAnimatedImage.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoSceneImage.h"

namespace {

constexpr const char* kAnimationSuffix = ".anim";

// Saturates instead of wrapping: 300 becomes 127, where a plain cast would give 44.
int8_t toInt8(int32_t value)
{
    return static_cast<int8_t>(value < INT8_MIN ? INT8_MIN : value > INT8_MAX ? INT8_MAX : value);
}

int16_t toInt16(int32_t value)
{
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

// The comparison is case-sensitive, and a name that is nothing but the suffix does not count as an
// animation.
bool isAnimationName(const char* name)
{
    const size_t length = std::strlen(name);
    const size_t suffix = std::strlen(kAnimationSuffix);
    return length > suffix && std::strcmp(name + length - suffix, kAnimationSuffix) == 0;
}

} // namespace

// Builds the picture from one record line: a name ending in the animation suffix loads an
// animation, any other name loads an image set up from the numbers that follow it. The early
// returns leave picture and ownsPicture as they were.
void HoParticleSystem::readPicture(const char* folder, const char* line)
{
    TextTokenizer tokens(line);
    tokens.nextToken(); // the record letter
    if (!tokens.nextToken()) {
        logMessage("Resource: particle definition %s: picture line without a picture", name());
        return;
    }
    const std::string pictureName = tokens.token();

    if (isAnimationName(pictureName.c_str())) {
        // The animation reader joins folder and file with a '/' of its own.
        std::string animationFolder = folder;
        // Trailing slashes are dropped so that the joined path has a single one: "fx/" becomes
        // "fx".
        while (!animationFolder.empty() && animationFolder.back() == '/')
            animationFolder.pop_back();
        auto* animation = new HoAnimatedImage();
        animation->loadAnimationFile(animationFolder.c_str(), pictureName.c_str());
        picture = animation;
    } else {
        // Nothing is inserted between the two parts here, so folder must bring its own trailing
        // slash.
        const std::string path = std::string(folder) + pictureName;
        if (path.size() > size_t(kMaxPicturePath)) {
            logMessage("Resource: particle definition %s: picture path longer than %d characters", name(),
                       kMaxPicturePath);
            return;
        }
        const int32_t rows = tokens.nextInt(0);
        const int32_t columns = tokens.nextInt(0);
        const int32_t first = tokens.nextInt(0);
        const float framesPerSecond = tokens.nextToken() ? parseDecimalFloat(tokens.token()) : 0.0f;
        // The file gives the delay in seconds and the image takes steps of 10 ms: 1.5 becomes 150.
        const int32_t delay = tokens.nextToken() ? roundSteps(parseDecimalFloat(tokens.token()) * 100) : 0;
        auto* image = new HoSceneImage();
        // The image is handed the string table's string, as path's own buffer dies at the end of
        // this block.
        image->load(gameStringTable().internString(path.c_str()));
        // The line lists rows before columns, while setGrid takes columns first.
        image->setGrid(toInt8(columns), toInt8(rows));
        image->setStartFrame(toInt8(first));
        image->setFramesPerSecond(framesPerSecond);
        image->setStartDelay(toInt16(delay));
        picture = image;
    }
    ownsPicture = true;
    // A blend mode may have been recorded before there was a picture to set it on, so it is
    // applied now.
    applyPendingBlendMode();
}

// A negative pending mode means that none was given, and the picture then keeps its own.
void HoParticleSystem::applyPendingBlendMode()
{
    if (picture != nullptr && m_pendingBlendMode >= 0)
        picture->setBlendMode(static_cast<uint8_t>(m_pendingBlendMode));
}

// Deletes the picture just when this definition owns it. Clearing both fields makes a repeated
// call harmless.
void HoParticleSystem::unload()
{
    if (ownsPicture)
        delete picture;
    picture = nullptr;
    ownsPicture = false;
}

// Goes down through the sub-definitions recursively, so one call on the top definition covers the
// whole tree. unlockResources walks it the same way and has to be paired with this.
void HoParticleSystem::lockResources()
{
    if (picture != nullptr)
        picture->lockResources();
    for (HoParticleSystem* sub : subSystems)
        if (sub != nullptr)
            sub->lockResources();
}

// Call this before unload(), which clears picture and so leaves nothing of this definition to
// unlock.
void HoParticleSystem::unlockResources()
{
    if (picture != nullptr)
        picture->unlockResources();
    for (HoParticleSystem* sub : subSystems)
        if (sub != nullptr)
            sub->unlockResources();
}
