#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Framework/EValue.h"
#include "Saves/HoXmlTextWriter.h"

class HoFolderSave;
class HoSaveLinks;
class HoSaveSource;
class HoSaveWriter;
class ESceneElement;
class ESceneGroup;
class HoScene;
class HoInventoryItem;
class HoSound;
class HoScriptFunction;
class HoScriptTask;
class HoScriptSignal;

// The XML saved game: one global document ("global.sav" of the save folder)
// and one document per scene ("<folder>/<scene>.sav"), each file a zip of one
// "data.xml" written by the save writer. One object serves both directions:
// every transfer writes while saving and reads, and applies, while loading.
//
// Every saved value is one element with a "type" attribute and its payload in
// further attributes; containers carry a "name" and hold children.
//
// Saving records the documents as the transfers append (HoXmlTextWriter):
// plain values, which the save writer prints and writes off the main thread;
// no document is built. Loading parses each file into a pugixml document.
//
// Node rule. Saving: a transfer appends a child to the current node; a
// container makes its new element current while its routine runs. Loading: a
// scalar, reference or value transfer reads the current node itself (the
// caller points it at the value's element); a container's routine reads from
// the current node as the caller left it. Only transferValue moves while
// loading (into its payload child, and back). Every transfer leaves the
// current node as it found it and does nothing when it is null.
//
// Main thread only; texts handed to the writer are copies.
class HoXmlSaveArchive {
public:
    // links resolves references (null: references save and load as null);
    // writer receives committed files (null: commit writes them at once).
    HoXmlSaveArchive(HoSaveLinks* links, HoSaveWriter* writer);
    ~HoXmlSaveArchive();
    HoXmlSaveArchive(const HoXmlSaveArchive&) = delete;
    HoXmlSaveArchive& operator=(const HoXmlSaveArchive&) = delete;

    bool isSaving() const { return m_saving; }
    bool isLoading() const { return m_loading; }
    const std::string& folder() const { return m_folder; }

