#pragma once

// A scene for the scene-state fuzz targets: "room" with the elements "door",
// "lamp" and "box", the group "crop" (holding "box"), a script context with a
// variable, a task and a signal, on its own host. Everything a load makes is
// freed with the room.

#include "Framework/HoStringTable.h"
#include "Saves/HoHostSaveLinks.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptHost.h"
#include "Script/HoScriptVariable.h"

class FuzzRoomHost : public HoScriptHost {
public:
    HoScene* findScene(const char* name) override { return scene != nullptr && scene->name == name ? scene : nullptr; }
    int32_t sceneCount() override { return scene != nullptr ? 1 : 0; }
    HoScene* sceneAt(int32_t) override { return scene; }
    void deliverError(const char*) override {}
    HoScene* scene = nullptr;
};

struct FuzzSceneRoom {
    FuzzSceneRoom()
    {
        scene.initialize("room", "data/fuzz");
        scene.scriptContext = new HoScriptContext(&host, &scene);
        host.scene = &scene;
        for (const char* elementName : {"door", "lamp", "box"}) {
            auto* element = new ESceneElement();
            element->initialize(&scene, elementName);
            element->stateTouched = true;
            scene.addElement(element);
        }
        auto* crop = new ESceneGroup();
        crop->initialize(&scene, gameStringTable().internString("crop"));
        crop->members.append(scene.findLoadedElement(gameStringTable().internString("box")));
        scene.addGroup(crop);
        scene.scriptContext->getVariable(gameStringTable().internString("#progress"))->value->setNumber(3.0f);
        scene.scriptContext->getTask(gameStringTable().internString("open_door"));
        scene.scriptContext->getSignal(gameStringTable().internString("rang"));
    }

    FuzzRoomHost host;
    HoScene scene;
    HoHostSaveLinks links{host};
};
