#pragma once

// A ball-chain board for tests: a content whose scene "zuma" is a
// ball-chain scene by its name. The path runs straight along
// y = 200 from x = 0 through control points every 250 pixels; the balls are
// 40 pixels wide ("red", "green", "blue"); the gun stands at (500, 700).
// The script counts every report in variables and holds `init` and `extra`.

#include <cstdio>
#include <map>
#include <string>

#include "Content/ContentTestSupport.h"
#include "Content/SceneDriver.h"
#include "Engine/System/KRandom.h"
#include "MiniGames/Zuma/HoSceneZuma.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace zumatest {

struct BoardPlan {
    int controlPoints = 9;
    int kinds = 3;
    bool gun = true;
    // Lines of the script's "init" block.
    std::string init = " set #zuma_enable 1\n";
    // More script text.
    std::string extra;
    // More scene records (after the board's own).
    std::string records;
};

using contenttest::elementRecord;

inline const char* kKindNames[] = {"red", "green", "blue", "yellow"};

inline const char* kReports = "fun onDestroyed %kind %colour %x %y {\n add #destroyed 1\n set #last_colour %colour\n}\n"
                              "fun onBallReachedEnd %kind %colour {\n add #reached_end 1\n}\n"
                              "fun have_special %s {\n add #have_special_calls 1\n set #special %s\n}\n"
                              "fun first_ball_position %k %c %x %y %percent %count %position {\n"
                              " add #first_calls 1\n set #first_percent %percent\n set #first_position %position\n}\n"
                              "fun onHit %kind %colour {\n add #hits 1\n}\n"
                              "fun onGunFired %kind %colour {\n add #fired 1\n set #fired_colour %colour\n}\n"
                              "fun reset_game {\n call zuma_reset\n}\n"
                              "fun swap {\n call swap_bullets\n}\n";

inline std::map<std::string, std::string> boardFiles(const BoardPlan& plan)
{
    std::map<std::string, std::string> files;
    files["data/game.cfg"] = "scenes.paths.gameplay=scenes/\n";
    files["data/main/scenes.cfg"] = "data/main/scenes/zuma/zuma\n";
    std::string records;
    std::string init = plan.init;
    for (int i = 0; i < plan.controlPoints; ++i) {
        // Names that end in no digits: "$p7x" is the element, not an entry
        // of an array "$p".
        const std::string name = "p" + std::to_string(i) + "x";
        records += elementRecord(name, 10, 10, i * 250, 200, 40);
        init += " set #zuma_main_points[" + std::to_string(i) + "] $" + name + "\n";
    }
    for (int i = 0; i < plan.kinds; ++i) {
        records += elementRecord(kKindNames[i], 40, 40, 100 + 50 * i, 900, 30);
        char entry[16];
        std::snprintf(entry, sizeof entry, "%02d", i);
        init += std::string(" set $ball_") + entry + " $" + kKindNames[i] + "\n";
    }
    if (plan.gun)
        records += elementRecord("gun", 60, 60, 500, 700, 20);
    records += elementRecord("render", 1024, 768, 512, 384, 50);
    records += elementRecord("place_00", 40, 40, 500, 700, 10);
    records += elementRecord("place_01", 40, 40, 560, 740, 10);
    records += elementRecord("shield", 100, 100, 900, 700, 10);
    files["data/main/scenes/zuma/zuma.scene"] = records + plan.records;
    files["data/main/scenes/zuma/zuma.script"] = "init {\n" + init + "}\n" + kReports + plan.extra;
    return files;
}

class ZumaBoard : public contenttest::SceneDriver<HoSceneZuma> {
public:
    explicit ZumaBoard(const BoardPlan& plan = BoardPlan(), uint32_t seed = 1)
        : SceneDriver(boardFiles(plan), "zuma", seed)
    {
    }

    // A ball of a normal kind, in the chain at `index` on `position`.
    HoSceneZuma::Figure* put(int index, int colour, int position, int kind = HoSceneZuma::kNormal)
    {
        HoSceneZuma::Figure* ball = scene->makeBall(scene->normalKind(colour), kind,
                                                    kind == HoSceneZuma::kNormal ? colour : -1);
        ball->setPathPosition(position);
        scene->insertBall(index, ball);
        return ball;
    }
};

} // namespace zumatest
