// Reads arbitrary bytes as a profile list, in the binary form and, when they
// parse as XML, in the XML form, into the ten profiles of a small content;
// then saves the list again in both forms.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Content/HoContent.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoHostSaveLinks.h"
#include "Saves/HoProfileFiles.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"

namespace {

struct ProfileContent {
    ProfileContent()
    {
        content.setSystemScene(&system);
        system.initialize(gameStringTable().internString("game"), gameStringTable().internString("data/fuzz"));
        system.scriptContext = new HoScriptContext(&content, &system);
        content.addScene(system.name, &system);
        content.bindBuiltins();
        content.initProfiles();
    }
    ~ProfileContent() { content.setSystemScene(nullptr); }

    // The scene outlives the content, as a content's scenes do.
    HoScene system;
    HoContent content{engine(), "data/fuzz", gameStringTable().internString("fuzz")};
    HoProfileFiles files{content.savedContent()};

    static HoEngine* engine()
    {
        static HoEngine* made = new HoEngine(nullptr);
        return made;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ProfileContent c;
    HoHostSaveLinks hostLinks(c.content);
    HoSaveLinks* links = &hostLinks;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        HoBinarySaveArchive archive(links);
        if (archive.openForReadBytes(bytes) && archive.version() >= 10)
            c.files.transferProfileListBinary(archive);
    }
    pugi::xml_document document;
    if (document.load_buffer(data, size)) {
        HoXmlSaveArchive archive(links, nullptr);
        archive.openForLoad("/nonexistent", false);
        archive.globalDocument().reset(document);
        archive.setCurrentNode(archive.globalDocument());
        c.files.transferProfileListXml(archive);
    }
    HoBinarySaveArchive saver(links);
    if (!saver.beginWrite() || !c.files.transferProfileListBinary(saver))
        __builtin_trap();
    HoXmlSaveArchive xmlSaver(links, nullptr);
    xmlSaver.openForSave("unused");
    xmlSaver.setCurrentNode(xmlSaver.globalRoot());
    c.files.transferProfileListXml(xmlSaver);
    return 0;
}
