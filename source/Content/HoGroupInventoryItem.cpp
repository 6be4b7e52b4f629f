/*
 * Gives two kinds of inventory items their look: one draws the plain item between two decoration
 * groups of the HUD scene, the other draws element groups of the inventory scene in the item's
 * place. For the second kind, loadPictures fills the parallel lists roots and groups, and the
 * later steps walk them: createFrameScene locks the members' resources, update places and scales
 * the roots, draw paints the groups and release unlocks. The base class's frameReady decides
 * whether locking or unlocking is due.
 */
#include "Content/HoGroupInventoryItem.h"

#include <string>

#include "Content/HoContent.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"

namespace {

HoConfiguration* configOf(const HoContent* content)
{
    HoEngine* core = content != nullptr ? content->core() : nullptr;
    return core != nullptr ? core->getGameConfig() : nullptr;
}

// Both kinds take the apparatus pointer shape when the game sets one.
void takeAparatusPointer(HoInventoryItem& item)
{
    HoConfiguration* config = configOf(item.content);
    // Without the key, the pointer shape that the base constructor left stays in place.
    if (config != nullptr && config->findValue("hud.inventory.item_aparatus.hover_pointer") != nullptr)
        item.hoverPointerValue.setNumber(config->getNumber("hud.inventory.item_aparatus.hover_pointer", 4.0f));
}

// The item's opacity in the bar: its fade, its alpha and the bar's.
float barOpacity(const HoInventoryItem& item)
{
    ESceneElement* background = item.content != nullptr ? item.content->inventoryBar().background() : nullptr;
    // The three factors multiply, so any zero hides the item: visibility 0.5, alpha 1 and a bar at
    // 0.8 give 0.4. A missing background counts as fully opaque.
    return item.visibility * item.alpha * (background != nullptr ? background->alpha.numberOr(0.0f) : 1.0f);
}

} // namespace

// ---- apparatus ----

HoAparatusInventoryItem::HoAparatusInventoryItem(HoContent* owner, const char* itemName)
    : HoInventoryItem(owner, itemName, kKind)
{
    takeAparatusPointer(*this);
}

// Draws the group's members centred on the item and at their own base size, whatever their
// position in the HUD scene. A missing scene or group draws nothing.
void HoAparatusInventoryItem::drawDecoration(const char* groupName)
{
    HoScene* hud = content != nullptr ? content->hudScene : nullptr;
    ESceneGroup* group = hud != nullptr ? hud->findGroup(groupName) : nullptr;
    if (group == nullptr)
        return;
    const float opacity = barOpacity(*this);
    const float cx = x + width / 2.0f;
    const float cy = y + height / 2.0f;
    for (ESceneElement* element : group->members) {
        if (element == nullptr)
            continue;
        // An element with particles is drawn by them alone; its picture is skipped.
        if (element->particles != nullptr) {
            // The emitters play at the item's centre.
            element->particles->setEmitterPosition(cx, cy);
            element->particles->render(opacity, false, false);
            continue;
        }
        HoRenderable* picture = element->renderable;
        if (picture == nullptr)
            continue;
        HoFrameRect source;
        picture->getFrameRect(elementDrawFrameTime(element), source);
        const float halfWidth = element->baseWidth / 2.0f;
        const float halfHeight = element->baseHeight / 2.0f;
        const KVector2 from[4] = {{source.x1, source.y1}, {source.x2, source.y1}, {source.x2, source.y2},
                                  {source.x1, source.y2}};
        // Corners come in the same order as in "from", or the picture would be twisted. With x
        // 100, width 64 and a base width of 80, the centre is 132 and the picture spans 92 to 172.
        const KVector2 to[4] = {{cx - halfWidth, cy - halfHeight},
                                {cx + halfWidth, cy - halfHeight},
                                {cx + halfWidth, cy + halfHeight},
                                {cx - halfWidth, cy + halfHeight}};
        picture->draw(element, opacity, from, to);
    }
}

// The order makes the layers: back group, item, front group. Growth reaches the item only, so the
// decorations keep their size.
void HoAparatusInventoryItem::draw(float growth)
{
    drawDecoration("inventory_aparatus_back");
    HoInventoryItem::draw(growth);
    drawDecoration("inventory_aparatus_front");
}

// ---- group ----

HoGroupInventoryItem::HoGroupInventoryItem(HoContent* owner, const char* itemName)
    : HoInventoryItem(owner, itemName, kKind)
{
    takeAparatusPointer(*this);
}

HoGroupInventoryItem::~HoGroupInventoryItem()
{
    // Must happen here, while the group lists still exist; the base destructor can no longer reach
    // this override.
    HoGroupInventoryItem::release();
}

void HoGroupInventoryItem::reportError(const char* text) const
{
    if (HoEngine* core = content != nullptr ? content->core() : nullptr)
        core->reportError(text);
}

