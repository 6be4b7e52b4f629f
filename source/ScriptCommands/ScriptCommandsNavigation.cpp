/*
 * Moves the player between scenes: full changes, rebuilds of a scene family, and mini scenes
 * opened over the current one. Parameters are first resolved to a scene, from a scene value, an
 * element or a name, and the move itself is then left to a content's scene stack. Two contents can
 * be involved, the running one and one loading in the background. For the latter the target is
 * stored as its pending scene, and the running stack is sent to a null scene.
 */
#include "ScriptCommands/ScriptCommandsNavigation.h"

#include <vector>

#include "Content/HoContent.h"
#include "Content/HoSceneStack.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"

namespace {

using scriptargs::contentOf;
using scriptargs::readAt;
using scriptargs::writeAt;

// The content the core is loading in the background (or has loaded and not
// yet swapped in), or null.
HoContent* loadingContent(HoContent* content)
{
    // Asked anew after a load is requested, because the answer can change within one command.
    HoEngine* core = content != nullptr ? content->core() : nullptr;
    return core != nullptr ? core->getLoadingContent() : nullptr;
}

// The type is tested before the cast, since the payload is an untyped object pointer. A scene
// value without a scene gives null, like a value of another type.
HoScene* sceneValue(const EValue* value)
{
    return value != nullptr && value->type == vtScene ? static_cast<HoScene*>(value->payload.object) : nullptr;
}

ESceneElement* elementValue(const EValue* value)
{
    return value != nullptr && value->type == vtElement ? static_cast<ESceneElement*>(value->payload.object)
                                                        : nullptr;
}

// A non-empty text, or null.
const char* textValue(const EValue* value)
{
    if (value == nullptr || value->type != vtText || value->payload.text == nullptr || value->payload.text[0] == 0)
        return nullptr;
    return value->payload.text;
}

// The scene of that name in a content, looked up without adding the name to
// the name table.
HoScene* sceneNamed(HoContent* content, const char* name)
{
    if (content == nullptr || name == nullptr)
        return nullptr;
    // A name absent from the table gives null at once. Otherwise the table's own text pointer is
    // passed on, not the caller's.
    HoStringTableEntry* entry = gameStringTable().findStringTableEntry(name);
    return entry != nullptr ? content->findScene(entry->text) : nullptr;
}

// A scene value with a scene, else a scene name of the content.
HoScene* sceneOrName(HoContent* content, const EValue* value)
{
    if (HoScene* scene = sceneValue(value))
        return scene;
    return sceneNamed(content, textValue(value));
}

// Shared by "open" and "open_transparent". Ending a drag and updating the hover state happen even
// when no scene is found; only the last step needs a target.
void openCommand(HoScriptContext* context, HoScriptCommand* command, bool transparent)
{
    HoContent* content = contentOf(context);
    if (content == nullptr)
        return;
    EValue* value = readAt(context, command, 0);
    HoScene* target = sceneOrName(content, value);
    ESceneElement* element = elementValue(value);
    // The element's zoom scene comes first, then a scene that bears the element's name.
    if (target == nullptr && element != nullptr)
        target = element->zoomScene != nullptr ? element->zoomScene : content->findScene(element->name);

    // The moved element is cleared before its end-move event fires, so a script run by that event
    // no longer finds a drag in progress.
    if (ESceneElement* dragged = content->clickState().movedElement()) {
        content->clickState().setMovedElement(nullptr);
        dragged->fireEndMove();
    }
    // The element the pointer was on before is noted as left, but only when it differs from the
    // one under the pointer now.
    if (content->clickState().previousHoveredElement() != nullptr &&
        content->clickState().previousHoveredElement() != content->clickState().hoveredElement())
        content->clickState().targets().left = content->clickState().previousHoveredElement();
    // Only an opaque mini scene marks the running scene for a first tick again; a transparent one
    // leaves the flag as it is.
    if (!transparent && context->scene() != nullptr)
        context->scene()->firstTickPending = true;
    if (target != nullptr)
        content->sceneStack().openMiniScene(target, element, transparent);
}

} // namespace

