// The bubble shooter: set-up, binding, layouts, the field and its rows,
// the gun and drawing. The bullet's flight and the field's rules are in
// HoSceneBubbleShooter_play.cpp.

#include "MiniGames/BubbleShooter/HoSceneBubbleShooter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Content/HoContent.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/SceneTypeResolver.h"
#include "Scenes/SceneValues.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

using scenevalues::appendElements;
using scenevalues::arrayOf;
using scenevalues::elementOf;

namespace {

// Builds and steps the board of a bubble shooter and hands its events to script functions.
// setupGame puts the state back to its start and clears m_ready; tick then calls bindElements
// until the needed elements are found, which lays the slot grid, fills it and loads the gun. From
// then on each step aims, moves the bullet and loose bubbles, tests the limit line and may fire.
// Slots and bubbles point at each other, so whatever moves or deletes a bubble has to keep both
// sides in step. A reset runs deleteAll before setupGame, and the next bindElements builds
// everything anew.
[[maybe_unused]] const SceneKindRegistration registration("HoSceneBubbleShooter", &makeSceneOfKind<HoSceneBubbleShooter>);

// The scene script read for layouts is at most this long.
constexpr uint32_t kMaxLayoutFile = 8u << 20;

// A missing element or property reads 0, so a flag that was never written counts as off.
float propertyOf(ESceneElement* element, const char* name)
{
    if (element == nullptr)
        return 0.0f;
    ENamedValue* property = element->getCustomProperty(name, true);
    return property != nullptr ? property->value.numberOr(0.0f) : 0.0f;
}

} // namespace

// The flags are copied once here, so a later change to the kind element's properties does not
// reach bubbles already made; kindProperty reads the element afresh at each call.
HoSceneBubbleShooter::Figure::Figure(HoSceneBubbleShooter* owner, ESceneElement* element, int32_t kind)
    : HoFigure(owner, element, nullptr), kindIndex(kind)
{
    god = propertyOf(element, "god") != 0.0f;
    nodrop = propertyOf(element, "nodrop") != 0.0f;
    nosticky = propertyOf(element, "nosticky") != 0.0f;
    square = propertyOf(element, "square") != 0.0f;
}

HoSceneBubbleShooter::HoSceneBubbleShooter(HoContent* content) : HoScene(content)
{
    kindName = "HoSceneBubbleShooter";
    isMiniGame = true;
}

HoSceneBubbleShooter::~HoSceneBubbleShooter()
{
    m_standIn.unbind();
    deleteAll();
    m_lender.giveBack();
}

void HoSceneBubbleShooter::setup()
{
    HoScene::setup();
    setupGame();
}

// Gathers the kinds into a local list just to check the layout; m_kinds stays empty until
// bindElements fills it.
void HoSceneBubbleShooter::setupLate()
{
    HoScene::setupLate();
    if (!m_layoutsRead)
        readLayouts();
    std::vector<ESceneElement*> kinds;
    collectKinds(kinds);
    if (!kinds.empty())
        reportCellsOutOfRange(static_cast<int32_t>(kinds.size()));
}

// Same order as in the destructor, and all of it before the base class unloads.
void HoSceneBubbleShooter::unload()
{
    m_standIn.unbind();
    deleteAll();
    m_lender.giveBack();
    HoScene::unload();
}

EValue* HoSceneBubbleShooter::variable(const char* name)
{
    return scenevalues::scriptVariable(this, name);
}

void HoSceneBubbleShooter::call(const char* function)
{
    if (scriptContext != nullptr)
        scriptContext->getFunction(function)->callWithNumbers(nullptr, 0);
}

// The script function gets three numbers: the kind index, then the bubble's x and y.
void HoSceneBubbleShooter::callWith(const char* function, const Figure* bubble)
{
    if (scriptContext == nullptr || bubble == nullptr)
        return;
    const float numbers[3] = {static_cast<float>(bubble->kindIndex), bubble->x(), bubble->y()};
    scriptContext->getFunction(function)->callWithNumbers(numbers, 3);
}

ESceneElement* HoSceneBubbleShooter::kindElement(int32_t kindIndex) const
{
    return kindIndex >= 0 && kindIndex < kindCount() ? m_kinds[size_t(kindIndex)] : nullptr;
}

float HoSceneBubbleShooter::kindProperty(int32_t kindIndex, const char* property) const
{
    return propertyOf(kindElement(kindIndex), property);
}

const BubbleLayout* HoSceneBubbleShooter::layout(int32_t index) const
{
    return index >= 0 && index < kBubbleLayoutSlots ? m_layouts[size_t(index)].get() : nullptr;
}

std::string HoSceneBubbleShooter::scriptPath() const
{
    return folder + "/" + (name != nullptr ? name : "") + ".script";
}