    // Empties the global text and makes its root current.
    bool openForSave(const std::string& folder);
    // Makes every scene's text of the content ahead of the first save (at
    // the content's start), so that save does not make them. Opens nothing.
    void prepareSceneTexts();
    // Whether the archive was opened, for saving or loading, since it was
    // made.
    bool everOpened() const { return m_everOpened; }
    // Settles the folder (settleFolder), then loads "<folder>/global.sav"
    // into the global document, emptied first
    // (and, with alsoScenes, every scene's file: none when the folder is
    // neither on the disk nor queued); true also when nothing could be read
    // (globalFileDamaged tells a damaged "global.sav" from a missing one).
    // A damaged "global.sav" is set aside unless setDamagedGlobalAside is
    // false (the caller then decides: a saved game's folder goes aside
    // whole, or is held where it lies).
    bool openForLoad(const std::string& folder, bool alsoScenes, bool setDamagedGlobalAside = true);
    // What reading a ".sav" file gave.
    enum class FileRead {
        kRead,    // the document holds the file's text (none for an empty text)
        kMissing, // neither queued nor on the disk: the document is unchanged
        kDamaged, // not a zip with "data.xml", or not XML: the document is empty
    };
    // Loads a ".sav" file into the document: the writer's queued text for the
    // path when there is one, else the file's "data.xml" (from its
    // temporary while a save made but not put in place names it:
    // readCommittedSaveZip). A damaged file is logged and, with
    // setDamagedAside, set aside ("<path>.damaged", or the next free name,
    // Saves/SaveFile.h; a temporary stays for its save's record); nothing
    // of it is kept, not even what parsed before the fault. A file of a
    // saved game held where it lies is not read (kMissing). With keptText
    // the text is parsed where it stands (parseSavedText) and moved into
    // *keptText, which must outlive the document's use; without, the
    // document holds a copy.
    FileRead loadDocumentFile(pugi::xml_document& document, const std::string& path,
                              std::string* keptText = nullptr, bool setDamagedAside = true);
    // Parses a saved text into the document, without copying it when it
    // starts as saved texts do: the document's names and values then point
    // into the text (which the parse changes), so the text
    // must stay as it is while the document is read. The result, and the
    // document, are what pugixml's load_buffer gives for the same text.
    static pugi::xml_parse_result parseSavedText(pugi::xml_document& document, std::string& text);
    // Whether the last openForLoad found "global.sav" damaged.
    bool globalFileDamaged() const { return m_globalDamaged; }
    // A scene's document, read again from its file; sets loading.
    pugi::xml_document& sceneDocument(const char* sceneName);
    // The root of a scene's text emptied for saving into (created when absent).
    HoXmlNode emptySceneText(const char* sceneName);
    // Outside a save: records a scene's file now (routine saves the scene
    // into the archive, as a save would) and hands it over, printed when
    // it is needed (for a scene whose lazily loaded family goes: the saves
    // write it while the family is away, parseSceneText reads it back). The
    // scene's text is empty afterwards; the archive's direction and current
    // node are left as they were.
    template <typename Routine>
    std::shared_ptr<const HoSaveSource> recordSceneFile(const char* sceneName, Routine&& routine)
    {
        const bool saving = m_saving;
        const bool loading = m_loading;
        const HoXmlNode previous = m_current;
        m_saving = true;
        m_loading = false;
        m_current = emptySceneText(sceneName);
        transferScene(sceneName, routine);
        m_saving = saving;
        m_loading = loading;
        m_current = previous;
        return takeSceneFile(sceneName);
    }
    // A scene's text (one recordSceneFile made) parsed into its document for
    // loading, as sceneDocument reads a file; null, logged, when it does not
    // parse.
    pugi::xml_document* parseSceneText(const char* sceneName, std::string text);
    // "<folder>/<scene>.sav".
    std::string scenePath(const char* sceneName) const { return filePath(sceneName); }
    // What was saved into a scene's text since it was emptied, its open
    // elements closed ("" when the archive has none).
    std::string sceneText(const char* sceneName) const;
    // The same, handed over: the scene's text is empty afterwards.
    std::string finishSceneText(const char* sceneName);
    // Queues "global.sav" always, and the file of every scene whose text
    // received something (a scene that exists and whose files may be
    // written), as one save of the folder (the writer puts them in place
    // together, making the folder); empties every text. With save, the files
    // are added to it instead, for the caller to queue with files of its
    // own.
    void commit(HoFolderSave* save = nullptr);
    // Queues a folder's save on the writer, or writes it at once without one.
    static void writeFolderSave(HoSaveWriter* writer, HoFolderSave save);
    // Before a folder is read or first saved into: finishes or clears what a
    // save cut short by an earlier run left in it (Saves/SaveFolderCommit.h),
    // unless the writer holds files of the folder (it is then writing a save
    // of its own there, or keeps one that did not reach the disk: its next
    // save there finishes it). openForLoad does it.
    static void settleFolder(HoSaveWriter* writer, const std::string& folder);

    // The document loaded last ("global.sav").
    pugi::xml_document& globalDocument() { return m_global; }
    // The root to save into or load from: the global text while saving, the
    // global document otherwise.
    HoXmlNode globalRoot();
    // What was saved into the global text so far, its open elements closed.
    std::string globalText() const;
    HoXmlNode currentNode() const { return m_current; }
    void setCurrentNode(HoXmlNode node) { m_current = node; }

    // Scalars ("value" elements unless named).
    void transferChar(char* value, const char* name = nullptr);
    void transferFloat(float* value, const char* name = nullptr);
    void transferBool(bool* value, const char* name = nullptr);
    void transferInt(int32_t* value, const char* name = nullptr);
    // A byte as a char element.
    void transferByte(uint8_t* value, const char* name = nullptr)
    {
        char stored = static_cast<char>(*value);
        transferChar(&stored, name);
        *value = static_cast<uint8_t>(stored);
    }
    // An interned text; loading an absent "value" keeps the old text.
    void transferString(const char** text, const char* name = nullptr);
    // All 64 bits of a time in seconds (always an "item" element).
    void transferTime(uint64_t* value);

