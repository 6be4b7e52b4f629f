/*
 * Runs the message, picture, text, font and particle commands as script lines and checks what they
 * leave behind in elements, the HUD message and the content's emitters. A test builds a Messages
 * fixture, gives up early if it is not ready, and passes lines to run(), which parses them into a
 * block and executes it in a scene's context. Results are read back from script variables, element
 * fields and the content. The fixture owns the scenes while the content only refers to them, so
 * teardown has a fixed order: emitters, content, scenes, then the engine.
 */
#include "ScriptCommands/ScriptCommandsMessages.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "Content/HoContent.h"
#include "Scenes/HoTextEdit.h"
#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/System/KRandom.h"
#include "Engine/Text/TextTestSupport.h"
#include "Framework/HoEngine.h"
#include "Framework/HoFont.h"
#include "Framework/HoFontGenerator.h"
#include "Game/HoGame.h"
#include "Framework/HoResourceManager.h"
#include "Framework/TextsPackage.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/ElementTestSupport.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptTestSupport.h"
#include "ScriptCommands/ScriptCommandsEvents.h"

namespace {

using elementtest::CountingPicture;
using scripttest::intern;

// A looping definition that emits at once.
constexpr const char* kFire = "Q 0 0 0.5 0.8\nE 100\nL 10\n";

// A core over a package with font 1 (and its alias 3), a localization table
// and a game configuration; a content with the system scene "game" (whose
// "msg_show" and "on_show_bbt" count their calls), the "hud" with the
// message elements, the "particles" scene and the room "hall" whose script
// runs the lines under test.
class Messages {
public:
    // Builds everything in dependency order and returns early when a tool, the display or the
    // package fails. After an early return ready stays false and pointers such as hall are null,
    // so a test must check ready before it uses the fixture. gameCfg becomes the text of
    // data/game.cfg.
    explicit Messages(const std::string& gameCfg = "")
    {
        if (!testsupport::haveTool(testsupport::kDejaVuSans) || !testsupport::haveTool("zip"))
            return;
        // The generated font files are read from this directory into the package, so nothing after
        // the constructor needs the directory.
        testsupport::TempDir made;
        if (testsupport::runFontMaker(made.path(), "font_1", 12, "32-126", "128x128") != 0)
            return;
        package.add("data/texts/font_1.ktext", testsupport::readFile(made / "font_1.ktext"));
        package.add("data/texts/font_1_0.png", testsupport::readFile(made / "font_1_0.png"));
        package.add("data/texts/fonts.cfg", "Arial=24 Serif/30 =1\n");
        package.add("data/texts/Localization.xml",
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LOCALIZATION>\n"
                    "<TEXT><TEXT_KEY>greeting</TEXT_KEY><TEXT_VALUE>Hello there</TEXT_VALUE></TEXT>\n"
                    "</LOCALIZATION>\n");
        package.add("data/game.cfg", gameCfg);
        // All files are added before the mount, and the mount comes before the engine, whose
        // localization and fonts are loaded from the package's data.
        if (!display.ok() || !package.mount())
            return;
        core = std::make_unique<HoEngine>(nullptr);
        core->initBatch();
        core->loadLocalization();
        manager = core->getResourceManager();
        HoFontGenerator(manager).setup(nullptr, 2, core->fonts());
        // A face is there while its font is held.
        core->retainFont(1, true);
        content = std::make_unique<HoContent>(core.get(), "data/main", intern("main"));
        core->setCurrentContent(content.get());

        // The hooks leave their traces in this scene's variables. A counter comes into being with
        // its first add, so #shows or #bbt reads as NaN, not 0, until its hook has run.
        game = add("game", "fun msg_show %arg {\n set #shown %arg\n add #shows 1\n}\n"
                           "fun on_show_bbt {\n add #bbt 1\n}\n");
        content->setSystemScene(game);
        hud = add("hud");
        content->hudScene = hud;
        messageBack = element(hud, "msg_back");
        messageTextElement = element(hud, "msg_text");
        messageFaceIcon = element(hud, "face_icon");
        particles = add("particles");
        content->particlesScene = particles;
        hall = add("hall");
        content->bindBuiltins(); // finds the message's elements in the HUD
        // Set last and only if font 1 really loaded, so a true value means that all the steps
        // above were reached.
        ready = core->getFont(1) != nullptr;
    }
    // Also runs after an early return in the constructor: core may then be null and scenes empty,
    // hence the null checks round the engine calls.
    ~Messages()
    {
        if (core != nullptr)
            core->setCurrentContent(nullptr);
        // Element emitters go back to the content's pool while it exists;
        // the content goes before the scenes it does not own.
        for (auto& scene : scenes)
            for (ESceneElement* e : scene->elements) {
                // Both slots are emptied, the running emitter and the one fading out. The pointers
                // are then nulled so that the elements hold nothing from a pool that is gone by
                // the time the scenes are cleared.
                elementGiveBackParticles(e, e->particles);
                elementGiveBackParticles(e, e->fadingParticles);
                e->particles = nullptr;
                e->fadingParticles = nullptr;
            }
        content.reset();
        scenes.clear();
        if (core != nullptr) {
            // Undoes the retainFont() of the constructor, and must happen while the engine still
            // exists.
            core->retainFont(1, false);
            core->fonts().clear();
        }
        core.reset();
        // textBatch is a global, not a member, so it is deleted by hand and nulled to leave no
        // dangling pointer for the next fixture in the same process. If it was never created,
        // deleting null does nothing.
        delete textBatch;
        textBatch = nullptr;
    }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // Creates a scene, gives it a script context, registers it with the content and then parses
    // the script and runs its init phases. The returned pointer stays good when more scenes are
    // added, because growing the vector moves the unique_ptrs and not the scenes.
    HoScene* add(const char* name, const std::string& script = "")
    {
        auto scene = std::make_unique<HoScene>(content.get());
        scene->initialize(intern(name), intern("data/test"));
        scene->scriptContext = new HoScriptContext(content.get(), scene.get());
        content->addScene(scene->name, scene.get());
        scene->scriptContext->parseScriptText(script.c_str(), nullptr, scene->name, false);
        scene->scriptContext->runPreInit();
        scene->scriptContext->runInit();
        scenes.push_back(std::move(scene));
        return scenes.back().get();
    }
    // Adds an element and points the scene's "$name" variable at it, which lets script lines name
    // it as "$door", or as "$hud:portrait" from another scene. For a name already in use the
    // variable is simply set again.
    static ESceneElement* element(HoScene* scene, const char* name)
    {
        auto* e = new ESceneElement();
        e->initialize(scene, name);
        ESceneElement* added = scene->addElement(e);
        HoScriptVariable* self = scene->scriptContext->getVariable((std::string("$") + name).c_str());
        self->value->setObject(added, vtElement);
        return added;
    }
    // Runs script lines once in the hall's context.
    void run(const char* lines, HoScene* scene = nullptr)
    {
        HoScriptContext* context = (scene != nullptr ? scene : hall)->scriptContext;
        // Each call makes a new block but uses the scene's lasting context, so a variable set by
        // one call is still there for the next. Names are bound after parsing, since the block has
        // no content before, and ahead of the run.
        HoScriptBlock* block = context->newBlock(false);
        context->parseScriptText(lines, block, "lines", false);
        HoScriptBlock::bindNames(block, context);
        HoScriptRunScope scope(context->host());
        HoScriptBlock::run(block, context);
    }
    float number(HoScene* scene, const char* name) { return scripttest::numberOf(scene->scriptContext, name); }
    std::string text(HoScene* scene, const char* name)
    {
        // Two markers keep the outcomes apart: "<not text>" for a value of another type and "<no
        // text>" for a text value with a null payload. An empty string is a third, different
        // result.
        HoScriptVariable* v = scene->scriptContext->getVariable(name);
        if (!v->value->isText())
            return "<not text>";
        return v->value->payload.text != nullptr ? v->value->payload.text : "<no text>";
    }
    std::string messageText() const
    {
        const EValue& t = messageTextElement->text;
        return t.isText() && t.payload.text != nullptr ? t.payload.text : "<none>";
    }
    // A particle element of the "particles" scene over a definition read
    // from text (kept by the test).
    ESceneElement* definitionElement(const char* name, const char* text)
    {
        // Held through unique_ptr because the element stores a bare pointer to the definition,
        // which must not move when the vector grows.
        definitions.push_back(std::make_unique<HoParticleSystem>());
        definitions.back()->readText(text);
        ESceneElement* e = element(particles, name);
        e->particleDefinition = definitions.back().get();
        return e;
    }

