#pragma once

// A bubble table for tests: a content whose scene "bubbleshooter" is a bubble
// shooter by its name. The table is 400 x 416 at (512, 300): ten
// columns of bubbles 40 wide and twelve rows, top edge at y = 92. The gun
// and "place_00" stand at (512, 700). Kinds "red", "green", "blue" (and any
// the plan adds with their properties); the script counts every report and
// holds the plan's layout lines.

#include <map>
#include <string>
#include <vector>

#include "Content/ContentTestSupport.h"
#include "Content/SceneDriver.h"
#include "Engine/System/KRandom.h"
#include "MiniGames/BubbleShooter/HoSceneBubbleShooter.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace bubbletest {

struct Kind {
    std::string name;
    // Lines "name=value" of properties set in the script's init.
    std::vector<std::pair<std::string, int>> properties;
};

struct ShooterPlan {
    std::vector<Kind> kinds = {{"red", {}}, {"green", {}}, {"blue", {}}};
    bool table = true;
    std::string init;
    std::string layouts;
    std::string extra;
};

using contenttest::elementRecord;

inline const char* kReports = "fun onDestroyed %k %x %y {\n add #destroyed 1\n}\n"
                              "fun onBubbleDrop %k {\n add #drops 1\n}\n"
                              "fun onBubbleDroped %k {\n add #dropped 1\n}\n"
                              "fun onBulletWallHit {\n add #wall_hits 1\n}\n"
                              "fun onBulletHit {\n add #bullet_hits 1\n}\n"
                              "fun onGunFired %k {\n add #fired 1\n}\n"
                              "fun onGunAddFigure %k {\n add #loaded 1\n}\n"
                              "fun onGunChangeFigure {\n add #swaps 1\n}\n"
                              "fun onNewRow {\n add #new_rows 1\n}\n"
                              "fun onStartReset {\n add #start_resets 1\n}\n"
                              "fun onReset {\n add #resets 1\n}\n"
                              "fun new_row {\n call e_new_row\n}\n"
                              "fun reset_now {\n call bubbleshooter_effect_reset\n}\n";

inline std::map<std::string, std::string> tableFiles(const ShooterPlan& plan)
{
    std::map<std::string, std::string> files;
    files["data/game.cfg"] = "scenes.paths.gameplay=scenes/\n";
    files["data/main/scenes.cfg"] = "data/main/scenes/bubbleshooter/bubbleshooter\n";
    std::string records;
    std::string init;
    int i = 0;
    for (const Kind& kind : plan.kinds) {
        records += elementRecord(kind.name, 40, 40, 100 + 50 * i, 900, 30);
        char entry[16];
        std::snprintf(entry, sizeof entry, "%02d", i++);
        init += " set $bubble_" + std::string(entry) + " $" + kind.name + "\n";
        for (const auto& property : kind.properties)
            init += " set $" + kind.name + "." + property.first + " " + std::to_string(property.second) + "\n";
    }
    if (plan.table) {
        records += elementRecord("table", 400, 416, 512, 300, 60);
        init += " set #_table $table\n";
    }
    records += elementRecord("gun", 60, 60, 512, 700, 20);
    records += elementRecord("render", 1024, 768, 512, 384, 50);
    records += elementRecord("place_00", 40, 40, 512, 700, 10);
    records += elementRecord("place_01", 40, 40, 580, 740, 10);
    files["data/main/scenes/bubbleshooter/bubbleshooter.scene"] = records;
    files["data/main/scenes/bubbleshooter/bubbleshooter.script"] =
        plan.layouts + "init {\n" + init + plan.init + "}\n" + kReports + plan.extra;
    return files;
}

class BubbleTable : public contenttest::SceneDriver<HoSceneBubbleShooter> {
public:
    explicit BubbleTable(const ShooterPlan& plan = ShooterPlan(), uint32_t seed = 1)
        : SceneDriver(tableFiles(plan), "bubbleshooter", seed)
    {
    }

    // Steps until the gun can fire again (at most `limit`).
    bool settle(int limit = 2000)
    {
        for (int i = 0; i < limit; ++i) {
            if (scene->bullet() == nullptr && scene->busy() == 0 && scene->cooldown() <= 0 && scene->isReady())
                return true;
            steps(1);
        }
        return false;
    }
    int fieldCount() { return static_cast<int>(scene->field().size()); }
};

} // namespace bubbletest