    // References by name; kind is one of the reference kinds of HoSaveLinks.
    void transferRef(int32_t kind, void** target, const char* name = nullptr);
    void transferElementRef(ESceneElement** target, const char* name = nullptr) { typed(vtElement, target, name); }
    void transferGroupRef(ESceneGroup** target) { typed(vtGroup, target, nullptr); }
    void transferSceneRef(HoScene** target, const char* name = nullptr) { typed(vtScene, target, name); }
    void transferInventoryItemRef(HoInventoryItem** target) { typed(vtInventoryItem, target, nullptr); }
    void transferSoundRef(HoSound** target, const char* name = nullptr) { typed(vtSound, target, name); }
    void transferFunctionRef(HoScriptFunction** target) { typed(vtFunction, target, nullptr); }
    void transferTaskRef(HoScriptTask** target) { typed(vtTask, target, nullptr); }
    void transferSignalRef(HoScriptSignal** target) { typed(vtSignal, target, nullptr); }

    // Script values ("value" elements of type "evalue" unless named).
    void transferValue(EValue* value, const char* name = nullptr);
    // A missing value saves as "evalue_type2" "vtNone"; loading into a missing
    // value takes a new one from the content's pool first.
    void transferValuePointer(EValue** value, const char* name = nullptr);
    // The entries of an array under the current (evalue) node. Loading grows
    // the array to the stored length (entries without an element are null)
    // and cuts entry elements past it; entries without a kind stay as they
    // are. The entries added beyond the elements present, summed over the
    // arrays loaded since the last file was read, stay within
    // kMaxMissingArrayEntries: an array that would pass it keeps only the
    // entries present.
    void transferArrayItems(EValueArray* array, int32_t storedLength);
    static constexpr int32_t kMaxMissingArrayEntries = 65536;
    // Arrays nest at most this deep in a saved value. Saving, an array met
    // again inside itself (a script may put an array into itself) or at the
    // deepest level is written empty; loading, one past it loads as none.
    static constexpr int32_t kMaxArrayDepth = 64;

    // Containers: saving appends the element (with "type" where the kind has
    // one, and "name"), makes it current, runs routine(*this) and restores the
    // current node; loading runs routine(*this) where the caller points.
    template <typename Routine> void transferScene(const char* name, Routine&& routine)
    {
        container("Scene", "scene", name, routine);
    }
    template <typename Routine> void transferElement(const char* name, Routine&& routine)
    {
        container("Element", "element", name, routine);
    }
    template <typename Routine> void transferInventoryItem(const char* name, Routine&& routine)
    {
        container("item", "inventoryItem", name, routine);
    }
    template <typename Routine> void transferTask(const char* name, Routine&& routine)
    {
        container("Task", "task", name, routine);
    }
    template <typename Routine> void transferHoItem(const char* name, Routine&& routine)
    {
        container("HoItem", nullptr, name, routine);
    }
    // The "name" attribute only when the record belongs to an item (name set).
    template <typename Routine> void transferHoInfo(const char* name, Routine&& routine)
    {
        container("HoInfo", nullptr, name, routine);
    }
    // A variable: saving writes a "var" element with its name and the value as
    // its child; loading reads the value from the current node (the caller
    // points it at the variable's "value" child).
    void transferVariable(const char* variableName, EValue* value, const char* name = nullptr);

    // Records (saving only): whole elements appended under the current node
    // as copies of the values, printed when the file is (see
    // HoXmlTextWriter::beginRecord). Null when the current node is not an
    // element being saved. The current node stays where it is.
    std::string* beginRecord(HoXmlRecordPrint print);
    void endRecord();
    // Room for about that many recorded bytes more in the current text.
    void reserveRecords(size_t bytes);
    // Puts a script value into a record, the names of what it refers to
    // taken now; printRecordedValue prints it as transferValue saves it.
    void recordValue(HoXmlRecordWriter& record, const EValue* value);
    static void printRecordedValue(HoXmlPrinter& printer, const char* name, HoXmlRecordReader& record);
    // The same for a reference of one kind (as transferRef saves it).
    void recordRef(HoXmlRecordWriter& record, int32_t kind, const void* target);
    static void printRecordedRef(HoXmlPrinter& printer, int32_t kind, const char* name, HoXmlRecordReader& record);

