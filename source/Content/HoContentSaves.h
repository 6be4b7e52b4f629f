#pragma once

#include <cstdint>
#include <memory>

#include "Framework/EArray.h"
#include "Framework/ENamedArray.h"

class EContentType;
class HoClickState;
class HoEngine;
class HoHudMessage;
class HoInventoryItem;
class HoKeptSceneState;
class HoPicking;
class HoProfile;
class HoResourceManager;
class HoScene;
class HoSceneFamilies;
class HoSceneStack;
class HoScriptHost;
class HoSound;
struct EValue;
namespace pugi {
class xml_document;
}

// The content as the saved-game code sees it: what a saved game holds of
// it (scenes, stacks, items, music, HUD message, profiles, tasks data) and
// what decides whether it may be saved now. The content gives it to the
// saves maker.
class HoSavedContent {
public:
    virtual HoEngine* core() const = 0;
    virtual const char* name() const = 0;
    virtual const EContentType* contentType() const = 0;
    virtual bool usesXmlSerialization() const = 0;
    virtual HoResourceManager* resourceManager() = 0;
    // The host whose script objects the saved links name.
    virtual HoScriptHost& scriptHost() = 0;

    // ---- the scenes ----
    virtual HoScene* findScene(const char* name) = 0;
    virtual int32_t sceneCount() = 0;
    virtual HoScene* sceneAt(int32_t index) = 0;
    virtual HoScene* getSystemScene() const = 0;
    virtual HoScene* getCurrentScene() const = 0;
    virtual HoScene* getActiveScene() const = 0;
    // The "hud" and "over_hud" scenes, or null.
    virtual HoScene* hud() const = 0;
    virtual HoScene* overHud() const = 0;
    virtual HoSceneStack& sceneStack() = 0;
    // The scene families: which are loaded, and what each keeps while away.
    virtual HoSceneFamilies& sceneFamilies() = 0;
    virtual HoClickState& clicks() = 0;
    virtual HoPicking& picking() = 0;
    virtual void putBackHeldElement() = 0;
    // The scripts hold the player back, the content is blocked or tasks
    // run: no time to save.
    virtual bool isBusy() const = 0;
    virtual int32_t getState() const = 0;

    // ---- items, music, HUD message ----
    virtual ENamedArray<HoInventoryItem*>& items() = 0;
    virtual const EArray<HoInventoryItem*>& stripItems() = 0;
    virtual HoInventoryItem* findInventoryItem(const char* name) const = 0;
    virtual void addToInventory(HoInventoryItem* item) = 0;
    // A new item of this content, listed nowhere (a saved item the content
    // no longer has is read into one).
    virtual std::unique_ptr<HoInventoryItem> makeUnlistedItem(const char* name) = 0;
    // The playing music (null when none) and its volume.
    virtual HoSound* playingMusic(float& volume) const = 0;
    virtual void restoreSavedMusic(HoSound* saved, float volume) = 0;
    virtual const HoHudMessage& hudMessage() const = 0;
    virtual void restoreHudMessage(bool active, int32_t duration, int32_t elapsed) = 0;

    // ---- script values, profiles, save requests ----
    // "##paused" (null until bound) and whether "##save_disabled" is on.
    virtual EValue* pausedSlot() = 0;
    virtual bool saveDisabled() const = 0;
    virtual HoProfile* profile(int32_t number) = 0;
    virtual const char* currentProfileName() const = 0;
    virtual int32_t currentProfileNumber() const = 0;
    virtual void repointProfileVariables() = 0;
    virtual bool sceneSaveWaiting() const = 0;
    virtual void clearSceneSaveRequest() = 0;
    virtual pugi::xml_document& tasksData() = 0;

protected:
    ~HoSavedContent() = default;
};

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
    // What the last load that failed did with the saved game.
    struct FailedLoad {
        // The damaged saved game left its path (set aside, never deleted).
        bool setAside = false;
        // It could not be set aside: it keeps its place untouched, and no
        // load or save of this process reads it again or writes over it.
        bool kept = false;
        // Its backup is what a new try reads: put in its place, or read
        // where it lies.
        bool backupNext = false;
        // Records of it were applied before its fault showed (a binary saved
        // game applies its records as it reads them; an XML one is checked
        // before anything is applied): the content holds part of it.
        bool partlyApplied = false;
    };
    // All false after a load that succeeded.
    virtual FailedLoad lastFailedLoad() const = 0;
    virtual bool resetProfile(int32_t number) = 0;
    virtual bool deleteProfile(int32_t number) = 0;
    // Deletes a profile's single saved game (no content name) or its saved
    // game of the named content (binary files only).
    virtual void deleteSavedGame(const char* contentName) = 0;
    // Restores a scene from the content's XML saved game, when there is one.
    virtual void readSavedXmlState(HoScene& scene) = 0;
    // A scene whose lazily loaded family is about to go: its state as a
    // save would write it now, in this content's form, for the content's
    // families to keep until the family loads again (every save meanwhile
    // writes it as it was left); null when the scene is not saved or its
    // state cannot be kept.
    virtual std::unique_ptr<HoKeptSceneState> keepSceneState(HoScene& scene) = 0;
    // Puts a kept state back into the scene, whose family just loaded.
    virtual void restoreKeptSceneState(HoScene& scene, HoKeptSceneState& kept) = 0;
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

using HoContentSavesMaker = std::unique_ptr<HoContentSaves> (*)(HoSavedContent& content);
void installContentSavesMaker(HoContentSavesMaker maker);
HoContentSavesMaker contentSavesMaker();
