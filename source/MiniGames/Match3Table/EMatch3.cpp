// The scene of the table match-3 game: its tables, prototypes and level.

#include "MiniGames/Match3Table/EMatch3.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Content/HoContent.h"
#include "Engine/System/KDamagedFile.h"
#include "Framework/TextPrefix.h"
#include "Framework/HoStringTable.h"
#include "MiniGames/Match3Table/ETable.h"
#include "MiniGames/Match3Table/Match3Level.h"
#include "Scenes/SceneTypeResolver.h"

namespace NSMatch3 {

namespace {

// Runs a scene that holds one or more tables, each laid over a scene element. setup() makes the
// tables, sorts them, reads the level and binds each table to the script; setupLate() then fills
// each from the level record at the same position, and tick() steps the ones that are visible.
// Position is the shared key: the sorted tables, the level's records and the values the script
// sees all run in the same order. Tables are dropped while the elements still exist, because a
// table's destructor touches its element.
[[maybe_unused]] const SceneKindRegistration registration("NSMatch3::EMatch3", &makeSceneOfKind<EMatch3>);

// The slot of a prototype element "figure_NN" (NN below 30), or -1.
int32_t prototypeSlot(const ESceneElement* element)
{
    // The name only decides whether the element qualifies; the slot is its index value, so
    // "figure_07" with index 12 lands in slot 12.
    const char* name = element->name;
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    // Nine characters are "figure_" plus two digits, and the length test also keeps the reads from
    // the end inside the string. "figure_123" fails because its third character from the end is
    // not an underscore.
    if (length < 9 || name[length - 3] != '_' || name[length - 2] < '0' || name[length - 2] > '9' ||
        name[length - 1] < '0' || name[length - 1] > '9')
        return -1;
    if (!element->index.isNumber())
        return -1;
    const float slot = element->index.payload.number;
    // The range is tested before the cast, so NaN and negative numbers give -1, while 29.7 is cut
    // to 29.
    return slot >= 0.0f && slot < float(EMatch3::kPrototypeSlots) ? int32_t(slot) : -1;
}

float sortIndex(const ETable* table)
{
    return table->element->index.numberOr(0.0f);
}

} // namespace

EMatch3::EMatch3(HoContent* content) : HoScene(content)
{
    kindName = "NSMatch3::EMatch3";
    registerMatch3Commands();
    prototypes.assign(size_t(kPrototypeSlots), nullptr);
    // Set once: setup() and unload() empty or refill the array behind this value, and the script
    // keeps seeing it through the same value.
    m_tableArray.setObject(&m_tableValues, vtArray);
}

EMatch3::~EMatch3()
{
    // Tables go before the elements they are laid over.
    tables.clear();
    level.reset();
}

void EMatch3::unload()
{
    tables.clear();
    m_tableValues.clear();
    level.reset();
    HoScene::unload();
}

void EMatch3::tick()
{
    HoScene::tick();
    // A hidden table is paused, since none of its step counters advance.
    for (size_t i = 0; i < tables.size(); ++i)
        if (tables[i]->element->visible)
            tables[i]->step();
}

EValue* EMatch3::getProperty(const char* name)
{
    // This compares addresses, not text, so it matches only when the caller passes an interned
    // name.
    if (name != nullptr && name == gameStringTable().internString("table"))
        return &m_tableArray;
    return HoScene::getProperty(name);
}

void EMatch3::setup()
{
    HoScene::setup();
    selectedFigure = findElement("selected_figure");
    hintFigure = findElement("hint_figure");
    patternFigure = findElement("figure_pattern");
    tables.clear();
    m_tableValues.clear();
    // "match3" lacks the underscore tested for below, so it is looked up by itself. Being added
    // first, it also stays ahead of tables with an equal index.
    if (ESceneElement* main = findElement("match3"))
        tables.push_back(std::make_unique<ETable>(this, main));
    prototypes.assign(size_t(kPrototypeSlots), nullptr);
    for (ESceneElement* element : elements) {
        if (element == nullptr)
            continue;
        if (startsWith(element->name, "match3_")) {
            tables.push_back(std::make_unique<ETable>(this, element));
        } else if (startsWith(element->name, "figure_")) {
            const int32_t slot = prototypeSlot(element);
            // When two elements claim one slot, the later one in the list wins.
            if (slot >= 0)
                prototypes[size_t(slot)] = element;
        }
    }
    // The sort must come before records are paired by position. Tables with indexes 2, none and 1
    // end up as none (counted as 0), 1, 2.
    std::stable_sort(tables.begin(), tables.end(), [](const std::unique_ptr<ETable>& a, const std::unique_ptr<ETable>& b) {
        return sortIndex(a.get()) < sortIndex(b.get());
    });
    level.reset(readLevel(folder.c_str(), name));
    if (!level)
        level = std::make_unique<ELevel>();
    // The file's records that tables play, and what of them is out of range
    // (the copies made for further tables repeat the last one).
    const std::string path = folder + "/" + (name != nullptr ? name : "") + ".m3bin";
    for (int32_t i = 0; i < level->tables.count() && i < int32_t(tables.size()); ++i) {
        const std::string outOfRange = outOfRangeFields(*level->tables[i]);
        const ESceneElement* element = tables[size_t(i)]->element;
        if (!outOfRange.empty())
            logDamagedFile(path, "its table " + std::to_string(i + 1) + " (played by \"" +
                                     (element != nullptr && element->name != nullptr ? element->name : "") +
                                     "\") is out of range: " + outOfRange);
    }
    // Runs after the range check, so a damaged record is not logged again for each copy.
    completeLevel(*level, int32_t(tables.size()));
    for (auto& table : tables) {
        // bind() finds the function that is wrapped just below, so it has to come first.
        table->bind();
        EValue* value = valuePool.allocate();
        value->setObject(table->function, vtFunction);
        m_tableValues.append(value);
    }
}

void EMatch3::setupLate()
{
    HoScene::setupLate();
    for (size_t i = 0; i < tables.size(); ++i) {
        if (level && int32_t(i) < level->tables.count()) {
            tables[i]->setupFromLevel(*level->tables[int32_t(i)]);
        }
        tables[i]->start();
    }
}

void EMatch3::collectAssets(EArray<const char*>& assets)
{
    const std::string path = folder + "/" + (name != nullptr ? name : "") + ".m3bin";
    // The list keeps bare pointers and the local path ends with this call, so the interned string
    // is added instead.
    const char* interned = gameStringTable().internString(path.c_str());
    if (interned != nullptr)
        assets.addUnique(interned);
    HoScene::collectAssets(assets);
}

ETable* EMatch3::tableOf(const EValue* value) const
{
    // A null object is refused first, or it would match a table that has no script function.
    if (value == nullptr || value->payload.object == nullptr)
        return nullptr;
    for (const auto& table : tables) {
        if (value->type == vtFunction && table->function == value->payload.object)
            return table.get();
        if (value->type == vtElement && table->element == value->payload.object)
            return table.get();
    }
    return nullptr;
}

ETable* EMatch3::tableOfElement(const ESceneElement* element) const
{
    for (const auto& table : tables)
        if (table->element == element)
            return table.get();
    return nullptr;
}

} // namespace NSMatch3
