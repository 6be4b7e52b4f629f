// Reads arbitrary bytes as the XML saved state of a scene into a small room,
// then saves the room again and loads that text: it must parse and load.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSceneRoom.h"
#include "Saves/HoSceneSaveState.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Saves/SaveZipFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pugi::xml_document document;
    if (!document.load_buffer(data, size))
        return 0;
    FuzzSceneRoom room;
    {
        HoXmlSaveArchive reader(&room.links, nullptr);
        reader.openForLoad("/nonexistent", false);
        for (pugi::xml_node node : document.children()) {
            reader.setCurrentNode(node);
            transferSceneXml(room.scene, reader);
        }
    }
    HoXmlSaveArchive writer(&room.links, nullptr);
    writer.openForSave("unused");
    writer.setCurrentNode(writer.globalRoot().append_child("Scene"));
    transferSceneXml(room.scene, writer);
    const std::string text = writer.globalText();
    pugi::xml_document again;
    if (!again.load_string(text.c_str()))
        __builtin_trap();
    HoXmlSaveArchive reloader(&room.links, nullptr);
    reloader.openForLoad("/nonexistent", false);
    reloader.setCurrentNode(again.child("Scene"));
    transferSceneXml(room.scene, reloader);
    return 0;
}