    // Members are destroyed in reverse order of declaration, so the display outlasts the package
    // and all that the destructor body has already released.
    gfxtest::D3D9Scene display{64, 64};
    testsupport::TextsPackage package;
    std::unique_ptr<HoEngine> core;
    HoResourceManager* manager = nullptr;
    std::unique_ptr<HoContent> content;
    std::vector<std::unique_ptr<HoScene>> scenes;
    // The destructor body clears the scenes before this member goes, so no element is left
    // pointing at a freed definition.
    std::vector<std::unique_ptr<HoParticleSystem>> definitions;
    HoScene* game = nullptr;
    HoScene* hud = nullptr;
    HoScene* particles = nullptr;
    HoScene* hall = nullptr;
    ESceneElement* messageBack = nullptr;
    ESceneElement* messageTextElement = nullptr;
    ESceneElement* messageFaceIcon = nullptr;
    bool ready = false;
};

// Ends in an unbraced if so that more text can be streamed after it. Use it as a statement of its
// own: an else written behind it would bind to this if.
#define REQUIRE_READY(m)                                                                                            \
    if (!(m).ready)                                                                                                 \
    HO_SKIP_WITHOUT_TOOL() << "fonts, zip or the display are missing"

TEST(ScriptCommandsMessagesTest, MsgShowsTheTextAndCallsTheHooks)
{
    struct Case {
        const char* what;
        const char* line;
        std::string text;
        int32_t duration;
        float shows;
        float bbt;
    };
    // Durations are in ticks, 100 to the second: 2 s gives 200, 3 s gives 300 and the default of
    // 600 is 6 s. The row with 0 s does not follow this and expects 50.
    const Case cases[] = {
        {"text and seconds", "msg Hello 2 7", "Hello", 200, 1.0f, 1.0f},
        {"the default duration", "msg Hello", "Hello", 600, 1.0f, 1.0f},
        {"a duration that is no number takes the default", "msg Hello Hi", "Hello", 600, 1.0f, 1.0f},
        {"a text that is no text shows the empty text", "msg 5 3", "", 300, 1.0f, 1.0f},
        {"0 s: shown for 0 ticks, on_show_bbt but no msg_show", "msg Hello 0", "<none>", 50, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // A new fixture for each row starts without counters, so an expected count of 1 means
        // exactly one call for this line.
        Messages m;
        REQUIRE_READY(m);
        m.run(c.line);
        EXPECT_TRUE(m.content->hudMessage().active()) << c.what;
        EXPECT_FALSE(m.content->hudMessage().top()) << c.what;
        EXPECT_EQ(m.content->hudMessage().duration(), c.duration) << c.what;
        EXPECT_EQ(m.messageText(), c.text) << c.what;
        // A 0 in the table means the hook never ran. #shows then does not exist and reads as NaN,
        // which no float comparison would match.
        if (c.shows == 0.0f)
            EXPECT_TRUE(std::isnan(m.number(m.game, "#shows"))) << c.what;
        else
            EXPECT_FLOAT_EQ(m.number(m.game, "#shows"), c.shows) << c.what;
        EXPECT_FLOAT_EQ(m.number(m.game, "#bbt"), c.bbt) << c.what;
    }
    Messages m;
    REQUIRE_READY(m);
    m.run("msg Hello 2 7");
    EXPECT_FLOAT_EQ(m.number(m.game, "#shown"), 7.0f) << "msg_show gets the third parameter";
}

TEST(ScriptCommandsMessagesTest, MsgTakesItsDefaultFromTheConfigurationAndWaitsOutDummyUses)
{
    // The configured 2.5 s must come out as 250 ticks in place of the built-in 600.
    Messages m("hud.msg.default_time=2.5\n");
    REQUIRE_READY(m);
    m.run("msg Hello");
    EXPECT_EQ(m.content->hudMessage().duration(), 250);

    Messages quiet;
    REQUIRE_READY(quiet);
    // This flag is global, so it is raised for the one run and lowered straight after, before the
    // checks, to keep it from reaching later tests. With it up, neither the message nor
    // on_show_bbt happens.
    uniqueDummyActive = true;
    quiet.run("msg Hello 3");
    uniqueDummyActive = false;
    EXPECT_FALSE(quiet.content->hudMessage().active());
    EXPECT_TRUE(std::isnan(quiet.number(quiet.game, "#bbt")));
}

TEST(ScriptCommandsMessagesTest, MsgTopShowsTheSpeakersFace)
{
    Messages m;
    REQUIRE_READY(m);
    CountingPicture own;
    CountingPicture speaker;
    ESceneElement* face = m.messageFaceIcon;
    face->renderable = &own;
    Messages::element(m.hud, "portrait")->renderable = &speaker;
    // The first element is the face to change, the second lends its picture, and 1.5 s makes 150
    // ticks. The face's former picture waits in ownRenderable until the message is over.
    m.run("msg_top Hi $hud:face_icon $hud:portrait 1.5");
    EXPECT_TRUE(m.content->hudMessage().active());
    EXPECT_TRUE(m.content->hudMessage().top());
    EXPECT_EQ(m.content->hudMessage().duration(), 150);
    EXPECT_EQ(m.messageText(), "Hi");
    EXPECT_EQ(face->renderable, &speaker);
    EXPECT_EQ(face->ownRenderable, &own);
    EXPECT_EQ(m.content->animationCount(), 1);
    EXPECT_TRUE(std::isnan(m.number(m.game, "#bbt"))) << "no on_show_bbt";
    EXPECT_FLOAT_EQ(m.number(m.game, "#shows"), 1.0f);
    // As many updates as the message has ticks, so the picture must be back by the last of them
    // without any further command.
    for (int i = 0; i < 150; ++i)
        m.content->updateHudMessage();
    EXPECT_EQ(face->renderable, &own) << "the face comes back with the message's end";

    // Without both elements only the message shows.
    m.run("msg_top Again $hud:face_icon");
    EXPECT_EQ(face->renderable, &own);
    EXPECT_EQ(m.messageText(), "Again");
}

TEST(ScriptCommandsMessagesTest, SetImageSwapsAndRestoresTheOwnPicture)
{
    Messages m;
    REQUIRE_READY(m);
    CountingPicture own, open, broken;
    ESceneElement* door = Messages::element(m.hall, "door");
    door->renderable = &own;
    Messages::element(m.hall, "open")->renderable = &open;
    Messages::element(m.hall, "broken")->renderable = &broken;

    m.run("set_image $door $open");
    EXPECT_EQ(door->renderable, &open);
    EXPECT_EQ(door->imageElement, m.hall->findElement("open"));
    // Swaps again without restoring in between. ownRenderable must keep the first picture: if the
    // second swap stored what the door shows now, the later restore would bring back the open
    // door.
    m.run("set_image $door $broken");
    EXPECT_EQ(door->renderable, &broken);
    EXPECT_EQ(door->ownRenderable, &own) << "the own picture saved before the first swap";
    EXPECT_EQ(m.content->animationCount(), 2);
    // With no second parameter the command restores the saved picture and clears both imageElement
    // and ownRenderable, so the door counts as never having borrowed.
    m.run("set_image $door");
    EXPECT_EQ(door->renderable, &own);
    EXPECT_EQ(door->imageElement, nullptr);
    EXPECT_EQ(door->ownRenderable, nullptr);
    EXPECT_EQ(open.locks + broken.locks + own.locks, 0) << "nothing locked without run-time loading";

    // An element that never borrowed keeps what it shows.
    m.run("set_image $door");
    EXPECT_EQ(door->renderable, &own);
    m.run("set_image 5 $open");
    EXPECT_EQ(door->renderable, &own);
}

TEST(ScriptCommandsMessagesTest, RunTimeLoadingLocksOnlyTheBorrowedPicture)
{
    Messages m;
    REQUIRE_READY(m);
    CountingPicture own, open, broken;
    ESceneElement* door = Messages::element(m.hall, "door");
    door->renderable = &own;
    Messages::element(m.hall, "open")->renderable = &open;
    Messages::element(m.hall, "broken")->renderable = &broken;
    // Turns on the lock counting that the previous test shows to be off by default. The lock then
    // follows the loan: open goes to 1, drops to 0 as broken takes 1, and the restore releases
    // broken too.
    m.run("set #runtime_loading 1");
    m.run("set_image $door $open");
    EXPECT_EQ(open.held(), 1);
    m.run("set_image $door $broken");
    EXPECT_EQ(open.held(), 0);
    EXPECT_EQ(broken.held(), 1);
    m.run("set_image $door");
    EXPECT_EQ(broken.held(), 0);
    EXPECT_EQ(own.locks + own.unlocks, 0);
    // The fixture's scenes outlive their content.
    m.run("set #runtime_loading 0");
}

TEST(ScriptCommandsMessagesTest, TextsFromTheLocalizationAndJoinedParts)
{
    Messages m;
    REQUIRE_READY(m);
    // #kept starts as the number 4 so that the failed lookup is seen to overwrite it: the result
    // is a text value with no payload, not the old number.
    m.run("get_local_text #found greeting\nget_local_text #missing no_such_key\nset #kept 4\n"
          "get_local_text #kept 5\nset_text #joined a 1 2.5 b\nset_text #empty");
    EXPECT_EQ(m.text(m.hall, "#found"), "Hello there");
    EXPECT_EQ(m.text(m.hall, "#missing"), "<no text>");
    EXPECT_EQ(m.text(m.hall, "#kept"), "<no text>") << "a key that is no text finds nothing";
    // Parts are joined without separators. The whole number 1 is written bare while 2.5 gets two
    // decimals, so a, 1, 2.5 and b become "a12.50b".
    EXPECT_EQ(m.text(m.hall, "#joined"), "a12.50b");
    EXPECT_EQ(m.text(m.hall, "#empty"), "");
    // Compares addresses, not characters: the variable must hold the very pointer that intern()
    // returns for this text.
    EXPECT_EQ(m.hall->scriptContext->getVariable("#found")->value->payload.text, intern("Hello there"))
        << "interned";
}

TEST(ScriptCommandsMessagesTest, SetFontHoldsTheNewFontAndFallsBackToFontOne)
{
    struct Case {
        const char* what;
        const char* line;
        int32_t font;
    };
    // A missing index, one past the known fonts and a negative one all end at font 1, and the
    // fallback is held like a font that was asked for.
    const Case cases[] = {
        {"an existing font", "set_font $sign 3", 3},
        {"the default", "set_font $sign", 1},
        {"no such font", "set_font $sign 9", 1},
        {"a negative index", "set_font $sign -2", 1},
    };
    for (const Case& c : cases) {
        Messages m;
        REQUIRE_READY(m);
        ESceneElement* sign = Messages::element(m.hall, "sign");
        m.run(c.line);
        EXPECT_EQ(sign->fontIndex, c.font) << c.what;
        EXPECT_TRUE(sign->fontRetained) << c.what;
    }
    Messages m;
    REQUIRE_READY(m);
    ESceneElement* sign = Messages::element(m.hall, "sign");
    m.run("set_font $sign 3\nset_font $sign 1");
    EXPECT_EQ(sign->fontIndex, 1);
    m.run("set_font 7 3");
    EXPECT_EQ(sign->fontIndex, 1) << "no element, nothing";
}

TEST(ScriptCommandsMessagesTest, SetInputTextFillsTheFieldAndItsVariable)
{
    Messages m;
    REQUIRE_READY(m);
    ESceneElement* name = Messages::element(m.hall, "KUIEdit_name");
    // setup() has to come first, as the command fills the textEdit that the element has after it.
    name->setup();
    ASSERT_NE(name->textEdit, nullptr);
    // Puts the field in a state the command must change, so that the later checks on active and
    // blink cannot pass by accident.
    name->textEdit->active = false;
    name->textEdit->blink = 70;
    // The three parts join to "John7", which has 5 characters, and the caret lands behind the last
    // one at 5.
    m.run("set_input_text $KUIEdit_name Jo hn 7");
    HoTextEdit* field = name->textEdit;
    char held[64];
    field->textUtf8(held, sizeof held);
    EXPECT_STREQ(held, "John7");
    EXPECT_TRUE(field->active);
    EXPECT_TRUE(field->focused);
    EXPECT_EQ(field->caret, 5);
    EXPECT_EQ(field->blink, 1) << "the caret is turned on";
    EXPECT_EQ(m.text(m.hall, "#KUIEdit_name"), "John7");
    EXPECT_FALSE(field->changed) << "filled by the script: no text_changed";

    // The 17 letters are cut to 12, and the variable must hold the cut text rather than the one
    // passed in.
    m.run("set_input_text $KUIEdit_name abcdefghijklmnopq");
    EXPECT_EQ(m.text(m.hall, "#KUIEdit_name"), "abcdefghijkl") << "cut like the field";

    ESceneElement* plain = Messages::element(m.hall, "plain");
    m.run("set_input_text $plain nothing");
    EXPECT_EQ(plain->textEdit, nullptr);
    EXPECT_EQ(m.text(m.hall, "#plain"), "<not text>");
}

TEST(ScriptCommandsMessagesTest, ParticlesReplaceTheElementsEmitterAndFadeTheOldOne)
{
    Messages m;
    REQUIRE_READY(m);
    seedRandom(5);
    ESceneElement* fire = m.definitionElement("fire", kFire);
    // Uses the same text as fire but is an object of its own, so comparing definition pointers
    // shows which one an emitter runs.
    ESceneElement* smoke = m.definitionElement("smoke", kFire);
    ESceneElement* torch = Messages::element(m.hall, "torch");

    m.run("particles $torch $particles:fire");
    HoParticleSystemInstance* first = torch->particles;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(torch->hasParticles);
    EXPECT_TRUE(first->isRunning());
    EXPECT_TRUE(first->isLooping());
    EXPECT_EQ(first->definition(), fire->particleDefinition);
    EXPECT_EQ(first->owner(), torch);
    EXPECT_EQ(first->positionElement(), torch);
    EXPECT_TRUE(torch->usedByScript);

    // The running emitter moves to the fading slot and a new one takes its place. A fade of 0.5 s
    // is 50 ticks, so the step is 1/50.
    m.run("particles $torch $particles:smoke 0.5");
    HoParticleSystemInstance* second = torch->particles;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->definition(), smoke->particleDefinition);
    EXPECT_EQ(torch->fadingParticles, first);
    EXPECT_FLOAT_EQ(torch->fadingParticlesStep, 1.0f / 50.0f);

    // There is one fading slot. It holds the first emitter here, and when the second moves in, the
    // first goes back to the pool, which raises the free count by one.
    const int32_t freeBefore = m.content->particlePool().freeInstances();
    m.run("particles $torch");
    EXPECT_EQ(torch->particles, nullptr) << "without a definition the emitter only fades";
    EXPECT_EQ(torch->fadingParticles, second);
    EXPECT_FLOAT_EQ(torch->fadingParticlesStep, 1.0f / 5000.0f) << "50 s by default";
    EXPECT_EQ(m.content->particlePool().freeInstances(), freeBefore + 1) << "the older fading one is given back";

    // After the stop above the torch has no running emitter. The first line gives it one and the
    // second line fades that one over 0 ticks, where the step must be 0 and not a division by
    // zero.
    m.run("particles $torch $particles:fire 0");
    m.run("particles $torch $particles:fire 0");
    EXPECT_FLOAT_EQ(torch->fadingParticlesStep, 0.0f) << "a fade of 0 ticks has step 0";
}

TEST(ScriptCommandsMessagesTest, ADefinitionRunningInARoomLendsItsDefinition)
{
    Messages m;
    REQUIRE_READY(m);
    ESceneElement* fire = m.definitionElement("fire", kFire);
    ESceneElement* brazier = Messages::element(m.hall, "brazier");
    ESceneElement* torch = Messages::element(m.hall, "torch");
    m.run("particles $brazier $particles:fire");
    ASSERT_NE(brazier->particles, nullptr);
    // The brazier has no particleDefinition of its own, so the definition has to come from the
    // emitter that runs on it.
    m.run("particles $torch $brazier");
    ASSERT_NE(torch->particles, nullptr);
    EXPECT_EQ(torch->particles->definition(), fire->particleDefinition);
}

TEST(ScriptCommandsMessagesTest, EmitPlacesFreeEmittersAndEmitStopEndsThem)
{
    struct Case {
        const char* what;
        const char* line;
        bool attached;
        float x;
        float y;
        bool looping;
        float layer;
    };
    // A fixed emitter stores the sum, 100 + 5 = 105 and 50 - 2 = 48, while an attached one keeps
    // the bare offsets 5 and -2 and takes the place from the lamp. For the looping parameter 0.5
    // is enough, for attaching it is not.
    const Case cases[] = {
        {"fixed at the place plus the offsets", "emit $particles:fire $lamp 5 -2", false, 105.0f, 48.0f, false, -1.0f},
        {"attach 0.5 stays fixed", "emit $particles:fire $lamp 0 0 0.5 1", false, 100.0f, 50.0f, true, -1.0f},
        {"attach 1 follows the place", "emit $particles:fire $lamp 5 -2 1 0.5 3", true, 5.0f, -2.0f, true, 3.0f},
    };
    for (const Case& c : cases) {
        Messages m;
        REQUIRE_READY(m);
        ESceneElement* fire = m.definitionElement("fire", kFire);
        ESceneElement* lamp = Messages::element(m.hall, "lamp");
        lamp->absolute.x.setNumber(100.0f);
        lamp->absolute.y.setNumber(50.0f);
        m.run(c.line);
        ASSERT_EQ(m.content->liveParticleCount(), 1) << c.what;
        HoParticleSystemInstance* emitter = m.content->liveParticleAt(0);
        EXPECT_EQ(m.content->liveParticleScene(0), m.hall) << c.what;
        EXPECT_EQ(emitter->definition(), fire->particleDefinition) << c.what;
        EXPECT_EQ(emitter->positionElement(), c.attached ? lamp : nullptr) << c.what;
        EXPECT_FLOAT_EQ(emitter->offsetX(), c.x) << c.what;
        EXPECT_FLOAT_EQ(emitter->offsetY(), c.y) << c.what;
        EXPECT_EQ(emitter->isLooping(), c.looping) << c.what;
        EXPECT_FLOAT_EQ(emitter->depth(), c.layer) << c.what;

        // emit_stop names the place of an attached emitter, the definition
        // of a fixed one.
        m.run(c.attached ? "emit_stop $particles:fire" : "emit_stop $lamp");
        EXPECT_EQ(m.content->liveParticleCount(), 1) << c.what;
        m.run(c.attached ? "emit_stop $lamp" : "emit_stop $particles:fire");
        EXPECT_EQ(m.content->liveParticleCount(), 0) << c.what;
    }
    Messages m;
    REQUIRE_READY(m);
    m.definitionElement("fire", kFire);
    // Three incomplete calls: no place, a number instead of the definition, and a number to stop.
    // None may create an emitter.
    m.run("emit $particles:fire\nemit 3 $particles:fire\nemit_stop 4");
    EXPECT_EQ(m.content->liveParticleCount(), 0) << "both elements are required";
}

TEST(ScriptCommandsMessagesTest, PreEmitShowsAFullCloudAtOnce)
{
    Messages m;
    REQUIRE_READY(m);
    seedRandom(9);
    m.definitionElement("fire", kFire);
    ESceneElement* torch = Messages::element(m.hall, "torch");
    m.run("pre_emit $torch");
    EXPECT_EQ(torch->particles, nullptr) << "nothing without an emitter";
    m.run("particles $torch $particles:fire");
    ASSERT_NE(torch->particles, nullptr);
    // The test never updates the emitter, so it has no particles yet. Those counted after pre_emit
    // can only come from that command.
    EXPECT_EQ(torch->particles->particles().count(), 0);
    m.run("pre_emit $torch");
    EXPECT_GT(torch->particles->particles().count(), 0);
}

} // namespace
