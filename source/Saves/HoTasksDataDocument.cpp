/*
 * Keeps a per-scene summary of task states in an XML tree, either owned by the object or borrowed
 * from the caller. Writing replaces one scene's element inside its family, and reading turns that
 * element back into records. Loading takes text from a plain resource, the writer's queue or a
 * saved zip and sends it through one parse step, which restores an empty root when parsing fails.
 * Saving prints the whole tree, so a scene must be written before the save that should contain it.
 */
#include "Saves/HoTasksDataDocument.h"

#include <cmath>
#include <cstring>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KLog.h"
#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveZipFile.h"

namespace {

constexpr size_t kMaxEntries = 100;

pugi::xml_node findFamily(pugi::xml_node root, const char* rootName)
{
    return root.find_child_by_attribute("Scene", "RootSceneName", rootName);
}

} // namespace

HoTasksDataDocument::HoTasksDataDocument()
    : m_owned(std::make_unique<pugi::xml_document>()), m_document(m_owned.get())
{
    startEmpty();
}

HoTasksDataDocument::HoTasksDataDocument(pugi::xml_document& document) : m_document(&document)
{
    // A borrowed document that already has an element is left untouched, whatever the element is
    // called.
    if (!m_document->document_element())
        startEmpty();
}

void HoTasksDataDocument::startEmpty()
{
    // Destroys the whole tree, so node handles and attribute text taken from it earlier become
    // invalid.
    m_document->reset();
    m_document->append_child("Content");
}

bool HoTasksDataDocument::noHintOf(bool hasElement, float noHint, bool visible, float proActive)
{
    // With an element present, noHint 0.5 rounds to 1 and gives true. With noHint 0.4 the result
    // depends on the rest: a hidden element with proActive 0.4 gives true, with 0.5 false.
    return hasElement && (std::round(noHint) != 0.0f || (!visible && std::round(proActive) == 0.0f));
}

void HoTasksDataDocument::writeScene(const HoSceneTaskSummary& scene)
{
    pugi::xml_node root = this->root();
    if (!root || scene.rootName == nullptr || scene.sceneName == nullptr)
        return;
    pugi::xml_node family = findFamily(root, scene.rootName);
    if (family) {
        // The old element goes before the new one is appended: readScene takes the first child of
        // that name and would otherwise keep returning stale states. The rewritten scene moves to
        // the end of its family.
        if (pugi::xml_node old = family.child(scene.sceneName))
            family.remove_child(old);
    } else {
        family = root.append_child("Scene");
        family.append_attribute("RootSceneName") = scene.rootName;
    }
    pugi::xml_node element = family.append_child(scene.sceneName);
    if (scene.skipStarted)
        element.append_attribute("SkipStarted") = "1";
    for (const HoSceneTaskSummary::Task& task : scene.tasks) {
        pugi::xml_node node = element.append_child("Task");
        node.append_attribute("Name") = task.name != nullptr ? task.name : "";
        for (const char* item : task.items)
            node.append_child("InventoryItem").append_attribute("Name") = item != nullptr ? item : "";
        // A task with more sub-tasks than the texts hold keeps its first 100.
        size_t count = std::min(task.entries.size(), kMaxEntries);
        std::string states(count, '0');
        std::string noHint(count, '0');
        bool anyNoHint = false;
        for (size_t i = 0; i < count; ++i) {
            int state = task.entries[i].state;
            // One character per entry keeps both texts aligned by index: states 0, 2, 1 give
            // "021", and a flag on the second entry gives "010". A state outside 0 to 9 would need
            // another character or a sign, so it becomes '0'.
            states[i] = static_cast<char>('0' + (state >= 0 && state <= 9 ? state : 0));
            if (task.entries[i].noHint) {
                noHint[i] = '1';
                anyNoHint = true;
            }
        }
        node.append_attribute("States") = states.c_str();
        if (anyNoHint)
            node.append_attribute("ElementsNoHintable") = noHint.c_str();
        char type[2] = {static_cast<char>('0' + (task.taskType >= 1 && task.taskType <= 3 ? task.taskType : 1)), 0};
        node.append_attribute("TaskType") = type;
    }
}

