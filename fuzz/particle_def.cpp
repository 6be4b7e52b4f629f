// Reads arbitrary bytes as a particle definition, then runs an emitter on it
// for a few logic steps (when the definition asks for a modest emission).

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KRandom.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HoParticleSystemInstancePool pool;
    static const bool tablesBuilt = (buildSineTables(), true);
    (void)tablesBuilt;
    // Each input is another file: the damaged-file lines already given are
    // forgotten, so that a long run does not keep one for every input.
    resetDamagedFileReports();
    std::string text(reinterpret_cast<const char*>(data), size);
    HoParticleSystem definition;
    definition.init(gameStringTable().internString("fuzz.particles"), kResourceParticleSystem);
    definition.readText(text.c_str());
    // A second read on top, as the hot reload does.
    definition.readText(text.c_str());

    if (definition.emitCountMin > 100 || definition.emitCountMax > 100)
        return 0;
    seedRandom(1);
    HoParticleSystemInstance emitter(&definition);
    emitter.setPool(&pool);
    emitter.start(nullptr, size % 2 == 0, nullptr, nullptr, 0, 0, 0);
    for (int step = 0; step < 20; ++step)
        emitter.step(step % 3);
    emitter.render(1, false, false);
    emitter.releaseParticles();
    return 0;
}
