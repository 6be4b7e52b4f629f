#include <cstring>

#include "Script/HoScriptSceneModel.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoStringTable.h"
#include "Framework/TextPrefix.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"

namespace {

// Each search takes a stamp of its own, so that two searches in one logic
// step (a hint and a journal check, or two journal checks) both see every
// list. Main thread only, like the lists.
uint32_t lastSearchStamp = 0;

constexpr char kEnabled = '2';

// Records named "ho", "ho_..." or "mho..." lead into hidden-object scenes.
bool leadsToHiddenObjectGame(const ETaskInfo& info)
{
    return (info.name != nullptr && std::strcmp(info.name, "ho") == 0) || startsWith(info.name, "ho_") ||
           startsWith(info.name, "mho");
}

// The positions of the state text that belong to enabled tasks: the whole
// text of a one-digit record, else the sub-tasks' digits after the first.
template <typename Visit>
void forEachEnabledPosition(const ETaskInfo& info, Visit visit)
{
    const std::string& states = info.stateText;
    const size_t first = states.size() >= 2 ? 1 : 0;
    for (size_t j = first; j < states.size(); ++j)
        if (states[j] == kEnabled)
            visit(j);
}

bool isHintable(const ETaskInfo& info, size_t position)
{
    return position >= info.noHintText.size() || info.noHintText[position] == '0';
}

// A number of the item: its built-in property, else its property bag.
float itemValue(HoInventoryItem* item, const char* name)
{
    const char* key = gameStringTable().findInterned(name);
    if (key == nullptr)
        return 0.0f;
    HoScriptObjectKind* items = scriptObjectKind(vtInventoryItem);
    if (items == nullptr)
        return 0.0f;
    EValue* value = items->builtInProperty(item, key);
    if (value == nullptr) {
        EPropertiesArray* bag = items->properties(item);
        ENamedValue* named = bag != nullptr ? bag->findValue(key, false) : nullptr;
        value = named != nullptr ? &named->value : nullptr;
    }
    return value != nullptr ? value->numberOr(0.0f) : 0.0f;
}

// An item the player holds, has not used and has complete: the task that
// needs it can be done now.
bool isItemReady(HoInventoryItem* item)
{
    if (item == nullptr)
        return false;
    return itemValue(item, "picked") != 0.0f && itemValue(item, "used") == 0.0f &&
           roundToInt(itemValue(item, "count")) == roundToInt(itemValue(item, "max_count"));
}

bool hasEnabledDigit(const ETaskInfo& info)
{
    return info.stateText.find(kEnabled) != std::string::npos;
}

void takeResult(ETaskSearchResult& result, HoScene* scene, int32_t depth)
{
    if (result.scene == nullptr || result.depth > depth) {
        result.scene = scene;
        result.depth = depth;
    }
}

// Whether the hidden-object game of a scene is over; a scene of another
// kind has no game to finish.
bool isHiddenObjectGameFinished(HoScene* scene)
{
    return scene == nullptr || scene->isRoundFinished();
}

} // namespace

int32_t ETaskInfo::getSceneRank() const
{
    if (targetScene == nullptr)
        return 1;
    return targetScene->parent != nullptr ? 2 : 3;
}

ETaskSearchResult ETaskSearchResult::newSearch()
{
    ETaskSearchResult result;
    result.stamp = ++lastSearchStamp;
    if (result.stamp == 0)
        result.stamp = ++lastSearchStamp;
    return result;
}

ETaskSearchResult ETaskInfoList::findNearestPending()
{
    ETaskSearchResult best;
    ETaskSearchResult search = ETaskSearchResult::newSearch();
    searchStamp = search.stamp;
    for (int32_t i = 0; i < count(); ++i) {
        ETaskInfo* info = (*this)[i];
        if (info == nullptr || info->targetScene == nullptr || info->targetScene->parent != nullptr)
            continue;
        if (info->stateText.empty() || info->stateText[0] != kEnabled)
            continue;
        searchPending(search, info->targetScene, 0, false);
        if (search.scene != nullptr && (best.scene == nullptr || search.depth < best.depth)) {
            best = search;
            best.target = info->targetScene;
        }
    }
    best.stamp = search.stamp;
    return best;
}

void ETaskInfoList::searchPending(ETaskSearchResult& result, HoScene* scene, int32_t depth, bool topLevelOnly)
{
    if (scene == nullptr)
        return;
    ETaskInfoList& list = scene->taskInfos;
    if (list.searchStamp == result.stamp)
        return;
    list.searchStamp = result.stamp;
    const int32_t here = depth + 1;
    if (result.scene != nullptr && result.depth <= here)
        return;
    if (scene->skipStarted) {
        takeResult(result, scene, here);
        return;
    }
    for (int32_t i = 0; i < list.count(); ++i) {
        ETaskInfo* info = list[i];
        if (info == nullptr)
            continue;
        HoScene* target = info->targetScene;
        if (target == nullptr) {
            bool pending = false;
            forEachEnabledPosition(*info, [&](size_t j) {
                if (pending || !isHintable(*info, j))
                    return;
                if (info->items.count() == 0) {
                    pending = true;
                    return;
                }
                for (HoInventoryItem* item : info->items)
                    if (isItemReady(item))
                        pending = true;
            });
            if (pending)
                takeResult(result, scene, here);
        } else if (target->parent != nullptr) {
            if (!hasEnabledDigit(*info))
                continue;
            if (leadsToHiddenObjectGame(*info) && !isHiddenObjectGameFinished(target))
                takeResult(result, scene, here);
            else
                searchPending(result, target, depth, topLevelOnly);
        } else if (!topLevelOnly && hasEnabledDigit(*info)) {
            searchPending(result, target, here, topLevelOnly);
        }
        if (result.scene != nullptr && result.depth <= here)
            return;
    }
}
