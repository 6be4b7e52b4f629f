// The content's built-in script variables, its native callbacks and the
// interface elements it finds by name (HoContent::bindBuiltins), and the
// variables of the localized texts (HoContent::bindTextVariables).

#include "Content/HoContent.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Content/HoContentSaves.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoLocalization.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptVariable.h"

namespace {

// Texts the process holds for the identity variables.
const char* const kPlatformText = "WIN";
const char* const kGameTypeText = "DESKTOP";
const char* const kDeviceIdText = "PC_WPX_UDID";
const char* const kSessionIdText = "PC_session_id";

// Variable names longer than this are cut (the engine's path-sized limit).
constexpr size_t kMaxVariableName = 259;

HoScriptContext* scriptOf(HoScene* scene)
{
    return scene != nullptr ? scene->scriptContext : nullptr;
}

// The value slot of a variable of the context, made when missing; null
// without a context.
EValue* variableValue(HoScriptContext* context, const char* name)
{
    if (context == nullptr)
        return nullptr;
    HoScriptVariable* variable = context->getVariable(name);
    return variable != nullptr ? variable->value : nullptr;
}

// A variable that saved games skip.
HoScriptVariable* unsavedVariable(HoScriptContext* context, const char* name, EValue* storage = nullptr)
{
    HoScriptVariable* variable = context->getVariable(name, storage);
    if (variable != nullptr)
        variable->saved = false;
    return variable;
}

void setUnsavedText(HoScriptContext* context, const char* name, const char* text)
{
    if (HoScriptVariable* variable = unsavedVariable(context, name))
        variable->value->setText(internName(text != nullptr ? text : ""));
}

void setUnsavedNumber(HoScriptContext* context, const char* name, bool on)
{
    if (HoScriptVariable* variable = unsavedVariable(context, name))
        variable->value->setNumber(on ? 1.0f : 0.0f);
}

// The game's options that scripts read and write through "##" variables: the
// variable's value is the option's own storage.
struct OptionBinding {
    const char* name;
    HoOption option; // kOptionCount: the game's eighth, reserved value
};

const OptionBinding kOptionBindings[] = {
    {"##fullscreen_mode", kOptionFullscreen},
    {"##hardware_cursor", kOptionHardwareCursor},
    {"##music_volume", kOptionMusic},
    {"##sound_volume", kOptionSfx},
    {"##voice_volume", kOptionVoice},
    {"##fixed_aspect_ratio", kOptionFixedAspectRatio},
    {"##hd_graphic", kOptionHdGraphics},
    {"##music_fade_off", kOptionCount},
};

// Which script serves each of the core's native functions.
enum class NativeHome { System, Hud, Journal };

NativeHome homeOfNative(const char* name)
{
    if (std::strcmp(name, "engine_request_hint") == 0 || std::strcmp(name, "engine_request_glitter_hint") == 0)
        return NativeHome::Hud;
    if (std::strcmp(name, "check_location_tasks") == 0)
        return NativeHome::Journal;
    return NativeHome::System;
}

void installNative(HoScriptContext* context, const char* name, HoScriptNativeCallback callback)
{
    if (context == nullptr)
        return;
    HoScriptFunction* function = context->getFunction(name);
    function->nativeCallback = callback;
    function->userData = nullptr;
}

// "e_reset_custom_tooltip": kept for the scripts that call it; it has no
// effect.
void nativeNothing(void*, void*) {}

// ---- the profile operations the scripts call by name ----
//
// A native receives the calling context and the "call" command, whose
// parameter 1 is the first argument.

struct ProfileCall {
    HoScriptContext* context;
    HoContent* content;
    const EValue* argument;
};

ProfileCall profileCall(void* userData, void* argument)
{
    auto* context = static_cast<HoScriptContext*>(userData);
    auto* command = static_cast<HoScriptCommand*>(argument);
    HoContent* content = context != nullptr ? context->host()->playingContent() : nullptr;
    const EValue* value = nullptr;
    if (context != nullptr && command != nullptr) {
        EValue* parameter = command->parameter(1);
        if (parameter != nullptr && parameter->type != vtNone)
            value = context->resolveValue(parameter, false);
    }
    return {context, content, value};
}

// The profile number the call means: its numeric argument, else
// "##profile_index"; rounded half away from zero.
int32_t profileNumberOf(const ProfileCall& call)
{
    if (call.argument != nullptr && call.argument->isNumber())
        return roundToInt(call.argument->payload.number);
    return call.content->currentProfileNumber();
}

void fireActiveSceneSignal(HoContent* content, const char* signalName)
{
    HoScene* active = content->getActiveScene();
    if (active == nullptr || active->scriptContext == nullptr)
        return;
    active->scriptContext->getSignal(gameStringTable().internString(signalName))->fired = true;
}

void nativeResetProfile(void* userData, void* argument)
{
    ProfileCall call = profileCall(userData, argument);
    if (call.content != nullptr)
        call.content->resetProfile(profileNumberOf(call));
}

void nativeDeleteProfile(void* userData, void* argument)
{
    ProfileCall call = profileCall(userData, argument);
    if (call.content != nullptr)
        call.content->deleteProfile(profileNumberOf(call));
}

// The current profile's saved game goes into the content loaded and not yet
// switched to (a build in progress is waited for first); the calling
// content's scripts learn how it went. A target that fails is deleted, and
// built again when a new try reads its backup. Without such a content
// nothing happens: a menu that calls it before its content is loaded hears
// nothing. One case alone loads the calling content's own game: the content
// the game starts with, taking it up from its "on_startup" while no other
// content plays, for no other content could fill it. When that load fails,
// nothing of the damaged game may stay applied either: the core builds the
// content again once its start has ended, and the new one's start takes up
// the backup (put in the damaged game's place, or read where it lies) or,
// without one, starts a new game. The damaged file is never read again
// (set aside, or kept where it lies).
void nativeLoadProfile(void* userData, void* argument)
{
    ProfileCall call = profileCall(userData, argument);
    HoContent* caller = call.content;
    HoProfile* profile = caller != nullptr ? caller->profile(caller->currentProfileNumber()) : nullptr;
    if (profile == nullptr)
        return;
    HoEngine* core = caller->core();
    HoContent* target = nullptr;
    if (core != nullptr && core->getCurrentContent() == caller) {
        core->finishContentLoader();
        target = core->getLoadingContent();
    }
    if (target == nullptr || target == caller) {
        const bool startingAlone =
            caller->isRunningStartup() &&
            (core == nullptr || core->getCurrentContent() == nullptr || core->getCurrentContent() == caller);
        HoContentSaves* own = caller->saves();
        if (!startingAlone || own == nullptr)
            return;
        if (own->loadCurrentProfile()) {
            fireActiveSceneSignal(caller, "profile_loaded");
            return;
        }
        const HoContentSaves::FailedLoad failed = own->lastFailedLoad();
        if (core != nullptr && (failed.setAside || failed.kept) && (failed.partlyApplied || failed.backupNext))
            core->rebuildStartingContent();
        if (!failed.backupNext)
            fireActiveSceneSignal(caller, "corrupted_profile");
        return;
    }
    HoContentSaves* saves = target->saves();
    if (saves == nullptr)
        return;
    if (saves->loadSavedGameOf(profile->nameText())) {
        fireActiveSceneSignal(caller, "profile_loaded");
        return;
    }
    // Only a backup that a new try reads is worth a new build.
    const bool backupNext = saves->lastFailedLoad().backupNext;
    const char* targetName = target->name();
    core->discardLoadingContent();
    if (backupNext)
        caller->loadContentByName(targetName);
    else
        fireActiveSceneSignal(caller, "corrupted_profile");
}

void nativeSelectProfile(void* userData, void* argument)
{
    ProfileCall call = profileCall(userData, argument);
    if (call.content == nullptr)
        return;
    call.content->selectProfile(profileNumberOf(call));
}

void nativeDeleteSavegame(void* userData, void* argument)
{
    ProfileCall call = profileCall(userData, argument);
    if (call.content == nullptr || call.content->saves() == nullptr)
        return;
    const bool named = call.argument != nullptr && call.argument->isText() && call.argument->payload.text != nullptr;
    call.content->saves()->deleteSavedGame(named ? call.argument->payload.text : nullptr);
}

void nativeLoadQuicksave(void* userData, void* argument)
{
    ProfileCall call = profileCall(userData, argument);
    if (call.content != nullptr)
        call.content->loadProfileFile("quicksave.sav");
}

void nativeSaveProfile(void* userData, void* argument)
{
    ProfileCall call = profileCall(userData, argument);
    if (call.content != nullptr && call.content->sceneStack().getPendingScene() == nullptr &&
        call.content->getState() == 0)
        call.content->saveProfile(true);
}

void nativeSaveProfiles(void* userData, void* argument)
{
    ProfileCall call = profileCall(userData, argument);
    if (call.content != nullptr)
        call.content->saveProfilesList();
}

bool sameIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

void nativeCheckProfileName(void* userData, void* argument)
{
    ProfileCall call = profileCall(userData, argument);
    if (call.content == nullptr || call.content->getSystemScene() == nullptr ||
        call.content->getSystemScene()->scriptContext == nullptr)
        return;
    bool duplicated = false;
    if (call.argument != nullptr && call.argument->isText() && call.argument->payload.text != nullptr)
        for (int32_t number = 1; number <= HoContent::kProfileCount && !duplicated; ++number) {
            const char* existing = call.content->profile(number)->nameText();
            duplicated = existing != nullptr && sameIgnoringCase(existing, call.argument->payload.text);
        }
    HoScriptVariable* result = call.content->getSystemScene()->scriptContext->getVariable(
        gameStringTable().internString("##duplicated_profile"));
    result->value->setNumber(duplicated ? 1.0f : 0.0f);
}

const struct {
    const char* name;
    HoScriptNativeCallback callback;
} kProfileNatives[] = {
    {"reset_profile", nativeResetProfile},   {"delete_profile", nativeDeleteProfile},
    {"load_profile", nativeLoadProfile},     {"select_profile", nativeSelectProfile},
    {"delete_savegame", nativeDeleteSavegame}, {"load_quicksave", nativeLoadQuicksave},
    {"save_profile", nativeSaveProfile},     {"save_profiles", nativeSaveProfiles},
    {"check_profile_name", nativeCheckProfileName},
};

const char* const kInventoryEventNames[] = {
    "on_untake_element",     "on_take_inventory_item", "on_pick_inventory_item", "on_picked_inventory_item",
    "on_inventory_scrolling", "on_use_inventory",      "on_diary_picked",        "on_hover_inventory_item",
    "on_scroll_inventory",   "on_scroll_inventory_begin", "on_scroll_inventory_end", "on_inventory_slidein",
    "on_inventory_slideout",
};

// Draws the HUD's layer in place of the element it hooks.
class HudLayerRenderHook : public ESceneElementRenderHook {
public:
    bool beforeDraw(ESceneElement* element, float alpha) override
    {
        if (element->scene != nullptr)
            element->scene->drawHud();
        return false;
    }
};

HoTexture* pictureOf(HoScene* scene, const char* elementName)
{
    return scene != nullptr ? scene->getElementTexture(elementName) : nullptr;
}

ESceneElement* elementOf(HoScene* scene, const char* elementName)
{
    return scene != nullptr ? scene->findElement(elementName) : nullptr;
}

// "name_NN" for the numbered interface elements.
ESceneElement* numberedElement(HoScene* scene, const char* format, int32_t number)
{
    char name[64];
    std::snprintf(name, sizeof name, format, number);
    return elementOf(scene, name);
}

// The identity and environment variables of the system script (not saved).
// The desktop game neither streams its data nor runs in a low-end mode.
void setIdentityVariables(HoScriptContext* system, const char* contentName, HoGameShell* game,
                          HoConfiguration* config)
{
    setUnsavedText(system, "##content_name", contentName);
    setUnsavedText(system, "##platform", kPlatformText);
    setUnsavedText(system, "##GAME_TYPE", kGameTypeText);
    setUnsavedText(system, "##UDID", kDeviceIdText);
    setUnsavedText(system, "##version", game != nullptr ? game->getGameVersion() : "");
    setUnsavedText(system, "##sessionId", kSessionIdText);
    setUnsavedNumber(system, "##streaming", false);
    setUnsavedNumber(system, "##hd_support", game != nullptr && game->supportsHdTextures());
    setUnsavedNumber(system, "##widescreen", game != nullptr && game->isEffectiveWideScreen());
    setUnsavedNumber(system, "##m3_is_low_end", false);
    setUnsavedNumber(system, "##e_is_ce", game != nullptr && game->isCollectorsEdition());
    setUnsavedNumber(system, "##e_is_survey", config != nullptr && config->getInteger("game.is_survey", 0) != 0);
}

// The core's native functions, each in the script that serves it (a
// missing script gets none), and the HUD's do-nothing tooltip reset.
void installCoreNatives(HoScriptContext* system, HoScriptContext* hud, HoScriptContext* journal)
{
    for (const HoEngine::NativeFunction* row = HoEngine::nativeFunctions(); row->name != nullptr; ++row) {
        switch (homeOfNative(row->name)) {
        case NativeHome::System:
            installNative(system, row->name, row->function);
            break;
        case NativeHome::Hud:
            installNative(hud, row->name, row->function);
            break;
        case NativeHome::Journal:
            installNative(journal, row->name, row->function);
            break;
        }
    }
    installNative(hud, "e_reset_custom_tooltip", nativeNothing);
}

} // namespace

