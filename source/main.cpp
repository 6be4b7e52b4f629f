#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/EArchiveResourceLoader.h"

// The entry: the engine's start-up and the data packages. The game shell
// takes over from here as it is built.
int main()
{
    logSetConsole(true);
    initializeSystem();
    EArchiveResourceLoader* loader = EArchiveResourceLoader::getInstance();
    if (loader->addArchive("data.pak"))
        logMessage("Game: mounted data.pak");
    shutdownEngine();
    return 0;
}
