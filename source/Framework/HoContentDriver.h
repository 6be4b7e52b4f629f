#pragma once

// What the core and the game shell ask of the contents they run. They hold
// contents as pointers they do not look into; the content layer installs the
// one driver before main (setContentDriver) and answers through it. Without
// a driver (a build of the lower layers alone) no content is made and the
// calls do nothing. Main thread unless said otherwise.

class HoContent;
class HoEngine;
class HoScene;
class HoScriptContext;
class HoScriptFunction;
struct KWindowEvent;

class HoContentDriver {
public:
    virtual ~HoContentDriver() = default;

    // ---- life of a content ----
    // A content of a data folder, made but not yet initialised (any thread:
    // the content loader's too).
    virtual HoContent* makeContent(HoEngine* core, const char* folder, const char* name) = 0;
    // Reads the content's configuration, scenes and scripts (any thread).
    virtual void initContent(HoContent* content) = 0;
    virtual void deleteContent(HoContent* content) = 0;
    // The content's interned name.
    virtual const char* contentName(HoContent* content) = 0;
    // Opens the scene of that name (null or unknown: the content's own start
    // scene) and lets the content run one step; logs why the window would
    // stay black (no scenes, an unknown start scene).
    virtual void openStartScene(HoEngine* core, HoContent* content, const char* sceneName) = 0;

    // ---- frames ----
    // Whether the content waits to be swapped for the loaded one, and the
    // mark that makes a content wait so.
    virtual bool isSwitching(HoContent* content) = 0;
    virtual void setSwitching(HoContent* content) = 0;
    virtual void render(HoContent* content) = 0;
    virtual void update(HoContent* content) = 0;
    // The content runs one logic step even without elapsed time.
    virtual void requestOneStep(HoContent* content) = 0;

    // ---- pause and resume ----
    // The element the pointer holds is put back and forgotten.
    virtual void putBackHeldElement(HoContent* content) = 0;
    // The dimmed screen and the "paused_menu" scene over it, when the
    // content has both that scene and its "white" picture.
    virtual void drawPauseOverlay(HoContent* content) = 0;
    // The settings read again on resume: the particle multiplier of
    // "particle_multiplier" (0..1, 1 when absent).
    virtual void applyResumeSettings(HoContent* content) = 0;

    // ---- scripts ----
    // Installs the script command table (once per process).
    virtual void registerCommandTable() = 0;
    // The signal "content_loaded" of the content's active scene fires at its
    // script's next signal pass (main thread).
    virtual void signalContentLoaded(HoContent* content) = 0;
    // The content fades toward its transition scene while another content
    // loads ("scenes.transition.on_content_change").
    virtual void startContentFade(HoContent* content) = 0;
    // A pushed content comes back: its profile list is read again and its
    // music plays again from the start.
    virtual void resumePushedContent(HoContent* content) = 0;
    // "#e_content_loading_percentage" of the active scene's script.
    virtual void showLoadingPercentage(HoContent* content, float percentage) = 0;
    // Calls a script function with no arguments.
    virtual void callFunction(HoScriptFunction* function) = 0;
    // Calls the function of that name of a scene's script (found or made
    // there; one without body or native callback does nothing).
    virtual void callSceneFunction(HoScene* scene, const char* name) = 0;
    // The same for the content's system scene.
    virtual void callSystemFunction(HoContent* content, const char* name) = 0;
    // Makes the function of that name in a script context (found or made
    // there) call `callback` with no user value.
    virtual void installNativeFunction(HoScriptContext* context, const char* name,
                                       void (*callback)(void* context, void* command)) = 0;
    // The first argument of a native call (the calling command's parameter 1)
    // as a number, 0 when there is none or it is no number.
    virtual float firstArgument(void* context, void* command) = 0;

    // ---- the content's own services ----
    // The inventory strip scrolls to a slot: the target becomes `target`, the
    // speed |target − previous target| × 0.025.
    virtual void scrollInventory(HoContent* content, int target) = 0;
    virtual void requestHint(HoContent* content) = 0;
    virtual void requestGlitterHint(HoContent* content) = 0;
    virtual void checkLocationTasks(HoContent* content) = 0;
    // Whether the content has a scene of that name.
    virtual bool hasScene(HoContent* content, const char* name) = 0;
    // Hands a button, key or character event to the active text-entry field
    // of the topmost scene, when there is one.
    virtual void sendToTextEntry(HoContent* content, KWindowEvent* event) = 0;
};

// Installs the driver (not owned; it lives as long as the process).
void setContentDriver(HoContentDriver* driver);
// The installed driver, or null.
HoContentDriver* contentDriver();
