#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

class HoFolderSave;
class HoSaveWriter;

// What a scene's tasks look like when the scene is written: filled by the
// content from the scene's script context.
struct HoSceneTaskSummary {
    struct Entry {
        int state = 0;       // the task state, 0 to 5
        bool noHint = false; // the entry's element may not be hinted
    };
    struct Task {
        const char* name = nullptr;
        // The task first, then each sub-task in order; at most 100 are kept.
        std::vector<Entry> entries;
        std::vector<const char*> items; // inventory item names, in order
        int taskType = 1;                // 1, 2 or 3
    };
    const char* rootName = nullptr; // the scene's outermost ancestor
    const char* sceneName = nullptr;
    bool skipStarted = false;
    std::vector<Task> tasks;
};

// A task record read back for a scene.
struct HoTaskRecord {
    const char* name = nullptr; // interned
    bool hasStates = false;
    std::string states;  // one digit per entry
    std::string noHint;  // as long as states; '0' where the file had none
    int taskType = 1;
    // The scene the record links to ("<scene>_<task>" for type 2, the task's
    // name without its first 7 characters for type 3); empty for none.
    std::string linkedScene;
    std::vector<const char*> items; // item names as written (interned)
};

struct HoSceneTaskRecords {
    bool skipStarted = false; // "SkipStarted" read as 1
    std::vector<HoTaskRecord> tasks;
};

// The content's summary of every scene's task states, which the hint code
// reads for scenes that are not loaded. Saved as "tasks_data.sav":
//   <Content>
//     <Scene RootSceneName="family">
//       <scene SkipStarted="1">
//         <Task Name=".." States="021" ElementsNoHintable="010" TaskType="1">
//           <InventoryItem Name=".."/>
// Main thread only.
class HoTasksDataDocument {
public:
    // A summary of its own, holding an empty "Content".
    HoTasksDataDocument();
    // Works on a document kept elsewhere (the content's), which outlives
    // this object; an empty one gets its "Content".
    explicit HoTasksDataDocument(pugi::xml_document& document);
    HoTasksDataDocument(const HoTasksDataDocument&) = delete;
    HoTasksDataDocument& operator=(const HoTasksDataDocument&) = delete;

    // Replaces the scene's element in its family (the family is appended when
    // new).
    void writeScene(const HoSceneTaskSummary& scene);
    // The records of a scene; nullopt when its family or element is missing.
    std::optional<HoSceneTaskRecords> readScene(const char* rootName, const char* sceneName) const;
    // Queues the whole document as a ".sav" file of no scene.
    void queueSave(HoSaveWriter& writer, const std::string& path) const;
    // Adds the whole document to a saved game's files, queued together.
    void addTo(HoFolderSave& save, const std::string& path) const;
    // plainFile: the path is a data file read through the archives; else a
    // ".sav" zip (a text still queued in the writer, when given, comes
    // first; a save made but not yet put in place is read from its
    // temporary, as readCommittedSaveZip does). False on any failure; after a failed parse the document is
    // empty again (only its "Content" element).
    bool load(const std::string& path, bool plainFile, HoSaveWriter* writer = nullptr);
    bool loadText(const std::string& text);

    pugi::xml_document& document() { return *m_document; }
    // The document's element ("Content" when empty).
    pugi::xml_node root() const { return m_document->document_element(); }

    // The "ElementsNoHintable" digit of an entry: its element exists and
    // either its "no_hint" rounds to non-zero or it is hidden and its
    // "pro_active" rounds to zero (halves away from zero).
    static bool noHintOf(bool hasElement, float noHint, bool visible, float proActive);

private:
    void startEmpty();

    std::unique_ptr<pugi::xml_document> m_owned;
    pugi::xml_document* m_document;
};
