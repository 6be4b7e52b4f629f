// Builds a match-3 level of the scene properties from arbitrary bytes (board
// size, table size, figure kinds with their flags and drop chances, the
// cells' figures and types, speeds, hint time, effect and tutorial kinds,
// bounce settings), reads it as the scene reads "#mg_match3Properties", and
// plays a few hundred steps with the pointer and button driven by the rest
// of the bytes. Bad levels must leave the scene unready or give a playable
// board; nothing may crash, read outside the board or loop for ever.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "MiniGames/ScenesMatch3/HoScenesMatch3.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptHost.h"
#include "Script/HoScriptObject.h"
#include "Script/HoScriptVariable.h"

namespace {

// Every input runs all the steps, even after its bytes run out. At 10 clock units a step, the last
// one starts at 3990.
constexpr int kMaxSteps = 400;

// Answers every scene look-up with the one scene under test, whatever name is asked for, and drops
// script errors, since bad levels are expected here.
class QuietHost : public HoScriptHost {
public:
    void deliverError(const char*) override {}
    HoScene* findScene(const char*) override { return scene; }
    HoScene* systemScene() override { return scene; }
    int32_t sceneCount() override { return 1; }
    HoScene* sceneAt(int32_t index) override { return index == 0 ? scene : nullptr; }
    // Not owned. It is set right after the scene is built, before any script context can ask the
    // host for it.
    HoScene* scene = nullptr;
};

// Bytes read from the front; zeros once they run out.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Running out is no error: a short input still builds a whole level, with each missing byte
    // read as 0.
    int next() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool empty() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

const char* intern(const char* text)
{
    return gameStringTable().internString(text);
}

void setNumber(HoScriptObject* object, const char* name, float value)
{
    object->getProperty(intern(name), true)->setNumber(value);
}

ESceneElement* addElement(HoScene& scene, const char* name, float width, float height, float x, float y)
{
    auto* element = new ESceneElement();
    element->initialize(&scene, name);
    element->baseWidth = width;
    element->baseHeight = height;
    element->x.setNumber(x);
    element->y.setNumber(y);
    element->sx.setNumber(1.0f);
    element->sy.setNumber(1.0f);
    return scene.addElement(element);
}

} // namespace

// libFuzzer calls this once before the first input, so the tables are built once for the whole
// run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    buildSineTables();
    return 0;
}

