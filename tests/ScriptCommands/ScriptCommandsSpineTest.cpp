#include "ScriptCommands/ScriptCommandsSpine.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Framework/HoEngine.h"
#include "Framework/HoSpineAtlasResource.h"
#include "Framework/TextureTestSupport.h"
#include "Platform/Spine/SpineAnimationState.h"
#include "Scenes/Spine/SpineAnimation.h"
#include "Scenes/Spine/SpineTestSupport.h"
#include "Script/HoScriptTask.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

// A scene with the elements "hero", "prop" and "plain" and the export
// "puppet" in a mounted package (data/spine/puppet/...); a core provides the
// resource manager.
class SpineScene {
public:
    SpineScene()
    {
        ok = spinetest::writePuppet(package.folder() / "data/spine/puppet", "puppet") && package.mount();
        hero = scene.addElement("hero");
        prop = scene.addElement("prop");
        plain = scene.addElement("plain");
    }
    ~SpineScene()
    {
        for (ESceneElement* element : {hero, prop, plain})
            element->unlockResources();
    }
    // Runs the lines once, as the scene's init block (declarations before
    // it).
    void run(const std::string& lines, const std::string& declarations = "")
    {
        scene.load(declarations + "init {\n" + lines + "\n}\n");
    }
    float number(const char* variable) { return scripttest::numberOf(scene.context(), variable); }
    // Advances the hero's skeleton in steps of 0.01 s.
    void play(int steps)
    {
        for (int i = 0; i < steps && hero->spine != nullptr; ++i)
            hero->spine->update(0.01f);
    }
    bool hasError(const std::string& text) const
    {
        for (const std::string& error : host.errors)
            if (error.find(text) != std::string::npos)
                return true;
        return false;
    }

    texturetest::TexturePackage package;
    std::unique_ptr<HoEngine> core = std::make_unique<HoEngine>(nullptr);
    TestHost host;
    TestScene scene{host, "office"};
    ESceneElement* hero;
    ESceneElement* prop;
    ESceneElement* plain;
    bool ok = false;
};

TEST(ScriptCommandsSpineTest, LoadMakesALockedSkeletonAndUnloadDropsIt)
{
    SpineScene s;
    ASSERT_TRUE(s.ok);
    s.run("sp_unload hero\nsp_load hero puppet\nsp_load plain nothing_here");
    ASSERT_NE(s.hero->spine, nullptr);
    EXPECT_TRUE(s.hero->spineLoaded);
    EXPECT_TRUE(s.hero->resourcesLocked);
    EXPECT_TRUE(s.hero->spine->isResourcesRetained());
    EXPECT_EQ(s.hero->spine->getAtlasPath(), "data/spine/puppet/puppet.atlas");
    EXPECT_EQ(s.hero->spine->ownerName(), "office");
    // A failed load keeps the object, not loaded.
    ASSERT_NE(s.plain->spine, nullptr);
    EXPECT_FALSE(s.plain->spineLoaded);

    s.run("sp_unload hero\nsp_unload plain");
    EXPECT_EQ(s.hero->spine, nullptr);
    EXPECT_FALSE(s.hero->spineLoaded);
    EXPECT_NE(s.plain->spine, nullptr); // never loaded: unload does nothing
    EXPECT_TRUE(s.host.errors.empty());
}

TEST(ScriptCommandsSpineTest, AnimateWritesItsResultAndReportsMisuse)
{
    struct Case {
        const char* name;
        const char* line;
        float out;
        const char* error; // null: none
    };
    const Case cases[] = {
        {"played", "sp_animate hero idle 1 0.2 #out", 1, nullptr},
        {"unknown animation", "sp_animate hero nope 1 -1 #out", 0, "Cannot find animation: nope"},
        {"no name", "sp_animate hero ? 1 -1 #out", -1, "There is no name"},
        {"no skeleton", "sp_animate plain idle 1 -1 #out", 7, "Something is wrong with the element"},
    };
    for (const Case& c : cases) {
        SpineScene s;
        ASSERT_TRUE(s.ok);
        s.run(std::string("set #out 7\nsp_load hero puppet\n") + c.line);
        EXPECT_FLOAT_EQ(s.number("#out"), c.out) << c.name;
        if (c.error != nullptr)
            EXPECT_TRUE(s.hasError(c.error)) << c.name;
        else
            EXPECT_TRUE(s.host.errors.empty()) << c.name;
    }

    // Before the load the request waits in the queue and counts as played.
    SpineScene s;
    ASSERT_TRUE(s.ok);
    s.hero->spine = new SpineAnimation("data/spine/puppet/puppet.atlas", "data/spine/puppet/puppet.json", "office");
    s.run("sp_animate hero wave 0 -1 #out");
    EXPECT_FLOAT_EQ(s.number("#out"), 1);
    EXPECT_EQ(s.hero->spine->queuedCommandCount(), 1);
}