    // A value under the current node, both directions: saving runs
    // transfer(key), which appends its element; loading points the current
    // node at the first child named key and runs transfer(key) there. False
    // when loading finds no such child (nothing runs).
    template <typename Transfer> bool transferField(const char* key, Transfer&& transfer)
    {
        if (!m_current)
            return false;
        if (m_saving) {
            transfer(key);
            return true;
        }
        HoXmlNode previous = m_current;
        pugi::xml_node child = m_current.child(key);
        if (!child)
            return false;
        m_current = child;
        transfer(key);
        m_current = previous;
        return true;
    }
    // A plain element holding further values, both directions: saving appends
    // it (with the attribute "name" = nameToSave when given) and runs body()
    // under it; loading runs body() under the current node's first child
    // named key (a null node when there is none, so its transfers do
    // nothing). The current node is restored.
    template <typename Body> void transferSection(const char* key, const char* nameToSave, Body&& body)
    {
        if (!m_current)
            return;
        HoXmlNode previous = m_current;
        if (m_saving) {
            HoXmlNode node = m_current.append_child(key);
            if (nameToSave != nullptr)
                node.append_attribute("name") = nameToSave;
            m_current = node;
        } else {
            m_current = m_current.child(key);
        }
        body();
        m_current = previous;
    }
    // Loading: runs body(node) with each child of the current node current,
    // in document order (only the children named `only`, when given).
    // Saving: nothing; a list saves its entries from its own source.
    template <typename Body> void forEachLoadedEntry(Body&& body, const char* only = nullptr)
    {
        if (m_saving || !m_current)
            return;
        HoXmlNode previous = m_current;
        const pugi::xml_node list = previous.loaded();
        for (pugi::xml_node entry = list.first_child(); entry; entry = entry.next_sibling()) {
            if (only != nullptr && std::strcmp(entry.name(), only) != 0)
                continue;
            m_current = entry;
            body(entry);
        }
        m_current = previous;
    }

private:
    template <typename T> void typed(int32_t kind, T** target, const char* name)
    {
        void* pointer = *target;
        transferRef(kind, &pointer, name);
        *target = static_cast<T*>(pointer);
    }
    template <typename Routine>
    void container(const char* element, const char* type, const char* name, Routine& routine)
    {
        if (!m_current)
            return;
        if (!m_saving) {
            routine(*this);
            return;
        }
        HoXmlNode previous = m_current;
        m_current = beginContainer(element, type, name);
        routine(*this);
        m_current = previous;
    }
    HoXmlNode beginContainer(const char* element, const char* type, const char* name);
    HoXmlNode appendValueNode(const char* name, const char* fallback, const char* type);
    void appendScalar(const char* name, HoXmlTextWriter::Scalar kind, const HoXmlTextWriter::ScalarValue& value);
    void loadValue(EValue* value);
    // Whether an array is saved with its entries here (it is then on the
    // path until leaveArray); logged when not.
    bool enterArray(const EValueArray* array);
    void leaveArray() { m_arrayPath.pop_back(); }
    void saveValue(EValue* value, const char* name);
    std::string filePath(const char* name) const;

    HoSaveLinks* m_links;
    HoSaveWriter* m_writer;
    bool m_saving = false;
    bool m_loading = false;
    bool m_globalDamaged = false;
    bool m_everOpened = false;
    // What is left of kMaxMissingArrayEntries until the next file is read.
    int32_t m_missingEntriesLeft = kMaxMissingArrayEntries;
    // The arrays being saved or loaded, outermost first (loading: nulls).
    std::vector<const EValueArray*> m_arrayPath;
    std::string m_folder;
    // A scene's document (loading) and text (saving).
    struct SceneSlot {
        pugi::xml_document document;
        std::string loadedText; // what document was parsed in
        HoXmlTextWriter text;
    };
    // The scene's text handed over as a file's contents; empty afterwards.
    std::shared_ptr<const HoSaveSource> takeSceneFile(const char* sceneName);
    SceneSlot& sceneSlot(const char* sceneName);
    // The scene slot whose document sceneDocument handed out last: its text
    // goes at the next call when its reader emptied the document.
    SceneSlot* m_lastSceneSlot = nullptr;
    pugi::xml_document m_global;
    std::string m_globalLoadedText; // what m_global was parsed in
    HoXmlTextWriter m_globalText;
    std::map<std::string, std::unique_ptr<SceneSlot>> m_scenes;
    HoXmlNode m_current;
};