// The order of the next() calls is the input format: adding, removing or moving one shifts the
// meaning of every later byte, and saved inputs then build other levels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    QuietHost host;
    HoScenesMatch3 scene(nullptr);
    host.scene = &scene;
    scene.initialize(intern("match3_fuzz"), "data/scenes/fuzz");
    scene.scriptContext = new HoScriptContext(&host, &scene);
    scene.bindScript();
    HoScriptContext* context = scene.scriptContext;

    // Sizes run from 0 to 765 in steps of 3, so a table without any area is tried too.
    const float tableWidth = float(in.next() * 3);
    const float tableHeight = float(in.next() * 3);
    ESceneElement* table = addElement(scene, "table", tableWidth, tableHeight, 400.0f, 300.0f);
    if ((in.next() & 3) == 0)
        table->angle.setNumber(float(in.next() * 2));

    HoScriptObject* level = context->getObject("level");
    setNumber(level, "created", (in.next() & 15) == 0 ? 0.0f : 1.0f);
    level->getProperty(intern("table"), true)->setObject(table, vtElement);
    // Both counts run from -1 to 12: byte 13 gives 12 and byte 14 wraps to -1. Zero and negative
    // sizes are meant to reach the scene.
    const int cols = in.next() % 14 - 1;
    const int rows = in.next() % 14 - 1;
    setNumber(level, "cols", float(cols));
    setNumber(level, "rows", float(rows));
    setNumber(level, "hintTime", float(in.next() - 8));
    setNumber(level, "movingSpeed", float(in.next() % 48 - 4));

    const int kindCount = in.next() % 9;
    EValueArray* figures = context->newArray();
    for (int i = 0; i < kindCount; ++i) {
        // Named objects: unique names would be interned anew on every input.
        const std::string kindName = "kind" + std::to_string(i);
        HoScriptObject* kind = context->getObject(kindName.c_str());
        const int shape = in.next();
        // One byte gives both sides: 200 makes a picture 8 wide (200 % 64) and 50 high (200 >> 2).
        ESceneElement* picture = addElement(scene, "kind", float(shape % 64), float((shape >> 2) % 64), -100.0f, -100.0f);
        kind->getProperty(intern("background"), true)->setObject(picture, vtElement);
        setNumber(kind, "foreground", 0.0f);
        setNumber(kind, "color", float(in.next() % 5));
        // Repeated zeros make type 0 come up more often. The last two values combine bits of
        // earlier ones: 0x12 is 0x10 with 2, and 0x60 is 0x20 with 0x40.
        static const int kTypes[] = {0, 0, 0, 1, 2, 4, 0x10, 0x20, 0x40, 0x100, 0x12, 0x60};
        setNumber(kind, "type", float(kTypes[in.next() % 12]));
        // One byte value in eight classes of four, 0 among them, leaves the property unset;
        // otherwise the chance runs from -2 to 21.
        if ((in.next() & 31) != 0)
            setNumber(kind, "drop_chance", float(in.next() % 24 - 2));
        EValue* entry = context->newValue();
        entry->setObject(kind, vtObject);
        figures->append(entry);
    }
    level->getProperty(intern("figures"), true)->setObject(figures, vtArray);

    // A byte divisible by 8 leaves the level without "fields", which includes every input that has
    // already run out.
    if ((in.next() & 7) != 0) {
        EValueArray* fields = context->newArray();
        // A count of 0 or less is taken as 10 here, and one extra cell is sometimes added so that
        // the list does not fit the board. With cols 6 and rows 0 this makes 60 or 61 cells.
        const int cells = (cols > 0 ? cols : 10) * (rows > 0 ? rows : 10) + (in.next() % 5 == 0 ? 1 : 0);
        for (int i = 0; i < cells && i < 64 * 64; ++i) {
            // Cells of one content share one object, as level scripts do.
            const int figure = in.next() % (kindCount + 2) - 1;
            const int type = in.next() % 8;
            const std::string cellName = "cell" + std::to_string(figure) + "_" + std::to_string(type);
            HoScriptObject* cell = context->getObject(cellName.c_str());
            setNumber(cell, "figure", float(figure));
            setNumber(cell, "bottom", -1.0f);
            setNumber(cell, "top", -1.0f);
            setNumber(cell, "type", float(type));
            // The cell object may be shared, but each place in the array gets a value of its own.
            EValue* entry = context->newValue();
            entry->setObject(cell, vtObject);
            fields->append(entry);
        }
        level->getProperty(intern("fields"), true)->setObject(fields, vtArray);
    }
    // An odd byte makes a name take a second byte for its value, -2 to 9; an even one leaves the
    // property unset.
    for (const char* name : {"effectThunderbolt", "effectSelection", "effectExplosion", "hintSpecial", "tutorial1",
                             "tutorial2", "tutorial3"})
        if ((in.next() & 1) != 0)
            setNumber(level, name, float(in.next() % 12 - 2));
    context->getVariable("#e_ping_pong_offset")->value->setNumber(float(in.next() % 40 - 4));
    context->getVariable("#e_ping_pong_speed")->value->setNumber(float(in.next() % 20 - 2));
    // The level is handed over once it is filled, and before the first tick.
    context->getVariable("#mg_match3Properties")->value->setObject(level, vtObject);

    HoScenesMatch3::PointerState pointer;
    double clock = 0.0;
    // Both sources capture by reference, so changing the pointer or clock below is all it takes
    // for the scene to see new input.
    scene.pointerSource = [&pointer] { return pointer; };
    scene.clockSource = [&clock] { return clock; };
    for (int step = 0; step < kMaxSteps; ++step) {
        // Bit 0 is the button, bit 1 asks for a move, bits 2 to 4 pick the column and bits 5 to 7
        // the row. On a 210 by 210 table, 0xB3 presses at column 4, row 5: x = 400 - 105 + 4 * 30
        // = 415, y = 300 - 105 + 5 * 30 = 345.
        const int input = in.empty() ? 0 : in.next();
        pointer.down = (input & 1) != 0;
        // Without a move the pointer keeps its place, so a press and its release can fall on one
        // spot.
        if ((input & 2) != 0) {
            pointer.x = 400.0f - tableWidth / 2.0f + float((input >> 2) % 8) * tableWidth / 7.0f;
            pointer.y = 300.0f - tableHeight / 2.0f + float((input >> 5) % 8) * tableHeight / 7.0f;
        }
        scene.tick();
        scene.stepEffects(scene.sceneEffects, nullptr);
        clock += 10.0;
    }
    // The game is freed while its script context still exists. The pointer is then cleared because
    // the scene itself lives until the function returns.
    scene.freeGame();
    delete scene.scriptContext;
    scene.scriptContext = nullptr;
    return 0;
}