const BubbleLayout* HoSceneBubbleShooter::chosenLayout(int32_t* index)
{
    // (int) of the value: a number truncated towards zero; a value that is
    // no number (never written included) reads 0.
    const float number = numberOr(variable("#_combination"), 0.0f);
    // The range is tested before the cast, since converting a float that does not fit an int is
    // undefined. 2.9 gives 2 and -0.5 gives 0; 100, -1 and NaN give -1, for which layout() returns
    // null.
    const int32_t chosen = number > -1.0f && number < float(kBubbleLayoutSlots) ? static_cast<int32_t>(number) : -1;
    if (index != nullptr)
        *index = chosen;
    return layout(chosen);
}

// Ties the script's function names to the static handlers, with this scene as their user data. Two
// of the names lead to the same swap.
void HoSceneBubbleShooter::bindCallbacks()
{
    if (scriptContext == nullptr)
        return;
    const struct {
        const char* name;
        HoScriptNativeCallback callback;
    } natives[] = {
        {"bubbleshooter_reset", nativeReset},
        {"e_switch_bubble", nativeSwitch},
        {"change_bubble_in_gun", nativeSwitch},
        {"e_new_row", nativeNewRow},
        {"bubbleshooter_effect_reset", nativeEffectReset},
    };
    for (const auto& native : natives) {
        HoScriptFunction* function = scriptContext->getFunction(native.name);
        if (function != nullptr) {
            function->nativeCallback = native.callback;
            function->userData = this;
        }
    }
}

// A script may call these from inside the game's own step: a reset waits
// until the step is over, the others act at once.
void HoSceneBubbleShooter::nativeReset(void* scene, void*)
{
    static_cast<HoSceneBubbleShooter*>(scene)->m_resetPending = true;
}

void HoSceneBubbleShooter::nativeSwitch(void* scene, void*)
{
    static_cast<HoSceneBubbleShooter*>(scene)->swapBubbles();
}

void HoSceneBubbleShooter::nativeNewRow(void* scene, void*)
{
    static_cast<HoSceneBubbleShooter*>(scene)->pushRow();
}

// Only sets a flag: startReset moves bubbles from m_field to m_destroy, which must not happen
// while tick is walking those lists. tick acts on it after its update loops.
void HoSceneBubbleShooter::nativeEffectReset(void* scene, void*)
{
    static_cast<HoSceneBubbleShooter*>(scene)->m_effectResetPending = true;
}

// The three lists own their bubbles, so a bubble may be in only one of them or it would be deleted
// twice. The layouts go as well, and clearing m_layoutsRead makes the next bindElements read the
// script again.
void HoSceneBubbleShooter::deleteAll()
{
    for (std::vector<Figure*>* list : {&m_field, &m_destroy, &m_falling}) {
        for (Figure* bubble : *list)
            delete bubble;
        list->clear();
    }
    delete m_bullet;
    m_bullet = nullptr;
    m_slots.clear();
    for (auto& entry : m_layouts)
        entry.reset();
    m_layoutsRead = false;
}

// Forgets the elements and empties the lists without deleting what they hold, so deleteAll has to
// come first once bubbles exist. The field itself is not built here but in bindElements, which
// tick calls while m_ready is false.
void HoSceneBubbleShooter::setupGame()
{
    m_ready = false;
    m_gun = m_place0 = m_place1 = m_render = m_table = nullptr;
    m_kinds.clear();
    m_busy = m_cooldown = m_shots = m_limitIndex = m_resetTime = 0;
    m_currentKind = m_nextKind = 0;
    m_parity = true;
    m_layoutCursor = 0;
    m_randomRows = 0;
    m_specialPosition = -1;
    m_cols = m_rows = 0;
    m_radius = 1.0f;
    m_diameter = 2.0f;
    m_cannonball = false;
    m_resetPending = m_effectResetPending = false;
    m_field.clear();
    m_destroy.clear();
    m_falling.clear();
    m_slots.clear();

    struct Row {
        EValue** field;
        const char* name;
        float fallback;
    };
    const Row rows[] = {
        {&m_bulletSpeed, "#_bullet_speed", 20.0f},
        {&m_dropSpeed, "#_drop_speed", 20.0f},
        {&m_stickyCeiling, "#_sticky_ceiling", 0.0f},
        {&m_newBubblesAfter, "#_new_bubbles_after", 5.0f},
        {&m_startRandomRows, "#e_start_with_random_rows", 3.0f},
        {&m_specialChance, "#e_special_chance", 2.0f},
        {&m_specialRow, "#e_special_row", 1.0f},
        {&m_special, "#e_special", 0.0f},
    };
    for (const Row& row : rows) {
        EValue* value = variable(row.name);
        *row.field = value;
        // Zero counts as unset: a script that writes 0 to "#_bullet_speed" gets 20. The value is
        // written back into the script variable, so the script sees the default too.
        if (value != nullptr && (!value->isNumber() || value->payload.number == 0.0f))
            value->setNumber(row.fallback);
    }
    bindCallbacks();
    HoEngine* engine = HoEngine::current();
    const HoConfiguration* config = engine != nullptr ? engine->getGameConfig() : nullptr;
    m_disabledRowModifier =
        config != nullptr ? config->getInteger("bubbleshooter.ios.disabled_row_modifier", 0) : 0;
}

