// The element's side of player input: hit tests with polygons, box and 1-bit
// mask; taking, finding and putting back items; the end of a drag; and the
// task scripts generated from element names.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/System/KLog.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Framework/TextPrefix.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Scenes/HoScenePlayer.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptHost.h"
#include "Script/HoScriptTask.h"
#include "Script/HoScriptVariable.h"

namespace {

EValue* sceneExistingVariable(HoScene* scene, const char* name)
{
    return scene != nullptr ? scene->existingVariable(name) : nullptr;
}

// Builds the value byte by byte, so neither the host's byte order nor the alignment of data
// matters. Going through unsigned char keeps bytes above 127 from sign-extending into the higher
// bits. Bytes 10 01 00 00 (hex) give 0x110, which is 272. The caller must guarantee four readable
// bytes.
uint32_t readLittle32(const char* data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

bool sourceIs(const char* source, const char* word)
{
    // "ho" or "ho_..." (the same for "dia", "iho", "kho", "mho").
    if (source == nullptr)
        return false;
    const size_t length = std::strlen(word);
    // A match over length characters proves that source is at least that long, so reading
    // source[length] stays inside the string. With the word "ho", "hood" fails because its third
    // character is neither the end nor an underscore.
    return std::strncmp(source, word, length) == 0 && (source[length] == '\0' || source[length] == '_');
}

// The scene's script function of that name when it exists (never creates
// it).
HoScriptFunction* existingFunction(HoScriptContext* script, const char* name)
{
    // The table is asked first, so internString is only reached for text that already has an
    // entry. A name without an entry ends here as "no such function".
    if (script == nullptr || gameStringTable().findStringTableEntry(name) == nullptr)
        return nullptr;
    return script->functions().findByName(gameStringTable().internString(name));
}

// A zoom, hidden-object or inventory scene.
bool isSubScene(const HoScene* scene)
{
    return scene != nullptr && (scene->isZoomZone || scene->isHo || scene->isIho || scene->isKho || scene->isDia);
}

HoScene* findScene(HoScene* scene, const std::string& name)
{
    if (scene == nullptr || scene->scriptContext == nullptr || scene->scriptContext->host() == nullptr)
        return nullptr;
    // As in existingFunction, a name without a table entry is answered with null before
    // internString is reached. Callers read null as "there is no such scene" and mostly skip their
    // step.
    HoStringTableEntry* entry = gameStringTable().findStringTableEntry(name.c_str());
    if (entry == nullptr)
        return nullptr;
    return scene->scriptContext->host()->findScene(gameStringTable().internString(name.c_str()));
}

// Sets "#ho_found_object" to the element and calls the hidden-object scene's
// function when it has one.
void callHoFunction(ESceneElement* element, const char* function)
{
    HoScene* scene = element->scene;
    if (scene == nullptr || !scene->isHo)
        return;
    HoScriptContext* script = scene->scriptContext;
    HoScriptFunction* callee = existingFunction(script, function);
    if (callee == nullptr)
        return;
    // The variable is set before the call so that the function can read which element it is about.
    // It is left untouched when the scene has no such function, and it is not reset after the
    // call.
    script->getVariable("#ho_found_object")->value->setObject(element, vtElement);
    callee->call(true);
}

// Whether a name can be pasted into generated script text unchanged.
bool isIdentifier(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    for (const char* p = name; *p != '\0'; ++p) {
        // isalnum is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, hence the cast. A name such as "ho_lamp|2" fails on the bar.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!(std::isalnum(c) || c == '_'))
            return false;
    }
    return true;
}

} // namespace

// ---- hit test ----

bool ESceneElement::hitTest(const KVector2& point, KVector2* localOut)
{
    HoScene* owner = scene;
    if (isSubScene(owner)) {
        EValue* panning = sceneExistingVariable(owner, "#e_is_panning");
        // While a sub-scene is panning, an element counts only if the point (cx, cy) hits the
        // "BACKGROUND" element. A "force_click" of 1 lifts that condition. Scenes that are not
        // sub-scenes skip the whole block.
        if (panning != nullptr && panning->isNumber() && panning->payload.number == 1.0f) {
            ESceneElement* background = owner->findElement("BACKGROUND");
            if (background != nullptr && background != this) {
                ENamedValue* force = getCustomProperty("force_click", true);
                if (!(force->value.isNumber() && force->value.payload.number == 1.0f)) {
                    const KVector2 centre(cx.numberOr(0.0f), cy.numberOr(0.0f));
                    // This recursion is one level deep: when the background itself is tested,
                    // background equals this and the block is passed over.
                    if (!background->hitTest(centre, nullptr))
                        return false;
                }
            }
        }
    }

    float px = point.x;
    float py = point.y;
    // Turns the screen point into scene coordinates, through either the camera element or the
    // scene's plain zoom. An element with a nonzero ignoreCamera is tested against the raw screen
    // point.
    if (ignoreCamera.numberOr(0.0f) == 0.0f) {
        const float vx = screenMetrics.centreX;
        const float vy = screenMetrics.centreY;
        const float ox = screenMetrics.offsetX;
        const float oy = screenMetrics.offsetY;
        // The camera record holds the scene's "CAMERA" element once set-up
        // made it; looking the name up scans every element, once per element
        // tested.
        ESceneElement* camera = nullptr;
        if (owner != nullptr)
            camera = owner->camera != nullptr ? owner->camera->element() : owner->findElement("CAMERA");
        if (camera != nullptr && camera->visible) {
            const float theta = camera->angle.numberOr(0.0f);
            const float s = camera->absolute.scaleX.numberOr(0.0f);
            // The camera's scaleX multiplies the distance from the screen centre on both axes.
            // With angle 0, offset 0, scale 0.5 and camera cx equal to the screen centre, a point
            // 200 right of the centre maps to 100 right of it.
            const float e = camera->cx.numberOr(0.0f) - s * ox + (point.x - vx) * s - vx;
            const float t = (point.y - vy) * s + camera->cy.numberOr(0.0f) - vy;
            px = vx + e * tableCos(theta) - t * tableSin(theta);
            py = vy + t * tableCos(theta) + e * tableSin(theta);
        } else {
            // These defaults make the formula below an identity: with zoom 1 and zx = ox + vx
            // everything cancels and px equals point.x. elementCameraZoom overwrites them only
            // when the scene has a camera with a nonzero zoom.
            float zoom = 1.0f;
            float zx = ox + vx;
            float zy = oy + vy;
            elementCameraZoom(this, zoom, zx, zy);
            if (zoom != 0.0f) {
                // With zoom 2, no offset and the zoom centre on the screen centre, a point 200
                // right of the centre becomes 100 right of it.
                px = (zx - vx) / zoom + vx + (point.x - vx) / zoom - ox / zoom;
                py = (zy - vy) / zoom + vy + (point.y - vy) / zoom - oy / zoom;
            }
        }
    }

    const float theta = absolute.angle.numberOr(0.0f);
    const float dx = px - absolute.x.numberOr(0.0f);
    const float dy = py - absolute.y.numberOr(0.0f);
    const float c = tableCos(theta);
    const float s = tableSin(theta);
    // Rotates the distance from the element's position into the element's own axes. lx and ly are
    // measured from the pivot, and the polygons below use the same origin.
    const float lx = dx * c - dy * s;
    const float ly = dx * s + dy * c;
    const float w = absolute.width.numberOr(0.0f);
    const float h = absolute.height.numberOr(0.0f);
    // Shifts the origin from the pivot to the corner of the box. With a pivot of 0.5 and a width
    // of 200, lx = -100 gives bx = 0 and lx = 30 gives bx = 130.
    const float bx = absolute.pivotX.numberOr(0.5f) * w + lx;
    const float by = absolute.pivotY.numberOr(0.5f) * h + ly;
    // The local point is stored before the test is decided, so a caller gets it on a miss as well.
    // Only the early return for a panning scene leaves localOut unwritten.
    if (localOut != nullptr)
        *localOut = KVector2(bx, by);

    // Remembers whether at least one usable polygon exists, because polygons replace the box and
    // the mask instead of adding to them. Entries with fewer than three points do not count.
    bool anyPolygon = false;
    for (int32_t i = 0; i < hotspotCount && hotspots != nullptr; ++i) {
        const ESceneElementHotspot& polygon = hotspots[i];
        if (polygon.points == nullptr || polygon.count < 3)
            continue;
        anyPolygon = true;
        bool inside = true;
        for (int32_t j = 0; j < polygon.count && inside; ++j) {
            const KVector2& p0 = polygon.points[j];
            // For the last edge this reads points[count], so the array must hold one entry beyond
            // count that closes the outline.
            const KVector2& p1 = polygon.points[j + 1];
            // A negative value puts the point on the outer side of this edge; zero, on the edge
            // itself, still counts as inside. For an edge from (0,0) to (0,10) the value is 10 *
            // lx, so lx = -1 is outside. One failing edge rejects the polygon, so outlines must be
            // convex and all wound in this same direction.
            if ((p1.y - p0.y) * (lx - p0.x) - (ly - p0.y) * (p1.x - p0.x) < 0.0f)
                inside = false;
        }
        if (inside)
            return true;
    }
    // With usable polygons present, a miss on all of them is final, even when the point lies
    // inside the box.
    if (anyPolygon)
        return false;

    // The box includes its low edges and excludes its high ones, so neighbouring boxes do not both
    // claim the shared edge. A width or height of 0 fails here, which also protects the divisions
    // below. The negated form rejects NaN too.
    if (!(bx >= 0.0f && bx < w && by >= 0.0f && by < h))
        return false;
    // Without a mask the whole box reacts. That is also the outcome when loadHitMask found no
    // usable file.
    if (hitMask.empty())
        return true;
    // Scales from element size to mask size, which may differ. For a mask 100 bits wide on an
    // element 200 wide, bx = 150 lands in column 75.
    const int64_t row = static_cast<int64_t>((static_cast<float>(hitMask.height) / h) * by);
    const int64_t column = static_cast<int64_t>((static_cast<float>(hitMask.width) / w) * bx);
    // Rows follow each other without padding at the row ends. In a mask 10 wide, row 2 and column
    // 3 give bit 23.
    const int64_t bit = row * hitMask.width + column;
    const int64_t total = static_cast<int64_t>(hitMask.width) * hitMask.height;
    // The highest bit of a byte is its leftmost column: bit 23 sits in byte 2 with a shift of 7 -
    // 7 = 0. The range check matters because float rounding can push the row up to the mask
    // height, and such a point goes on to the error report below.
    if (bit >= 0 && bit < total && static_cast<size_t>(bit / 8) < hitMask.bits.size())
        return (hitMask.bits[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1;
    char message[512];
    std::snprintf(message, sizeof message,
                  "IF YOU SEE THIS MESSAGE REPORT THIS PROBLEM TO THE DEVELOPERS: Element - %s, Scene - %s",
                  name != nullptr ? name : "", owner != nullptr && owner->name != nullptr ? owner->name : "");
    if (HoEngine* core = HoEngine::current())
        core->reportError(message);
    else
        logMessage("%s", message);
    return false;
}

void ESceneElement::loadHitMask()
{
    // An element that shows no picture leaves here before the clear, so a mask it already has is
    // kept.
    if (renderable == nullptr || renderable->kind() != kRenderablePicture)
        return;
    // Cleared before anything can fail, so each later return leaves an empty mask rather than that
    // of an earlier picture.
    hitMask.clear();
    const char* picture = renderable->name();
    if (picture == nullptr)
        return;
    std::string path = picture;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return;
    // The mask lies beside the picture with only the extension changed: "lamp.png" leads to
    // "lamp.hit".
    path = path.substr(0, dot) + ".hit";
    FileBuffer file;
    // The first eight bytes are the header, width then height, so anything shorter cannot be read.
    // A missing file is normal and is not logged.
    if (!file.readFile(path.c_str()) || file.size < 8)
        return;
    const uint32_t width = readLittle32(file.data);
    const uint32_t height = readLittle32(file.data + 4);
    // Sizes in 64 bits: the product of two 32-bit fields must not wrap, and
    // a file shorter than its bits gives no mask.
    const int64_t needed = static_cast<int64_t>(width) * static_cast<int64_t>(height) / 8 + 1;
    // The sizes are stored as int32_t, hence the upper limit. A zero size would give a mask that
    // no point can match, so it is treated like a damaged file.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
        static_cast<int64_t>(file.size) - 8 < needed) {
        logMessage("Element: hit mask %s is shorter than its %ux%u bits, ignored", path.c_str(), width, height);
        return;
    }
    hitMask.width = static_cast<int32_t>(width);
    hitMask.height = static_cast<int32_t>(height);
    hitMask.bits.assign(file.data + 8, file.data + 8 + needed);
}

// ---- taking, finding, putting back ----

void ESceneElement::takeHoItem()
{
    // Only items whose list entry asks for takeFirst go through this step; for the others the call
    // does nothing.
    if (hoInfo == nullptr || hoInfo->listEntry == nullptr || !hoInfo->listEntry->takeFirst)
        return;
    HoScenePlayer* content = elementPlayer(this);
    if (content != nullptr)
        content->clickState().setOverClickCount(0);
    // Without a target there is nowhere to carry the item, so it is found at once and never
    // becomes the held element.
    if (hoInfo->placementTarget == nullptr) {
        pick();
        return;
    }
    startFade(false, 5, true, nullptr);
    if (content != nullptr) {
        // The old held element must be put back before the new one is set: untake() releases the
        // held picture and clears the held element, which would otherwise wipe out the new item.
        if (content->clickState().heldElement() != nullptr)
            content->clickState().heldElement()->untake();
        content->clickState().setHeldElement(this);
        content->retainHeldElementPicture();
    }
    // Called last, so the script function already sees this element as the held one.
    callHoFunction(this, "ho_take");
}

// Takes an element in hand without takeHoItem's conditions and without its script call. It also
// withdraws a pick that is still pending. The previously held element is put back first for the
// same reason as there.
void ESceneElement::take()
{
    HoScenePlayer* content = elementPlayer(this);
    if (content != nullptr && content->clickState().pendingPick())
        content->clickState().setPendingPick(false);
    startFade(false, 5, true, nullptr);
    if (content != nullptr) {
        if (content->clickState().heldElement() != nullptr)
            content->clickState().heldElement()->untake();
        content->clickState().setHeldElement(this);
        content->retainHeldElementPicture();
    }
}

void ESceneElement::pick()
{
    // An item already found is turned away, so a repeated call cannot raise the list entry's
    // counter again.
    if (hoInfo == nullptr || hoInfo->listEntry == nullptr || hoInfo->found)
        return;
    hoInfo->pickStarted = true;
    HoScenePlayer* content = elementPlayer(this);
    ESceneElement* target = hoInfo->placementTarget;
    // A visible target means the held item has just been put in its place. This element is hidden
    // and the hand emptied, but found stays false, so the item is not counted by this call. With
    // no target, or an invisible one, the item goes straight on to being found.
    if (target != nullptr && target->visible) {
        if (content != nullptr) {
            content->clickState().setItemPlaced(true);
            content->releaseHeldElementPicture();
            content->clickState().setHeldElement(nullptr);
        }
        visible = false;
        callHoFunction(this, "ho_placed");
        return;
    }
    hoInfo->found = true;
    // Gives the item its place in the order of finding. If the entry's counter stands at 2, this
    // item raises it to 3 and keeps 3 as its foundOrder. A number assigned earlier is kept and the
    // counter stays as it is.
    if (hoInfo->foundOrder == 0) {
        hoInfo->listEntry->foundCounter += 1;
        hoInfo->foundOrder = hoInfo->listEntry->foundCounter;
    }
    ESceneElement* flyCopy = hoInfo->flyCopy;
    if (flyCopy != nullptr && flyCopy != this)
        flyCopy->startFade(true, 20, true, nullptr);
    if (flyCopy != nullptr && flyCopy->hoInfo != nullptr) {
        HoSceneElementHoInfo* fly = flyCopy->hoInfo;
        fly->flying = true;
        fly->flyStep = -70;
        // The sweep starts over; the bounds of the disappearing picture are
        // the whole visible design area until the animation measures it.
        fly->flyProgress = 0.0f;
        fly->flyStart = 0.0f;
        fly->boundsMinY = 0.0f;
        fly->flyEnd = screenMetrics.screenWidth;
        fly->boundsMaxY = screenMetrics.screenHeight;
        // The copy's own z is saved on this element before the forced value takes over, so it can
        // still be read during the flight.
        flyCopyZ = flyCopy->z.numberOr(0.0f);
        flyCopy->hasForcedZ = true;
        // Places the copy one below the depth of the scene's first element: a depth of 40 gives
        // 39. An empty scene counts as depth 0 and gives -1.
        flyCopy->forcedZ = elementFirstUpdateDepth(this) - 1.0f;
    }
    // callHoFunction does not tell whether it called anything, so existence is checked here as
    // well. stateTouched is set only when the scene really has an "ho_found" function.
    if (scene != nullptr && scene->isHo && existingFunction(scene->scriptContext, "ho_found") != nullptr) {
        callHoFunction(this, "ho_found");
        stateTouched = true;
    }
}

void ESceneElement::untake()
{
    HoScenePlayer* content = elementPlayer(this);
    // Released before both branches, since each of them clears the held element further down.
    if (content != nullptr)
        content->releaseHeldElementPicture();
    // An item of a hidden-object list empties the hand first, then tells its scene. "ho_untake"
    // therefore runs with no element held.
    if (hoInfo != nullptr && hoInfo->listEntry != nullptr) {
        startFade(true, 5, true, nullptr);
        if (content != nullptr)
            content->clickState().setHeldElement(nullptr);
        callHoFunction(this, "ho_untake");
        return;
    }
    HoScene* system = content != nullptr ? content->getSystemScene() : nullptr;
    // For other elements the order is reversed: the system scene's "on_untake_element" runs while
    // the held element is still set, so the script can ask which one is being put back.
    if (HoScriptFunction* onUntake = existingFunction(system != nullptr ? system->scriptContext : nullptr,
                                                      "on_untake_element"))
        onUntake->call(true);
    if (content != nullptr)
        content->clickState().setHeldElement(nullptr);
    startFade(true, 5, true, nullptr);
}

// ---- the end of a drag ----

void ESceneElement::fireEndMove()
{
    // Runs the "on_end_move" handlers of the tasks bound to this element. It goes through the task
    // declarations at the top level of the scene script, then each task's sub-tasks, then the
    // events in the declaration's block.
    HoScriptContext* script = elementScript(this);
    if (script == nullptr || script->host() == nullptr)
        return;
    HoScriptHost* host = script->host();
    HoScenePlayer* content = elementPlayer(this);
    HoScriptBlock* root = script->rootList();
    for (int32_t i = 0; i < root->commands.count(); ++i) {
        HoScriptCommand* declaration = root->commands[i];
        if (declaration == nullptr || declaration->kind() != kCommandTask)
            continue;
        // A declaration holds its task in parameter 0 and its block in parameter 2. The type
        // checks must stay ahead of the static_casts below, which trust the tag of the value.
        EValue* taskValue = script->resolveValue(declaration->parameter(0), false);
        EValue* blockValue = declaration->parameter(2);
        if (taskValue == nullptr || taskValue->type != vtTask || blockValue == nullptr || blockValue->type != vtBlock)
            continue;
        auto* task = static_cast<HoScriptTask*>(taskValue->payload.object);
        auto* block = static_cast<HoScriptBlock*>(blockValue->payload.object);
        // A task without sub-tasks counts as one target, itself. With three sub-tasks the loop
        // visits those three and leaves out the parent.
        const int32_t targets = task->subTasks.count() > 0 ? task->subTasks.count() : 1;
        for (int32_t t = 0; t < targets; ++t) {
            HoScriptTask* current = task->subTasks.count() > 0 ? task->subTasks[t] : task;
            if (current == nullptr)
                continue;
            // The handler runs in the context of the current task, so this has to be set before
            // the block runs. Sub-tasks share one block and differ only in this.
            host->setCurrentTask(current);
            for (int32_t k = 0; k < block->commands.count(); ++k) {
                HoScriptCommand* event = block->commands[k];
                if (event == nullptr || event->kind() != kCommandEventBlock || std::strcmp(event->name(), "on_end_move") != 0)
                    continue;
                EValue* body = event->parameter(1);
                if (body == nullptr || body->type != vtBlock || body->payload.object == nullptr ||
                    static_cast<HoScriptBlock*>(body->payload.object)->commands.count() == 0)
                    continue;
                // One declaration can serve several elements through its sub-tasks; only the one
                // bound to the element that was dragged may answer.
                if (current->element != this)
                    continue;
                // The moved element is known to scripts only while the handler runs and is cleared
                // right after it.
                if (content != nullptr)
                    content->clickState().setMovedElement(this);
                HoScriptRunScope run(host);
                event->runBlockParameter(script, 1, true);
                if (content != nullptr)
                    content->clickState().setMovedElement(nullptr);
            }
        }
    }
    // Leaves the host without a current task, whether or not a handler ran. A task that was
    // current before the call is not put back.
    host->setCurrentTask(nullptr);
}

// ---- generated task scripts ----

namespace {

// What the steps of generateTaskScripts share: the element, its scene and
// script, the names derived from them, and the text of one generated script.
// A name that is not a plain word gets no script (one log line at the end).
class TaskScriptWriter {
public:
    // Dereferences the element's scene and builds a string from its name, so both must be
    // non-null; generateTaskScripts checks them first. For scene "hall" and element "ho_desk",
    // subSceneName is "hall_ho_desk".
    explicit TaskScriptWriter(ESceneElement& target)
        : element(target), owner(target.scene), script(elementScript(&target)), elementName(target.name),
          isRoot(owner->parent == nullptr), sceneName(owner->name != nullptr ? owner->name : ""),
          subSceneName(std::string(sceneName) + "_" + elementName), pasteable(isIdentifier(elementName))
    {
    }

    // Parses `text` into the scene's script under `label`.
    void parse(const char* label)
    {
        if (!pasteable) {
            // Only noted here, because several steps may be refused for one element;
            // generateTaskScripts writes a single line at the end.
            refused = true;
            return;
        }
        // At the front: the scene's own handlers that follow an action which
        // leaves the scene must still see the signals of that step.
        if (script != nullptr)
            script->parseScriptText(text, nullptr, label, true);
    }
    // The task the last parse made for the element, or null.
    HoScriptTask* taskNamed() const
    {
        // A refused name never reached the parser, so there is no task to ask for. Call this only
        // after parse().
        if (!pasteable || script == nullptr)
            return nullptr;
        return script->getTask(elementName);
    }
    static void setSceneVariable(HoScene* target, const char* variable, HoScriptTask* task)
    {
        // Null arguments are accepted, so callers can pass on a task that was refused without
        // checking it.
        if (target != nullptr && target->scriptContext != nullptr && task != nullptr)
            target->scriptContext->getVariable(variable)->value->setObject(task, vtTask);
    }
    void setSceneProperty(const char* property, HoScene* target)
    {
        element.getCustomProperty(property, true)->value.setObject(target, vtScene);
    }

    ESceneElement& element;
    // Members are initialized in the order they are declared, not in the order of the
    // constructor's list. owner and elementName must stay above isRoot, sceneName, subSceneName
    // and pasteable, which are computed from them.
    HoScene* const owner;
    HoScriptContext* const script;
    const char* const elementName;
    const bool isRoot;
    const char* const sceneName;
    const std::string subSceneName;
    const bool pasteable;
    bool refused = false;
    // One buffer serves all steps, so a step has to fill it immediately before its parse().
    char text[1024];
};

// "iz_" elements of a root scene.
void writeZoneTask(TaskScriptWriter& w)
{
    if (!w.isRoot || !startsWith(w.elementName, "iz_"))
        return;
    HoScene* owner = w.owner;
    const char* parentScene = owner->parent != nullptr ? owner->parent->name : w.sceneName;
    // For element "iz_north" in scene "hall" the task name becomes "hall_iz_north". It is set even
    // when parse() then refuses the name.
    w.element.taskName = gameStringTable().internString(
        (std::string(parentScene != nullptr ? parentScene : "") + "_" + w.elementName).c_str());
    std::snprintf(w.text, sizeof w.text, "action %s $%s { include task_iz }", w.elementName, w.elementName);
    w.parse("inline task_iz");
}

// Inventory pieces: the item is linked and counted.
void writeInventoryTask(TaskScriptWriter& w)
{
    ESceneElement& element = w.element;
    if (element.sourceName == nullptr || std::strcmp(element.sourceName, "inventory") != 0)
        return;
    const char* elementName = w.elementName;
    std::string itemName = elementName;
    const size_t length = itemName.size();
    bool numbered = false;
    // Splits off a two-digit piece number: "key_03" becomes "key" and counts as numbered. "key_3"
    // stays whole, and so does "_12", because the length of at least 4 leaves a name before the
    // underscore.
    if (length >= 4 && itemName[length - 3] == '_' && std::isdigit(static_cast<unsigned char>(itemName[length - 2])) &&
        std::isdigit(static_cast<unsigned char>(itemName[length - 1]))) {
        itemName.resize(length - 3);
        numbered = true;
    }
    // An overlong name only loses its link to an item and its count. The task below is still
    // written.
    if (itemName.size() > static_cast<size_t>(kInventoryItemNameMax)) {
        logMessage("Element: inventory item name %s is longer than %d characters, refused", elementName,
                   kInventoryItemNameMax);
    } else if (gameStringTable().findStringTableEntry(itemName.c_str()) != nullptr) {
        HoInventoryItem* item = w.owner->findInventoryItem(gameStringTable().internString(itemName.c_str()));
        if (item != nullptr) {
            element.inventory.setObject(item, vtInventoryItem);
            HoScenePlayer* content = elementPlayer(&element);
            // A lazily loading content takes its counts from
            // "inventory_num.cfg", and a restored game from the save: a
            // scene loaded again (a reloaded family) must not count its
            // pieces twice.
            if (content != nullptr && !content->restoringSave && !content->lazyLoad)
                content->countInventoryPiece(item, numbered);
        }
    }
    // The task carries the full element name, not the shortened item name, so "key_01" and
    // "key_02" get separate tasks for the same item.
    std::snprintf(w.text, sizeof w.text, "task %s $%s { include task_inventory }", elementName, elementName);
    w.parse("inline task_inventory");
}

// Portals of gameplay and sub-scenes: the scene they lead to, the pointer
// shape of their source, the back mark.
void writePortalTask(TaskScriptWriter& w)
{
    HoScene* owner = w.owner;
    ESceneElement& element = w.element;
    if (!((w.isRoot && owner->isGameplay) || isSubScene(owner)) || !startsWith(w.elementName, "portal_"))
        return;
    // The 7 skips "portal_", so "portal_attic" leads to the scene "attic". If that scene does not
    // exist, the portal gets no task.
    element.portalScene = findScene(owner, w.elementName + 7);
    if (element.portalScene == nullptr)
        return;
    w.setSceneProperty("portal_scene", element.portalScene);
    struct PointerOf {
        const char* source;
        float index;
    };
    // A source name outside this table leaves "pointer_index" as it was. "down" and "back" share
    // one index, so only the isBackPortal mark tells them apart.
    static const PointerOf pointers[] = {{"up", 2}, {"down", 7}, {"left", 6}, {"right", 3}, {"pick", 4}, {"back", 7}};
    const char* sourceName = element.sourceName;
    for (const PointerOf& entry : pointers) {
        if (sourceName != nullptr && std::strcmp(sourceName, entry.source) == 0)
            element.getCustomProperty("pointer_index", true)->value.setNumber(entry.index);
    }
    if (sourceName != nullptr && std::strcmp(sourceName, "back") == 0)
        element.isBackPortal = true;
    std::snprintf(w.text, sizeof w.text, "action %s $%s { include task_portal }", w.elementName, w.elementName);
    w.parse("inline task_portal");
    // The link has to follow parse(), since the task exists only from then on. elementLinkTask
    // ignores the null of a refused name.
    elementLinkTask(w.taskNamed(), element.portalScene);
}

// Sub-scenes of a root scene: the hidden-object kinds and dialogues.
void writeSubSceneTasks(TaskScriptWriter& w)
{
    if (!w.isRoot)
        return;
    struct SubScene {
        const char* source;
        const char* variable; // the scene variable of the include
        const char* include;
        const char* label;
        const char* taskVariable; // set in the sub-scene, or null
    };
    static const SubScene kinds[] = {
        {"ho", "ho_scene", "task_ho", "inline task_ho", "#ho_task"},
        {"dia", "dia_scene", "task_dia", "inline task_dia", "#dia_task"},
        {"iho", "iho_scene", "task_iho", "inline task_ho", nullptr},
        {"kho", "kho_scene", "task_kho", "inline task_ho", nullptr},
    };
    for (const SubScene& kind : kinds) {
        // The whole-word match keeps the kinds apart: a source "iho_desk" matches "iho" but not
        // "ho".
        if (!sourceIs(w.element.sourceName, kind.source))
            continue;
        // A missing sub-scene does not stop this step. The task is still generated with the
        // scene's name in it, and only the links below are left out.
        HoScene* sub = findScene(w.owner, w.subSceneName);
        if (std::strcmp(kind.source, "ho") == 0)
            w.element.hoScene = sub;
        // For "ho_desk" in "hall" the text sets #@.ho_scene to c'hall_ho_desk and then includes
        // task_ho. The variable is set in init, ahead of the include that goes with it.
        std::snprintf(w.text, sizeof w.text, "task %s $%s { \n init { \n set #@.%s c'%s \n } \n include %s \n }",
                      w.elementName, w.elementName, kind.variable, w.subSceneName.c_str(), kind.include);
        w.parse(kind.label);
        if (sub != nullptr) {
            HoScriptTask* task = w.taskNamed();
            if (kind.taskVariable != nullptr)
                TaskScriptWriter::setSceneVariable(sub, kind.taskVariable, task);
            elementLinkTask(task, sub);
        }
    }
}

// Zoom scenes ("zz_"), named after the scene or its parent.
void writeZoomTask(TaskScriptWriter& w)
{
    if (!startsWith(w.elementName, "zz_"))
        return;
    HoScene* owner = w.owner;
    // A reference to the element's own field, so each search result below is stored in the element
    // straight away.
    HoScene*& zoomScene = w.element.zoomScene;
    zoomScene = findScene(owner, w.subSceneName);
    // The second try lets a sub-scene share its parent's zoom scene. For "zz_box" in
    // "hall_ho_desk" with parent "hall", "hall_ho_desk_zz_box" is tried first, then "hall_zz_box".
    if (zoomScene == nullptr && owner->parent != nullptr && owner->parent->name != nullptr)
        zoomScene = findScene(owner, std::string(owner->parent->name) + "_" + w.elementName);
    // The search by parent name can come back to the scene itself: "zz_box" inside "hall_zz_box"
    // finds "hall_zz_box". Linking a scene to itself as its own zoom is refused.
    if (zoomScene == nullptr || zoomScene == owner)
        return;
    if (owner->isHo)
        zoomScene->parent = owner;
    w.setSceneProperty("zz_scene", zoomScene);
    std::snprintf(w.text, sizeof w.text, "task %s $%s { include task_zz }", w.elementName, w.elementName);
    w.parse("inline task_zz");
    HoScriptTask* task = w.taskNamed();
    TaskScriptWriter::setSceneVariable(zoomScene, "#zz_task", task);
    elementLinkTask(task, zoomScene);
}

// Mixed hidden-object scenes: zoom scene and hidden-object scene at once.
void writeMixedHoTask(TaskScriptWriter& w)
{
    if (!sourceIs(w.element.sourceName, "mho"))
        return;
    HoScene* mixed = findScene(w.owner, w.subSceneName);
    if (mixed == nullptr || mixed == w.owner)
        return;
    // One scene plays both roles, so both fields point to it, and further down the same task is
    // stored under both "#zz_task" and "#ho_task".
    w.element.zoomScene = mixed;
    w.element.hoScene = mixed;
    w.setSceneProperty("zz_scene", mixed);
    std::snprintf(w.text, sizeof w.text,
                  "task %s $%s { \n init { \n set #@.ho_scene c'%s \n } \n include task_mho \n }", w.elementName,
                  w.elementName, mixed->name != nullptr ? mixed->name : "");
    w.parse("inline task_mho");
    HoScriptTask* task = w.taskNamed();
    TaskScriptWriter::setSceneVariable(mixed, "#zz_task", task);
    TaskScriptWriter::setSceneVariable(mixed, "#ho_task", task);
    elementLinkTask(task, mixed);
}

void writeDialogTask(TaskScriptWriter& w)
{
    // Needs no scene lookup and no root scene; the name prefix alone decides.
    if (!startsWith(w.elementName, "dialog_"))
        return;
    std::snprintf(w.text, sizeof w.text, "task %s $%s { include task_dialog }", w.elementName, w.elementName);
    w.parse("inline task_dialog");
}

// Mini games of a root scene: the scene to go to and the element's own task.
void linkMiniGame(TaskScriptWriter& w)
{
    if (!w.isRoot || !startsWith(w.elementName, "mg_"))
        return;
    HoScene* game = findScene(w.owner, w.subSceneName);
    if (game == nullptr)
        return;
    w.setSceneProperty("goto_scene", game);
    // No script is generated here. The link goes to a task that already bears the element's name,
    // and "goto_scene" above is set even when there is none.
    if (w.pasteable && w.script != nullptr && gameStringTable().findStringTableEntry(w.elementName) != nullptr)
        elementLinkTask(w.script->tasks().findByName(w.elementName), game);
}

// Elements of a hidden-object scene: the object's text must be localized, and
// objects, their picked copies and targets get their records.
void makeHoRecord(TaskScriptWriter& w)
{
    HoScene* owner = w.owner;
    const char* elementName = w.elementName;
    if (!owner->isHo)
        return;
    if (startsWith(elementName, "ho_")) {
        // The text key starts with the parent scene's name when there is one: "ho_lamp" below
        // "hall" looks for "hall_ho_lamp".
        std::string key = owner->parent != nullptr && owner->parent->name != nullptr
                              ? std::string(owner->parent->name) + "_" + elementName
                              : std::string(elementName);
        // Everything from the bar on is cut, so "ho_lamp|2" and "ho_lamp" share one text. The
        // result is only checked and logged; a missing text does not stop the element.
        const size_t bar = key.find('|');
        if (bar != std::string::npos)
            key.resize(bar);
        HoEngine* core = HoEngine::current();
        if (core != nullptr && core->getLocalizedText(key.c_str(), -1) == nullptr)
            logMessage("Missing localization for %s", key.c_str());
    }
    if (startsWith(elementName, "ho_") || startsWith(elementName, "picked_ho_") || startsWith(elementName, "target_"))
        w.element.hoInfo = elementNewHoInfo(&w.element);
}

} // namespace

void ESceneElement::generateTaskScripts()
{
    // Must come before the writer is built, because its constructor relies on both pointers.
    if (scene == nullptr || name == nullptr)
        return;
    // The steps choose by name, source and scene, so more than one can apply to an element. The
    // mixed step follows the zoom step and overwrites zoomScene if both match.
    TaskScriptWriter writer(*this);
    writeZoneTask(writer);
    writeInventoryTask(writer);
    writePortalTask(writer);
    writeSubSceneTasks(writer);
    writeZoomTask(writer);
    writeMixedHoTask(writer);
    writeDialogTask(writer);
    linkMiniGame(writer);
    makeHoRecord(writer);
    if (writer.refused)
        logMessage("Element: no task script for %s in %s: the name is not a plain word", writer.elementName,
                   writer.sceneName);
}
