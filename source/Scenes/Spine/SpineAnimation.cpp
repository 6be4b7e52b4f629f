/*
 * Drives one Spine skeleton inside a scene: it replays early commands, advances the animation
 * state, moves attached elements, calls back into script and draws the attachments through the
 * atlas pages' surfaces. load() has to succeed and lockResources() has to run before update()
 * poses anything or render() draws. An update first turns the current local pose into world
 * transforms, then lets the state write the next local pose, which the following update transforms
 * in its turn. The state's listener just records what happened; closures and script functions run
 * later, from update(), where they may restart animations or delete the object. A mutex-guarded
 * list of live objects lets an element that is going away be dropped wherever it is still
 * referenced.
 */
#include "Scenes/Spine/SpineAnimation.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "Engine/Graphics/KGraphic.h"
#include "Framework/EValue.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoTexture.h"
#include "Platform/Spine/SpineAnimationState.h"
#include "Platform/Spine/SpineAtlas.h"
#include "Platform/Spine/SpineData.h"
#include "Platform/Spine/SpineSkeleton.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/MaskClip.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptFunction.h"

namespace sp = platform::spine;

namespace {

// Every live object, so that a destroyed element can be forgotten by all.
std::mutex& registryLock()
{
    // Created at the first call, so the lock exists even for an object built during static
    // initialisation.
    static std::mutex lock;
    return lock;
}

std::vector<SpineAnimation*>& registry()
{
    // Holds plain pointers without owning them: the constructor adds an object and the destructor
    // takes it out.
    static std::vector<SpineAnimation*> objects;
    return objects;
}

} // namespace

// Holds the lock for the whole walk, so no object can register or leave meanwhile. The mutex is
// not recursive, so nothing called from the loop may take it again.
void spineForgetElement(ESceneElement* element)
{
    if (element == nullptr)
        return;
    std::lock_guard<std::mutex> hold(registryLock());
    for (SpineAnimation* object : registry())
        object->forgetElement(element);
}

SpineAnimation::SpineAnimation(std::string atlasPath, std::string skeletonPath, std::string ownerName,
                               HoResourceManager* manager)
    : SpineSkeleton(std::move(atlasPath), std::move(skeletonPath), std::move(ownerName), manager)
{
    x = -500.0f;
    y = -500.0f;
    // Registration comes last, when the members already exist, so a walk over the list does not
    // meet a half-built object.
    std::lock_guard<std::mutex> hold(registryLock());
    registry().push_back(this);
}

SpineAnimation::~SpineAnimation()
{
    {
        // The inner block releases the lock before the rest of the teardown. Destroying closures
        // below while holding it could deadlock if that led back to the registry.
        std::lock_guard<std::mutex> hold(registryLock());
        std::vector<SpineAnimation*>& objects = registry();
        objects.erase(std::remove(objects.begin(), objects.end(), this), objects.end());
    }
    *m_alive = false;
    // The state was built on the mix table, so it goes before the table does.
    m_state.reset();
    m_stateData.reset();
    // Pending closures are owned by this object. The after-loop function and the event handlers
    // are not, so they are left alone.
    deletePendingClosures();
    m_commands.clear();
}

// ---- loading ----

bool SpineAnimation::load()
{
    if (!SpineSkeleton::load()) {
        m_loaded = false;
        return false;
    }
    // skins.front() below needs at least one skin. Clearing m_loaded keeps the other methods
    // treating the object as not loaded although the base class succeeded.
    if (m_skeletonData->animations.empty() || m_skeletonData->skins.empty()) {
        m_loaded = false;
        return false;
    }
    // setSkin refuses while m_loaded is false, so it can work only after the base load has
    // succeeded.
    setSkin(m_skeletonData->skins.front()->name);
    // The axis direction has to be set before the world transforms are computed, or the first ones
    // would be upside down.
    m_skeleton->yDown = true;
    m_skeleton->updateWorldTransform();
    m_stateData = std::make_unique<sp::AnimationStateData>(*m_skeletonData);
    m_state = std::make_unique<sp::AnimationState>(*m_stateData);
    installListener();
    return true;
}

