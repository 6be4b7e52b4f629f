#pragma once

#include <cstdint>

#include "Content/HoInventoryItem.h"
#include "Framework/ENamedArray.h"

class ESceneGroup;

// A plain item drawn between the HUD's decoration groups
// "inventory_aparatus_back" and "inventory_aparatus_front" (an inventory list
// entry of a name, a colon and a word other than "group").
class HoAparatusInventoryItem : public HoInventoryItem {
public:
    static constexpr int32_t kKind = 1;

    HoAparatusInventoryItem(HoContent* content, const char* itemName);
    void draw(float growth) override;

private:
    void drawDecoration(const char* groupName);
};

// An item drawn from a group of elements of the content's "inventory_scene"
// instead of a picture (an inventory list entry "name:group"): the group of
// the item's name, whose elements hang on its element "<name>_root", and for
// an item collected in pieces one group "<name>_NN" per piece, shown once the
// piece is collected.
class HoGroupInventoryItem : public HoInventoryItem {
public:
    static constexpr int32_t kKind = 4;

    HoGroupInventoryItem(HoContent* content, const char* itemName);
    ~HoGroupInventoryItem() override;

    // The base pictures, then the groups, checked (a group whose root is
    // missing or whose elements do not hang on it is reported and dropped).
    void loadPictures() override;
    void createFrameScene() override;
    void release() override;
    void update() override;
    void draw(float growth) override;

    // The main group first, then one group per piece in piece order; their
    // root elements in the same order.
    ENamedArray<ESceneGroup*> groups;
    EArray<ESceneElement*> roots;

private:
    // Appends the group when its root exists and every element hangs on it
    // (directly only, unless `chains`); false after reporting the error.
    bool bindGroup(ESceneGroup* group, const char* rootName, bool chains);
    void reportError(const char* text) const;
};
