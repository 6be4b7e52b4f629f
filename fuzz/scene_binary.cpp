// Reads arbitrary bytes as the binary form of a scene file into a scene, then
// resolves parents and builds the update order as a load does.

#include <cstddef>
#include <cstdint>

#include "Engine/System/KDamagedFile.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneLoader.h"
#include "Scenes/HoScene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One core for the run: pictures find their textures through it.
    static HoEngine* engine = new HoEngine(nullptr);
    (void)engine;

    // Each input is another file: the damaged-file lines already given are
    // forgotten, so that a long run does not keep one for every input.
    resetDamagedFileReports();
    ESceneLoader loader;
    loader.setData(data, static_cast<int32_t>(size));
    HoScene scene;
    scene.readSceneData(loader, gameStringTable().internString("data/fuzz"), "fuzz.sceneb");
    if (loader.position() > loader.size())
        __builtin_trap();
    scene.resolveParents();
    scene.buildUpdateOrder();
    if (scene.updateOrder.count() != scene.elements.count())
        __builtin_trap();
    scene.updateAllTracks();
    return 0;
}