// The lambda captures nothing and finds its object through userData. update() takes this listener
// off while a closure runs and puts it back afterwards.
void SpineAnimation::installListener()
{
    if (!m_state)
        return;
    m_state->userData = this;
    m_state->setListener([](sp::AnimationState& state, int track, sp::EventType type, const sp::Event* event,
                            int loopCount) {
        static_cast<SpineAnimation*>(state.userData)
            ->stateListener(track, static_cast<int32_t>(type), event, loopCount);
    });
}

// Runs in the middle of the state's own work, so it only marks closures and collects calls.
// Running script here could change the tracks, or delete the state, while it is still being used.
void SpineAnimation::stateListener(int32_t, int32_t kind, const sp::Event* event, int32_t loopCount)
{
    switch (kind) {
    case static_cast<int32_t>(sp::EventType::End):
        // One ended animation makes one closure due, the first that is still waiting. The track
        // number is ignored, so an end on any track counts.
        for (PendingClosure& pending : m_afterAnimate) {
            if (!pending.due) {
                pending.due = true;
                break;
            }
        }
        break;
    case static_cast<int32_t>(sp::EventType::Complete):
        // The function receives the loop count as a float. Completions of an animation started
        // without looping are dropped.
        if (m_loopAnimation && m_afterLoopFunction != nullptr)
            m_scriptCalls.push_back({m_afterLoopFunction, static_cast<float>(loopCount)});
        break;
    case static_cast<int32_t>(sp::EventType::Event):
        if (event != nullptr && event->data != nullptr) {
            // find() rather than operator[] keeps events without a handler from adding empty
            // entries. The handler is given the event's float value.
            auto found = m_eventHandlers.find(event->data->name);
            if (found != m_eventHandlers.end() && found->second != nullptr)
                m_scriptCalls.push_back({found->second, event->floatValue});
        }
        break;
    default:
        break;
    }
}

// ---- the queue ----

void SpineAnimation::runQueuedCommands()
{
    // The loop ends because the methods it calls queue a command only while the object is not
    // loaded, and update() comes here only after the load. Each command is taken off the queue
    // before it runs.
    while (!m_commands.empty()) {
        SpineCommand command = std::move(m_commands.front());
        m_commands.pop_front();
        switch (command.kind) {
        case SpineCommand::kPlay:
            playAnimation(command.name, command.flag, command.number);
            break;
        case SpineCommand::kSetMix:
            setMix(command.name, command.secondName, command.number);
            break;
        case SpineCommand::kMixAll:
            mixAll(command.number);
            break;
        case SpineCommand::kShowSlot:
            showSlot(command.name, command.flag);
            break;
        case SpineCommand::kShowParentSlot:
            // The flag means hidden here, the reverse of the flag of kShowSlot.
            showParentSlot(command.name, command.flag);
            break;
        default:
            break;
        }
    }
}

// ---- animations ----

bool SpineAnimation::playAnimation(const std::string& name, bool loop, float mix)
{
    if (!m_loaded) {
        m_commands.push_back({SpineCommand::kPlay, name, {}, loop, mix});
        return true;
    }
    // An unknown name changes nothing: the current animation and its after-loop function stay.
    const sp::Animation* animation = m_skeletonData->findAnimation(name);
    if (animation == nullptr || !m_state)
        return false;
    // The after-loop function belongs to the previous animation, so setAfterLoop has to follow the
    // play. A play still waiting in the queue also clears a function set between the load and the
    // first locked update.
    m_afterLoopFunction = nullptr;
    m_loopAnimation = loop;
    // Bones and slots that the new animation has no keys for would otherwise keep the pose the old
    // one left them in.
    m_skeleton->setBonesToSetupPose();
    m_skeleton->setSlotsToSetupPose();
    // Set before setAnimation so that the switch can already use it. A mix of 0 is stored like any
    // other value; only exactly -1 leaves the table alone.
    if (mix != -1.0f)
        setMixData(animation, animation, mix);
    m_state->setAnimation(0, animation, loop);
    return true;
}

