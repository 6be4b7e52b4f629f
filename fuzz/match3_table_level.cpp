// Reads arbitrary bytes as a level of the table match-3 game and plays it.
// Bytes that pass the level reader play its first table; any others are
// spread over a table record directly (size, drop side, then per cell the
// flags, the first figure and a spawner with its sides, sequence and
// weights), the way a damaged level would look if it got past the reader.
// A few hundred steps follow with the pointer, drags, shuffles and side
// changes the bytes give. Nothing may crash, loop for ever or leave a
// figure in a field that does not hold it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Engine/System/KRandom.h"
#include "MiniGames/Match3Table/EMatch3.h"
#include "MiniGames/Match3Table/ETable.h"
#include "MiniGames/Match3Table/Match3Level.h"
#include "Script/HoScriptContext.h"

namespace {

using namespace NSMatch3;

class QuietHost : public HoScriptHost {
public:
    void deliverError(const char*) override {}
};

void addElement(HoScene& scene, const std::string& name, float w, float h)
{
    auto* element = new ESceneElement();
    element->initialize(&scene, name.c_str());
    element->baseWidth = w;
    element->baseHeight = h;
    element->sx.setNumber(1.0f);
    element->sy.setNumber(1.0f);
    element->x.setNumber(512.0f);
    element->y.setNumber(384.0f);
    element->z.setNumber(50.0f);
    scene.addElement(element);
    scene.updateOrder.append(element);
}

// A record from raw bytes, unchecked but for what indexing needs.
void spreadBytes(const uint8_t* data, size_t size, EInfoTable& table)
{
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    table.columns = next() % 21;
    table.rows = next() % 21;
    table.dropSide = int8_t(next());
    for (int32_t r = 0; r < kMaxSide && at < size; ++r) {
        for (int32_t c = 0; c < kMaxSide && at < size; ++c) {
            ECellInfo& cell = table.cell(c, r);
            cell.flags = next();
            cell.slot = int8_t(next());
            const uint8_t spawner = next();
            cell.hasSpawner = (spawner & 1) != 0;
            for (int32_t side = 0; side < 4; ++side)
                cell.sides[side] = (spawner >> (side + 1)) & 1;
            cell.sequenceMode = (spawner >> 5) & 1;
            cell.repeat = (spawner >> 6) & 1;
            cell.sequence[0] = int8_t(next());
            cell.sequence[1] = int8_t(next());
            for (int32_t i = 0; i < 6; ++i)
                cell.weights[i] = float(int8_t(next()));
        }
    }
    for (int32_t j = 0; j < kPrototypeSlots; ++j)
        table.kinds[j].kind = int8_t(next()) % 8;
}

void checkTable(const ETable& table)
{
    for (const auto& field : table.fields) {
        if (field->figure != nullptr && (field->figure->field != field.get() || !field->figure->inUse))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    std::unique_ptr<ELevel> level(parseLevel(data, size));
    std::unique_ptr<EInfoTable> record(new EInfoTable());
    if (level && level->tables.count() > 0)
        *record = *level->tables[0];
    else
        spreadBytes(data, size, *record);

    QuietHost host;
    EMatch3 scene;
    scene.initialize("board", "data/scenes/board");
    scene.scriptContext = new HoScriptContext(&host, &scene);
    scene.scriptContext->parseScriptText("fun e_m3_on_spawn %t %f %v {\n add #n 1\n if #n > 40 {\n set %v -1\n }\n}\n",
                                         nullptr, "fuzz", false);
    addElement(scene, "match3", 400.0f, 300.0f);
    for (int i = 0; i < 5; ++i)
        addElement(scene, "figure_0" + std::to_string(i), 40.0f, 40.0f);
    addElement(scene, "selected_figure", 40.0f, 40.0f);
    addElement(scene, "hint_figure", 40.0f, 40.0f);
    scene.scriptContext->runPreInit();
    scene.scriptContext->runInit();
    scene.setup();
    scene.setupLate();
    if (scene.tables.empty())
        __builtin_trap();
    ETable& table = *scene.tables[0];
    hoSrand(data[0]);
    table.setupFromLevel(*record);
    checkTable(table);
    for (int step = 0; step < 300; ++step) {
        const uint8_t b = data[size_t(step * 3) % size];
        const uint8_t c = data[size_t(step * 3 + 1) % size];
        table.pointerAt(float(b) * 2.0f, float(c) * 1.5f, true, (b & 1) != 0);
        if (b == 0xA5)
            table.shuffle();
        if (c == 0x5A)
            table.value("drop_side")->setNumber(float(int8_t(b)));
        table.step();
        checkTable(table);
    }
    return 0;
}
