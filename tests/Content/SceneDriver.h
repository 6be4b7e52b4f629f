#pragma once

// Drives one scene of a test content by hand: its script's variables and
// functions, and logic steps with a scripted pointer and clicks (written
// into the content as its input step would). The content is started from
// `files`, with the game's generator seeded first; `Scene` is the scene's
// class, found by the scene's name and made the current scene.

#include <map>
#include <string>

#include "Content/ContentTestSupport.h"
#include "Engine/System/KRandom.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace contenttest {

template <class Scene>
class SceneDriver {
public:
    SceneDriver(std::map<std::string, std::string> files, const char* sceneName, uint32_t seed)
        : fixture((hoSrand(seed), std::move(files)))
    {
        content = &fixture.start();
        scene = dynamic_cast<Scene*>(content->findScene(sceneName));
        if (scene != nullptr)
            content->setCurrentScene(scene);
    }

    EValue* var(const char* variable) { return scene->scriptContext->getVariable(name(variable))->value; }
    float number(const char* variable)
    {
        EValue* value = var(variable);
        return value->isNumber() ? value->payload.number : 0.0f;
    }
    void set(const char* variable, float value) { var(variable)->setNumber(value); }
    void call(const char* function) { scene->scriptContext->getFunction(name(function))->call(true); }
    ESceneElement* element(const char* element) { return scene->findElement(name(element)); }
    void pointAt(float x, float y) { content->clickState().setPointer(x, y); }
    // Logic steps of the scene without a click.
    void steps(int count)
    {
        for (int i = 0; i < count; ++i) {
            content->clickState().setClick(false);
            scene->tick();
        }
    }
    // One step with a click at (x, y).
    void clickAt(float x, float y)
    {
        pointAt(x, y);
        content->clickState().setClick(true);
        scene->tick();
        content->clickState().setClick(false);
    }
    // Steps until the scene is ready (at most 5).
    bool bind()
    {
        for (int i = 0; i < 5 && !scene->isReady(); ++i)
            steps(1);
        return scene->isReady();
    }

    ContentFixture fixture;
    HoContent* content = nullptr;
    Scene* scene = nullptr;
};

} // namespace contenttest
