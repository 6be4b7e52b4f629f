/*
 * Chooses and creates the scene object for a scene name. SceneTypeResolver asks its handlers in
 * order, each turns the name into a class name, and makeScene looks that class up in a table of
 * registered makers. A class without a maker becomes a plain scene that carries its name. The
 * plain scene comes from the same table, so a maker for "HoScene" must be registered before scenes
 * are resolved, or the fallback yields null.
 */
#include "Scenes/SceneTypeResolver.h"

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "Framework/HoConfiguration.h"
#include "Framework/HoResourceManager.h"
#include "Framework/TextPrefix.h"
#include "Scenes/HoScene.h"

namespace {

// Neither text may be null; the callers test for that first.
bool equals(const char* text, const char* other)
{
    return std::strcmp(text, other) == 0;
}

// The kinds registered by their own folders, by class name.
std::map<std::string, SceneKindMaker, std::less<>>& sceneKinds()
{
    // Created at the first call, so registrations that run during static initialisation find it
    // ready whatever order the source files start in. std::less<> allows a search by string_view
    // without building a string.
    static std::map<std::string, SceneKindMaker, std::less<>> kinds;
    return kinds;
}

// A plain scene of the content: the content layer registers its maker as
// the kind "HoScene". Null when there is none or the memory cannot be had.
HoScene* makePlainScene(HoContent* content)
{
    SceneKindMaker maker = sceneKindMaker("HoScene");
    return maker != nullptr ? maker(content) : nullptr;
}

// A scene of a kind: made by the kind's maker when the kind is registered,
// else a plain scene carrying the kind's class name; null when the memory
// cannot be had, so that the next handler is asked.
HoScene* makeScene(HoContent* content, const char* kindName)
{
    SceneKindMaker maker = sceneKindMaker(kindName);
    if (maker != nullptr)
        return maker(content);
    HoScene* scene = makePlainScene(content);
    if (scene != nullptr)
        scene->kindName = kindName;
    return scene;
}

} // namespace

bool registerSceneKind(const char* className, SceneKindMaker maker)
{
    if (className == nullptr || maker == nullptr)
        return false;
    // emplace leaves an existing entry alone, so the first maker registered for a name stays and a
    // second attempt returns false.
    return sceneKinds().emplace(className, maker).second;
}

SceneKindMaker sceneKindMaker(const char* className)
{
    if (className == nullptr)
        return nullptr;
    auto& kinds = sceneKinds();
    auto found = kinds.find(std::string_view(className));
    return found != kinds.end() ? found->second : nullptr;
}

ETemplateSceneTypeResolverHandler::ETemplateSceneTypeResolverHandler(HoResourceManager* manager)
{
    if (manager != nullptr)
        m_templates = manager->getConfiguration("data/templates.cfg", true);
}

HoScene* ETemplateSceneTypeResolverHandler::resolve(const char* sceneName, HoContent* content, bool&)
{
    if (m_templates == nullptr || sceneName == nullptr)
        return nullptr;
    // The first entry with the name decides, and later duplicates are not read. If its class is
    // not in the list, null is returned with `handled` unset, so the name rules get their turn.
    for (HoConfigurationValue* entry : m_templates->values()) {
        if (entry == nullptr || entry->key() == nullptr || !equals(entry->key(), sceneName))
            continue;
        const char* className = entry->getText() != nullptr ? entry->getText() : "";
        static const char* const kKnown[] = {"HoSceneStrategyGuide", "ESceneCredits", "NSMatch3::EMatch3",
                                             "HoSceneMahjong"};
        // The literal is passed on instead of the configuration's text, so the kind name does not
        // depend on how long that text lives.
        for (const char* known : kKnown)
            if (equals(className, known))
                return makeScene(content, known);
        return nullptr;
    }
    return nullptr;
}

HoScene* EDefaultSceneTypeResolverHandler::resolve(const char* name, HoContent* content, bool&)
{
    if (name == nullptr)
        return nullptr;
    if (equals(name, "alt_ho_match3") || startsWith(name, "match3_"))
        return makeScene(content, "HoScenesMatch3");
    if (equals(name, "zuma"))
        return makeScene(content, "HoSceneZuma");
    if (equals(name, "bubbleshooter"))
        return makeScene(content, "HoSceneBubbleShooter");
    if (equals(name, "mg_untangle") || equals(name, "zz_untangle"))
        return makeScene(content, "HoSceneUntangle");
    // The underscore is part of the prefix: "ho" and "ho_kitchen" match, but "house" falls
    // through. Names such as "mho_x" and "iho_x" do not begin with "ho_", so these rules do not
    // overlap.
    if (equals(name, "mho") || startsWith(name, "mho_") || equals(name, "ho") || startsWith(name, "ho_"))
        return makeScene(content, "HoSceneHo");
    if (equals(name, "iho") || startsWith(name, "iho_"))
        return makeScene(content, "HoSceneIho");
    return nullptr;
}

SceneTypeResolver::SceneTypeResolver(HoResourceManager* manager)
{
    // The order of appending is the order of asking, so an entry in the templates wins over the
    // name rules.
    m_handlers.append(new ETemplateSceneTypeResolverHandler(manager));
    m_handlers.append(new EDefaultSceneTypeResolverHandler());
}

SceneTypeResolver::SceneTypeResolver(HoConfiguration* templates)
{
    m_handlers.append(new ETemplateSceneTypeResolverHandler(templates));
    m_handlers.append(new EDefaultSceneTypeResolverHandler());
}

SceneTypeResolver::~SceneTypeResolver()
{
    m_handlers.deleteAll();
}

HoScene* SceneTypeResolver::resolve(const char* sceneName, HoContent* content)
{
    for (ESceneTypeResolverHandler* handler : m_handlers) {
        // Reset for each handler. Both handlers added here leave it false, so a null from one
        // simply leads to the next and finally to the plain scene.
        bool handled = false;
        HoScene* scene = handler->resolve(sceneName, content, handled);
        if (scene != nullptr || handled)
            return scene;
    }
    return makePlainScene(content);
}