HoContent::HudLayerHook::~HudLayerHook()
{
    delete hook;
}

void HoContent::bindBuiltins()
{
    HoScriptContext* system = scriptOf(m_systemScene);
    if (system != nullptr)
        bindSystemVariables(system);
    installCoreNatives(system, scriptOf(hudScene), scriptOf(journalScene));
    if (system != nullptr) {
        bindInventoryEvents(system);
        bindKeptValues(system);
    }
    m_hints.bindHudValues();
    bindInterfacePictures();
    bindHudElements();
    bindJournalObjectives();
    if (m_inventorySceneValue != nullptr && inventoryScene != nullptr)
        m_inventorySceneValue->setObject(inventoryScene, vtScene);
}

void HoContent::bindSystemVariables(HoScriptContext* system)
{
    // Handlers the content calls.
    m_invalidUseFunction = system->getFunction("on_invalid_use");
    m_genericDummyUseFunction = system->getFunction("on_generic_dummy_use");
    m_genericRightClickFunction = system->getFunction("on_generic_right_click");
    HoScriptFunction* forcedFullscreen = system->getFunction("on_forced_fullscreen_mode");
    if (m_core != nullptr)
        m_core->setForcedFullscreenFunction(forcedFullscreen);

    HoGameShell* game = m_core != nullptr ? m_core->getGame() : nullptr;
    setIdentityVariables(system, m_name, game, gameConfiguration());
    if (game == nullptr)
        return;
    // Options: the variables are the options themselves.
    for (const OptionBinding& binding : kOptionBindings) {
        EValue* storage = binding.option == kOptionCount ? &game->reservedOption() : &game->option(binding.option);
        unsavedVariable(system, binding.name, storage);
    }
    if (m_core != nullptr) {
        EValue* fullscreen = variableValue(system, "##fullscreen_mode");
        m_core->setWindowFullscreen(fullscreen != nullptr && roundToInt(fullscreen->numberOr(0.0f)) != 0);
    }
}

