#include "ScriptCommands/ScriptCommandErrors.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/InputTestSupport.h"
#include "Engine/System/KLog.h"

namespace {

using inputtest::InputWorld;

void collectError(const char* text, void* userData)
{
    static_cast<std::vector<std::string>*>(userData)->emplace_back(text != nullptr ? text : "");
}

// Misuse found while a command runs reads "Error: " and the message, in every
// command family, however deep in its script the command stands. Each script
// puts the failing command below line 1, so a report that named the line
// would show. Each case runs in a scene of its own.
TEST(ScriptCommandErrorsTest, HandlersReportWithoutScriptOrLine)
{
    struct Case {
        const char* scene;
        const char* script;
        bool scan; // the failure shows in a pointer scan, not at init
        const char* expected;
    };
    const Case cases[] = {
        {"slide", "action swipe $door {\n on_slide 0 {\n }\n}\ninit {\n enable @swipe\n}\n", true,
         "Error: There is no arrows in over_hud"},
        {"check", "init {\n check_location_tasks #out nowhere\n}\n", false,
         "Error: input scene is invalid or missing!"},
        {"clean", "init {\n goto_clean clean\n}\n", false,
         "Error: goto_clean cannot rebuild the scene that runs it: clean"},
        {"bezier1", "init {\n set #p[3] 0\n beizer_animate ? #p 1\n}\n", false,
         "Error: Prvi parametar mora biti element koji ce se animirat"},
        {"bezier2", "init {\n beizer_animate lamp 5 1\n}\n", false,
         "Error: Drugi parametar mora biti niz sa x i y koordinatama!"},
        {"bezier3", "init {\n set #p[4] 0\n beizer_animate lamp #p 1\n}\n", false,
         "Error: Drugi parametar mora biti niz najmanje duzine 4 tj. dvije tacke: [x,y,x,y]"},
        {"bezier4", "init {\n set #p[3] 0\n beizer_animate lamp #p 0.005\n}\n", false,
         "Error: Treci parametar mora biti duzina animacije u sekundama, ne manji od 1 stotinke"},
        {"bezier5", "init {\n set #p[3] 0\n beizer_animate lamp #p 3601\n}\n", false,
         "Error: beizer_animate: 3601 s is longer than the longest animation, 3600 s"},
        {"modulo", "init {\n set #x 7\n modulo #x 0\n}\n", false, "Error: modulo by zero"},
        {"logic1", "init {\n set #a 1\n if2 #a = 1 ^ #a = 1 {\n }\n}\n", false,
         "Error: Unknown logic operand \"^\""},
        {"logic2", "init {\n set #a 1\n if2 #a = 1 {\n }\n}\n", false, "Error: Missing logic operand"},
        {"number", "init {\n get_local_number 5\n}\n", false, "Error: Parameter 2 has to exist."},
        {"slice", "init {\n string_slice #s abcdef 6\n}\n", false,
         "Error: ERROR: Entered value exceeds the size of the array."},
    };
    InputWorld world;
    std::vector<std::string> errors;
    world.fx.core->setErrorCallback(&collectError, &errors, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        errors.clear();
        world.content->scriptError = false;
        HoScene* scene = world.addScene(c.scene);
        world.addElement(scene, "door", 100, 100, 50, 80);
        world.addElement(scene, "lamp", 300, 100, 20, 20);
        world.content->setCurrentScene(scene);
        world.content->setActiveScene(scene);
        world.load(scene, c.script);
        if (c.scan)
            world.scan(scene);
        ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? std::string() : errors.front());
        EXPECT_EQ(errors[0], c.expected);
        EXPECT_TRUE(world.content->scriptError);
    }
}

// The report formats like printf, with no length limit, and a null context
// reports nothing.
TEST(ScriptCommandErrorsTest, FormatsLongMessagesWhole)
{
    InputWorld world;
    std::vector<std::string> errors;
    world.fx.core->setErrorCallback(&collectError, &errors, 0);
    HoScene* room = world.addScene("room");
    const std::string name(300, 'n');
    reportCommandError(room->scriptContext, "%s: %d%%", name.c_str(), 5);
    reportCommandError(nullptr, "nothing");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error: " + name + ": 5%");
}

// Script errors and "print" take the engine's error report: the callback and
// the log when a callback is installed, nowhere otherwise; the script-error
// flag is set by errors either way, never by "print".
TEST(ScriptCommandErrorsTest, ErrorsAndPrintGoWhereTheErrorCallbackIs)
{
    InputWorld world;
    std::vector<std::string> errors;
    for (bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "with a callback" : "without a callback");
        logReset();
        errors.clear();
        world.fx.core->setErrorCallback(listening ? &collectError : nullptr, &errors, 0);
        world.content->scriptError = false;
        world.load(world.addScene(listening ? "printA" : "printB"), "init {\n print printed words\n}\n");
        EXPECT_FALSE(world.content->scriptError) << "print is no error";
        world.load(world.addScene(listening ? "moduloA" : "moduloB"), "init {\n set #x 7\n modulo #x 0\n}\n");
        EXPECT_TRUE(world.content->scriptError);
        bool logged = logEarlyBuffer().find("printed words") != std::string::npos &&
                      logEarlyBuffer().find("Error: modulo by zero") != std::string::npos;
        EXPECT_EQ(logged, listening) << logEarlyBuffer();
        const std::vector<std::string> heard{"printed words", "Error: modulo by zero"};
        EXPECT_EQ(errors, listening ? heard : std::vector<std::string>());
    }
    world.fx.core->setErrorCallback(nullptr, nullptr, 0);
    logReset();
}

} // namespace