// Appends to the list given and does not clear it. The order matters, as a kind's index is its
// place in this list and layout cells name kinds by that index.
void HoSceneBubbleShooter::collectKinds(std::vector<ESceneElement*>& kinds)
{
    const EValueArray* bubbles = arrayOf(variable("$bubble"));
    const EValueArray* first = bubbles != nullptr && bubbles->count() > 0 ? arrayOf((*bubbles)[0]) : nullptr;
    if (first != nullptr) {
        appendElements(first, kinds);
        if (bubbles->count() > 1)
            appendElements(arrayOf((*bubbles)[1]), kinds);
    } else {
        appendElements(bubbles, kinds);
    }
}

// Counts only the layout now chosen, so damage in the others is not reported here. With 6 kinds,
// the cells 0 to 5 and 255 pass and a 6 is counted.
void HoSceneBubbleShooter::reportCellsOutOfRange(int32_t kindCount)
{
    int32_t index = -1;
    const BubbleLayout* chosen = chosenLayout(&index);
    const int32_t outOfRange = chosen != nullptr ? countBubbleLayoutCellsOutOfRange(*chosen, kindCount) : 0;
    if (outOfRange > 0)
        logDamagedFile(scriptPath(), "its layout " + std::to_string(index) + " has " + std::to_string(outOfRange) +
                                         (outOfRange == 1 ? " cell" : " cells") + " out of range (a bubble kind 0 to " +
                                         std::to_string(kindCount - 1) + ", or 255 for none)");
}

void HoSceneBubbleShooter::readLayouts()
{
    // Set before the file is read, so that a script that can't be read is tried once and not again
    // at every step while bindElements is waiting for elements.
    m_layoutsRead = true;
    const std::string path = scriptPath();
    FileBuffer file;
    if (!file.readFile(path.c_str(), kMaxLayoutFile))
        return;
    std::vector<std::string> problems;
    readBubbleLayouts(reinterpret_cast<const char*>(file.data), size_t(file.size), m_layouts, &problems);
    for (const std::string& problem : problems)
        logDamagedFile(path, problem);
}