// The result tells whether the object is loaded, not whether the pair was stored: a null animation
// on a loaded object still gives true.
bool SpineAnimation::setMixData(const sp::Animation* from, const sp::Animation* to, float duration)
{
    if (m_loaded && m_stateData && from != nullptr && to != nullptr)
        m_stateData->setMix(from, to, duration);
    return m_loaded;
}

bool SpineAnimation::setMix(const std::string& from, const std::string& to, float duration)
{
    if (!m_loaded) {
        m_commands.push_back({SpineCommand::kSetMix, from, to, false, duration});
        return true;
    }
    const sp::Animation* a = m_skeletonData->findAnimation(from);
    const sp::Animation* b = m_skeletonData->findAnimation(to);
    // Only the direction from a to b is set; the way back needs its own call. If either name is
    // unknown the table is unchanged.
    if (a != nullptr && b != nullptr)
        setMixData(a, b, duration);
    return false;
}

bool SpineAnimation::mixAll(float duration)
{
    if (!m_loaded) {
        m_commands.push_back({SpineCommand::kMixAll, {}, {}, false, duration});
        return true;
    }
    // The pairs are ordered, so three animations give six entries. An animation paired with itself
    // is left to the mix argument of playAnimation.
    for (const auto& from : m_skeletonData->animations)
        for (const auto& to : m_skeletonData->animations)
            if (from != to)
                setMixData(from.get(), to.get(), duration);
    return true;
}

bool SpineAnimation::setSkin(const std::string& name)
{
    if (!m_loaded)
        return false;
    const sp::Skin* skin = m_skeletonData->findSkin(name);
    if (skin == nullptr)
        return false;
    m_skeleton->setSkin(skin);
    // Going back to the setup pose makes the slots pick up their attachments from the new skin
    // instead of keeping those of the old one.
    m_skeleton->setBonesToSetupPose();
    m_skeleton->setSlotsToSetupPose();
    return true;
}

bool SpineAnimation::setSpeed(float speed)
{
    if (!m_loaded || !m_state)
        return false;
    // Scales the time of the animation state, so 2 plays twice as fast. The fade-in uses the
    // unscaled seconds.
    m_state->timeScale = speed;
    return true;
}

bool SpineAnimation::seek(float time)
{
    // Written as a negated comparison so that NaN is refused too, which time < 0 would let
    // through.
    if (!m_state || !(time >= 0.0f))
        return false;
    for (int track = 0; track < m_state->trackCount(); ++track)
        if (sp::TrackEntry* entry = m_state->current(track))
            entry->time = time;
    return true;
}

// ---- slots and bones ----

bool SpineAnimation::showSlot(const std::string& name, bool visible)
{
    if (m_skeletonData == nullptr) {
        m_commands.push_back({SpineCommand::kShowSlot, name, {}, visible, 0.0f});
        return true;
    }
    if (m_skeletonData->findSlot(name) < 0)
        return false;
    // The map stores hidden, the opposite of the argument. Emptying the index table makes its size
    // differ from the slot count, which tells render() to rebuild it.
    m_hiddenSlots[name] = !visible;
    m_hiddenByIndex.clear();
    return true;
}

bool SpineAnimation::showParentSlot(const std::string& name, bool hidden)
{
    if (!m_skeleton) {
        m_commands.push_back({SpineCommand::kShowParentSlot, name, {}, hidden, 0.0f});
        return true;
    }
    // The name must belong to a slot; the loop below then compares the same name with bones.
    if (m_skeletonData == nullptr || m_skeleton->findSlot(name) < 0)
        return true;
    if (!showSlot(name, !hidden))
        return true;
    // The walk starts at the parent of the slot's bone and climbs until the parent is negative.
    // With bones root, arm, hand in a chain and the name "arm", a slot on hand starts at arm and
    // matches, while another slot on arm itself starts at root and does not.
    for (const sp::SlotData& slot : m_skeletonData->slots) {
        const int bone = slot.bone >= 0 && slot.bone < static_cast<int>(m_skeletonData->bones.size())
                             ? m_skeletonData->bones[static_cast<size_t>(slot.bone)].parent
                             : -1;
        for (int b = bone; b >= 0; b = m_skeletonData->bones[static_cast<size_t>(b)].parent) {
            if (m_skeletonData->bones[static_cast<size_t>(b)].name == name)
                showSlot(slot.name, !hidden);
        }
    }
    return true;
}