void HoContent::bindInventoryEvents(HoScriptContext* system)
{
    HoScriptFunction** slots[] = {
        &m_inventoryEvents.untakeElement,      &m_inventoryEvents.takeInventoryItem,
        &m_inventoryEvents.pickInventoryItem,  &m_inventoryEvents.pickedInventoryItem,
        &m_inventoryEvents.inventoryScrolling, &m_inventoryEvents.useInventory,
        &m_inventoryEvents.diaryPicked,        &m_inventoryEvents.hoverInventoryItem,
        &m_inventoryEvents.scrollInventory,    &m_inventoryEvents.scrollInventoryBegin,
        &m_inventoryEvents.scrollInventoryEnd, &m_inventoryEvents.inventorySlideIn,
        &m_inventoryEvents.inventorySlideOut,
    };
    static_assert(sizeof slots / sizeof slots[0] == sizeof kInventoryEventNames / sizeof kInventoryEventNames[0]);
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i)
        *slots[i] = system->getFunction(kInventoryEventNames[i]);
}

void HoContent::bindKeptValues(HoScriptContext* system)
{
    m_overrideInventoryAnimValue = variableValue(system, "#e_override_inventory_anim");
    m_pointerXValue = variableValue(system, "##pointer_x");
    m_pointerYValue = variableValue(system, "##pointer_y");
    m_transitionSceneValue = variableValue(system, "##transition_scene");
    m_currentTaskValue = variableValue(system, "#@");
    m_currentTaskElementValue = variableValue(system, "#$");
    m_inventoryIndexValue = variableValue(system, "##inventory_index");
    m_forceInventoryValue = variableValue(system, "#force_inventory");
    m_instantHintsCountValue = variableValue(system, "#instant_hints_count");
    m_showHintValue = variableValue(system, "##show_hint");
    m_activeSceneValue = variableValue(system, "##active_scene");
    m_mainSceneValue = variableValue(system, "##main_scene");
    m_rootSceneValue = variableValue(system, "##root_scene");
    m_inventorySceneValue = variableValue(system, "##inventory_scene");
    m_pausedValue = variableValue(system, "##paused");

    // The profile operations and the values they share with the scripts.
    for (const auto& native : kProfileNatives)
        installNative(system, native.name, native.callback);
    m_profileIndexValue = variableValue(system, "##profile_index");
    m_saveDisabledValue = variableValue(system, "##save_disabled");
}

