#pragma once

// A content with scenes of the test's own for the input and event-block
// tests: the content is the scripts' host, scenes get their scripts from
// text, elements are boxes, and one script step runs the five passes of the
// content's tick over chosen scenes.

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Content/ContentTestSupport.h"
#include "Engine/Input/KInput.h"
#include "Scenes/ESceneElement.h"
#include "Content/HoInventoryItem.h"
#include "Scenes/HoScene.h"

namespace inputtest {

using contenttest::name;

// A scene whose input step is scripted by the test: it records what a real
// input step would (targets, the element under the pointer) and answers
// whether it took the pointer.
class ScriptedScene : public HoScene {
public:
    using HoScene::HoScene;
    bool processInput() override
    {
        ++inputSteps;
        if (onInput)
            return onInput(this);
        return false;
    }
    std::function<bool(ScriptedScene*)> onInput;
    int inputSteps = 0;
};

class InputWorld {
public:
    InputWorld() : fx(std::map<std::string, std::string>{})
    {
        content = &fx.make();
        system = addScene("game");
        content->setSystemScene(system);
    }
    ~InputWorld()
    {
        // Scenes go before the content they belong to.
        scenes.clear();
    }

    ScriptedScene* addScene(const char* sceneName)
    {
        auto scene = std::make_unique<ScriptedScene>(content);
        scene->initialize(name(sceneName), name("data/scenes/test"));
        scene->scriptContext = new HoScriptContext(content, scene.get());
        content->addScene(name(sceneName), scene.get());
        scenes.push_back(std::move(scene));
        return scenes.back().get();
    }

    // A shown element of the scene with a box at (x, y) of w × h.
    ESceneElement* addElement(HoScene* scene, const char* elementName, float x = 0, float y = 0, float w = 0,
                              float h = 0)
    {
        auto* element = new ESceneElement();
        element->initialize(scene, elementName);
        element->x.setNumber(x);
        element->y.setNumber(y);
        element->absolute.x.setNumber(x);
        element->absolute.y.setNumber(y);
        element->absolute.width.setNumber(w);
        element->absolute.height.setNumber(h);
        element->absolute.pivotX.setNumber(0.0f);
        element->absolute.pivotY.setNumber(0.0f);
        return scene->addElement(element);
    }

    // Parses the text into the scene's script and runs pre-init and init.
    void load(HoScene* scene, const std::string& text)
    {
        scene->scriptContext->parseScriptText(text.c_str(), nullptr, "test", false);
        scene->scriptContext->runPreInit();
        scene->scriptContext->runInit();
    }

    // The script passes of one tick over the scenes, in the tick's order.
    void runScripts(std::initializer_list<HoScene*> list)
    {
        for (HoScene* s : list)
            s->scriptContext->tickTimedClosures();
        for (HoScene* s : list)
            s->scriptContext->tickSignals();
        for (HoScene* s : list)
            s->scriptContext->resumeSignalWaits();
        for (HoScene* s : list)
            s->scriptContext->evaluateHandlers();
        for (HoScene* s : list)
            s->scriptContext->endTickSignals();
    }

    // One handler-list evaluation of the scene in a mode.
    void scan(HoScene* scene)
    {
        HoScriptHost::DispatchScope mode(*content, HoScriptHost::DispatchScope::PointerScan);
        scene->scriptContext->evaluateHandlers();
    }
    void hintQuery(HoScene* scene, bool glitter = false)
    {
        HoScriptHost::DispatchScope mode(*content, glitter ? HoScriptHost::DispatchScope::GlitterQuery
                                                           : HoScriptHost::DispatchScope::HintQuery);
        scene->scriptContext->evaluateHandlers();
    }

    EValue* variable(HoScene* scene, const char* variableName)
    {
        return contenttest::sceneVariable(scene, variableName);
    }
    float number(HoScene* scene, const char* variableName, float fallback = -999.0f)
    {
        EValue* value = variable(scene, variableName);
        return value != nullptr ? value->numberOr(fallback) : fallback;
    }

    // The scripted pointer of the window system, in window pixels (the test
    // window maps them 1:1 to design pixels).
    void pointerAt(int x, int y)
    {
        int offsetX = 0, offsetY = 0;
        float scaleX = 1.0f, scaleY = 1.0f;
        getViewTransform(offsetX, offsetY, scaleX, scaleY);
        // The window pixel whose design position truncates to (x, y).
        fx.fixture.system.cursorX = static_cast<int>(std::ceil(static_cast<float>(x) / scaleX)) + offsetX;
        fx.fixture.system.cursorY = static_cast<int>(std::ceil(static_cast<float>(y) / scaleY)) + offsetY;
    }
    // One poll of the core, as the frame makes it before the logic steps.
    void poll(bool leftDown)
    {
        if (leftDown)
            fx.fixture.system.keysDown.insert(platform::kVkLButton);
        else
            fx.fixture.system.keysDown.erase(platform::kVkLButton);
        fx.core->pollInput();
    }
    // The end of a tick's input state, as the tick's key reset makes it.
    void endTick()
    {
        HoEngine* core = fx.core.get();
        for (int i = 0; i < HoEngine::kKeyCount; ++i) {
            core->keysLatched()[i] = core->keysDown()[i];
            core->keysPressed()[i] = 0;
        }
        for (int i = 0; i < HoEngine::kButtonCount; ++i) {
            core->buttonsLatched()[i] = core->buttonsDown()[i];
            core->buttonsPressed()[i] = 0;
        }
        setLeftPressLatch(false);
        setRightPressLatch(false);
    }

    contenttest::ContentFixture fx;
    HoContent* content = nullptr;
    ScriptedScene* system = nullptr;
    std::vector<std::unique_ptr<ScriptedScene>> scenes;
};

} // namespace inputtest
