// Reads arbitrary bytes as a ".anim" file, then selects every animation and
// walks its frames over a spread of times, as an element would.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/System/KDamagedFile.h"
#include "Framework/HoEngine.h"
#include "Scenes/HoAnimatedImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One core for the run: the frames' textures are found through it (and
    // stay in its resource manager, unloaded, as names do in the game).
    static HoEngine* engine = new HoEngine(nullptr);
    (void)engine;

    // Each input is another file: the damaged-file lines already given are
    // forgotten, so that a long run does not keep one for every input.
    resetDamagedFileReports();
    std::string text(reinterpret_cast<const char*>(data), size);
    HoAnimatedImage image;
    image.readAnimationText("data/fuzz", "fuzz.anim", "data/fuzz/fuzz.anim", text.c_str());
    if (image.animations().count() < 1 || image.current() != image.animations()[0])
        __builtin_trap();

    const int32_t times[] = {0, 1, 24, 25, 99, 100, 12345, -1, -100, 2147483647, -2147483647 - 1};
    for (int32_t i = 0; i < image.animations().count() && i < 16; ++i) {
        if (!image.selectAnimation(i))
            __builtin_trap();
        const HoAnimatedImage::Animation* animation = image.current();
        for (int32_t time : times) {
            HoFrameRect rect;
            image.getFrameRect(time, rect);
            if (animation->frames.count() > 0 &&
                (animation->frame < 0 || animation->frame >= animation->frames.count()))
                __builtin_trap();
            int32_t position = -1;
            if (!image.getLoopTime(time, position) || position < 0)
                __builtin_trap();
        }
        image.getTexture();
    }
    image.selectAnimation(image.animations()[0]->name.c_str());
    EArray<const char*> assets;
    image.collectAssets(assets);
    return 0;
}