// Runs at each step until everything is found: what was found is kept and the rest is looked up
// again. Nothing is measured or built before all the elements and at least one kind exist; m_ready
// is set last.
void HoSceneBubbleShooter::bindElements()
{
    if (!m_layoutsRead)
        readLayouts();
    if (m_render == nullptr) {
        m_render = findElement("render");
        if (m_render != nullptr && !m_standIn.isBound())
            m_standIn.bind(m_render, [this](float alpha) { drawField(alpha); });
    }
    if (m_gun == nullptr)
        m_gun = findElement("gun");
    if (m_place0 == nullptr || m_place1 == nullptr) {
        // Both places are made visible because fire() hides the first one, and reloadGun takes a
        // visible first place for a loaded gun.
        m_place0 = findElement("place_00");
        m_place1 = findElement("place_01");
        if (m_place0 != nullptr)
            m_place0->setVisible(true);
        if (m_place1 != nullptr)
            m_place1->setVisible(true);
    }
    if (m_kinds.empty())
        collectKinds(m_kinds);
    m_table = elementOf(variable("#_table"));
    if (m_render == nullptr || m_gun == nullptr || m_place0 == nullptr || m_place1 == nullptr || m_table == nullptr ||
        m_kinds.empty())
        return;

    // The table's x and y are its centre, so half the scaled size is taken off to get the left and
    // top edges.
    const float tw = m_table->baseWidth * m_table->sx.numberOr(1.0f);
    const float th = m_table->baseHeight * m_table->sy.numberOr(1.0f);
    m_left = m_table->x.numberOr(0.0f) - tw / 2.0f;
    m_top = m_table->y.numberOr(0.0f) - th / 2.0f;
    m_right = m_left + tw;
    m_bottom = m_top + th;
    ESceneElement* first = m_kinds.front();
    m_diameter = first->baseWidth * first->sx.numberOr(1.0f);
    // Written as a negated test so that NaN fails it too. The diameter is a divisor below, so it
    // must not be zero.
    if (!(m_diameter >= 4.0f)) {
        logMessage("Bubble shooter: the first bubble kind is %g pixels wide; 32 are used", double(m_diameter));
        m_diameter = 32.0f;
    }
    m_radius = m_diameter / 2.0f;
    // The distance between rows of packed circles: neighbours in two rows are half a diameter
    // apart sideways and touch when their centres are one diameter apart. A diameter of 32 gives
    // sqrt(1024 - 256), about 27.7.
    m_rowHeight = std::sqrt(m_diameter * m_diameter - m_radius * m_radius);
    // Only whole columns count: a table 330 wide with bubbles of 32 has 10.
    m_cols = std::clamp(static_cast<int32_t>(tw / m_diameter), 0, 1000);
    m_rows = std::clamp(static_cast<int32_t>(th / m_rowHeight), 0, 1000);
    if (m_cols < 2 || m_rows < 2) {
        logMessage("Bubble shooter: a table of %d x %d slots is too small; a field of 8 x 10 is used", m_cols, m_rows);
        m_cols = std::max(m_cols, 8);
        m_rows = std::max(m_rows, 10);
    }
    makeSlots();
    // The limit line: the first slot below the two elements' y summed; the
    // last row when none lies below it, and never above the third row (a
    // game would end at once).
    const float limitY = m_place0->y.numberOr(0.0f) + m_gun->y.numberOr(0.0f);
    int32_t limit = (m_rows - 1) * m_cols;
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i]->y > limitY) {
            limit = static_cast<int32_t>(i);
            break;
        }
    // Slots run row by row from the top, so a smaller index lies higher. The modifier counts
    // slots, not rows: with 10 columns, a limit of 90 and a modifier of 10, the limit becomes 80,
    // one row up. The floor of 20 is the start of the third row.
    m_limitIndex = std::max(limit - m_disabledRowModifier, m_cols * 2);
    fillField();
    m_currentKind = drawGunKind();
    m_nextKind = drawGunKind();
    showKind(m_place0, m_currentKind);
    showKind(m_place1, m_nextKind);
    m_ready = true;
}

// Needs at least one kind, as the count is a divisor; bindElements does not get this far without
// one. After kGunDraws misses it takes the first kind allowed, and kind 0 if all are disabled.
int32_t HoSceneBubbleShooter::drawGunKind()
{
    const int32_t count = kindCount();
    for (int32_t draw = 0; draw < kGunDraws; ++draw) {
        const int32_t kind = hoRand() % count;
        if (kindProperty(kind, "gunshot_disable") == 0.0f)
            return kind;
    }
    for (int32_t kind = 0; kind < count; ++kind)
        if (kindProperty(kind, "gunshot_disable") == 0.0f)
            return kind;
    return 0;
}

void HoSceneBubbleShooter::showKind(ESceneElement* place, int32_t kindIndex)
{
    m_lender.lend(place, kindElement(kindIndex), holdsNumber(variable("#runtime_loading"), 1.0f));
}

// ---- the field ----

bool HoSceneBubbleShooter::isShiftedRow(int32_t row) const
{
    // With m_parity true the odd rows are shifted, with false the even ones. pushRow flips it as
    // every row moves down by one, so a row keeps its sideways position.
    return ((row & 1) != 0) == m_parity;
}

HoSceneBubbleShooter::Field* HoSceneBubbleShooter::slotAt(int32_t col, int32_t row) const
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return nullptr;
    return m_slots[size_t(row) * size_t(m_cols) + size_t(col)].get();
}

// Lays the slots row by row, the order slotAt and the limit index count on. They are held by
// pointer so that a bubble's slot pointer stays valid when pushRow moves the entries about.
void HoSceneBubbleShooter::makeSlots()
{
    m_slots.clear();
    m_slots.reserve(size_t(m_cols) * size_t(m_rows));
    for (int32_t row = 0; row < m_rows; ++row)
        for (int32_t col = 0; col < m_cols; ++col) {
            auto slot = std::make_unique<Field>();
            const bool shifted = isShiftedRow(row);
            slot->x = m_left + (shifted ? m_diameter : m_radius) + static_cast<float>(col) * m_diameter;
            slot->y = m_top + m_radius + static_cast<float>(row) * m_rowHeight;
            slot->row = row;
            slot->col = col;
            // A shifted row starts half a bubble further right, so its last slot would stick out
            // past the columns. With 10 columns of 32 its centre is at left + 320, right on the
            // edge. The slot stays in the grid to keep the index arithmetic even, but the fill
            // code leaves it empty.
            slot->outside = shifted && col == m_cols - 1;
            m_slots.push_back(std::move(slot));
        }
}

