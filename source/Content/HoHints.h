#pragma once

#include <cstdint>

#include "Framework/EArray.h"

struct EValue;
class ESceneElement;
class HoInventoryItem;
class HoScriptHost;
class HoInventoryItem;
class HoScene;
class HoScriptTask;
struct KVector2;

// The hint button, the glitter hint and the journal's location check of one
// content: each searches the active scene, the scenes its portals lead to
// and the scenes forced into the search for the next thing the player can
// do. The element event blocks take part in hint-query mode (the script
// host's hintQuery): they record targets, tasks and portals here through
// the query's interface below. Every search starts from empty records and
// leaves the queues empty. The elements, items, tasks and scenes recorded
// are not owned. Main thread only.
class HoHints {
public:
    // A way into a scene the search follows: the element that leads there
    // (null for the scene the search starts in or a scene forced into it),
    // the scene, and the linked element of a goto link (else null).
    struct ScenePortal {
        ESceneElement* element = nullptr;
        HoScene* scene = nullptr;
        ESceneElement* target = nullptr;
    };

    // The content as the hints see it: its scene list, the scenes in play,
    // the items and use offers the targets point at, and the script host
    // whose handlers answer in hint-query mode.
    class View {
    public:
        virtual HoScene* findScene(const char* name) = 0;
        virtual int32_t sceneCount() = 0;
        virtual HoScene* sceneAt(int32_t index) = 0;
        virtual HoScene* getSystemScene() const = 0;
        virtual HoScene* getCurrentScene() const = 0;
        virtual HoScene* getActiveScene() const = 0;
        // The "hud" scene, or null.
        virtual HoScene* hud() const = 0;
        // The item of an inventory scene's name, or null.
        virtual HoInventoryItem* findInventoryItem(const char* name) const = 0;
        // An element offered for use this tick, and the element it is used
        // on (null when none).
        virtual bool acceptsUse(const ESceneElement* element) const = 0;
        virtual ESceneElement* useOnTargetOf(const ESceneElement* element) const = 0;
        // The content saves as XML; it is a single scene.
        virtual bool usesXmlSerialization() const = 0;
        virtual bool isSingleScene() const = 0;
        // The host whose scripts the searches query in hint-query mode
        // (HoScriptHost::DispatchScope).
        virtual HoScriptHost& scriptHost() = 0;

    protected:
        ~View() = default;
    };

    // The content whose scenes are searched; it outlives this object.
    explicit HoHints(View& content) : m_content(content) {}
    HoHints(const HoHints&) = delete;
    HoHints& operator=(const HoHints&) = delete;

    // ---- the searches ----

    // "engine_request_hint": the answer goes to the HUD's "#hint_shown" (0
    // nothing, 1 here, 2 elsewhere, 3 a task), "#hint_element",
    // "#hint_element_2", "#hint_element_item", "#hint_x", "#hint_y" (design
    // pixels), "#hint_scene" and "#hint_scene2". A script that sets
    // "#hint_shown" during the search keeps its own answer.
    void requestHint();
    // "engine_request_glitter_hint": a random target ("#hint_glitter_element",
    // "#hint_glitter_x", "#hint_glitter_y"), not the one chosen last time when
    // there is another; random numbers from randomNumber.
    void requestGlitterHint();
    // "check_location_tasks": 0 when the location still has something to do,
    // else -1, into `output`, or into the system scene's
    // "##location_tasks_state" without one. The location is `location` when
    // both are given, else the scene "##check_location_name" names.
    void checkLocationTasks(HoScene* location, EValue* output);
    // Calls served since the content started.
    int32_t hintRequests() const { return m_hintRequests; }
    int32_t glitterHintRequests() const { return m_glitterHintRequests; }
    int32_t locationTaskChecks() const { return m_locationTaskChecks; }

    // Binds the HUD's answer variables ("#hint_shown", "#hint_for_glitter",
    // "#hint_element", "#hint_element_item", "#hint_glitter_element"); with
    // no HUD script they stay as they are. A search binds those still
    // unbound itself (a HUD made after the built-in variables).
    void bindHudValues();
    // "#hint_shown" of the HUD, or null while unbound.
    EValue* shownValue() const { return m_shownValue; }

    // ---- the query: what the event blocks record ----

    // Records a hint target and the item to use on it (null for none).
    // Answers 0 (nothing recorded), 1 (recorded in the location searched)
    // or 2 (recorded as a candidate elsewhere: through a portal, in another
    // location or behind a sub-zone).
    int32_t addHintTarget(ESceneElement* element, HoInventoryItem* item);
    // A task whose "on_hint" block found nothing else.
    void addHintTask(HoScriptTask* task) { m_tasks.append(task); }
    // Queues a portal's scene for this search (searched before anything
    // else) or for later (searched when nothing was found).
    void queuePortal(const ScenePortal& portal) { m_searchQueue.append(portal); }
    void queueLater(const ScenePortal& portal) { m_secondaryQueue.append(portal); }
    // Records a scene as searched, so no portal leads the search into it
    // again.
    void markSearched(const ScenePortal& portal) { m_visited.append(portal); }
    // The scene was searched, or waits in the search queue.
    bool wasSearched(const HoScene* scene) const;
    bool isQueued(const HoScene* scene) const;
    // The portal record being searched, or null. Set while a queued scene
    // is searched; a caller may set it to search as if through a portal
    // (the record must outlive the setting).
    const ScenePortal* currentPortal() const { return m_currentPortal; }
    void setCurrentPortal(const ScenePortal* portal) { m_currentPortal = portal; }
    // Empties every record and queue and forgets the current portal.
    void clearRecords();