TEST(ScriptCommandsSpineTest, CommandsReportTheirMisuse)
{
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"sp_set_mix hero idle", "There is no name"},
        {"sp_set_mix plain idle wave", "Something is wrong with the element"},
        {"sp_mix_all plain 0.5", "First parameter must be a spine animation"},
        {"sp_set_skin hero nope", "Cannot find skin: nope"},
        {"sp_set_skin hero", "There is no name"},
        {"sp_show_slot hero nope 0", "Cannot find slot: nope"},
        {"sp_show_parent_slot plain arm", "Something is wrong with the element"},
        {"sp_rotate_slot hero nope 5", "Cannot find slot: nope"},
        {"sp_seek plain 1", "Not spine element."},
        {"sp_attach_element plain prop arm", "Not spine element."},
        {"sp_attach_element hero ? arm", "There is no element to attach"},
        {"sp_attach_element hero prop", "There is no slot defined"},
        {"sp_dettach_element hero ?", "There is no element to attach"},
        {"sp_dettach_element plain prop", "Not spine element."},
    };
    for (const Case& c : cases) {
        SpineScene s;
        ASSERT_TRUE(s.ok);
        s.run(std::string("sp_load hero puppet\n") + c.line);
        ASSERT_EQ(s.host.errors.size(), 1u) << c.line;
        EXPECT_NE(s.host.errors[0].find(c.error), std::string::npos) << c.line << ": " << s.host.errors[0];
    }
}

TEST(ScriptCommandsSpineTest, SlotsSkinsSpeedSeekAndAttachments)
{
    SpineScene s;
    ASSERT_TRUE(s.ok);
    s.run("sp_load hero puppet\n"
          "sp_show_slot hero body 0\nsp_show_slot hero tip 0\nsp_show_slot hero tip\n"
          "sp_show_parent_slot hero arm 0\n"
          "sp_set_skin hero plain\nsp_set_speed hero 2\n"
          "sp_animate hero idle 1\nsp_seek hero 0.05\nsp_seek hero -1\n"
          "sp_set_mix hero idle wave 0.4\nsp_mix_all hero\n"
          "sp_attach_element hero prop arm\nsp_attach_element hero plain tip\nsp_dettach_element hero plain");
    EXPECT_TRUE(s.host.errors.empty()) << s.host.errors[0];
    SpineAnimation* spine = s.hero->spine;
    EXPECT_TRUE(spine->isSlotHidden("body"));
    EXPECT_TRUE(spine->isSlotHidden("arm"));
    EXPECT_TRUE(spine->isSlotHidden("tip")); // shown, then hidden with its parent bone
    EXPECT_FLOAT_EQ(spine->state()->timeScale, 2.0f);
    EXPECT_FLOAT_EQ(spine->state()->current(0)->time, 0.05f); // a negative seek changes nothing
    const auto* idle = spine->skeletonData()->findAnimation("idle");
    const auto* wave = spine->skeletonData()->findAnimation("wave");
    EXPECT_FLOAT_EQ(spine->state()->data().getMix(idle, wave), 1.0f); // mix all's default after the pair
    ASSERT_EQ(spine->attachedElements().size(), 1u);
    EXPECT_EQ(spine->attachedElements()[0], s.prop);
    EXPECT_TRUE(s.prop->usedByScript);
}

TEST(ScriptCommandsSpineTest, AfterAnimateRunsOnceTheAnimationEndsAndOnlyTheLastOne)
{
    SpineScene s;
    ASSERT_TRUE(s.ok);
    s.run("set #first 0\nset #second 0\n"
          "sp_load hero puppet\nsp_animate hero wave 0\n"
          "sp_after_animate hero {\n set #first 1\n}\n"
          "sp_after_animate hero {\n set #second 1\n}\n"
          "sp_after_animate plain {\n set #first 2\n}");
    EXPECT_EQ(s.hero->spine->pendingClosureCount(), 1);
    s.play(10);
    EXPECT_FLOAT_EQ(s.number("#second"), 0); // the end marks it due; it runs at the next update
    s.play(5);
    EXPECT_FLOAT_EQ(s.number("#second"), 1);
    EXPECT_FLOAT_EQ(s.number("#first"), 0);
    EXPECT_EQ(s.hero->spine->pendingClosureCount(), 0);
    EXPECT_TRUE(s.host.errors.empty());
}

