// The saved-game side of the scene families' kept state: a scene's state
// made in the content's form when its lazily loaded family goes, read back
// when the family loads again, and written by the saves made meanwhile. The
// families keep it (Scenes/HoSceneFamilies.h); the forms are
// Saves/HoKeptSceneStates.h.

#include "Saves/HoKeptSceneStates.h"
#include "Saves/HoProfileFiles.h"

#include <pugixml.hpp>

#include "Content/HoContent.h"
#include "Engine/System/KLog.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Scenes/HoScene.h"

// ---- the forms ----

std::unique_ptr<HoKeptBinaryScene> HoKeptBinaryScene::keep(HoScene& scene, HoSaveLinks& links)
{
    // On failure the half-filled record is dropped with this object and the caller gets null, so a
    // non-null result holds a record that was written to the end.
    auto kept = std::make_unique<HoKeptBinaryScene>();
    HoBinarySaveArchive archive(&links);
    bool made = archive.beginWrite();
    // The scene's chunks, not the file's header.
    archive.captureInto(&kept->m_record);
    // After a failed beginWrite the scene is not serialized, but the capture is still detached and
    // the archive closed, because the archive must not go on pointing into the record.
    made = made && scene.serializeBinary(archive);
    archive.captureInto(nullptr);
    archive.close();
    if (made)
        return kept;
    logMessage("Profiles: the state of the scene '%s' cannot be kept while its family is unloaded", scene.name);
    return nullptr;
}

// The result is false when any read fails. The scene may then be partly restored, since
// serializeBinary applies values straight to it.
bool HoKeptBinaryScene::restoreInto(HoScene& scene, HoSaveLinks& links) const
{
    HoBinarySaveArchive archive(&links);
    uint8_t tag = 0;
    const char* name = nullptr;
    // The operands run in the order the record is laid out: the tag byte, the name, then the
    // scene's own data. The name is read only to move past it and is not compared with the
    // scene's.
    const bool read = archive.openForReadRecord(m_record) && archive.transferByte(&tag) && tag == kRecordTag &&
                      archive.transferString(&name) && scene.serializeBinary(archive);
    archive.close();
    if (!read)
        logMessage("Profiles: the kept state of the scene '%s' cannot be read back", scene.name);
    return read;
}

std::unique_ptr<HoKeptXmlScene> HoKeptXmlScene::keep(HoScene& scene, HoXmlSaveArchive& archive)
{
    auto kept = std::make_unique<HoKeptXmlScene>();
    kept->m_file = archive.recordSceneFile(scene.name, [&](HoXmlSaveArchive& a) { scene.serializeXml(a); });
    return kept;
}

void HoKeptXmlScene::restoreInto(HoScene& scene, HoXmlSaveArchive& archive) const
{
    // The archive is shared with the other XML work of its owner, so its current node is put back
    // at the end.
    const HoXmlNode previous = archive.currentNode();
    // When the text does not parse or has no root node, the scene keeps the state it has and
    // nothing is reported.
    if (pugi::xml_document* document = archive.parseSceneText(scene.name, m_file->make())) {
        if (pugi::xml_node first = document->first_child()) {
            archive.setCurrentNode(first);
            scene.serializeXml(archive);
        }
        document->reset();
    }
    // The node set above belonged to the document just reset, so the archive must not be left on
    // it.
    archive.setCurrentNode(previous);
}

void HoKeptXmlScene::addTo(HoFolderSave& save, std::string path, const HoScene* scene)
{
    // Repeated saves into one folder take the file once. For saves into A, A, B and A, it is added
    // to the first, third and fourth, because only the last folder is remembered.
    if (m_savedIn == save.folder())
        return;
    m_savedIn = save.folder();
    save.add(std::move(path), m_file, scene);
}

// ---- the content's saves ----

std::unique_ptr<HoKeptSceneState> HoProfileFiles::keepSceneState(HoScene& scene)
{
    if (!sceneIsSaved(&scene))
        return nullptr;
    if (!xmlMode())
        return HoKeptBinaryScene::keep(scene, m_links);
    if (!m_xml)
        m_xml = std::make_unique<HoXmlSaveArchive>(&m_links, &writer());
    std::unique_ptr<HoKeptSceneState> kept = HoKeptXmlScene::keep(scene, *m_xml);
    // What a save would do with the scene: its tasks go into the summary.
    scene.changed = false;
    if (scene.isGameplay)
        recordSceneTasks(scene);
    return kept;
}

// The form is chosen by the kept object's real type, not by xmlMode(), so a state is read back in
// the form it was made in.
void HoProfileFiles::restoreKeptSceneState(HoScene& scene, HoKeptSceneState& kept)
{
    if (const auto* binary = dynamic_cast<const HoKeptBinaryScene*>(&kept)) {
        binary->restoreInto(scene, m_links);
        return;
    }
    const auto* xml = dynamic_cast<const HoKeptXmlScene*>(&kept);
    if (xml == nullptr)
        return;
    if (!m_xml)
        m_xml = std::make_unique<HoXmlSaveArchive>(&m_links, &writer());
    xml->restoreInto(scene, *m_xml);
    // Its file is written by the next save, whatever the saves took of it
    // while the family was away.
    scene.changed = true;
}

void HoProfileFiles::addKeptSceneFilesXml(HoFolderSave& save)
{
    HoSceneFamilies& families = m_content.sceneFamilies();
    for (int32_t i = 0; i < m_content.sceneCount(); ++i) {
        HoScene* scene = m_content.sceneAt(i);
        if (scene == nullptr || !scene->isFamilyMember || scene->isFamilyLoaded || !sceneIsSaved(scene))
            continue;
        // A scene with no kept state, or one in binary form, gives null here and is skipped. m_xml
        // exists by now because keepSceneState creates it before making an XML state.
        if (auto* kept = dynamic_cast<HoKeptXmlScene*>(families.keptState(*scene)))
            kept->addTo(save, m_xml->scenePath(scene->name), scene);
    }
}

namespace {

HoContentSaves* savesOf(HoScene& scene)
{
    HoContent* content = scene.content();
    return content != nullptr ? content->saves() : nullptr;
}

std::unique_ptr<HoKeptSceneState> keepSceneState(HoScene& scene)
{
    HoContentSaves* saves = savesOf(scene);
    return saves != nullptr ? saves->keepSceneState(scene) : nullptr;
}

void restoreKeptSceneState(HoScene& scene, HoKeptSceneState& kept)
{
    if (HoContentSaves* saves = savesOf(scene))
        saves->restoreKeptSceneState(scene, kept);
}

void restoreSavedSceneState(HoScene& scene)
{
    if (HoContentSaves* saves = savesOf(scene))
        saves->readSavedXmlState(scene);
}

// The constructor runs during static initialization and hands the three functions above to the
// scene families, which reach the saves through these pointers.
const struct KeptStateRegistration {
    KeptStateRegistration()
    {
        HoSceneFamilies::StateKeeping keeping;
        keeping.keep = keepSceneState;
        keeping.restoreKept = restoreKeptSceneState;
        keeping.restoreSaved = restoreSavedSceneState;
        HoSceneFamilies::installStateKeeping(keeping);
    }
} registration;

} // namespace
