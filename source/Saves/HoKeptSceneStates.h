#pragma once

// The state a scene is left in when its lazily loaded family goes, in each
// save form. The content's families keep it (Scenes/HoSceneFamilies.h)
// until the family loads again, a game is loaded in its place or the scene
// is rebuilt; the rules are theirs and the same for both forms. Here is
// what the forms make of it: the scene's state as a save would write it
// now, read back into the scene when its family loads, and written by the
// saves made while the family is away (HoProfileFiles_kept.cpp).

#include <cstdint>
#include <memory>
#include <string>

#include "Saves/HoBinarySaveArchive.h"
#include "Scenes/HoSceneFamilies.h"

class HoFolderSave;
class HoSaveLinks;
class HoSaveSource;
class HoScene;
class HoXmlSaveArchive;

// Binary form: the scene's record (its tag, its name and its chunks), which
// every save writes as it stands while the family is away.
class HoKeptBinaryScene final : public HoKeptSceneState {
public:
    // A scene's record begins with this tag and the scene's name
    // (HoScene::serializeBinary writes both).
    static constexpr uint8_t kRecordTag = 'S';

    // The scene's record made now; null, logged, when it cannot be made.
    static std::unique_ptr<HoKeptBinaryScene> keep(HoScene& scene, HoSaveLinks& links);
    // Reads the record back into the scene; false, logged, when it cannot.
    bool restoreInto(HoScene& scene, HoSaveLinks& links) const;
    // A save while the family is away writes the record as it stands.
    bool writeInto(HoBinarySaveArchive& archive) const { return archive.transferRecord(m_record); }

private:
    HoBinaryRecord m_record;
};

// XML form: the scene's file as a save would write it. The next save into a
// folder writes it there (the saves of a folder write only what changed);
// it is read back from here, not from the file.
class HoKeptXmlScene final : public HoKeptSceneState {
public:
    static std::unique_ptr<HoKeptXmlScene> keep(HoScene& scene, HoXmlSaveArchive& archive);
    // Reads the file's text back into the scene through the archive.
    void restoreInto(HoScene& scene, HoXmlSaveArchive& archive) const;
    // Adds the scene's file (at path, in the save's folder) to a save of the
    // folder, unless an earlier save of that folder took it.
    void addTo(HoFolderSave& save, std::string path, const HoScene* scene);

private:
    std::shared_ptr<const HoSaveSource> m_file;
    // The folder whose save took the file; empty before one did.
    std::string m_savedIn;
};
