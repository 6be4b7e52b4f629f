#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Content/HoContentSaves.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoHostSaveLinks.h"

class HoBinarySaveArchive;
class HoBinaryTapeSpare;
class HoContent;
class HoFolderSave;
class HoSaveWriter;
class HoSound;
class HoXmlSaveArchive;

// The profile list and the saved games of one content, in the state folder:
//
//   binary mode: "profiles.sav", and per profile and content
//                "profile_<profile>_<content>.sav" with ".temp" and ".bak";
//   XML mode:    folders "profiles" and "profile_<profile>_<content>", each
//                with "global.sav" (and one "<scene>.sav" per saved scene and
//                "tasks_data.sav" in a saved game).
//
// The main thread fills each file in memory and queues it on the process's
// save writer (HoSaveWriter::shared), whose thread writes it (in both
// modes; a saved game is queued as plain copies of the state, which the
// writer prints or keys into the file); loads take a file still queued from the queue, whichever content
// queued it, so the main thread never waits for the disk, not even when a
// content goes away with files still queued.
//
// Every file is written crash-safe: the bytes go to a temporary file that is
// synced and renamed over the target. A binary saved game is first written
// whole as ".temp"; only then does the old ".sav" become ".bak" and ".temp"
// the new ".sav", so after a crash at any moment one of ".sav", ".temp" or
// ".bak" holds the last or the previous save, and loading takes them in that
// order. The files of an XML saved game go in place together as one save
// (Saves/SaveFolderCommit.h), and a folder is settled before it is read, so
// it holds the previous save or the new one whole. A file that cannot be
// read is set aside ("<path>.damaged", or the next free ".damaged.N"),
// never deleted; an XML saved game whose "global.sav" cannot be read goes
// aside as a whole folder, so that a new game starts in a folder of its
// own. A damaged binary saved game or profile list that cannot be set aside
// stays where it lies, and nothing is written over it: the game goes on
// from the backup, read where it lies, and saves around it, or tells the
// player that it cannot save. So does an XML profile list, and an XML
// saved game whose folder cannot be set aside: nothing is written into the
// folder. Profile names are made safe for file names (they never leave the
// state folder).
//
// Main thread only, or the thread that builds the content (the writer thread
// only writes queued texts).
class HoProfileFiles : public HoContentSaves {
public:
    explicit HoProfileFiles(HoSavedContent& content);
    ~HoProfileFiles() override;

    void loadProfilesList() override;
    void saveProfilesList() override;
    bool saveProfile(bool forced) override;
    void autoSaveWhenIdle() override;
    bool loadProfileFile(const char* path) override;
    bool loadCurrentProfile() override;
    bool loadSavedGameOf(const char* profileName) override;
    bool hasSavedGameOf(const char* profileName) override;
    FailedLoad lastFailedLoad() const override { return m_failedLoad; }
    bool resetProfile(int32_t number) override;
    bool deleteProfile(int32_t number) override;
    void deleteSavedGame(const char* contentName) override;
    void readSavedXmlState(HoScene& scene) override;
    // HoProfileFiles_kept.cpp: a scene's state kept while its family is away.
    std::unique_ptr<HoKeptSceneState> keepSceneState(HoScene& scene) override;
    void restoreKeptSceneState(HoScene& scene, HoKeptSceneState& kept) override;
    bool loadTasksData(const char* profileName) override;
    void restoreSceneTasks() override;
    void stop() override;

    // The state folder (the game's state path, or the one set for tests).
    std::string stateFolder() const;
    static void setStateFolderOverride(const std::string& folder);
    // A profile or content name as one safe file-name part: characters other
    // than letters, digits, space, '-', '_' and '.' (and a leading '.')
    // become "%XX".
    static std::string fileNamePart(const char* name);
    // "<state>/profile_<profile>_<content>" plus the suffix (".sav" in
    // binary mode, none in XML mode).
    std::string savedGamePath(int32_t profileNumber, const char* contentName) const;
    std::string savedGamePathOf(const char* profileName, const char* contentName) const;
    std::string profileListPath() const;
    // "<state>/profile_<profile>_<content>/tasks_data.sav" (XML mode).
    std::string tasksDataPath(const char* profileName) const;
    bool xmlMode() const;

    // The content's game state in either form (both directions).
    bool transferContentBinary(HoBinarySaveArchive& archive);
    void transferContentXml(HoXmlSaveArchive& archive);
    bool transferProfileListBinary(HoBinarySaveArchive& archive);
    void transferProfileListXml(HoXmlSaveArchive& archive);

