#pragma once

#include <cstdint>
#include <memory>

class HoContent;
class HoScene;

// What the content asks of the saved-game code: the profile list, the
// current profile's saved game of this content, and a scene's saved XML
// state. The saved-game code installs a maker at start-up; a content without
// one keeps no saved games.
class HoContentSaves {
public:
    virtual ~HoContentSaves() = default;

    virtual void loadProfilesList() = 0;
    virtual void saveProfilesList() = 0;
    // Saves the current profile's game; false when refused or failed.
    virtual bool saveProfile(bool forced) = 0;
    // The content's save request served when the content is idle.
    virtual void autoSaveWhenIdle() = 0;
    // Loads a saved game (a path under the state folder, or a data-folder
    // name); false when it could not be loaded.
    virtual bool loadProfileFile(const char* path) = 0;
    // The current profile's saved game of this content: its path.
    virtual bool loadCurrentProfile() = 0;
    // The named profile's saved game of this content: loads it (as
    // loadProfileFile), and tells whether a file stands at its path (after
    // a failed load, the backup put in its place).
    virtual bool loadSavedGameOf(const char* profileName) = 0;
    virtual bool hasSavedGameOf(const char* profileName) = 0;
    virtual bool resetProfile(int32_t number) = 0;
    virtual bool deleteProfile(int32_t number) = 0;
    // Deletes a profile's single saved game (no content name) or its saved
    // game of the named content (binary files only).
    virtual void deleteSavedGame(const char* contentName) = 0;
    // Restores a scene from the content's XML saved game, when there is one.
    virtual void readSavedXmlState(HoScene& scene) = 0;
    // Reads the named profile's "tasks_data.sav" of this content into the
    // content's tasks-data document (a file still waiting to be written comes
    // from the writer's queue); false when it is missing or unreadable (an
    // unreadable file is set aside).
    virtual bool loadTasksData(const char* profileName) = 0;
    // Restores the task records of every gameplay scene from the content's
    // tasks-data document.
    virtual void restoreSceneTasks() = 0;
    // Lets go of the content (it is going away). Files already queued are
    // still written, but nothing waits for them.
    virtual void stop() = 0;
};

using HoContentSavesMaker = std::unique_ptr<HoContentSaves> (*)(HoContent& content);
void installContentSavesMaker(HoContentSavesMaker maker);
HoContentSavesMaker contentSavesMaker();