std::optional<HoSceneTaskRecords> HoTasksDataDocument::readScene(const char* rootName, const char* sceneName) const
{
    pugi::xml_node root = this->root();
    if (!root || rootName == nullptr || sceneName == nullptr)
        return std::nullopt;
    pugi::xml_node family = findFamily(root, rootName);
    pugi::xml_node element = family ? family.child(sceneName) : pugi::xml_node();
    // An empty result means the scene was never recorded; a recorded scene without tasks returns
    // an engaged result with an empty list.
    if (!element)
        return std::nullopt;
    HoSceneTaskRecords records;
    records.skipStarted = element.attribute("SkipStarted").as_int(0) == 1;
    for (pugi::xml_node node : element.children()) {
        pugi::xml_attribute name = node.attribute("Name");
        if (!name)
            continue;
        HoTaskRecord record;
        // The attribute's text lives in the document and dies when the scene is rewritten or the
        // document reset, so the record holds the interned string instead.
        record.name = gameStringTable().internString(name.value());
        if (pugi::xml_attribute states = node.attribute("States")) {
            record.hasStates = true;
            record.states = states.value();
            const char* noHint = node.attribute("ElementsNoHintable").as_string(nullptr);
            // Starting from zeros makes the lengths match whatever the file holds: for states
            // "021", a stored "01" becomes "010" and "01011" is cut to "010".
            record.noHint.assign(record.states.size(), '0');
            if (noHint != nullptr)
                record.noHint.replace(0, std::min(std::strlen(noHint), record.states.size()), noHint,
                                      std::min(std::strlen(noHint), record.states.size()));
        }
        record.taskType = node.attribute("TaskType").as_int(1);
        // For scene "attic", a type 2 task "box" links to "attic_box". A type 3 name of 7
        // characters or fewer leaves the link empty, as does any other type.
        if (record.taskType == 2)
            record.linkedScene = std::string(sceneName) + "_" + record.name;
        else if (record.taskType == 3 && std::strlen(record.name) > 7)
            record.linkedScene = record.name + 7;
        for (pugi::xml_node item : node.children())
            if (pugi::xml_attribute itemName = item.attribute("Name"))
                record.items.push_back(gameStringTable().internString(itemName.value()));
        records.tasks.push_back(std::move(record));
    }
    return records;
}

void HoTasksDataDocument::queueSave(HoSaveWriter& writer, const std::string& path) const
{
    writer.enqueue(path, printSaveXml(*m_document), nullptr);
}

void HoTasksDataDocument::addTo(HoFolderSave& save, const std::string& path) const
{
    save.add(path, printSaveXml(*m_document), nullptr);
}

bool HoTasksDataDocument::loadText(const std::string& text)
{
    // The buffer is copied by the parser, so the caller's text may go away afterwards. Previous
    // contents are discarded even when parsing fails.
    pugi::xml_parse_result parsed = m_document->load_buffer(text.data(), text.size(), pugi::parse_default,
                                                            pugi::encoding_auto);
    if (parsed && m_document->document_element())
        return true;
    // Nothing usable: start again from an empty summary, so later scenes are
    // still recorded.
    startEmpty();
    return false;
}

bool HoTasksDataDocument::load(const std::string& path, bool plainFile, HoSaveWriter* writer)
{
    std::string text;
    if (plainFile) {
        char* data = nullptr;
        uint32_t size = 0;
        // Failing to obtain any text returns before the parse, so the document keeps what it held.
        if (!loadResource(path.c_str(), &data, &size))
            return false;
        text.assign(data, size);
        delete[] data;
    } else {
        std::optional<std::string> queued;
        if (writer != nullptr)
            queued = writer->textForLoad(path);
        if (queued)
            text = std::move(*queued);
        else if (std::string problem, source; !readCommittedSaveZip(path, text, problem, source)) {
            // A file that is simply absent fails without a log entry.
            if (savedFileStands(source))
                logMessage("Save: the saved file '%s' cannot be read: %s", source.c_str(), problem.c_str());
            return false;
        }
    }
    return loadText(text);
}
