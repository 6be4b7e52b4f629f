#pragma once

// A hidden-object room for tests: a content whose scene "hall" has the
// hidden-object child scene "ho_room" (full name "hall_ho_room") with the
// elements, groups and script a test asks for, started the way the game
// starts its contents. Optionally a list font made by the font maker and
// localized names.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Content/ContentTestSupport.h"
#include "Engine/System/KRandom.h"
#include "Engine/Text/TextTestSupport.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Script/HoScriptContext.h"
#include "TestSupport.h"

namespace hotest {

struct RoomPlan {
    // Element names of the room, in element order; each a 20 x 20 element.
    std::vector<std::string> elements;
    // Script text of the room (its "fun" blocks may call the natives).
    std::string script;
    // Extra scene-file records (groups: "C name 0 0" and "c member").
    std::string sceneRecords;
    // Extra lines of "data/game.cfg".
    std::string gameConfig;
    // Localized texts: key → text ("hall_" + object name).
    std::map<std::string, std::string> texts;
    // Make font 1 with the font maker (skipped when DejaVu is missing).
    bool font = false;
    // The "particles" system scene with the hidden-object particles.
    bool particles = false;
    // Extra package files.
    std::map<std::string, std::string> files;
    // The room is a scene of its own, "ho_room", with no parent scene.
    bool topLevel = false;
    // Pictures drawn by ImageMagick: package path → its arguments before the
    // output name (e.g. "-size 40x20 xc:red").
    std::map<std::string, std::string> pictures;
};

// The functions the room's script always has: they count the events.
inline const char* kEventCounters = "fun ho_found {\n add #found_calls 1\n}\n"
                                    "fun ho_finished {\n add #finished_calls 1\n}\n"
                                    "fun ho_init_iteration %n {\n set #iteration_seen %n\n}\n"
                                    "fun ho_riddle_activated {\n add #riddle_calls 1\n}\n"
                                    "fun ho_on_find_random_item {\n add #hint_calls 1\n}\n";

inline std::string elementRecords(const std::vector<std::string>& names)
{
    std::string text;
    int i = 0;
    for (const std::string& name : names) {
        text += "O " + name + "\nW 20\nH 20\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 " + std::to_string(40 + 30 * (i % 30)) +
                "\nY 1\nK 0 " + std::to_string(100 + 30 * (i / 30)) + "\nZ 1\nK 0 " + std::to_string(10 + i) + "\n";
        ++i;
    }
    return text;
}

class HoRoom {
public:
    explicit HoRoom(const RoomPlan& plan) : fixture(files(plan))
    {
        content = &fixture.start();
        scene = dynamic_cast<HoSceneHo*>(content->findScene(plan.topLevel ? "ho_room" : "hall_ho_room"));
    }

    static bool fontAvailable() { return testsupport::haveTool(testsupport::kDejaVuSans); }

    // The room's "#" variable (created when missing).
    EValue* var(const char* name) { return scene->scriptContext->getVariable(name)->value; }
    float number(const char* name)
    {
        EValue* value = var(name);
        return value->isNumber() ? value->payload.number : -1.0f;
    }
    void setText(const char* name, const char* text) { var(name)->setText(contenttest::name(text)); }
    // Calls a function of the room's script.
    void call(const char* function) { scene->scriptContext->getFunction(function)->call(true); }
    ESceneElement* element(const char* name) { return scene->findElement(name); }
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            scene->tick();
    }
    // Object names in list order.
    std::vector<std::string> list() const
    {
        std::vector<std::string> names;
        for (HoSceneHOItem* object : scene->objects)
            names.push_back(object->name);
        return names;
    }

    contenttest::ContentFixture fixture;
    HoContent* content = nullptr;
    HoSceneHo* scene = nullptr;

private:
    static std::map<std::string, std::string> files(const RoomPlan& plan)
    {
        std::map<std::string, std::string> files = plan.files;
        files["data/game.cfg"] = "scenes.paths.gameplay=scenes/\ntextures.atlas_format=png\n" + plan.gameConfig;
        const std::string roomFolder = plan.topLevel ? "data/main/scenes/ho_room/" : "data/main/scenes/hall/ho_room/";
        files["data/main/scenes.cfg"] = std::string(plan.particles ? "data/main/common/particles/particles\n" : "") +
                                        "data/main/scenes/hall/hall\n" + roomFolder + "ho_room\n";
        if (plan.particles) {
            files["data/particles/hotest_glow.particles"] = "E 100\nL 1\n";
            std::string records;
            for (const char* name : {"ho_found", "ho_dissolve", "ho_dissolve2", "ho_dissolve3", "ho_dissolve4",
                                     "ho_dissolve5", "ho_siluete_found"})
                records += std::string("O ") + name + ":hotest_glow.particles\nW 10\nH 10\n";
            files["data/main/common/particles/particles.scene"] = records;
        }
        files["data/main/scenes/hall/hall.scene"] = "O floor\nW 10\nH 10\nS 1\nK 0 1\n";
        files[roomFolder + "ho_room.scene"] = elementRecords(plan.elements) + plan.sceneRecords;
        files[roomFolder + (plan.topLevel ? "ho_room.script" : "hall_ho_room.script")] =
            std::string(kEventCounters) + plan.script;
        if (!plan.texts.empty()) {
            std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LOCALIZATION>\n";
            for (const auto& [key, text] : plan.texts)
                xml += "<TEXT><TEXT_KEY>" + key + "</TEXT_KEY><TEXT_VALUE>" + text + "</TEXT_VALUE></TEXT>\n";
            files["data/texts/Localization.xml"] = xml + "</LOCALIZATION>\n";
        }
        if (plan.font && fontAvailable()) {
            testsupport::TempDir made;
            if (testsupport::runFontMaker(made.path(), "font_1", 12, "32-126", "128x128") == 0) {
                files["data/texts/fonts.cfg"] = "Arial=24 Serif/30 =1\n";
                files["data/texts/font_1.ktext"] = testsupport::readFile(made / "font_1.ktext");
                files["data/texts/font_1_0.png"] = testsupport::readFile(made / "font_1_0.png");
            }
        }
        if (!plan.pictures.empty()) {
            testsupport::TempDir made;
            for (const auto& [path, arguments] : plan.pictures) {
                if (testsupport::runCommand("/usr/bin/convert " + arguments + " picture.png", made.path()) == 0)
                    files[path] = testsupport::readFile(made / "picture.png");
            }
        }
        return files;
    }
};

} // namespace hotest