// Returns null and changes nothing when the kind doesn't exist or the slot is missing or taken.
// Otherwise bubble and slot are linked both ways and m_field owns the bubble.
HoSceneBubbleShooter::Figure* HoSceneBubbleShooter::placeBubble(int32_t kindIndex, Field* slot)
{
    ESceneElement* element = kindElement(kindIndex);
    if (element == nullptr || slot == nullptr || slot->bubble != nullptr)
        return nullptr;
    auto* bubble = new Figure(this, element, kindIndex);
    bubble->moveTo(slot->x, slot->y);
    bubble->slot = slot;
    slot->bubble = bubble;
    m_field.push_back(bubble);
    return bubble;
}

// Without a chosen layout the field gets random rows; a layout of size 0 leaves it empty at the
// start, though pushRow then adds random rows.
void HoSceneBubbleShooter::fillField()
{
    int32_t index = -1;
    const BubbleLayout* chosen = chosenLayout(&index);
    if (chosen == nullptr) {
        addRandomRows(static_cast<int32_t>(std::clamp(numberOr(m_startRandomRows, 3.0f), 0.0f, float(m_rows))),
                      false);
        return;
    }
    if (chosen->size == 0)
        return;
    // Cells of no kind stay empty, at the start and in the rows pushed later.
    reportCellsOutOfRange(kindCount());
    if (chosen->height < m_rows || chosen->width < m_cols) {
        logDamagedFile(scriptPath(), "its layout " + std::to_string(index) + " of " + std::to_string(chosen->width) +
                                         " x " + std::to_string(chosen->height) +
                                         " cells is smaller than the field of " + std::to_string(m_cols) + " x " +
                                         std::to_string(m_rows) + "; the field stays empty");
        return;
    }
    // The board opens two thirds down the layout, and the rows above come in one by one through
    // pushRow. A height of 30 starts at row 20, so the first pushed row is 19.
    m_layoutCursor = (chosen->height / 3) * 2;
    for (int32_t row = 0; row < m_rows; ++row)
        for (int32_t col = 0; col < m_cols; ++col) {
            // Rows past the layout's end are empty.
            const uint8_t value = chosen->at(col, m_layoutCursor + row);
            Field* slot = slotAt(col, row);
            if (value != kBubbleLayoutEmpty && value < kindCount() && !slot->outside)
                placeBubble(value, slot);
        }
}

int32_t HoSceneBubbleShooter::randomRowKind()
{
    const int32_t count = kindCount();
    auto plain = [this](int32_t kind) {
        return kindProperty(kind, "cannonball") == 0.0f && kindProperty(kind, "bomb") == 0.0f &&
               kindProperty(kind, "god") == 0.0f && kindProperty(kind, "square") == 0.0f;
    };
    for (int32_t draw = 0; draw < kGunDraws; ++draw) {
        const int32_t kind = hoRand() % count;
        if (plain(kind))
            return kind;
    }
    // Few plain kinds among many: the first plain one rather than a special.
    for (int32_t kind = 0; kind < count; ++kind)
        if (plain(kind))
            return kind;
    return 0;
}

// When pushing, only row 0 is filled; otherwise rows 0 to count - 1. Slots already taken are
// skipped. The count of random rows runs on over calls, so a "#e_special_row" of 3 makes every
// third row special, whether laid at the start or pushed later.
void HoSceneBubbleShooter::addRandomRows(int32_t count, bool pushing)
{
    const int32_t specialRow = std::max(1, static_cast<int32_t>(numberOr(m_specialRow, 1.0f)));
    const int32_t s = std::max(1, static_cast<int32_t>(numberOr(m_specialChance, 2.0f)));
    for (int32_t r = 0; r < count; ++r) {
        ++m_randomRows;
        const bool special = m_randomRows % specialRow == 0;
        const int32_t row = pushing ? 0 : r;
        int32_t u = 0;
        m_specialPosition = -1;
        for (int32_t j = 0; j < m_cols; ++j) {
            Field* slot = slotAt(j, row);
            if (slot == nullptr || slot->outside || slot->bubble != nullptr)
                continue;
            // Splits the row into stretches and draws one special place in each. With 12 columns
            // and a chance value of 2, spacing is (12 - 4 - 1) / 2 = 3: at column 2 a place from 2
            // to 4 is drawn and u becomes 5, so the next draw comes at column 7, for 7 to 9.
            if (special && m_specialPosition < 0 && j > u + 1) {
                const int32_t spacing = std::max(1, (m_cols - 4 - (s - 1)) / s);
                m_specialPosition = j + hoRand() % spacing;
                u = j + spacing;
            }
            if (special && j == m_specialPosition && j != 0) {
                placeBubble(static_cast<int32_t>(numberOr(m_special, 0.0f)), slot);
                m_specialPosition = -1;
                // If the special kind does not exist the slot is still empty, and an ordinary
                // bubble fills it below.
                if (slot->bubble != nullptr)
                    continue;
            }
            placeBubble(randomRowKind(), slot);
        }
    }
}

