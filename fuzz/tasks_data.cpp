// Reads arbitrary bytes as a saved tasks summary ("tasks_data.sav"): the
// records of every scene it names are read, written back as summaries and
// read again; the whole summary, printed, must parse again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Saves/HoTasksDataDocument.h"
#include "Saves/SaveZipFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HoTasksDataDocument document;
    document.loadText(std::string(reinterpret_cast<const char*>(data), size));
    if (!document.root())
        __builtin_trap(); // a failed read leaves an empty summary, never none

    std::vector<std::pair<std::string, std::string>> scenes;
    for (pugi::xml_node family : document.root().children("Scene"))
        for (pugi::xml_node scene : family.children())
            scenes.emplace_back(family.attribute("RootSceneName").as_string(), scene.name());

    HoTasksDataDocument rewritten;
    for (const auto& [rootName, sceneName] : scenes) {
        std::optional<HoSceneTaskRecords> records = document.readScene(rootName.c_str(), sceneName.c_str());
        if (!records)
            continue;
        HoSceneTaskSummary summary;
        summary.rootName = rootName.c_str();
        summary.sceneName = sceneName.c_str();
        summary.skipStarted = records->skipStarted;
        for (const HoTaskRecord& record : records->tasks) {
            if (record.noHint.size() != record.states.size())
                __builtin_trap();
            HoSceneTaskSummary::Task task;
            task.name = record.name;
            task.taskType = record.taskType;
            task.items = record.items;
            for (size_t i = 0; i < record.states.size(); ++i)
                task.entries.push_back({record.states[i] - '0', record.noHint[i] == '1'});
            summary.tasks.push_back(std::move(task));
        }
        rewritten.writeScene(summary);
        if (!rewritten.readScene(rootName.c_str(), sceneName.c_str()) && !sceneName.empty())
            __builtin_trap();
    }

    HoTasksDataDocument reread;
    if (!reread.loadText(printSaveXml(rewritten.document())))
        __builtin_trap();
    return 0;
}