// A target that is already known wins over a loading content. Failing that, the first parameter is
// taken as a scene name, in the loading content if there is one and otherwise in the running one.
void cmdGoto(HoScriptContext* context, HoScriptCommand* command)
{
    HoContent* content = contentOf(context);
    if (content == nullptr)
        return;
    EValue* first = readAt(context, command, 0);
    HoScene* target = sceneValue(first);
    ESceneElement* opener = nullptr;
    if (target == nullptr) {
        if (ESceneElement* element = elementValue(first)) {
            opener = element;
            // The "goto_scene" property overrides the element's portal scene, which in turn comes
            // before its hoScene.
            ENamedValue* named = element->getCustomProperty("goto_scene", false);
            if (named != nullptr && named->value.type == vtScene && named->value.payload.object != nullptr) {
                target = static_cast<HoScene*>(named->value.payload.object);
            } else if (element->portalScene != nullptr) {
                target = element->portalScene;
                // A back portal is not passed on as the opener. This holds only when the portal
                // scene is used: with "goto_scene" set, the element stays the opener.
                if (element->isBackPortal)
                    opener = nullptr;
            } else if (element->hoScene != nullptr) {
                target = element->hoScene;
            }
        }
    }

    // A second load is not started while one is under way. The request is made even when a target
    // was found above, so a move within this content can begin loading the next one.
    if (loadingContent(content) == nullptr) {
        if (const char* contentName = textValue(readAt(context, command, 1)))
            content->loadContentByName(contentName);
    }

    if (target != nullptr) {
        content->sceneStack().gotoScene(target, opener);
        return;
    }
    // While another content loads, "hall" means the hall of that content, even if the running one
    // has a scene of the same name.
    if (HoContent* loading = loadingContent(content)) {
        EValue* force = readAt(context, command, 2);
        HoSceneStack& loadingScenes = loading->sceneStack();
        const bool forced = force != nullptr && force->isNumber() && force->payload.number != 0.0f;
        // A pending scene chosen earlier stays unless the third parameter is a number other than
        // 0, so repeated calls do not change the destination by accident.
        if (loadingScenes.getPendingScene() == nullptr || forced)
            loadingScenes.setPendingScene(sceneNamed(loading, textValue(first)));
        content->sceneStack().gotoScene(nullptr, nullptr);
        return;
    }
    if (HoScene* scene = sceneNamed(content, textValue(first)))
        content->sceneStack().gotoScene(scene, nullptr);
}