// Does nothing while bubbles are bursting or a reset is under way. Otherwise all slots move down a
// row with their bubbles, and the bottom row's slots are reused at the top.
void HoSceneBubbleShooter::pushRow()
{
    if (!m_ready || m_busy > 0 || m_resetTime != 0)
        return;
    m_shots = 0;
    call("onNewRow");
    // The last row's slots become the new top row.
    std::vector<std::unique_ptr<Field>> recycled;
    for (int32_t col = 0; col < m_cols; ++col)
        recycled.push_back(std::move(m_slots[size_t(m_rows - 1) * size_t(m_cols) + size_t(col)]));
    // Cuts off the entries that the moves above left null, before the loop below reads each slot.
    m_slots.resize(size_t(m_rows - 1) * size_t(m_cols));
    for (auto& slot : m_slots) {
        slot->row += 1;
        slot->y += m_rowHeight;
        if (slot->bubble != nullptr)
            slot->bubble->moveTo(slot->x, slot->y);
    }
    const BubbleLayout* chosen = chosenLayout();
    const bool fromLayout = chosen != nullptr && chosen->size > 0;
    if (fromLayout) {
        --m_layoutCursor;
        // Once the cursor passes the lowest row that has cells it starts again from the highest,
        // so a layout never runs out of rows.
        if (m_layoutCursor < chosen->minRow)
            m_layoutCursor = chosen->maxRow;
    }
    for (int32_t col = 0; col < m_cols; ++col) {
        Field* slot = recycled[size_t(col)].get();
        if (slot->bubble != nullptr) {
            // A bubble left in the last row goes with it.
            Figure* bubble = slot->bubble;
            // Taken out of m_field before it is deleted, so that the list holds no dangling
            // pointer.
            m_field.erase(std::remove(m_field.begin(), m_field.end(), bubble), m_field.end());
            deleteSharedFigure(bubble);
            slot->bubble = nullptr;
        }
        // The new top row is laid like the row below the present top one.
        slot->x = m_slots[size_t(m_cols) + size_t(col)]->x;
        slot->y = m_top + m_radius;
        slot->row = 0;
        slot->col = col;
        // Uses the parity from before the flip: the new row is shifted exactly when m_parity was
        // true, which is what isShiftedRow(0) answers after the flip below.
        slot->outside = m_parity && col == m_cols - 1;
    }
    m_slots.insert(m_slots.begin(), std::make_move_iterator(recycled.begin()), std::make_move_iterator(recycled.end()));
    m_parity = !m_parity;
    if (fromLayout) {
        for (int32_t col = 0; col < m_cols; ++col) {
            Field* slot = slotAt(col, 0);
            const uint8_t value = chosen->at(col, m_layoutCursor);
            if (!slot->outside && value != kBubbleLayoutEmpty && value < kindCount())
                placeBubble(value, slot);
        }
    } else {
        addRandomRows(1, true);
    }
    // The new row may have gaps, so bubbles below it may have lost their hold on the top.
    dropLoose();
}

// ---- the step ----

void HoSceneBubbleShooter::tick()
{
    HoScene::tick();
    if (frameCounter <= 1)
        return;
    // setupGame clears the flag. "onReset" is called before bindElements builds the field, so a
    // "#_combination" the script writes there already counts for the new board.
    if (m_resetPending) {
        m_standIn.unbind();
        deleteAll();
        setupGame();
        call("onReset");
    }
    if (!m_ready) {
        bindElements();
        return;
    }
    // While this holds 0 the whole game stands still: no aiming, flight or updates.
    if (holdsNumber(variable("#bubbleshooter_enable"), 0.0f))
        return;
    aim();
    if (getRightPressLatch())
        swapBubbles();
    flyBullet();
    updateFalling();
    updateBursting();
    const EValue* minimum = variable("#_minimum_rows");
    if (minimum != nullptr && minimum->isNumber()) {
        // The number is a row index from 0: with 4, the fifth row must hold a bubble, else a row
        // is pushed. At most one row comes per step, so a cleared field fills up gradually. 0,
        // negative numbers and numbers past the last row switch the rule off.
        const int32_t n = static_cast<int32_t>(minimum->payload.number);
        if (n > 0 && n < m_rows) {
            bool holds = false;
            for (int32_t col = 0; col < m_cols && !holds; ++col)
                holds = slotAt(col, n)->bubble != nullptr;
            if (!holds)
                pushRow();
        }
    }
    if (m_bullet != nullptr)
        m_bullet->update();
    for (std::vector<Figure*>* list : {&m_field, &m_destroy, &m_falling})
        for (Figure* bubble : *list)
            bubble->update();
    if (m_effectResetPending) {
        m_effectResetPending = false;
        startReset();
    }
    checkLimit();
    // A disabled gun also stops the cooldown, which is counted down only at the end of a full
    // step.
    if (holdsNumber(variable("#bubbleshooter_gun_enable"), 0.0f))
        return;
    HoContent* game = content();
    if (game != nullptr && game->clickState().click())
        fire();
    --m_cooldown;
}

