/*
 * Keeps named values as children of a "value" element, in a store that either has its own file or
 * is a view of one node in another store's document. A file store is filled by load, which parses
 * and then reads the header, and is written back whole by save or saveEmpty. Views hold plain node
 * handles, so the document they point into must outlive them. A damaged mark separates a file that
 * could not be read as a store from one that is missing or empty of values.
 */
#include "Saves/XMLDataStore.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveZipFile.h"

namespace {

// Stored with release and loaded with acquire, so a thread that sees the function also sees what
// was written before it was set.
std::atomic<XMLDataStore::SaveVersionSource> versionSource{nullptr};
std::mutex stateFolderLock;
std::string stateFolder;

// The text after the first '|', or the whole text.
const char* afterBar(const char* text)
{
    // "12|abc" gives "abc".
    const char* bar = std::strchr(text, '|');
    return bar != nullptr ? bar + 1 : text;
}

} // namespace

int XMLDataStore::currentSaveVersion()
{
    SaveVersionSource source = versionSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : 1;
}

void XMLDataStore::setSaveVersionSource(SaveVersionSource source)
{
    versionSource.store(source, std::memory_order_release);
}

void XMLDataStore::setStateFolder(const std::string& folder)
{
    // Reaches only stores constructed later without a folder of their own; the path of an existing
    // store is already fixed.
    std::lock_guard<std::mutex> hold(stateFolderLock);
    stateFolder = folder;
}

XMLDataStore::XMLDataStore(const char* name, const char* folder)
    : m_name(name != nullptr ? name : ""), m_folder(folder != nullptr ? folder : ""),
      m_document(std::make_unique<pugi::xml_document>()), m_fileStore(true)
{
    std::string base = m_folder;
    if (base.empty()) {
        std::lock_guard<std::mutex> hold(stateFolderLock);
        base = stateFolder;
    }
    m_storePath = base + "/" + m_name + "_store.xml";
}

XMLDataStore::~XMLDataStore() = default;

std::unique_ptr<XMLDataStore> XMLDataStore::constructSubStore(pugi::xml_node node)
{
    std::unique_ptr<XMLDataStore> store(new XMLDataStore());
    store->m_root = node;
    // Counts as loaded, so load answers true without touching the node, while save and saveEmpty
    // refuse because the view has no file.
    store->m_loaded = true;
    store->m_fileStore = false;
    return store;
}

bool XMLDataStore::load(const std::string& path)
{
    if (m_loaded)
        return true;
    m_damaged = false;
    // A missing file answers false without counting as damage.
    if (!savedFileStands(path))
        return false;
    std::string text;
    if (!readSavedFile(path, text)) {
        m_damaged = true;
        // The emptied text fails to parse, so the damaged mark stays set and load answers false.
        text.clear();
    }
    return parse(text);
}

bool XMLDataStore::parse(const std::string& text)
{
    if (m_document == nullptr)
        return false;
    // load_buffer copies the text, so the nodes do not depend on the caller's string.
    pugi::xml_parse_result parsed = m_document->load_buffer(text.data(), text.size());
    m_root = parsed ? m_document->child("value") : pugi::xml_node();
    if (!m_root) {
        // Anything but a store document (an empty file too) would be lost by
        // writing the store back.
        m_damaged = true;
        return false;
    }
    // A "value" without children is valid but answers false: nothing was loaded, yet the store is
    // not damaged.
    m_loaded = static_cast<bool>(m_root.first_child());
    if (m_loaded)
        readHeader();
    return m_loaded;
}

void XMLDataStore::readHeader()
{
    m_saveVersion = static_cast<int>(std::strtol(m_root.child("save_version").attribute("data").as_string("0"),
                                                 nullptr, 10));
    // A file without save_version reads as 0, so it is deprecated even under the fallback version
    // 1.
    m_deprecated = m_saveVersion < currentSaveVersion();
    m_saveRevision = std::atoi(afterBar(m_root.child("save_revision").attribute("data").as_string("")));
    m_timestamp = afterBar(m_root.child("timestamp").attribute("data").as_string(""));
}

bool XMLDataStore::save(int version)
{
    if (!m_fileStore)
        return false;
    if (!m_root)
        clear();
    setSaveVersion(version);
    xml_string_writer writer;
    m_document->save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
    return writeSaveFile(m_storePath, writer.text);
}

bool XMLDataStore::saveEmpty()
{
    if (!m_fileStore)
        return false;
    // A damaged file is moved aside before the new one takes its name. If that fails, nothing is
    // written and the mark stays.
    if (m_damaged && savedFileStands(m_storePath) && !setSaveFileAside(m_storePath))
        return false;
    m_damaged = false;
    clear();
    xml_string_writer writer;
    m_document->save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
    return writeSaveFile(m_storePath, writer.text);
}

void XMLDataStore::clear()
{
    // The reset destroys every node, so sub stores and values handed out earlier must not be used
    // afterwards.
    if (m_fileStore) {
        m_document->reset();
        m_root = m_document->append_child("value");
        m_loaded = false;
        return;
    }
    // A view removes only the children: its own node belongs to the parent's document and keeps
    // its attributes.
    while (pugi::xml_node child = m_root.first_child())
        m_root.remove_child(child);
}

std::unique_ptr<XMLDataStore> XMLDataStore::childStore(const char* key)
{
    if (!m_root)
        clear();
    // An existing node is reused, so repeated calls with one key give views of the same data.
    pugi::xml_node node = m_root.child(key);
    if (!node) {
        node = m_root.append_child(key);
        node.append_attribute("type") = "store";
    }
    return constructSubStore(node);
}

XMLDataStoreValue XMLDataStore::valueOf(pugi::xml_node node) { return XMLDataStoreValue(node.name(), node, this); }

void XMLDataStore::setValue(const char* key, const char* text)
{
    if (!m_root)
        clear();
    // Appends without looking for the key, unlike setSaveVersion, which reuses its node.
    m_root.append_child(key).append_attribute("data") = text != nullptr ? text : "";
}

void XMLDataStore::setSaveVersion(int version)
{
    if (!m_root)
        clear();
    pugi::xml_node node = m_root.child("save_version");
    if (!node)
        node = m_root.append_child("save_version");
    pugi::xml_attribute data = node.attribute("data");
    if (!data)
        data = node.append_attribute("data");
    data = std::to_string(version).c_str();
}

XMLDataStoreValue::XMLDataStoreValue(std::string name, pugi::xml_node node, XMLDataStore* store)
    : m_name(std::move(name)), m_node(node), m_store(store)
{
    // Wrapping a node that lacks "data" adds an empty one, so this changes the document; a null
    // node is left alone.
    m_data = node.attribute("data");
    if (!m_data && node)
        m_data = node.append_attribute("data");
}

std::unique_ptr<XMLDataStore> XMLDataStoreValue::asStore()
{
    // Looked up by name, not through m_node: the result is the store's first child of that name,
    // created when there is none.
    if (m_store != nullptr)
        return m_store->childStore(m_name.c_str());
    return std::make_unique<XMLDataStore>("default", "");
}