// Overwrites whatever was set for single slots. Unlike showSlot it is not queued, so a call before
// the skeleton data exists has no effect.
void SpineAnimation::showAllSlots(bool visible)
{
    if (m_skeletonData == nullptr)
        return;
    for (const sp::SlotData& slot : m_skeletonData->slots)
        showSlot(slot.name, visible);
}

bool SpineAnimation::isSlotHidden(const std::string& name) const
{
    // A slot that was never hidden or shown has no entry and counts as visible.
    auto found = m_hiddenSlots.find(name);
    return found != m_hiddenSlots.end() && found->second;
}

bool SpineAnimation::rotateSlot(const std::string& slotName, float angle)
{
    if (!m_skeleton || m_skeletonData == nullptr)
        return false;
    const int slot = m_skeleton->findSlot(slotName);
    if (slot < 0)
        return false;
    const int boneIndex = m_skeleton->slots()[static_cast<size_t>(slot)].bone;
    const sp::Bone& bone = m_skeleton->bones()[static_cast<size_t>(boneIndex)];
    // Writes the setup data and leaves this skeleton's bone as it is. With the bone at 30 and an
    // angle of 10 the setup value becomes 40, and a second call before the bone moves gives 40
    // again, not 50.
    m_skeletonData->bones[static_cast<size_t>(boneIndex)].rotation = bone.rotation + angle;
    return true;
}

void SpineAnimation::setFlip(bool flipX, bool flipY)
{
    // Without a skeleton the flip is dropped, not queued, so it has to be set again after the
    // load.
    if (m_skeleton) {
        m_skeleton->flipX = flipX;
        m_skeleton->flipY = flipY;
    }
}

// ---- script callbacks ----

void SpineAnimation::deletePendingClosures()
{
    std::vector<PendingClosure> held;
    // The member list is emptied before anything is destroyed, so code reached from a destroy
    // cannot find the same closure and free it twice.
    held.swap(m_afterAnimate);
    for (const PendingClosure& pending : held)
        HoScriptClosure::destroy(pending.closure);
}

bool SpineAnimation::addAfterAnimate(HoScriptClosure* closure)
{
    // Earlier closures go even when the call then returns false, and at most one is pending
    // afterwards.
    deletePendingClosures();
    if (!m_loaded)
        return false;
    m_afterAnimate.push_back({closure, false});
    return true;
}

bool SpineAnimation::setAfterLoop(HoScriptFunction* function)
{
    if (!m_loaded)
        return false;
    // Kept as a plain pointer and not freed here; null switches the callback off.
    m_afterLoopFunction = function;
    return true;
}

bool SpineAnimation::setEventHandler(const std::string& eventName, HoScriptFunction* function)
{
    if (!m_loaded)
        return false;
    // Replaces an earlier handler of that event. Null is stored too and the listener skips it,
    // which silences the event.
    m_eventHandlers[eventName] = function;
    return true;
}

void SpineAnimation::clearAfterAnimate()
{
    // Event handlers are not touched and stay in force.
    deletePendingClosures();
    m_afterLoopFunction = nullptr;
}

// ---- attached elements ----

void SpineAnimation::attachElement(ESceneElement* element, const std::string& slotName)
{
    if (m_skeletonData == nullptr || !m_skeleton || element == nullptr)
        return;
    // Happens before the slot is looked up, so an unknown slot name leaves the element attached to
    // nothing.
    detachElement(element);
    const std::vector<int>& order = m_skeleton->drawOrder();
    const size_t count = std::min(m_skeletonData->slots.size(), order.size());
    for (size_t i = 0; i < count; ++i) {
        const sp::Slot& slot = m_skeleton->slots()[static_cast<size_t>(order[i])];
        if (slot.data != nullptr && slot.data->name == slotName) {
            // The two vectors run in parallel and must change together. The number kept is the
            // position in the draw order, not the slot index, so update() goes through the draw
            // order again to find the slot.
            m_attachedElements.push_back(element);
            m_attachedSlots.push_back(static_cast<int32_t>(i));
        }
    }
}