void HoContent::bindInterfacePictures()
{
    // Pictures of the "images" scene.
    if (imagesScene != nullptr) {
        m_whiteElement = elementOf(imagesScene, "white");
        whitePicture = pictureOf(imagesScene, "white");
        for (auto& set : m_pointer.pictures().tooltips) {
            set[0] = pictureOf(imagesScene, "tooltip_back");
            set[1] = pictureOf(imagesScene, "tooltip_left");
            set[2] = pictureOf(imagesScene, "tooltip_right");
        }
    }

    // The pointer's pictures and shapes.
    if (pointerScene != nullptr) {
        HoPointer::Pictures& pictures = m_pointer.pictures();
        pictures.sheet = pictureOf(pointerScene, "pointers");
        for (int32_t i = 0; i < HoPointer::kShapes; ++i) {
            pictures.shapes[i] = numberedElement(pointerScene, "pointer_%.2d", i);
            pictures.lights[i] = numberedElement(pointerScene, "pointer_light_%.2d", i);
        }
    }
    m_pointer.loadCursors();
}

void HoContent::bindHudElements()
{
    if (hudScene == nullptr)
        return;
    m_picking.setPickupElements(elementOf(hudScene, "pickup_back"), elementOf(hudScene, "pickup_front"));
    ESceneElement* inventoryBackground = elementOf(hudScene, "inventory_background");
    m_inventoryBar.setBackground(inventoryBackground);
    if (inventoryBackground != nullptr && m_hudLayerHook.hook == nullptr) {
        m_hudLayerHook.hook = new HudLayerRenderHook();
        inventoryBackground->addRenderHook(m_hudLayerHook.hook);
    }
    m_inventoryBar.setPanel(elementOf(hudScene, "_hud_inventory_background"));
    m_inventoryBar.setArrows(elementOf(hudScene, "_hud_inventory_left"), elementOf(hudScene, "_hud_inventory_right"));
    if (inventoryBackground != nullptr) {
        const EAbsoluteTransform& place = inventoryBackground->absolute;
        m_inventoryBar.setStripCorner(place.x.numberOr(0.0f) - place.width.numberOr(0.0f) * 0.5f,
                                      place.y.numberOr(0.0f) - place.height.numberOr(0.0f) * 0.5f);
    }

    // The HUD's message.
    HoConfiguration* config = gameConfiguration();
    m_hudMessageMinAlpha = config != nullptr ? config->getNumber("hud.msg.min_alpha", 0.0f) : 0.0f;
    m_messageBack = elementOf(hudScene, "msg_back");
    m_messageFaceIcon = elementOf(hudScene, "face_icon");
    m_messageText = elementOf(hudScene, "msg_text");
    if (m_messageText != nullptr)
        m_messageText->markSelfChanged();
    if (m_messageFaceIcon != nullptr)
        m_messageFaceIcon->markSelfChanged();
}

