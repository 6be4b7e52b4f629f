// Reads arbitrary bytes as the binary saved state of a scene into a small
// room, then saves the room again: whatever a load leaves behind must save.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSceneRoom.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoSceneSaveState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSceneRoom room;
    {
        HoBinarySaveArchive archive(&room.links);
        if (!archive.openForReadBytes(std::string(reinterpret_cast<const char*>(data), size)))
            return 0;
        transferSceneBinary(room.scene, archive);
    }
    HoBinarySaveArchive saver(&room.links);
    if (!saver.beginWrite() || !transferSceneBinary(room.scene, saver))
        __builtin_trap();
    return 0;
}