void SpineAnimation::detachElement(ESceneElement* element)
{
    // An element may be listed several times. The index stays put after an erase because the next
    // entry has moved into its place.
    for (size_t i = 0; i < m_attachedElements.size();) {
        if (m_attachedElements[i] == element) {
            m_attachedElements.erase(m_attachedElements.begin() + static_cast<std::ptrdiff_t>(i));
            m_attachedSlots.erase(m_attachedSlots.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// Compares pointers without using the element, which may already be in its destructor. It also
// runs with the registry lock held, so it must not take that lock.
void SpineAnimation::forgetElement(ESceneElement* element)
{
    detachElement(element);
    if (m_maskElement == element)
        m_maskElement = nullptr;
}

// ---- resources ----

void SpineAnimation::lockResources()
{
    // The flag pairs each retain with one release: a second lock call adds no further references,
    // and unlockResources does nothing unless a lock came first.
    if (m_atlas == nullptr || m_resourcesRetained || m_manager == nullptr)
        return;
    for (const sp::AtlasPage& page : m_atlas->pages())
        m_manager->retain(static_cast<HoTexture*>(page.rendererObject));
    m_resourcesRetained = true;
}

void SpineAnimation::unlockResources()
{
    if (m_atlas == nullptr || !m_resourcesRetained || m_manager == nullptr)
        return;
    m_resourcesRetained = false;
    for (const sp::AtlasPage& page : m_atlas->pages())
        m_manager->release(static_cast<HoTexture*>(page.rendererObject));
}

// ---- update ----

void SpineAnimation::update(float seconds)
{
    // This local copy keeps the flag readable after script code has deleted the object; m_alive
    // itself would be gone by then.
    const std::shared_ptr<bool> alive = m_alive;
    for (size_t i = 0; i < m_afterAnimate.size();) {
        if (!m_afterAnimate[i].due) {
            ++i;
            continue;
        }
        // The closure leaves the list before it runs, because its script may call addAfterAnimate,
        // which destroys everything still listed. The last entry fills the gap, so the index is
        // not advanced and that entry is checked next.
        HoScriptClosure* closure = m_afterAnimate[i].closure;
        m_afterAnimate[i] = m_afterAnimate.back();
        m_afterAnimate.pop_back();
        // Animations the closure starts mark no further closure due while it
        // runs.
        sp::AnimationListener listener;
        if (m_state) {
            listener = m_state->listener();
            m_state->setListener({});
        }
        closure->run();
        // Off the list, the closure belongs to this call, so it is freed before the check below
        // and also when its script deleted the object.
        HoScriptClosure::destroy(closure);
        if (!*alive)
            return; // the closure's script deleted this object
        if (m_state)
            m_state->setListener(std::move(listener));
    }

    SpineSkeleton::update(seconds);
    if (!m_loaded || !m_resourcesRetained)
        return;
    // Replayed before the root is posed, so a queued play has already reset the pose that is
    // transformed below.
    runQueuedCommands();

    // The element's scale and rotation go into the root just for this transform and are taken out
    // again. Left in, a scale of 2 would grow to 4 and 8 over the next updates whenever the
    // animation does not key the root. The position is not included; drawing adds x and y.
    if (sp::Bone* root = m_skeleton->rootBone()) {
        const float keptScaleX = root->scaleX, keptScaleY = root->scaleY, keptRotation = root->rotation;
        root->scaleX *= scaleX * baseScale;
        root->scaleY *= scaleY * baseScale;
        root->rotation += rotation;
        m_skeleton->updateWorldTransform();
        root->scaleX = keptScaleX;
        root->scaleY = keptScaleY;
        root->rotation = keptRotation;
    }

    const std::vector<int>& order = m_skeleton->drawOrder();
    for (size_t i = 0; i < m_attachedElements.size(); ++i) {
        const int32_t position = m_attachedSlots[i];
        // The draw order can be shorter than a stored position, in which case the element keeps
        // its place.
        if (position < 0 || static_cast<size_t>(position) >= order.size())
            continue;
        const sp::Slot& slot = m_skeleton->slots()[static_cast<size_t>(order[static_cast<size_t>(position)])];
        const sp::Bone& bone = m_skeleton->bones()[static_cast<size_t>(slot.bone)];
        ESceneElement* element = m_attachedElements[i];
        // Overwrites the element's position at each update, so a position set elsewhere lasts only
        // until the next one.
        element->x.setNumber(bone.worldX + x + bone.x - bone.data->x);
        element->y.setNumber(bone.worldY + y + bone.y - bone.data->y);
        element->angle.setNumber(bone.worldRotation + rotation + bone.rotation);
    }

    // These calls raise the listener's events, which fill m_scriptCalls. The pose that apply
    // writes reaches the world transforms at the next update.
    m_state->update(seconds);
    m_state->apply(*m_skeleton);
    // Script functions run once the state is done with its tracks: they may
    // start animations or delete this object.
    std::vector<ScriptCall> calls;
    // The calls move to a local list, so a function that causes new ones does not alter the list
    // being walked; those wait for the next update. The local list also outlives a deleted object.
    calls.swap(m_scriptCalls);
    for (const ScriptCall& call : calls) {
        EValue argument;
        argument.setNumber(call.value);
        call.function->callWithArgument(&argument);
        if (!*alive)
            return;
    }

    if (m_fading) {
        // A full fade takes a third of a second: steps of 0.1 s give 0.3, 0.6, 0.9, and then 1.2,
        // which is cut to 1.
        m_fade += 3.0f * seconds;
        if (m_fade >= 1.0f) {
            m_fade = 1.0f;
            m_fading = false;
        }
    }
}

// ---- drawing ----

void SpineAnimation::applyBlendMode(KGraphic* graphic)
{
    // An unknown code leaves the surface in the mode it already had.
    switch (m_blendMode) {
    case kSpineBlendNormal:
        graphic->setAlphaMode(KGraphic::kAlphaNormal);
        break;
    case kSpineBlendAdditive:
        graphic->setAlphaMode(KGraphic::kAlphaAdditive);
        break;
    case kSpineBlendErase:
        graphic->setAlphaMode(KGraphic::kAlphaErase);
        break;
    default:
        break;
    }
}

KGraphic* SpineAnimation::pageGraphic(const void* page) const
{
    if (page == nullptr)
        return nullptr;
    auto* texture = static_cast<HoTexture*>(static_cast<const sp::AtlasPage*>(page)->rendererObject);
    return texture != nullptr ? texture->surface() : nullptr;
}

void SpineAnimation::prepareGraphic(KGraphic* graphic, float alpha, int32_t slotIndex, float ar, float ag, float ab,
                                    float aa)
{
    const sp::Slot& slot = m_skeleton->slots()[static_cast<size_t>(slotIndex)];
    const sp::Skeleton& s = *m_skeleton;
    // Attachments on the same page share one surface, so blend mode and colour are set again
    // before each draw. The colour is the product of skeleton, slot, attachment and object: a slot
    // alpha of 0.5 drawn at alpha 0.8, with the rest at 1, gives 0.4.
    applyBlendMode(graphic);
    graphic->setBlitColor(s.r * slot.r * ar * r, s.g * slot.g * ag * g, s.b * slot.b * ab * b,
                          s.a * slot.a * aa * a * alpha);
}

void SpineAnimation::render(float alpha)
{
    // Reset before the early return, so a render that draws nothing reports zero.
    m_drawCount = 0;
    if (!m_loaded || !m_resourcesRetained) {
        m_fading = true;
        m_fade = 0.0f;
        return;
    }
    if (m_fading)
        alpha *= m_fade;
    const std::vector<sp::Slot>& slots = m_skeleton->slots();
    // Looks names up only after a change or at the first draw; other draws read the table by slot
    // index.
    if (m_hiddenByIndex.size() != slots.size()) {
        m_hiddenByIndex.assign(slots.size(), 0);
        for (size_t i = 0; i < slots.size(); ++i)
            m_hiddenByIndex[i] = slots[i].data != nullptr && isSlotHidden(slots[i].data->name) ? 1 : 0;
    }
    const std::vector<int>& order = m_skeleton->drawOrder();
    const size_t count = std::min(m_skeletonData->slots.size(), order.size());
    // Later entries are painted over earlier ones. The entry is a slot index, and the hidden table
    // is indexed by it, not by the position i.
    for (size_t i = 0; i < count; ++i) {
        const int slotIndex = order[i];
        const sp::Slot& slot = slots[static_cast<size_t>(slotIndex)];
        if (slot.attachment == nullptr || m_hiddenByIndex[static_cast<size_t>(slotIndex)] != 0)
            continue;
        switch (slot.attachment->type) {
        case sp::AttachmentType::Region:
            drawRegionAttachment(alpha, slotIndex, slot.attachment);
            break;
        case sp::AttachmentType::Mesh:
            if (static_cast<const sp::MeshAttachment*>(slot.attachment)->vertices.size() <
                static_cast<size_t>(kSpineMaxMeshCoordinates))
                drawMeshAttachment(alpha, slotIndex, slot.attachment);
            break;
        case sp::AttachmentType::SkinnedMesh:
            // The size is measured on uvs, which hold two numbers per vertex, because the vertices
            // of a skinned mesh are weighted per bone and do not show how many coordinates come
            // out.
            if (static_cast<const sp::SkinnedMeshAttachment*>(slot.attachment)->uvs.size() <
                static_cast<size_t>(kSpineMaxMeshCoordinates))
                drawSkinnedMeshAttachment(alpha, slotIndex, slot.attachment);
            break;
        default:
            break;
        }
    }
}

void SpineAnimation::drawRegionAttachment(float alpha, int32_t slotIndex, const sp::Attachment* attachment)
{
    const auto* region = static_cast<const sp::RegionAttachment*>(attachment);
    KGraphic* graphic = pageGraphic(region->page);
    if (graphic == nullptr)
        return;
    float world[8];
    region->computeWorldVertices(*m_skeleton, slotIndex, world);
    prepareGraphic(graphic, alpha, slotIndex, region->r, region->g, region->b, region->a);
    const float w = graphic->getWidth(), h = graphic->getHeight();
    // Room for eight: cutting a convex piece at the four sides of a rectangle adds at most one
    // corner per side, so a quad can grow from 4 to 8.
    MaskVertex corners[8];
    // Texture coordinates are fractions of the page and become pixels here: 0.25 on a page 512
    // wide is 128.
    for (int k = 0; k < 4; ++k)
        corners[k] = {world[2 * k] + x, world[2 * k + 1] + y, region->uvs[2 * k] * w, region->uvs[2 * k + 1] * h, 0, 0};
    if (m_maskElement != nullptr) {
        drawMaskedPolygon(graphic, corners, 4);
        return;
    }
    // The four source corners come first, then the four destination corners in the same order.
    graphic->blitAlphaQuadToQuad(corners[0].u, corners[0].v, corners[1].u, corners[1].v, corners[2].u, corners[2].v,
                                 corners[3].u, corners[3].v, corners[0].x, corners[0].y, corners[1].x, corners[1].y,
                                 corners[2].x, corners[2].y, corners[3].x, corners[3].y);
    ++m_drawCount;
}

void SpineAnimation::drawMeshAttachment(float alpha, int32_t slotIndex, const sp::Attachment* attachment)
{
    drawMeshVertices(alpha, slotIndex, attachment, false);
}

void SpineAnimation::drawSkinnedMeshAttachment(float alpha, int32_t slotIndex, const sp::Attachment* attachment)
{
    drawMeshVertices(alpha, slotIndex, attachment, true);
}

void SpineAnimation::drawMeshVertices(float alpha, int32_t slotIndex, const sp::Attachment* attachment, bool skinned)
{
    const auto* mesh = static_cast<const sp::MeshBase*>(attachment);
    // Allocated at the first mesh and reused, with a fixed size that the check below relies on.
    if (!m_worldVertices)
        m_worldVertices = std::make_unique<float[]>(kSpineMaxMeshCoordinates);
    // What the runtime writes: two floats per vertex.
    const size_t written = skinned ? static_cast<size_t>(mesh->vertexCount()) * 2
                                   : static_cast<const sp::MeshAttachment*>(mesh)->vertices.size();
    // Has to come before computeWorldVertices, which writes this many floats into the fixed
    // buffer.
    if (written >= static_cast<size_t>(kSpineMaxMeshCoordinates))
        return;
    KGraphic* graphic = pageGraphic(mesh->page);
    if (graphic == nullptr)
        return;
    if (skinned)
        static_cast<const sp::SkinnedMeshAttachment*>(mesh)->computeWorldVertices(*m_skeleton, slotIndex,
                                                                                 m_worldVertices.get());
    else
        static_cast<const sp::MeshAttachment*>(mesh)->computeWorldVertices(*m_skeleton, slotIndex,
                                                                          m_worldVertices.get());
    prepareGraphic(graphic, alpha, slotIndex, mesh->r, mesh->g, mesh->b, mesh->a);
    const float w = graphic->getWidth(), h = graphic->getHeight();
    const float* world = m_worldVertices.get();
    // Drops indices that do not complete a triangle: ten become nine.
    const size_t count = mesh->triangles.size() - mesh->triangles.size() % 3;
    m_meshList.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const size_t k = mesh->triangles[i];
        // Both coordinates of the vertex must exist: with 8 floats written, index 3 reads 6 and 7,
        // while index 4 would need 9 and stops the mesh.
        if (2 * k + 1 >= written || 2 * k + 1 >= mesh->uvs.size())
            return; // an index past the vertices: the mesh is not drawn
        float* out = &m_meshList[i * 4];
        out[0] = world[2 * k] + x;
        out[1] = world[2 * k + 1] + y;
        out[2] = mesh->uvs[2 * k] * w;
        out[3] = mesh->uvs[2 * k + 1] * h;
    }
    drawTriangles(graphic, m_meshList.data(), static_cast<int32_t>(count));
}

void SpineAnimation::drawTriangles(KGraphic* graphic, const float* vertices, int32_t vertexCount)
{
    if (vertexCount < 3)
        return;
    if (m_maskElement != nullptr) {
        // The mask cut works on one convex piece, so a mesh goes through it triangle by triangle,
        // each counted as its own draw.
        for (int32_t i = 0; i + 2 < vertexCount; i += 3) {
            MaskVertex corners[8];
            for (int k = 0; k < 3; ++k) {
                const float* p = vertices + 4 * (i + k);
                corners[k] = {p[0], p[1], p[2], p[3], 0, 0};
            }
            drawMaskedPolygon(graphic, corners, 3);
        }
        return;
    }
    m_drawCount += graphic->drawTriangles(vertices, vertexCount);
}

void SpineAnimation::drawMaskedPolygon(KGraphic* graphic, MaskVertex* corners, int count)
{
    MaskClip mask;
    if (!mask.set(m_maskElement))
        return; // a mask without a picture lets nothing through
    // The corners are placed against the mask before the cut, and maskPoint reads the corners left
    // after it, so these steps cannot change places.
    for (int k = 0; k < count; ++k)
        mask.place(corners[k]);
    count = clipToMask(corners, count);
    // Fewer than three corners means nothing with an area is left inside the mask.
    if (count < 3)
        return;
    // Two floats for each of at most eight corners. The three lists run in step, so entry k of
    // each describes the same corner.
    float source[16], maskPoints[16], destination[16];
    for (int k = 0; k < count; ++k) {
        destination[2 * k] = corners[k].x;
        destination[2 * k + 1] = corners[k].y;
        source[2 * k] = corners[k].u;
        source[2 * k + 1] = corners[k].v;
        const KVector2 point = mask.maskPoint(corners[k]);
        maskPoints[2 * k] = point.x;
        maskPoints[2 * k + 1] = point.y;
    }
    graphic->blitPolygonWithMask(mask.graphic, source, maskPoints, destination, count);
    ++m_drawCount;
}
