#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoScene.h"

namespace {

std::string memberNames(const ESceneGroup* group)
{
    std::string text;
    for (const ESceneElement* member : group->members)
        text += std::string(member->name) + " ";
    return text;
}

// A scene made in memory, its elements and groups handed over.
struct GroupTestScene {
    explicit GroupTestScene(const char* sceneName) : scene(std::make_unique<HoScene>())
    {
        scene->initialize(sceneName, "data/scenes/groups");
    }
    ESceneElement* element(const char* elementName)
    {
        auto* made = new ESceneElement();
        made->initialize(scene.get(), elementName);
        return scene->addElement(made);
    }
    // A group of the scene file's kind: its members are the scene's own.
    ESceneGroup* group(const char* groupName, std::initializer_list<ESceneElement*> own = {})
    {
        auto* made = new ESceneGroup();
        made->initialize(scene.get(), groupName);
        for (ESceneElement* member : own)
            made->members.append(member);
        return scene->addGroup(made);
    }
    std::unique_ptr<HoScene> scene;
};

// Three scenes: the HUD's group "carried" and the hall's group "shelf" hold
// their own elements and, put in by join, the room's elements and a hall
// vase; the room's own group "props" took the vase too. The members of the
// scene file and the joined ones are interleaved, one joined twice.
struct GroupTestGame {
    GroupTestGame()
    {
        coin = hud.element("coin");
        map = hud.element("map");
        book = hall.element("book");
        vase = hall.element("vase");
        carried = hud.group("carried", {coin});
        shelf = hall.group("shelf", {book});
        fillRoom();
        carried->join(vase);
        carried->members.append(map);
    }
    // The room's elements and group, made again when the room is rebuilt.
    void fillRoom()
    {
        key = room.element("key");
        lamp = room.element("lamp");
        rope = room.element("rope");
        props = room.group("props", {key});
        carried->join(key);
        carried->join(lamp);
        carried->join(key);
        shelf->join(lamp);
        shelf->join(rope);
        props->join(vase);
    }

    GroupTestScene hud{"hud"};
    GroupTestScene hall{"hall"};
    GroupTestScene room{"room"};
    ESceneElement* coin = nullptr;
    ESceneElement* map = nullptr;
    ESceneElement* book = nullptr;
    ESceneElement* vase = nullptr;
    ESceneElement* key = nullptr;
    ESceneElement* lamp = nullptr;
    ESceneElement* rope = nullptr;
    ESceneGroup* carried = nullptr;
    ESceneGroup* shelf = nullptr;
    ESceneGroup* props = nullptr;
};

// The room goes (unloaded, destroyed as a content switch destroys its
// scenes, or rebuilt): its elements leave the other scenes' groups, and
// every other member stays, in order. The vase, a member of the room's
// gone group, then joins a group again and goes with its hall, and the HUD
// goes last: nothing reads a group or an element that is gone (the
// sanitized build checks).
TEST(ESceneGroupTest, ARoomThatGoesLeavesOnlyItsElementsInOtherScenesGroups)
{
    enum class Goes { Unloaded, Destroyed, Rebuilt };
    for (const Goes goes : {Goes::Unloaded, Goes::Destroyed, Goes::Rebuilt}) {
        SCOPED_TRACE(static_cast<int>(goes));
        GroupTestGame game;
        ASSERT_EQ(memberNames(game.carried), "coin key lamp key vase map ");
        ASSERT_EQ(memberNames(game.shelf), "book lamp rope ");
        if (goes == Goes::Destroyed)
            game.room.scene.reset();
        else
            game.room.scene->unload();
        EXPECT_EQ(memberNames(game.carried), "coin vase map ");
        EXPECT_EQ(memberNames(game.shelf), "book ");
        if (goes == Goes::Rebuilt) {
            game.fillRoom();
            EXPECT_EQ(memberNames(game.carried), "coin vase map key lamp key ");
            EXPECT_EQ(memberNames(game.room.scene->groups[0]), "key vase ");
        }
        game.shelf->join(game.vase);
        game.hall.scene.reset();
        EXPECT_EQ(memberNames(game.carried), goes == Goes::Rebuilt ? "coin map key lamp key " : "coin map ");
        if (goes == Goes::Rebuilt) {
            EXPECT_EQ(memberNames(game.room.scene->groups[0]), "key ");
        }
        game.hud.scene.reset();
        if (game.room.scene != nullptr)
            game.room.scene->unload();
    }
}

// An element that goes alone (a mini-game's tile, an effect's copy) leaves
// every group it was put in, however many times, and only those, also when
// one of them went before it; an element of another scene put in a scene's
// root group stays in the other groups when that scene lets its own
// elements go.
TEST(ESceneGroupTest, AnElementGoingAloneOrStayingAliveKeepsTheOtherMembers)
{
    GroupTestGame game;
    auto* tile = new ESceneElement();
    tile->initialize(game.room.scene.get(), "tile");
    game.carried->join(tile);
    game.shelf->join(tile);
    game.carried->join(tile);
    delete tile;
    EXPECT_EQ(memberNames(game.carried), "coin key lamp key vase map ");
    EXPECT_EQ(memberNames(game.shelf), "book lamp rope ");

    // The book, put in the room's root group, outlives the room; so does a
    // second tile, in the room's group and the HUD's, and it goes later
    // without reading the room's group, which went with the room.
    game.room.scene->rootGroup.join(game.book);
    game.shelf->join(game.book);
    auto* later = new ESceneElement();
    later->initialize(game.room.scene.get(), "later");
    game.props->join(later);
    game.carried->join(later);
    game.room.scene->unload();
    EXPECT_EQ(memberNames(game.shelf), "book book ");
    EXPECT_EQ(memberNames(game.carried), "coin vase map later ");
    delete later;
    EXPECT_EQ(memberNames(game.carried), "coin vase map ");
}

} // namespace
