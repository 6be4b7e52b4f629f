#pragma once

// A core over a mounted package of game files, for tests of the content: the
// test makes its contents itself (make), or lets the core start "main" the
// way the game does (start).

#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "Content/HoContent.h"
#include "Framework/HoEngine.h"
#include "Game/HoGameTestSupport.h"
#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"

namespace contenttest {

class ContentFixture {
public:
    // `files` are paths in the package → bytes; "game.xml" and
    // "data/content.cfg" are added when missing.
    explicit ContentFixture(std::initializer_list<std::pair<const std::string, std::string>> files)
        : ContentFixture(std::map<std::string, std::string>(files))
    {
    }
    explicit ContentFixture(std::map<std::string, std::string> files)
    {
        files.emplace("game.xml", testsupport::GameFixture::gameXml("<GameName>Content</GameName>"));
        files.emplace("data/content.cfg", "main=data/main\n");
        fixture.mountPackage(files);
        HoGame& game = fixture.makeGame();
        game.createWindow();
        core = std::make_unique<HoEngine>(&game);
    }
    ~ContentFixture()
    {
        content.reset();
        core.reset();
    }
    ContentFixture(const ContentFixture&) = delete;
    ContentFixture& operator=(const ContentFixture&) = delete;

    // A content of the test's own, constructed and not initialised.
    HoContent& make(const char* name = "main", const char* folder = "data/main")
    {
        content.reset();
        content = std::make_unique<HoContent>(core.get(), core->internString(folder), core->internString(name));
        return *content;
    }
    // The core's start-up, which makes and initialises "main".
    HoContent& start()
    {
        core->init();
        return *core->getCurrentContent();
    }

    bool logHas(const std::string& text) const { return fixture.logHas(text); }

    testsupport::GameFixture fixture;
    std::unique_ptr<HoEngine> core;
    std::unique_ptr<HoContent> content;
};

using testsupport::name;

// The record of a plain element in a scene file: its size, scale 1, its
// place and its depth.
inline std::string elementRecord(const std::string& name, int w, int h, int x, int y, int z)
{
    return "O " + name + "\nW " + std::to_string(w) + "\nH " + std::to_string(h) + "\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 " +
           std::to_string(x) + "\nY 1\nK 0 " + std::to_string(y) + "\nZ 1\nK 0 " + std::to_string(z) + "\n";
}

// A scene variable of the scene's own script, or null.
inline EValue* sceneVariable(HoScene* scene, const char* variable)
{
    if (scene == nullptr || scene->scriptContext == nullptr)
        return nullptr;
    HoScriptVariable* found = scene->scriptContext->variables().findByName(name(variable));
    return found != nullptr ? found->value : nullptr;
}

// A value of the scene's property bag, or null.
inline EValue* sceneProperty(HoScene* scene, const char* property)
{
    ENamedValue* found = scene != nullptr ? scene->properties.findValue(name(property), false) : nullptr;
    return found != nullptr ? &found->value : nullptr;
}

} // namespace contenttest