// m_resetTime is 0 in normal play, when any bubble at or past m_limitIndex starts the reset.
// Afterwards it is the step to wait for before the board is rebuilt.
void HoSceneBubbleShooter::checkLimit()
{
    if (m_resetTime == 0) {
        for (size_t i = size_t(std::max(m_limitIndex, 0)); i < m_slots.size(); ++i)
            if (m_slots[i]->bubble != nullptr) {
                startReset();
                break;
            }
        return;
    }
    if (m_field.empty() && frameCounter > m_resetTime) {
        m_standIn.unbind();
        deleteAll();
        setupGame();
        call("onReset");
    }
}

// Moves the whole field to m_destroy and frees the slots, so checkLimit finds m_field empty. A
// second call while a reset runs does nothing.
void HoSceneBubbleShooter::startReset()
{
    if (m_resetTime != 0)
        return;
    call("onStartReset");
    ESceneElement* particle = elementOf(variable("#_destroying_element"));
    // Goes from the last bubble to the first; m_field is left alone until the loop is done and
    // then cleared in one go.
    for (size_t i = m_field.size(); i-- > 0;) {
        Figure* bubble = m_field[i];
        bubble->announced = true;
        if (particle != nullptr) {
            auto* child = new HoFigure(this, particle, bubble);
            child->setX(bubble->x());
            child->setY(bubble->y());
            bubble->addChild(child);
        }
        bubble->mark = frameCounter + 1000;
        if (bubble->slot != nullptr)
            bubble->slot->bubble = nullptr;
        bubble->slot = nullptr;
        m_destroy.push_back(bubble);
        ++m_busy;
    }
    // One more than the bubbles moved, so m_busy is above zero even if the field was empty, and
    // both firing and new rows are held back.
    ++m_busy;
    m_field.clear();
    // A reset started at step 1000 waits for 1200, so the rebuild comes at step 1201 at the
    // earliest.
    m_resetTime = frameCounter + 200;
}

// ---- the gun ----

void HoSceneBubbleShooter::aim()
{
    HoContent* game = content();
    const float px = game != nullptr ? game->clickState().pointerX() : 0.0f;
    const float py = game != nullptr ? game->clickState().pointerY() : 0.0f;
    const float gx = m_gun->x.numberOr(0.0f);
    const float gy = m_gun->y.numberOr(0.0f);
    // The arguments are x first, then y, so 0 degrees points down the screen, 90 right, 180
    // straight up and 270 left.
    float angle = std::atan2(px - gx, py - gy) * 180.0f / 3.14159265358979323846f;
    if (angle < 0.0f)
        angle += 360.0f;
    // The gun may turn from 100 to 260 degrees. The value set here lies just outside that range on
    // purpose: the gun is drawn at its stop, while the test below returns and m_aim keeps its last
    // point.
    if (angle > 260.0f)
        angle = 260.1f;
    if (angle < 100.0f)
        angle = 99.9f;
    m_gun->setAngle(angle);
    m_gun->markChanged();
    if (angle < 100.0f || angle > 260.0f)
        return;
    // The line through the gun and the pointer against the top edge, else
    // against the wall it meets first.
    const float slope = (py - gy + 1e-6f) / (px - gx + 1e-6f);
    const float atTop = gx + (m_top - gy) / slope;
    if (atTop < m_left)
        m_aim = KVector2{m_left, gy + slope * (m_left - gx)};
    else if (atTop > m_right)
        m_aim = KVector2{m_right, gy + slope * (m_right - gx)};
    else
        m_aim = KVector2{atTop, m_top};
}

// Refused while a bullet flies.
void HoSceneBubbleShooter::swapBubbles()
{
    if (m_bullet != nullptr || !m_ready)
        return;
    showKind(m_place0, m_nextKind);
    showKind(m_place1, m_currentKind);
    std::swap(m_currentKind, m_nextKind);
    call("onGunChangeFigure");
}