    // ---- what a search recorded ----

    // Targets in the location searched and their items (an item slot for
    // each target of the active scene or the HUD), and the tasks.
    const EArray<ESceneElement*>& hintElements() const { return m_elements; }
    const EArray<HoInventoryItem*>& hintItems() const { return m_items; }
    const EArray<HoScriptTask*>& hintTasks() const { return m_tasks; }
    // Targets found in another location or behind a sub-zone, with their
    // locations and sub-zones (each list without repeats, so only their first
    // entries surely belong together).
    const EArray<ESceneElement*>& hintCandidates() const { return m_candidates; }
    const EArray<HoScene*>& hintCandidateLocations() const { return m_candidateLocations; }
    const EArray<HoScene*>& hintSubZones() const { return m_subZones; }
    const EArray<ScenePortal>& searchQueue() const { return m_searchQueue; }
    const EArray<ScenePortal>& secondaryQueue() const { return m_secondaryQueue; }
    const EArray<ScenePortal>& searchedPortals() const { return m_visited; }
    // The glitter hint's last choice (not chosen again while another
    // target exists); forgetting it frees every target.
    ESceneElement* lastGlitterElement() const { return m_lastGlitterElement; }
    void forgetGlitterChoice() { m_lastGlitterElement = nullptr; }

private:
    // What requestHint answers with: a target and the item to use on it
    // (either may be missing), or else a task. In portal mode the target
    // leads elsewhere: into `location` and, inside it, `subZone`.
    struct HintChoice {
        ESceneElement* element = nullptr;
        HoInventoryItem* item = nullptr;
        HoScriptTask* task = nullptr;
        bool portalMode = false;
        HoScene* location = nullptr;
        HoScene* subZone = nullptr;
    };
    // The answer to the search just made, from the targets found in the
    // active scene (or the HUD), the candidates elsewhere and the tasks.
    HintChoice chooseHint(HoScene* active) const;
    // For a target found elsewhere: the item it carries when that is picked
    // and not a disabled plus item, else the item of the target's scene.
    HoInventoryItem* itemLeadingTo(ESceneElement* target) const;
    // A script set "#hint_shown" during the search (or made it something
    // other than a number): its answer stands.
    bool scriptKeptItsAnswer() const;
    // The answers: a target here or elsewhere (its position, its second
    // element, its item or the scenes it leads to); the pan arrow toward a
    // target out of a panned scene's view (false when there is none); a
    // task; the portal toward the nearest location with a pending task.
    void answerWithTarget(HintChoice choice, HoScene* active);
    bool answerWithPanArrow(ESceneElement* element);
    void pointAtTarget(ESceneElement* element);
    void writeHintPosition(KVector2 at);
    // A target in portal mode is pointed at here after all when it opens a
    // zoom zone ("zz_") or its location lies in the current scene; else the
    // scene it names is the top of its location's chain, none when that is
    // the active scene.
    void settlePortalMode(HintChoice& choice, HoScene* active) const;
    void answerWithTask(HoScriptTask* task);
    void answerWithPendingTask(HoScene* active);

    // One scene's targets: its own hint query, its hidden-object objects or
    // its handler list in hint-query mode.
    void collectHintTargets(HoScene* scene, bool glitter);
    // Hidden-object scenes: a zoom zone that is not active stands for its
    // round by its first element, else the listed objects still to find (or
    // with `glitter` their targets) become candidates. False when the scene
    // is to be asked through its handler list as well.
    bool collectHiddenObjectTargets(HoScene* scene, bool glitter);
    // The whole search of requestHint.
    void searchHintTargets();
    // The search queue's records worked off; true when one of them is a
    // zoom zone that can be skipped.
    bool drainHintQueue();
    // Searches one queued scene as the current record; with `recordSkip` a
    // mini game or zoom zone that can be skipped is recorded by its first
    // element. False (nothing done) for a record already searched.
    bool searchHintRecord(const ScenePortal& record, bool glitter, bool recordSkip);
    // Empties the targets, items, tasks, candidates, their locations and
    // sub-zones.
    void clearHintArrays();
    void clearQueues();
    // The HUD's script variable (made when missing), or null without a HUD.
    EValue* hudVariable(const char* name) const;
    void bindMissingValues();

    View& m_content;

    EArray<ESceneElement*> m_elements;
    EArray<HoInventoryItem*> m_items;
    EArray<HoScriptTask*> m_tasks;
    EArray<ESceneElement*> m_candidates;
    EArray<HoScene*> m_candidateLocations;
    EArray<HoScene*> m_subZones;
    // The candidates counted when the search left the starting location.
    int32_t m_startCandidates = 0;
    EArray<ScenePortal> m_searchQueue;
    EArray<ScenePortal> m_secondaryQueue;
    EArray<ScenePortal> m_visited;
    // The record being searched (m_currentPortal points here while it is).
    ScenePortal m_record;
    const ScenePortal* m_currentPortal = nullptr;
    ESceneElement* m_lastGlitterElement = nullptr;

    // The HUD's answer variables (null until bound).
    EValue* m_shownValue = nullptr;
    EValue* m_forGlitterValue = nullptr;
    EValue* m_elementValue = nullptr;
    EValue* m_elementItemValue = nullptr;
    EValue* m_glitterElementValue = nullptr;

    int32_t m_hintRequests = 0;
    int32_t m_glitterHintRequests = 0;
    int32_t m_locationTaskChecks = 0;
};