void HoContent::bindJournalObjectives()
{
    if (journalScene == nullptr)
        return;
    for (int32_t i = 0; i < kJournalObjectives; ++i) {
        m_objectiveTitles[i] = numberedElement(journalScene, "objective_title_%.2d", i);
        m_objectiveTexts[i] = numberedElement(journalScene, "objective_text_%.2d", i);
        m_completedTitles[i] = numberedElement(journalScene, "completed_title_%.2d", i);
    }
}

HoContent::JournalObjective HoContent::journalObjective(int32_t index) const
{
    if (index < 0 || index >= kJournalObjectives)
        return {};
    return {m_objectiveTitles[index], m_objectiveTexts[index], m_completedTitles[index]};
}

void HoContent::bindTextVariables()
{
    HoScriptContext* system = scriptOf(m_systemScene);
    HoLocalization* localization = m_core != nullptr ? m_core->getLocalization() : nullptr;
    if (system == nullptr || localization == nullptr)
        return;

    std::string name;
    for (const HoLocalizationEntry* entry : localization->entries()) {
        if (entry == nullptr || entry->key == nullptr)
            continue;

        name = "##txt_";
        name += entry->key;
        if (name.size() > kMaxVariableName)
            name.resize(kMaxVariableName);
        setUnsavedText(system, name.c_str(), entry->key);

        name = "##";
        name += entry->key;
        if (name.size() > kMaxVariableName)
            name.resize(kMaxVariableName);
        if (HoScriptVariable* variable = unsavedVariable(system, name.c_str()))
            variable->value->setText(entry->value != nullptr ? entry->value : internName(""));

        // "##intro_01" is entry 1 of the array "##intro", which the
        // lookup just made: that array is engine data too. Names of any
        // length are shortened (no fixed buffer).
        const size_t length = name.size();
        if (length > 3 && name[length - 3] == '_' && std::isdigit(static_cast<unsigned char>(name[length - 2])) &&
            std::isdigit(static_cast<unsigned char>(name[length - 1]))) {
            name.resize(length - 3);
            if (HoScriptVariable* base = system->getVariable(name.c_str()))
                base->saved = false;
        }
    }
}