// Works in three stages: find the target and the content it belongs to, rebuild its family there,
// then move. Without a target nothing is rebuilt.
void cmdGotoClean(HoScriptContext* context, HoScriptCommand* command)
{
    HoContent* content = contentOf(context);
    if (content == nullptr)
        return;
    EValue* first = readAt(context, command, 0);
    HoContent* loading = loadingContent(content);
    HoScene* target = nullptr;
    HoContent* working = content;
    if (sceneValue(first) != nullptr || loading != nullptr) {
        if (loading != nullptr) {
            target = sceneNamed(loading, textValue(first));
            loading->sceneStack().setPendingScene(target);
            working = loading;
        } else {
            target = sceneValue(first);
        }
    } else {
        const char* sceneName = textValue(first);
        const char* contentName = textValue(readAt(context, command, 1));
        // With no scene value and no load under way, both names are required, and nothing is
        // loaded when either is missing.
        if (sceneName == nullptr || contentName == nullptr)
            return;
        content->loadContentByName(contentName);
        loading = loadingContent(content);
        // If the request left no content loading, the name is looked up in the running content,
        // and the rebuild happens there.
        if (loading != nullptr) {
            target = sceneNamed(loading, sceneName);
            loading->sceneStack().setPendingScene(target);
            working = loading;
        } else {
            target = sceneNamed(content, sceneName);
        }
    }
    if (target == nullptr)
        return;

    // The family: the scene and its child scenes, in catalogue order.
    std::vector<HoScene*> family{target};
    // Only direct children join: a scene whose parent is one of these children is left out. The
    // target stays first in the list.
    for (int32_t i = 0; i < working->sceneCount(); ++i) {
        HoScene* scene = working->sceneAt(i);
        if (scene != nullptr && scene != target && scene->parent == target)
            family.push_back(scene);
    }
    // The whole family is checked before any scene is emptied, so a refusal never leaves it half
    // rebuilt. A refused command does not change scene either.
    for (HoScene* scene : family) {
        if (scene == context->scene()) {
            // Rebuilding the running script's own context would free the
            // commands being run.
            reportCommandError(context, "goto_clean cannot rebuild the scene that runs it: %s",
                               scene->name != nullptr ? scene->name : "");
            return;
        }
    }

    // Each scene is emptied (elements, groups, links to its variables and
    // its script context go; emitters return to the content) and made again
    // by the load stages, with "#singleplay" set before init.
    for (HoScene* scene : family) {
        // Both stacks drop their references before the rebuild destroys the elements; a pointer
        // kept past that point would dangle. The running stack needs this too when the family
        // belongs to the loading content.
        working->sceneStack().forgetElementsOf(scene);
        if (content != working)
            content->sceneStack().forgetElementsOf(scene);
    }
    HoSceneFamilies::StageCalls calls;
    // Set through a callback because the script context from before the rebuild is gone, and the
    // new one exists only once the stages have begun.
    calls.beforeInit = [](HoScene& scene) {
        if (scene.scriptContext != nullptr)
            if (HoScriptVariable* singleplay = scene.scriptContext->getVariable("#singleplay"))
                singleplay->value->setNumber(1.0f);
    };
    working->families().rebuild(family, calls);
    // With a content loading, the null target leaves the destination to the pending scene set
    // above. Otherwise the rebuilt scene is entered directly.
    content->sceneStack().gotoScene(loading != nullptr ? nullptr : target, nullptr);
}

void cmdOpen(HoScriptContext* context, HoScriptCommand* command)
{
    openCommand(context, command, false);
}

void cmdOpenTransparent(HoScriptContext* context, HoScriptCommand* command)
{
    openCommand(context, command, true);
}

// Only a scene value selects a scene here. A name or an element, which "open" accepts, is passed
// on as null.
void cmdClose(HoScriptContext* context, HoScriptCommand* command)
{
    if (HoContent* content = contentOf(context))
        content->sceneStack().closeMiniScene(sceneValue(readAt(context, command, 0)), -1);
}

void cmdCloseAllScenes(HoScriptContext* context, HoScriptCommand* command)
{
    if (HoContent* content = contentOf(context))
        content->sceneStack().closeAllMiniScenes();
}

// A scene value is accepted even without a content, while a name needs one to be looked up in. The
// out value is handed on and not written here.
void cmdCheckLocationTasks(HoScriptContext* context, HoScriptCommand* command)
{
    HoContent* content = contentOf(context);
    EValue* out = writeAt(context, command, 0);
    HoScene* scene = sceneOrName(content, readAt(context, command, 1));
    if (scene == nullptr)
        reportCommandError(context, "input scene is invalid or missing!");
    if (content != nullptr)
        content->hints().checkLocationTasks(scene, out);
}

// Both open commands have their own entry, since the handler is what sets the transparent flag.
void registerNavigationCommandHandlers()
{
    setCommandHandler("goto", &cmdGoto);
    setCommandHandler("goto_clean", &cmdGotoClean);
    setCommandHandler("open", &cmdOpen);
    setCommandHandler("open_transparent", &cmdOpenTransparent);
    setCommandHandler("close", &cmdClose);
    setCommandHandler("close_all_scenes", &cmdCloseAllScenes);
    setCommandHandler("check_location_tasks", &cmdCheckLocationTasks);
}
