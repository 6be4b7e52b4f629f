/*
 * Checks how a scene name becomes a scene object: templates from a configuration come first, then
 * rules on the name, and a plain HoScene is the result where neither applies. kindOf resolves a
 * name and reads the kind from the scene, so the tables can compare texts. The last test covers
 * the registry of makers.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Content/HoContent.h"
#include "Framework/HoConfiguration.h"
#include "Scenes/HoScene.h"
#include "Scenes/SceneTypeResolver.h"

namespace {

std::string kindOf(SceneTypeResolver& resolver, const char* sceneName)
{
    // The scene is owned here and deleted on return; the result string is built before that, so
    // kindName is still readable.
    std::unique_ptr<HoScene> scene(resolver.resolve(sceneName, nullptr));
    return scene != nullptr ? scene->kindName : "null";
}

TEST(SceneTypeResolverTest, NamesChooseTheSceneKind)
{
    HoConfiguration empty;
    SceneTypeResolver resolver(&empty);
    struct Case {
        const char* name;
        const char* kind;
    };
    // Whole names, beginnings and endings matter, and so does case: "zz_untangle" matches by its
    // ending but "zz_untangle2" does not, and "Ho_garden" falls back to HoScene.
    const Case cases[] = {
        {"match3_level1", "HoScenesMatch3"}, {"alt_ho_match3", "HoScenesMatch3"},
        {"match3", "HoScene"},               {"zuma", "HoSceneZuma"},
        {"zuma2", "HoScene"},                {"bubbleshooter", "HoSceneBubbleShooter"},
        {"mg_untangle", "HoSceneUntangle"},  {"zz_untangle", "HoSceneUntangle"},
        {"zz_untangle2", "HoScene"},         {"mho", "HoSceneHo"},
        {"mho_garden", "HoSceneHo"},         {"ho", "HoSceneHo"},
        {"ho_garden", "HoSceneHo"},          {"iho_garden", "HoSceneIho"},
        {"iho", "HoSceneIho"},               {"kho_garden", "HoScene"},
        {"Ho_garden", "HoScene"},            {"hall", "HoScene"},
        {"", "HoScene"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindOf(resolver, c.name), c.kind) << c.name;
}

TEST(SceneTypeResolverTest, TemplatesAreAskedFirst)
{
    HoConfiguration templates;
    templates.readText("ho_garden=HoSceneMahjong\n"
                       "ho_cellar=NoSuchClass\n"
                       "credits=ESceneCredits\n"
                       "guide=HoSceneStrategyGuide\n"
                       "m3=NSMatch3::EMatch3\n"
                       "twice=ESceneCredits\n"
                       "twice=HoSceneMahjong\n"
                       "Credits2=ESceneCredits\n");
    SceneTypeResolver resolver(&templates);
    struct Case {
        const char* name;
        const char* kind;
    };
    // A template with an unknown class is passed over, so "ho_cellar" still gets HoSceneHo from
    // the name rules. Of two lines for "twice" the first wins, and "Credits2" does not serve
    // "credits2".
    const Case cases[] = {
        {"ho_garden", "HoSceneMahjong"}, {"ho_cellar", "HoSceneHo"},
        {"credits", "ESceneCredits"},    {"guide", "HoSceneStrategyGuide"},
        {"m3", "NSMatch3::EMatch3"},     {"twice", "ESceneCredits"},
        {"credits2", "HoScene"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindOf(resolver, c.name), c.kind) << c.name;
}

// Had one of the registrations below replaced the real maker, kindOf would answer "null" for that
// kind's names.
HoScene* makeNothing(HoContent*)
{
    return nullptr;
}

TEST(SceneTypeResolverTest, KindsRegisterThemselvesOnce)
{
    // The kinds' own folders registered them (their registrars were linked
    // in); a name is registered once.
    EXPECT_NE(sceneKindMaker("HoSceneHo"), nullptr);
    EXPECT_FALSE(registerSceneKind("HoSceneHo", makeNothing));
    EXPECT_FALSE(registerSceneKind("HoSceneZuma", makeNothing));
    EXPECT_FALSE(registerSceneKind("HoSceneIho", makeNothing));
    EXPECT_FALSE(registerSceneKind(nullptr, makeNothing));
    HoConfiguration empty;
    SceneTypeResolver resolver(&empty);
    EXPECT_EQ(kindOf(resolver, "zuma"), "HoSceneZuma");
    EXPECT_EQ(kindOf(resolver, "bubbleshooter"), "HoSceneBubbleShooter");
    // The name rules choose the registered maker; the rules themselves stay.
    EXPECT_EQ(kindOf(resolver, "iho_attic"), "HoSceneIho");
    EXPECT_EQ(kindOf(resolver, "iho2"), "HoScene");
}

} // namespace