TEST(ScriptCommandsSpineTest, LoopAndEventFunctionsGetTheirNumbers)
{
    SpineScene s;
    ASSERT_TRUE(s.ok);
    s.run("set #loops 0\nset #value 0\nsp_load hero puppet\n"
          "sp_after_loop hero &looped\n" // before playing: lost
          "sp_animate hero idle 1\n"
          "sp_after_loop hero &looped\nsp_after_event hero step &stepped",
          "fun &looped %n {\n set #loops %n\n}\nfun &stepped %v {\n set #value %v\n}\n");
    s.play(12);
    EXPECT_FLOAT_EQ(s.number("#value"), 2.5f);
    EXPECT_FLOAT_EQ(s.number("#loops"), 0);
    s.play(35);
    EXPECT_FLOAT_EQ(s.number("#loops"), 2);
    EXPECT_TRUE(s.host.errors.empty());

    // Not looping: the after-loop function is not taken.
    s.run("sp_animate hero wave 0\nsp_after_loop hero &looped");
    EXPECT_EQ(s.hero->spine->afterLoopFunction(), nullptr);
}

TEST(ScriptCommandsSpineTest, LoadAndCopyDeleteTheObjectTheyReplaceWithItsClosures)
{
    SpineScene s;
    ASSERT_TRUE(s.ok);
    s.prop->sx.setNumber(0.5f);
    logReset(); // the early log buffer keeps only its first 8 KB
    s.run("set #ran 0\nsp_load hero puppet\nsp_load prop puppet\nsp_animate hero wave 0\n"
          "sp_after_animate hero {\n set #ran 1\n}\n"
          "sp_load hero puppet\n"
          "sp_copy_animation prop $plain");
    // The replaced object went with its pending closure, which never runs.
    EXPECT_EQ(s.hero->spine->pendingClosureCount(), 0);
    s.play(30);
    EXPECT_FLOAT_EQ(s.number("#ran"), 0);
    EXPECT_EQ(s.hero->spine->atlasResource()->referenceCount(), 3); // hero, prop, plain

    ASSERT_NE(s.plain->spine, nullptr);
    EXPECT_TRUE(s.plain->spineLoaded);
    EXPECT_TRUE(s.plain->spine->isLoaded());
    EXPECT_EQ(s.plain->spine->getSkeletonPath(), "data/spine/puppet/puppet.json");
    EXPECT_EQ(s.plain->spine->ownerName(), "prop");
    EXPECT_FLOAT_EQ(s.plain->spine->baseScale, 0.5f);
    EXPECT_TRUE(logEarlyBuffer().find("cmdSPCopyAnimation") != std::string::npos);

    // A second copy replaces the first (told by what it copies, not by its
    // address: the allocator may hand the first one's memory to the second).
    s.hero->sx.setNumber(2.0f);
    s.run("sp_copy_animation hero $plain");
    ASSERT_NE(s.plain->spine, nullptr);
    EXPECT_EQ(s.plain->spine->ownerName(), "hero");
    EXPECT_FLOAT_EQ(s.plain->spine->baseScale, 2.0f);
    EXPECT_EQ(s.hero->spine->atlasResource()->referenceCount(), 3);
}

TEST(ScriptCommandsSpineTest, ScriptCodeRunFromAnUpdateMayStartAnimationsOrUnloadTheSkeleton)
{
    // The wave replaces the looping sway at once: the first closure is due
    // at the next update. It chains a second one and starts the sway again;
    // that start ends the wave while the closure runs, which marks nothing.
    SpineScene s;
    ASSERT_TRUE(s.ok);
    s.run("set #a 0\nset #b 0\nsp_load hero puppet\nsp_animate hero idle 1\n"
          "sp_after_animate hero {\n set #a 1\n sp_after_animate hero {\n  set #b 1\n }\n sp_animate hero idle 1\n}\n"
          "sp_animate hero wave 0");
    s.play(1);
    EXPECT_FLOAT_EQ(s.number("#a"), 1);
    s.play(50);
    EXPECT_FLOAT_EQ(s.number("#b"), 0);
    EXPECT_EQ(s.hero->spine->pendingClosureCount(), 1);

    // A closure and an event function that unload the skeleton running them.
    const char* const scripts[] = {
        "sp_load hero puppet\nsp_animate hero wave 0\nsp_after_animate hero {\n sp_unload hero\n set #gone 1\n}",
        "sp_load hero puppet\nsp_animate hero idle 1\nsp_after_event hero step &drop",
    };
    for (const char* script : scripts) {
        SpineScene t;
        ASSERT_TRUE(t.ok);
        t.run(script, "fun &drop %v {\n sp_unload hero\n set #gone 1\n}\n");
        t.play(30);
        EXPECT_FLOAT_EQ(t.number("#gone"), 1) << script;
        EXPECT_EQ(t.hero->spine, nullptr) << script;
        EXPECT_TRUE(t.host.errors.empty()) << script;
    }
}

} // namespace