    // The process's save writer (taken on first use).
    HoSaveWriter& writer();
    // Whether the content is idle enough for a save that is not forced.
    bool contentIdle();

    // Reads a binary saved game at a path into the content; false when it
    // cannot be opened, is too old, or does not end cleanly. *applied tells
    // whether its records were begun (part of them may then be applied).
    bool loadBinaryFile(const std::string& path, bool* applied = nullptr);

private:
    // The steps of transferContentXml, each both ways.
    void transferMainSceneXml(HoXmlSaveArchive& archive);
    void transferItemsXml(HoXmlSaveArchive& archive);
    void transferStripXml(HoXmlSaveArchive& archive);
    void transferMiniScenesXml(HoXmlSaveArchive& archive);
    void transferLoadedFamiliesXml(HoXmlSaveArchive& archive);
    void transferSceneFilesXml(HoXmlSaveArchive& archive);
    bool saveBinaryGame(const std::string& path);
    size_t expectedBinaryGameBytes();
    void prepareBinarySaves();
    // Keeps the spare's blocks ready for saves of that size (see there).
    void keepBinarySavesReady(size_t saveBytes);
    static constexpr size_t kBinarySavesKept = 3;
    static constexpr size_t kXmlSavesKept = 3;
    void prepareXmlSaves();
    bool saveXmlGame(const std::string& folder);
    // The files of the saved scenes whose family is away, as they were
    // kept, added to a save of the folder that has not taken them yet.
    void addKeptSceneFilesXml(HoFolderSave& save);
    // Makes the folder's path on the save writer's thread.
    void makeFoldersOnWriter(const std::string& folder);
    // The contents of a file still queued for (or being written by) the
    // writer; nullopt when the disk holds the newest.
    std::optional<std::string> queuedContents(const std::string& path) const;
    bool sceneIsSaved(HoScene* scene);
    // Before a save: the carried element goes back, a drag ends, the
    // continuations waiting in the saved scene, its mini scenes and the HUD
    // layers run (binary form, or a scene change in progress), and every
    // picking flight ends.
    void settleBeforeSave(HoScene* scene);
    // A restored game's music handed to the content, and the reference the
    // look-up of a saved sound took given back.
    void restoreMusic(HoSound* music, float volume);
    void releaseFoundSound(HoSound* sound);
    // Records a gameplay scene's tasks in the content's tasks-data document.
    void recordSceneTasks(HoScene& scene);
    void corruptedList(const std::string& path);
    // Loads the binary saved game at a path (binary mode, not held by the
    // writer): the ".sav" put back after a crash, or the backup where it
    // lies when the ".sav" is a damaged file kept in place; true for a new
    // game (nothing to read).
    bool loadBinaryGame(const std::string& path);
    // The saved game at path failed to load from the file damaged (the
    // ".sav" or its backup): that file is set aside (or, when it cannot be,
    // kept where it lies), and the backup, when the ".sav" failed, is put
    // in its place; m_failedLoad tells what was done.
    void setDamagedBinaryGameAside(const std::string& path, const std::string& damaged);
    // An XML saved game whose "global.sav" is damaged: the whole folder is
    // set aside ("<folder>.damaged", or the next free ".damaged.N"), the
    // damaged file inside it too; a folder that cannot be is held where it
    // lies (holdDamagedSaveFolder), m_failedLoad.kept.
    void setDamagedXmlGameAside(const std::string& folder);
    // Deletes a binary saved game ("<base>.sav" at path) with its ".temp"
    // and ".bak" and every write of them, queued or being written, so that
    // nothing brings it back, not even a game stopped in the middle; files
    // set aside as damaged stay. A file that cannot be removed (logged)
    // ends the deletion there, the newest save still in place.
    void removeBinarySavedGame(const std::string& path);

    HoSavedContent& m_content;
    HoHostSaveLinks m_links;
    std::shared_ptr<HoSaveWriter> m_writer;
    std::unique_ptr<HoXmlSaveArchive> m_xml;
    // The size of the last binary saved game (the room the next one takes),
    // and the memory of its plain chunks, kept for the next one.
    size_t m_lastBinaryGameBytes = 0;
    std::shared_ptr<HoBinaryTapeSpare> m_tapeSpare;
    // The room one save's blocks are kept at (0 before the first is mapped).
    size_t m_binarySaveRoom = 0;
    bool m_xmlSavesPrepared = false;
    FailedLoad m_failedLoad;
};
