// Builds a mahjong table from arbitrary bytes and plays it: the first ten
// bytes give the table's and the tiles' sizes, the numbers of tile pictures,
// the pairs asked for and the generator's seed; the rest is the scene's
// script, whose "init" block may set the board's variables ("#e_cols_count",
// "#e_x_offset", "mj_floor_shadow" ...). Then a new game, clicks at points
// the bytes give, a shuffle and a hint. Whatever the layout, nothing may
// crash, hang or leave a tile in play that its cells do not hold.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/System/KRandom.h"
#include "Framework/EArray.h"
#include "MiniGames/Mahjong/HoMahjongBoard.h"
#include "MiniGames/Mahjong/HoSceneMahjong.h"
#include "Script/HoScriptContext.h"

namespace {

class QuietHost : public HoScriptHost {
public:
    void deliverError(const char*) override {}
};

ESceneElement* addElement(HoScene& scene, const std::string& name, float w, float h, float scale)
{
    auto* element = new ESceneElement();
    element->initialize(&scene, name.c_str());
    element->baseWidth = w;
    element->baseHeight = h;
    element->sx.setNumber(scale);
    element->sy.setNumber(scale);
    element->x.setNumber(512.0f);
    element->y.setNumber(384.0f);
    element->z.setNumber(50.0f);
    scene.addElement(element);
    scene.updateOrder.append(element);
    return element;
}

void checkBoard(HoMahjongBoard* board)
{
    if (board == nullptr || !board->valid)
        return;
    for (EFigure* tile : board->lists().inPlay)
        if (tile->upperCell == nullptr || tile->upperCell->tile != tile || tile->lowerCell->tile != tile)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10)
        return 0;
    QuietHost host;
    HoSceneMahjong scene;
    scene.initialize("mahjong", "data/scenes/mahjong");
    scene.scriptContext = new HoScriptContext(&host, &scene);
    // Sizes from 0 (no face at all) up; a scale byte of 0 is a zero scale.
    addElement(scene, "table", float(data[0]) * 4.0f, float(data[1]) * 4.0f, 1.0f);
    const float tileScale = float(data[4]) / 64.0f;
    for (int i = 0; i < data[5] % 5; ++i)
        addElement(scene, "mj_normal_0" + std::to_string(i), data[2], data[3], tileScale);
    for (int i = 0; i < data[6] % 4; ++i)
        addElement(scene, "mj_special_0" + std::to_string(i), data[2], data[3], tileScale);
    const int pairs = int(int8_t(data[7]));
    hoSrand(uint32_t(data[8]) | uint32_t(data[9]) << 8);
    std::string script(reinterpret_cast<const char*>(data + 10), size - 10);
    scene.scriptContext->parseScriptText(script.c_str(), nullptr, "fuzz", false);
    scene.scriptContext->runPreInit();
    scene.scriptContext->runInit();
    scene.setup();

    scene.newGame(pairs);
    checkBoard(scene.board());
    for (size_t i = 10; i + 1 < size && i < 40; i += 2) {
        scene.tick();
        scene.clickAt(float(data[i]) * 4.0f, float(data[i + 1]) * 3.0f);
        checkBoard(scene.board());
    }
    scene.shuffle();
    for (int i = 0; i < 70; ++i)
        scene.tick();
    checkBoard(scene.board());
    EArray<ESceneElement*> hints;
    scene.queryHint(hints);
    return 0;
}
