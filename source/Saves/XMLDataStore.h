#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

class XMLDataStoreValue;

// A small keyed store kept in one XML file "<folder>/<name>_store.xml": named
// entries holding texts (<key data="text"/>) and named sub-stores
// (<key type="store">...</key>) under the document element "value". The
// header entries "save_version", "save_revision" and "timestamp" are children
// like any other. Files are plain XML, one tab of indentation per level, and
// are written crash-safe (Saves/SaveFile.h).
//
// A store belongs to one thread at a time.
class XMLDataStore {
public:
    // A file store, not loaded; an empty folder means the game's state folder.
    XMLDataStore(const char* name, const char* folder);
    virtual ~XMLDataStore();
    XMLDataStore(const XMLDataStore&) = delete;
    XMLDataStore& operator=(const XMLDataStore&) = delete;

    // A store over a node of another store's document (which must outlive
    // it): loaded, not a file store.
    static std::unique_ptr<XMLDataStore> constructSubStore(pugi::xml_node node);

    // Reads the file at path; true at once when already loaded. False when no
    // file is there, it does not parse, or its "value" element has no
    // entries. A file that exists but cannot be read or parsed counts as
    // damaged (isDamaged).
    bool load(const std::string& path);
    bool load() { return load(m_storePath); }
    // Parses a text; the store is loaded when "value" has at least one entry.
    bool parse(const std::string& text);
    // Writes the current save version into the header, then the file. False
    // for a sub-store or when the file could not be written.
    bool save() { return save(currentSaveVersion()); }
    // The same with the version given (a thread other than the main one
    // takes it from its caller).
    bool save(int version);
    // The store emptied and written at once (what a failed load leaves
    // behind): a damaged file is first set aside as "<path>.damaged" (or
    // the next free name), and when that fails nothing is written. No "save_version" is added.
    bool saveEmpty();
    // A file store gets a new document with an empty "value"; a sub-store
    // loses its children.
    void clear();

    // The root's child named key, appended with type="store" when absent.
    std::unique_ptr<XMLDataStore> childStore(const char* key);
    XMLDataStoreValue valueOf(pugi::xml_node node);
    // Appends an entry (an existing entry of that key stays).
    void setValue(const char* key, const char* text);
    // The root's "save_version" entry (appended when absent) set to version.
    void setSaveVersion(int version);

    const std::string& name() const { return m_name; }
    const std::string& folder() const { return m_folder; }
    const std::string& storePath() const { return m_storePath; }
    pugi::xml_node root() const { return m_root; }
    int saveVersion() const { return m_saveVersion; }
    int saveRevision() const { return m_saveRevision; }
    const std::string& timestamp() const { return m_timestamp; }
    bool isLoaded() const { return m_loaded; }
    bool isFileStore() const { return m_fileStore; }
    bool isDeprecated() const { return m_deprecated; }
    bool isDamaged() const { return m_damaged; }

    // The version of the saved data: what the installed source answers (the
    // content's "#SAVE_VERSION"), 1 when none is installed.
    static int currentSaveVersion();
    using SaveVersionSource = int (*)();
    static void setSaveVersionSource(SaveVersionSource source);
    // The game's state folder, for stores made with an empty folder.
    static void setStateFolder(const std::string& folder);

private:
    XMLDataStore() = default;
    void readHeader();

    std::string m_name;
    std::string m_folder;
    std::string m_storePath;
    std::unique_ptr<pugi::xml_document> m_document;
    pugi::xml_node m_root;
    int m_saveVersion = 0;
    int m_saveRevision = 0;
    std::string m_timestamp;
    bool m_loaded = false;
    bool m_fileStore = false;
    bool m_deprecated = false;
    bool m_damaged = false;
};

// One entry of a store: its node, its "data" text (added empty when the node
// has none) and the store it belongs to (may be null).
class XMLDataStoreValue {
public:
    XMLDataStoreValue(std::string name, pugi::xml_node node, XMLDataStore* store);
    virtual ~XMLDataStoreValue() = default;

    const std::string& name() const { return m_name; }
    pugi::xml_node node() const { return m_node; }
    const char* data() const { return m_data.value(); }
    // The owning store's sub-store of this name; without a store, a new file
    // store named "default" in the state folder.
    std::unique_ptr<XMLDataStore> asStore();

private:
    std::string m_name;
    pugi::xml_node m_node;
    pugi::xml_attribute m_data;
    XMLDataStore* m_store;
};
