#pragma once

// The scene-type factory: picks the class of each scene a content creates,
// from "data/templates.cfg" (scene name = class name), else from the shape of
// the scene's name, else the plain HoScene.
//
// Scene kinds whose classes are not part of this build (none registered
// itself) are made as plain scenes that carry their kind's class name in
// HoScene::kindName.
//
// One resolver serves the whole game; the content makes it on first use.
// Used by the thread that builds a content (the loader thread or the main
// thread), one at a time.

#include <new>

#include "Framework/EArray.h"

class HoConfiguration;
class HoContent;
class HoResourceManager;
class HoScene;

// A scene kind's maker: a new scene of the kind for the content (owned by
// the caller), or null when the memory cannot be had.
using SceneKindMaker = HoScene* (*)(HoContent* content);

// Enters a kind into the factory's table under its class name: the name
// rules and "data/templates.cfg" then make that kind's scenes with `maker`.
// Each kind registers itself from its own folder under source/MiniGames/
// through a SceneKindRegistration at namespace scope. False when the name is
// already taken or an argument is null.
bool registerSceneKind(const char* className, SceneKindMaker maker);
// The maker registered under the class name, or null.
SceneKindMaker sceneKindMaker(const char* className);

struct SceneKindRegistration {
    SceneKindRegistration(const char* className, SceneKindMaker maker) { registerSceneKind(className, maker); }
};

// The maker of a kind whose constructor takes the content: a new scene, or
// null when the memory cannot be had. Instantiated in the kind's own folder,
// where the content's class is known:
//     const SceneKindRegistration registration("HoSceneKind", &makeSceneOfKind<HoSceneKind>);
template <typename Kind>
HoScene* makeSceneOfKind(HoContent* content)
{
    return new (std::nothrow) Kind(content);
}

class ESceneTypeResolverHandler {
public:
    virtual ~ESceneTypeResolverHandler() = default;
    // A new scene for that name (owned by the caller), or null. A handler
    // that sets `handled` ends the search with its result, even null.
    virtual HoScene* resolve(const char* sceneName, HoContent* content, bool& handled) = 0;
};

// The classes named in "data/templates.cfg": the first entry whose key equals
// the scene name (exactly) decides; a class name it does not know is passed
// over.
class ETemplateSceneTypeResolverHandler : public ESceneTypeResolverHandler {
public:
    // Takes "data/templates.cfg" from the manager (loaded at once); without a
    // manager or file there are no entries.
    explicit ETemplateSceneTypeResolverHandler(HoResourceManager* manager);
    // Uses a configuration that the caller keeps alive (tests, tools).
    explicit ETemplateSceneTypeResolverHandler(HoConfiguration* templates) : m_templates(templates) {}
    HoScene* resolve(const char* sceneName, HoContent* content, bool& handled) override;

private:
    HoConfiguration* m_templates = nullptr;
};

// The kinds chosen by the scene's name ("match3_", "ho_", "iho_" ...).
class EDefaultSceneTypeResolverHandler : public ESceneTypeResolverHandler {
public:
    HoScene* resolve(const char* sceneName, HoContent* content, bool& handled) override;
};

class SceneTypeResolver {
public:
    // The template handler (from the manager's "data/templates.cfg"), then
    // the name rules.
    explicit SceneTypeResolver(HoResourceManager* manager);
    // The same with a templates configuration the caller keeps alive.
    explicit SceneTypeResolver(HoConfiguration* templates);
    // Deletes the handlers.
    ~SceneTypeResolver();
    SceneTypeResolver(const SceneTypeResolver&) = delete;
    SceneTypeResolver& operator=(const SceneTypeResolver&) = delete;

    // A new scene for the content (owned by the caller): the first handler
    // that answers decides, else a plain HoScene.
    HoScene* resolve(const char* sceneName, HoContent* content);

private:
    EArray<ESceneTypeResolverHandler*> m_handlers;
};
