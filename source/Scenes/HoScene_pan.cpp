// Group panning: the pan update at the end of each logic step and the pan
// drag step of the input step. Panning acts only on groups with pan enabled
// and a pan element; nothing in the game switches it on, so groups keep
// still until a scene kind or a script does.

#include "Scenes/HoScene.h"

#include <algorithm>
#include <cmath>

#include "Scenes/HoScenePlayer.h"
#include "Framework/HoEngine.h"

namespace {

bool primaryButtonDown(const HoScenePlayer* content)
{
    HoEngine* core = content != nullptr ? content->core() : nullptr;
    return core != nullptr && core->buttonsDown()[0] != 0;
}

// The box an element covers on the screen (its unturned absolute box).
struct Extent {
    float left;
    float top;
    float right;
    float bottom;
};

Extent extentOf(const ESceneElement* element)
{
    const EAbsoluteTransform& t = element->absolute;
    const float w = t.width.numberOr(0.0f);
    const float h = t.height.numberOr(0.0f);
    const float left = t.x.numberOr(0.0f) - t.pivotX.numberOr(0.5f) * w;
    const float top = t.y.numberOr(0.0f) - t.pivotY.numberOr(0.5f) * h;
    return {left, top, left + w, top + h};
}

// Holds a pan step on one axis so that the members [low, high] stay inside
// the box [boxLow, boxHigh] when they fit in it, or keep covering it.
float limitStep(float step, float low, float high, float boxLow, float boxHigh, bool fits)
{
    if (fits) {
        if (low + step < boxLow)
            step = boxLow - low;
        if (high + step > boxHigh)
            step = boxHigh - high;
    } else {
        if (low + step > boxLow)
            step = boxLow - low;
        if (high + step < boxHigh)
            step = boxHigh - high;
    }
    return step;
}

// A custom property of the pan element switches an axis on when it is
// absent or the number 1.
bool axisOn(ESceneElement* element, const char* name)
{
    ENamedValue* value = element->getCustomProperty(name, false);
    return value == nullptr || (value->value.isNumber() && value->value.payload.number == 1.0f);
}

} // namespace

void HoScene::updatePanDrag(KVector2 pointer)
{
    panDrag.previousX = panDrag.x;
    panDrag.previousY = panDrag.y;
    panDrag.x = pointer.x;
    panDrag.y = pointer.y;
    if (!primaryButtonDown(m_player)) {
        panDrag.group = nullptr;
        panDrag.framesHeld = 0;
        for (ESceneGroup* group : groups) {
            if (group != nullptr && group->panEnabled) {
                group->panStepX *= 0.9f;
                group->panStepY *= 0.9f;
            }
        }
        return;
    }
    ++panDrag.framesHeld;
    if (panDrag.framesHeld == 2) {
        for (int32_t i = groups.count() - 1; i >= 0; --i) {
            ESceneGroup* group = groups[i];
            if (group != nullptr && group->panEnabled && group->panElement != nullptr &&
                group->panElement->hitTest(pointer, nullptr)) {
                panDrag.group = group;
                break;
            }
        }
    } else if (panDrag.framesHeld >= 3 && panDrag.group != nullptr && panDrag.previousX >= 0.0f) {
        ESceneGroup* group = panDrag.group;
        group->panStepX = (panDrag.x - panDrag.previousX) + 0.25f * group->panStepX;
        group->panStepY = (panDrag.y - panDrag.previousY) + 0.25f * group->panStepY;
    }
}

void HoScene::updatePanning()
{
    for (ESceneGroup* group : groups) {
        if (group == nullptr || !group->panEnabled || group->panElement == nullptr)
            continue;
        ESceneElement* box = group->panElement;
        group->panX = axisOn(box, "pan_x");
        group->panY = axisOn(box, "pan_y");
        group->limitX = axisOn(box, "pan_limit_x");
        group->limitY = axisOn(box, "pan_limit_y");
        ENamedValue* target = box->getCustomProperty("pan_target", false);
        if (target != nullptr && target->value.type == vtElement && !target->value.namesGone())
            group->panTarget = static_cast<ESceneElement*>(target->value.payload.object);
        const Extent area = extentOf(box);
        if (group->panTarget != nullptr) {
            const Extent aim = extentOf(group->panTarget);
            const float dx = (area.left + area.right) * 0.5f - (aim.left + aim.right) * 0.5f;
            const float dy = (area.top + area.bottom) * 0.5f - (aim.top + aim.bottom) * 0.5f;
            group->panStepX = dx * 0.0625f;
            group->panStepY = dy * 0.0625f;
            ENamedValue* force = box->getCustomProperty("pan_target_force", false);
            const bool forced = force != nullptr && force->value.isNumber() && force->value.payload.number == 1.0f;
            if (!forced && std::sqrt(dx * dx + dy * dy) < 0.5f) {
                group->panTarget = nullptr;
                if (target != nullptr)
                    target->value.clear();
            }
        }
        // The members' extent, from those whose parent is not a member (the
        // others move with their parent).
        bool any = false;
        Extent members{0.0f, 0.0f, 0.0f, 0.0f};
        for (ESceneElement* member : group->members) {
            if (member == nullptr || (member->parent != nullptr && group->contains(member->parent)))
                continue;
            const Extent e = extentOf(member);
            members = any ? Extent{std::min(members.left, e.left), std::min(members.top, e.top),
                                   std::max(members.right, e.right), std::max(members.bottom, e.bottom)}
                          : e;
            any = true;
        }
        if (!any)
            continue;
        group->fitsX = members.right - members.left <= area.right - area.left;
        group->fitsY = members.bottom - members.top <= area.bottom - area.top;
        float stepX = group->panX ? group->panStepX : 0.0f;
        float stepY = group->panY ? group->panStepY : 0.0f;
        if (group->limitX)
            stepX = limitStep(stepX, members.left, members.right, area.left, area.right, group->fitsX);
        if (group->limitY)
            stepY = limitStep(stepY, members.top, members.bottom, area.top, area.bottom, group->fitsY);
        if (stepX != group->panStepX && group->panX)
            group->panStepX = stepX;
        if (stepY != group->panStepY && group->panY)
            group->panStepY = stepY;
        if (stepX == 0.0f && stepY == 0.0f)
            continue;
        for (ESceneElement* member : group->members) {
            if (member == nullptr || (member->parent != nullptr && group->contains(member->parent)))
                continue;
            if (stepX != 0.0f && member->x.isNumber())
                member->x.setNumber(member->x.payload.number + stepX);
            if (stepY != 0.0f && member->y.isNumber())
                member->y.setNumber(member->y.payload.number + stepY);
            member->markChanged();
        }
    }
}