void HoSceneBubbleShooter::fire()
{
    // m_ready is tested first because checkLimit may have torn down the board earlier in the same
    // step, leaving the elements null.
    if (!m_ready || m_cooldown > 0 || m_bullet != nullptr || m_busy != 0)
        return;
    ESceneElement* element = kindElement(m_currentKind);
    if (element == nullptr)
        return;
    m_bullet = new Figure(this, element, m_currentKind);
    m_bullet->mark = frameCounter;
    const float cx = m_place0->cx.numberOr(0.0f);
    const float cy = m_place0->cy.numberOr(0.0f);
    m_bullet->moveTo(cx, cy);
    setDirection(std::atan2(m_aim.x - cx, m_aim.y - cy) * 180.0f / 3.14159265358979323846f);
    // The hidden place marks the gun as empty until reloadGun shows it again.
    m_place0->setVisible(false);
    ++m_shots;
    // Kept apart from m_currentKind, which reloadGun moves on to the next bubble.
    m_cannonball = kindProperty(m_currentKind, "cannonball") != 0.0f;
    callWith("onGunFired", m_bullet);
}

void HoSceneBubbleShooter::setDirection(float degrees)
{
    // Angles from atan2 are negative for shots to the left, and % keeps the sign, so the index is
    // brought back into the table below. 180 degrees gives (0, -1), straight up.
    int index = static_cast<int>(degrees * kSineTableFactor) % kSineTableSize;
    if (index < 0)
        index += kSineTableSize;
    m_angle = degrees;
    m_direction = KVector2{sinTable[index], cosTable[index]};
}

// Moves the next bubble up and draws a new one by weight, in percent. Kinds with a "chance" get
// just that; the rest is split evenly among the kinds still on the field, leaving out disabled
// ones and the one about to be loaded.
void HoSceneBubbleShooter::reloadGun()
{
    if (m_place0 == nullptr || m_place0->visible)
        return;
    const int32_t count = kindCount();
    std::vector<float> weights(size_t(count), 0.0f);
    std::vector<bool> shares(size_t(count), false);
    float chances = 0.0f;
    int32_t sharing = 0;
    for (int32_t kind = 0; kind < count; ++kind) {
        const float chance = kindProperty(kind, "chance");
        if (chance > 0.0f) {
            weights[size_t(kind)] = chance;
            chances += chance;
            continue;
        }
        const bool onField = std::any_of(m_field.begin(), m_field.end(),
                                         [kind](const Figure* bubble) { return bubble->kindIndex == kind; });
        if (kindProperty(kind, "gunshot_disable") != 0.0f || kind == m_nextKind || !onField)
            continue;
        shares[size_t(kind)] = true;
        ++sharing;
    }
    // Chances of 10 and 20 leave 70, so two sharing kinds get 35 each. Chances of 80 and 70 sum to
    // 150 and are scaled to about 53.3 and 46.7, with nothing left to share.
    const float left = 100.0f - std::min(chances, 100.0f);
    for (int32_t kind = 0; kind < count; ++kind) {
        if (chances > 100.0f && weights[size_t(kind)] > 0.0f)
            weights[size_t(kind)] *= 100.0f / chances;
        if (shares[size_t(kind)])
            weights[size_t(kind)] = left / static_cast<float>(sharing);
    }
    const float roll = static_cast<float>(hoRand() % 100);
    // Kind 0 is the answer when the weights do not reach the roll, as with a single chance of 30,
    // no sharing kind and a roll of 50.
    int32_t pick = 0;
    float total = 0.0f;
    for (int32_t kind = 0; kind < count; ++kind) {
        total += weights[size_t(kind)];
        // Walks the running total: with weights 35, 35, 10 and 20, a roll of 40 passes the first
        // kind (35) and stops at the second (70).
        if (total > roll) {
            pick = kind;
            break;
        }
    }
    m_currentKind = m_nextKind;
    m_nextKind = pick;
    showKind(m_place0, m_currentKind);
    showKind(m_place1, m_nextKind);
    m_place0->setVisible(true);
    // A passing figure, made only to hand the kind and position to the script; it never enters a
    // list and is deleted right after.
    auto* shown = new Figure(this, kindElement(m_currentKind), m_currentKind);
    shown->moveTo(m_place0->cx.numberOr(0.0f), m_place0->cy.numberOr(0.0f));
    callWith("onGunAddFigure", shown);
    deleteSharedFigure(shown);
}

// ---- drawing ----

void HoSceneBubbleShooter::drawField(float alpha)
{
    for (std::vector<Figure*>* list : {&m_field, &m_destroy, &m_falling})
        for (Figure* bubble : *list)
            bubble->render(alpha);
    // Drawn after the lists, so the bullet lies over the bubbles.
    if (m_bullet != nullptr)
        m_bullet->render(alpha);
    if (HoEngine* engine = HoEngine::current())
        engine->flushBatch();
}