// Checks a whole group before adding it, so a failure leaves both lists untouched and roots[i]
// still belongs to groups[i]. The caller has already made sure that content and its inventory
// scene exist.
bool HoGroupInventoryItem::bindGroup(ESceneGroup* group, const char* rootName, bool chains)
{
    HoScene* scene = content->inventoryScene;
    ESceneElement* root = scene->findElement(rootName);
    if (root == nullptr) {
        char text[512];
        std::snprintf(text, sizeof text, "ERROR: Inventory group item %s: Missing element %s_root in group %s", name,
                      name, name);
        reportError(text);
        return false;
    }
    for (ESceneElement* element : group->members) {
        if (element == nullptr || element == root)
            continue;
        ESceneElement* link = element->parent;
        // With chains, a member may hang from the root through other elements; otherwise its
        // direct parent must be the root. A walk that ends at null means the member is not linked
        // to it.
        if (chains)
            while (link != nullptr && link != root)
                link = link->parent;
        if (link != root) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "ERROR: Inventory group item %s: Element %s mora biti linkovan za root element u grupi ili "
                          "neki drugi plen koji je linkovan za root",
                          name, element->name != nullptr ? element->name : "");
            reportError(text);
            return false;
        }
    }
    roots.append(root);
    groups.append(group);
    return true;
}

void HoGroupInventoryItem::loadPictures()
{
    HoInventoryItem::loadPictures();
    HoScene* scene = content != nullptr ? content->inventoryScene : nullptr;
    if (scene == nullptr)
        return;
    // Loading again starts from empty lists. If the main group then fails its check, they stay
    // empty and draw shows nothing.
    groups.clear();
    roots.clear();
    ESceneGroup* main = scene->findGroup(name);
    if (main != nullptr && !bindGroup(main, (std::string(name) + "_root").c_str(), true))
        return;
    int32_t found = 0;
    if (complex && getTotalCount() > 0) {
        // Pieces are numbered from 1 with two digits: item "lamp" looks for group "lamp_03" with
        // root "lamp_root_03". The first missing group ends the search, so pieces after a gap are
        // not found.
        for (int32_t n = 1; n <= getTotalCount(); ++n) {
            char groupName[300];
            char rootName[300];
            std::snprintf(groupName, sizeof groupName, "%s_%.2d", name, static_cast<int>(n));
            std::snprintf(rootName, sizeof rootName, "%s_root_%.2d", name, static_cast<int>(n));
            ESceneGroup* piece = scene->findGroup(groupName);
            if (piece == nullptr)
                break;
            if (!bindGroup(piece, rootName, false))
                return;
            ++found;
        }
    }
    // With no piece groups the item is treated as a simple one, and draw stops after the main
    // group.
    if (found == 0)
        complex = 0;
}

void HoGroupInventoryItem::createFrameScene()
{
    // Read before the base call, which may change the flag; a repeated call then does not lock the
    // members a second time.
    const bool wasReady = frameReady;
    HoInventoryItem::createFrameScene();
    if (wasReady)
        return;
    for (ESceneGroup* group : groups)
        for (ESceneElement* element : group->members)
            if (element != nullptr)
                element->lockResources();
}

void HoGroupInventoryItem::release()
{
    // Pairs with the lock in createFrameScene: without a ready frame nothing is unlocked, so
    // calling this twice does no harm. The lists must still hold the groups that were locked.
    if (!frameReady)
        return;
    HoInventoryItem::release();
    for (ESceneGroup* group : groups)
        for (ESceneElement* element : group->members)
            if (element != nullptr)
                element->unlockResources();
}

void HoGroupInventoryItem::update()
{
    HoInventoryItem::update();
    HoConfiguration* config = configOf(content);
    const float f = config != nullptr ? config->getNumber("hud.inventory.upscale_size", 0.3f) : 0.3f;
    for (ESceneGroup* group : groups)
        ESceneElement::sortByDepth(group->members);
    if (content == nullptr || content->inventoryScene == nullptr)
        return;
    // At upscale 1 and the default size of 0.3 the item grows to 1.3 times its size.
    const float grow = upscale * f + 1.0f;
    for (ESceneElement* root : roots) {
        root->setPosition(x + width / 2.0f, y + height / 2.0f);
        // Fits the root to the item's box, then grows it: width 80 over base width 160 at 1.3
        // gives 0.65. A zero base size gives scale 0 instead of a division by zero.
        root->setScale(root->baseWidth != 0.0f ? width / root->baseWidth * grow : 0.0f,
                       root->baseHeight != 0.0f ? height / root->baseHeight * grow : 0.0f);
    }
    for (ESceneGroup* group : groups)
        for (ESceneElement* element : group->members)
            if (element != nullptr)
                element->setHoverGlow(upscale);
}

// Ignores the growth argument, since update has already put the growth into the roots' scale.
void HoGroupInventoryItem::draw(float)
{
    HoScene* scene = content != nullptr ? content->inventoryScene : nullptr;
    if (scene == nullptr || groups.isEmpty())
        return;
    const float opacity = barOpacity(*this);
    scene->draw(opacity, groups[0], false);
    if (!complex)
        return;
    // Piece i lies at groups[i + 1] because the main group takes index 0. The limits keep i inside
    // the picked flags and skip pieces that have no group.
    for (int32_t i = 0; i < getTotalCount() && i < kMaxPieces; ++i)
        if (piecePicked[i] && i + 1 < groups.count())
            scene->draw(opacity, groups[i + 1], false);
}
