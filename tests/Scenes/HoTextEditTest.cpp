/*
 * Exercises a scene's text field from outside: window events go in, and the stored bytes, caret,
 * flags, script variables and drawn pixels are read back. The fixture builds a small display, a
 * font, an engine and one scene, and its helpers add an element with a field and feed it input.
 * Events change the field at once, while script functions are called from the next update, so the
 * script tests call update after sending. Screen metrics, text encoding and the text batch are
 * globals, so tear-down restores or clears them for the tests that follow.
 */
#include "Scenes/HoTextEdit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "Content/HoContent.h"
#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/System/KLog.h"
#include "Engine/Text/KTextEncoding.h"
#include "Engine/Text/KTextFace.h"
#include "Engine/Text/TextTestSupport.h"
#include "Engine/Window/KWindowEvent.h"
#include "Framework/HoEngine.h"
#include "Framework/HoFont.h"
#include "Framework/HoFontGenerator.h"
#include "Game/HoGame.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoTexture.h"
#include "Framework/TextsPackage.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::intern;

constexpr int32_t kKeyLeft = 0;
constexpr int32_t kKeyRight = 3;
constexpr int32_t kKeyBackspace = 22;
constexpr int32_t kKeyDelete = 95;

// One input of a key sequence: typed UTF-16 units, or an engine key code.
struct Input {
    std::u16string typed;
    // Negative means that the input is text. Zero cannot serve as the mark, because kKeyLeft is 0
    // and send takes the key branch for values from 0 up.
    int32_t key = -1;
};
Input T(const std::u16string& text)
{
    return Input{text, -1};
}
Input K(int32_t key)
{
    return Input{u"", key};
}

// A 128 × 64 display, font 1 made by the font maker (ASCII, é, ж, €),
// the "white" picture, and a content whose scene "form" holds the fields.
class TextEditTest : public ::testing::Test {
protected:
    // The order matters: the globals are set before anything reads them, the package is mounted
    // before the font generator looks for its files, and the engine exists before the content,
    // scene and script context. The tool check comes first, so a skipped test has touched no
    // global.
    void SetUp() override
    {
        if (!testsupport::haveTool(testsupport::kDejaVuSans) || !testsupport::haveTool("zip"))
            HO_SKIP_WITHOUT_TOOL() << "DejaVu fonts or zip missing";
        ASSERT_TRUE(display.ok());
        // Both values are kept before the first write, because TearDown copies them back whole.
        savedMetrics = screenMetrics;
        savedEncoding = defaultTextEncoding.load();
        defaultTextEncoding = kTextEncodingUtf8;
        screenMetrics.screenWidth = 128.0f;
        screenMetrics.screenHeight = 64.0f;
        screenMetrics.wideWidth = 128.0f;
        screenMetrics.centreX = 64.0f;
        screenMetrics.centreY = 32.0f;
        screenMetrics.offsetX = 0.0f;
        screenMetrics.offsetY = 0.0f;
        textScale = 1.0f;

        testsupport::TempDir made;
        // The three extra code points are é, ж and €, which take 2, 2 and 3 bytes in UTF-8. The
        // refusal cases in KeySequences rely on characters outside this set, such as U+4E2D and
        // U+10348, having no glyph.
        ASSERT_EQ(testsupport::runFontMaker(made.path(), "font_1", 12, "32-126,0xE9,0x436,0x20AC", "256x256"),
                  0);
        ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 4x4 xc:white white.png", made.path()), 0);
        package.add("data/texts/font_1.ktext", testsupport::readFile(made / "font_1.ktext"));
        package.add("data/texts/font_1_0.png", testsupport::readFile(made / "font_1_0.png"));
        package.add("data/texts/fonts.cfg", "Arial=24 Serif/30 =1\n");
        package.add("data/texts/white.png", testsupport::readFile(made / "white.png"));
        ASSERT_TRUE(package.mount());

        engine = std::make_unique<HoEngine>(nullptr);
        engine->initBatch();
        manager = engine->getResourceManager();
        HoFontGenerator(manager).setup(nullptr, 2, engine->fonts());
        // A face is there while its font is held (an element's lock holds it).
        engine->retainFont(1, true);
        ASSERT_NE(engine->getFont(1), nullptr);

        content = std::make_unique<HoContent>(nullptr, "data/main", intern("main"));
        scene = std::make_unique<HoScene>(content.get());
        scene->initialize(intern("form"), intern("data/test"));
        scene->scriptContext = new HoScriptContext(content.get(), scene.get());
        content->setActiveScene(scene.get());
    }
    // Runs after a skip or a failed assertion in SetUp too. After a skip it must leave at once:
    // savedMetrics would still be all zeros, and copying it back would wipe the real screen
    // metrics.
    void TearDown() override
    {
        if (IsSkipped())
            return;
        // The scene was built on a pointer to the content, so it goes first.
        scene.reset();
        content.reset();
        // Only the drawing test makes this texture. It is unloaded while the engine still exists.
        if (white != nullptr) {
            white->unload();
            white.reset();
        }
        // The engine is null if SetUp stopped before making it. Otherwise this release pairs with
        // the retainFont call in SetUp, and the fonts are cleared before their engine goes.
        if (engine != nullptr) {
            engine->retainFont(1, false);
            engine->fonts().clear();
        }
        engine.reset();
        // The batch is a global pointer. Setting it to null after the delete keeps the next test
        // from drawing through freed memory.
        delete textBatch;
        textBatch = nullptr;
        screenMetrics = savedMetrics;
        defaultTextEncoding = savedEncoding;
    }

    // A 100 × 30 field centred on the screen (box 14,17 - 114,47), font 1.
    // A "KUIEdit_" name makes the name field; any other a plain field.
    HoTextEdit* field(const char* name)
    {
        // The element is handed to the scene as a bare pointer, and the tests never delete it.
        // Position, size, scale and font are filled in before setup and syncWithElement, since the
        // field takes its box and font from the element: 64 - 50 gives left 14, and 32 - 15 gives
        // top 17.
        auto* e = new ESceneElement();
        e->initialize(scene.get(), name);
        e->fontIndex = 1;
        e->x.setNumber(64.0f);
        e->y.setNumber(32.0f);
        e->sx.setNumber(1.0f);
        e->sy.setNumber(1.0f);
        e->alpha.setNumber(1.0f);
        e->baseWidth = 100.0f;
        e->baseHeight = 30.0f;
        scene->addElement(e);
        scene->buildUpdateOrder();
        e->updateAppearance();
        e->setup();
        // For a "KUIEdit_" name setup has already made the field, with its own limits, and it must
        // not be replaced. For other names the field is made here, and its element link has to be
        // set before syncWithElement reads from it.
        if (e->textEdit == nullptr) {
            e->textEdit = new HoTextEdit();
            e->textEdit->element = e;
            e->textEdit->syncWithElement();
        }
        return e->textEdit;
    }
    static void send(HoTextEdit* f, const Input& input)
    {
        // A key becomes one key-down event. Text becomes one character event for each UTF-16 unit,
        // so U+10348 arrives as two events, 0xD800 and then 0xDF48, and the field has to join
        // them. handleEvent must return true even where the field ignores the input, as it does
        // when inactive.
        if (input.key >= 0) {
            KWindowEvent e{};
            e.type = K_EVENT_KEYDOWN;
            e.keyCode = input.key;
            EXPECT_TRUE(f->handleEvent(&e));
            return;
        }
        for (char16_t unit : input.typed) {
            KWindowEvent e{};
            e.type = K_EVENT_WCHAR;
            e.charCode = unit;
            EXPECT_TRUE(f->handleEvent(&e));
        }
    }
    static std::string utf8(const HoTextEdit* f)
    {
        // The longest text read through here comes from 300 two-byte characters, 600 bytes before
        // any cut, so the buffer has room to spare.
        char out[1024];
        f->textUtf8(out, sizeof out);
        return out;
    }
    std::string variableText(const char* name)
    {
        HoScriptVariable* v = scene->scriptContext->getVariable(name);
        // A missing variable and one of another type give the same marker, while a text value with
        // a null pointer gives a different one. The script test needs that difference, because the
        // old text of an empty field arrives as a text value without text.
        if (v == nullptr || !v->value->isText())
            return "<not text>";
        return v->value->payload.text != nullptr ? v->value->payload.text : "<no text>";
    }
    float variableNumber(const char* name) { return scripttest::numberOf(scene->scriptContext, name); }

    gfxtest::D3D9Scene display{128, 64};
    testsupport::TextsPackage package;
    std::unique_ptr<HoEngine> engine;
    HoResourceManager* manager = nullptr;
    std::unique_ptr<HoContent> content;
    std::unique_ptr<HoScene> scene;
    std::unique_ptr<HoTexture> white;
    ScreenMetrics savedMetrics{};
    int savedEncoding = 0;
};

std::string repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// Each case gets a field of its own, so no caret, flag or text carries over from the case before.
// The start text goes in through setText, which leaves the caret at the end; the inputs then run
// from there.
TEST_F(TextEditTest, KeySequences)
{
    struct Case {
        const char* what;
        const char* fieldName;
        std::string start;
        std::vector<Input> inputs;
        std::string text;
        // Counted in characters, not bytes: "éж€" fills 7 bytes but ends with the caret at 3.
        int32_t caret;
        bool changed;
    };
    // One byte below the 253 bytes of text that a UTF-8 field holds, so one more ASCII letter fits
    // and a two-byte character does not.
    const std::string a252(252, 'a');
    // The long cases turn on the 253-byte limit. 252 + 2 for é and 251 + 3 for € both make 254 and
    // are refused, while 249 + 4 is exactly 253 and fits, leaving no room for the b after it. 127
    // times é is 254 bytes, so the text drops to 126 characters, or 252 bytes, rather than keep
    // half a character. In the arrow case four lefts stop at 0, x moves the caret to 1, and four
    // rights stop at 4.
    const Case cases[] = {
        {"typing appends", "plain", "", {T(u"abc")}, "abc", 3, true},
        {"left and right stop at the ends", "plain", "abc",
         {K(kKeyLeft), K(kKeyLeft), K(kKeyLeft), K(kKeyLeft), T(u"x"), K(kKeyRight), K(kKeyRight), K(kKeyRight),
          K(kKeyRight)},
         "xabc", 4, true},
        {"typing in the middle", "plain", "ac", {K(kKeyLeft), T(u"b")}, "abc", 2, true},
        {"backspace deletes before the caret", "plain", "abc", {K(kKeyBackspace)}, "ab", 2, true},
        {"backspace at caret 0 does nothing", "plain", "ab", {K(kKeyLeft), K(kKeyLeft), K(kKeyBackspace)}, "ab", 0,
         false},
        {"delete removes at the caret", "plain", "abc", {K(kKeyLeft), K(kKeyLeft), K(kKeyDelete)}, "ac", 1, true},
        {"delete at the end does nothing but reports a change", "plain", "ab", {K(kKeyDelete)}, "ab", 2, true},
        {"other keys do nothing", "plain", "ab", {K(4), K(24), K(7)}, "ab", 2, false},
        {"multi-byte characters count as one each", "plain", "", {T(u"é"), T(u"ж"), T(u"€")}, "éж€", 3, true},
        {"a surrogate pair is one character, refused whole without its glyph", "plain", "ab",
         {T(u"\U00010348")}, "ab", 2, false},
        {"backspace removes a whole multi-byte character", "plain", "aж", {K(kKeyBackspace)}, "a", 1, true},
        {"a lone low surrogate is ignored", "plain", "", {T(std::u16string(1, char16_t(0xDC00)))}, "", 0, false},
        {"private-use characters are ignored", "plain", "", {T(u"\uE000\uF8FF")}, "", 0, false},
        {"DEL and other control characters are ignored", "plain", "", {T(u"\x7F\x01\x08\x09")}, "", 0, false},
        {"a character without a glyph is ignored", "plain", "", {T(u"\u4E2D")}, "", 0, false},
        {"Return validates and types nothing", "plain", "ab", {T(u"\r"), T(u"\n")}, "ab", 2, false},
        {"the name field takes 12 characters", "KUIEdit_name", "abcdefghijkl", {T(u"m")}, "abcdefghijkl", 12, false},
        {"the name field takes letters and digits only", "KUIEdit_name", "", {T(u"-a é_Z9")}, "aZ9", 3, true},
        {"set text is cut to the name field's length", "KUIEdit_name", "abcdefghijklmnop", {}, "abcdefghijkl", 12,
         false},
        {"a 2-byte character that does not fit is refused", "plain", a252, {T(u"é")}, a252, 252, false},
        {"then a 1-byte one still fits", "plain", a252, {T(u"éb")}, a252 + "b", 253, true},
        {"a 3-byte character at the limit is refused", "plain", std::string(251, 'a'), {T(u"€")},
         std::string(251, 'a'), 251, false},
        {"set text keeps a 4-byte character that fits", "plain", std::string(249, 'a') + "\U00010348b", {},
         std::string(249, 'a') + "\U00010348", 250, false},
        {"set text never cuts a 4-byte character", "plain", std::string(250, 'a') + "\U00010348", {},
         std::string(250, 'a'), 250, false},
        {"set text keeps whole characters", "plain", repeat("é", 127), {}, repeat("é", 126), 126, false},
        {"set text of an over-long ASCII text", "plain", std::string(400, 'z'), {}, std::string(253, 'z'), 253,
         false},
    };
    for (const Case& c : cases) {
        HoTextEdit* f = field(c.fieldName);
        f->setText(c.start.c_str());
        // Text set by code is not an edit by the user, so it must not raise the flag that makes
        // update call the script.
        EXPECT_FALSE(f->changed) << c.what;
        for (const Input& input : c.inputs)
            send(f, input);
        EXPECT_EQ(utf8(f), c.text) << c.what;
        EXPECT_EQ(f->caret, c.caret) << c.what;
        // Compared apart from the text, because the two can disagree: delete at the end leaves
        // "ab" as it was and still sets the flag.
        EXPECT_EQ(f->changed, c.changed) << c.what;
        // The stored length is a character count kept beside the bytes, so it is checked against a
        // fresh count after the edits.
        EXPECT_EQ(f->length, countCharacters(f->text, kTextEncodingUtf8)) << c.what;
        // The added 1 is the terminating zero, which has to fit in the buffer as well.
        EXPECT_LE(std::strlen(f->text) + 1, size_t(HoTextEdit::kTextBytes)) << c.what;
    }
}

TEST_F(TextEditTest, TheNameFieldIsMadeAtSetUpAndIsTheScenesActiveEntry)
{
    HoTextEdit* name = field("KUIEdit_player");
    ASSERT_NE(name, nullptr);
    // This limit and the letters-and-digits rule tell a field made by setup from the fallback in
    // field(), which sets neither.
    EXPECT_EQ(name->maxLength, HoTextEdit::kEditElementMaxLength);
    EXPECT_TRUE(name->alphanumericOnly);
    EXPECT_EQ(name->element, scene->findElement("KUIEdit_player"));
    EXPECT_FLOAT_EQ(name->left, 14.0f);
    EXPECT_FLOAT_EQ(name->top, 17.0f);
    EXPECT_FLOAT_EQ(name->right, 114.0f);
    EXPECT_FLOAT_EQ(name->bottom, 47.0f);
    EXPECT_EQ(name->font, 1);
    EXPECT_EQ(scene->findActiveTextEntry(), name->element);
    // The search goes by the active flag, so clearing it is enough to leave the scene without an
    // entry, though the element is still there.
    name->active = false;
    EXPECT_EQ(scene->findActiveTextEntry(), nullptr);
}

TEST_F(TextEditTest, WithoutAFontOrWhileInactiveNothingIsTyped)
{
    HoTextEdit* f = field("plain");
    // An inactive field still reports the events as handled, which send checks, but stores
    // nothing. The same holds below for a font number without a font, where no glyph can be found
    // for the letters.
    f->active = false;
    send(f, T(u"ab"));
    EXPECT_EQ(utf8(f), "");
    f->active = true;
    f->font = 7; // no such font
    send(f, T(u"ab"));
    EXPECT_EQ(f->length, 0);
}

TEST_F(TextEditTest, ScriptsHearOfChangesInUtf8)
{
    // The functions copy their arguments into # variables so that the test can read them after the
    // call, and count the calls. Parsing, runPreInit and runInit come before the first update, so
    // that the functions are there when the field calls them.
    scene->scriptContext->parseScriptText("fun text_changed %new %old %diff {\n set #new %new\n set #old %old\n"
                                          " set #diff %diff\n add #calls 1\n}\n"
                                          "fun text_validated {\n add #validated 1\n}\n",
                                          nullptr, "form", false);
    scene->scriptContext->runPreInit();
    scene->scriptContext->runInit();
    HoTextEdit* f = field("KUIEdit_name");

    // Two characters before one update make a single call, which reports the whole step from "" to
    // "ab".
    send(f, T(u"ab"));
    f->update();
    EXPECT_EQ(variableText("#KUIEdit_name"), "ab");
    EXPECT_EQ(variableText("#new"), "ab");
    EXPECT_EQ(variableText("#old"), "<no text>") << "a text value without text";
    EXPECT_EQ(variableText("#diff"), "ab");
    EXPECT_FALSE(f->changed);

    send(f, T(u"c"));
    f->update();
    EXPECT_EQ(variableText("#old"), "ab");
    EXPECT_EQ(variableText("#diff"), "c") << "typed at the end: the character";

    // From caret 3 two lefts lead to 1, so x turns "abc" into "axbc". The difference is whatever
    // lies past the old length of 3 bytes, here "c", and not the character that was typed.
    send(f, K(kKeyLeft));
    send(f, K(kKeyLeft));
    send(f, T(u"x"));
    f->update();
    EXPECT_EQ(variableText("#new"), "axbc");
    EXPECT_EQ(variableText("#diff"), "c") << "typed in the middle: the last bytes";

    // The caret stands at 2, after the x, so the two backspaces remove x and then a. The text
    // shrinks from 4 bytes to 2, and #diff changes from a text to the number -2.
    send(f, K(kKeyBackspace));
    send(f, K(kKeyBackspace));
    f->update();
    EXPECT_EQ(variableText("#new"), "bc");
    EXPECT_FLOAT_EQ(variableNumber("#diff"), -2.0f) << "removed: the byte difference";
    EXPECT_FLOAT_EQ(variableNumber("#calls"), 4.0f);

    f->update();
    EXPECT_FLOAT_EQ(variableNumber("#calls"), 4.0f) << "nothing changed, nothing raised";

    // Return is logged while the event is handled, but the validated function waits for update. It
    // leaves the text alone, so the call count stays at 4.
    send(f, T(u"\r"));
    EXPECT_TRUE(logEarlyBuffer().find("RETURN KEY") != std::string::npos);
    f->update();
    EXPECT_FLOAT_EQ(variableNumber("#validated"), 1.0f);
    EXPECT_FLOAT_EQ(variableNumber("#calls"), 4.0f);

    // A multi-byte character: the part past the old length never starts
    // inside a character.
    HoTextEdit* plain = field("plain");
    send(plain, T(u"é"));
    plain->update();
    EXPECT_EQ(variableText("#plain"), "é");
    // "é" is 2 bytes and "aé" is 3, so the part past the old length would begin at byte 2, the
    // second byte of é. The start moves back to byte 1, and the whole é is reported.
    send(plain, K(kKeyLeft));
    send(plain, T(u"a"));
    plain->update();
    EXPECT_EQ(variableText("#new"), "aé");
    EXPECT_EQ(variableText("#diff"), "é");
}

TEST_F(TextEditTest, TheTextIsKeptInTheFontsEncodingAndReportedInUtf8)
{
    // Set before the field is made and used; TearDown puts the old encoding back.
    defaultTextEncoding = kTextEncodingBytes;
    HoTextEdit* f = field("plain");
    ASSERT_EQ(f->encoding(), kTextEncodingBytes);
    send(f, T(u"aé"));
    EXPECT_EQ(std::string(f->text), "a\xE9") << "one byte a character";
    EXPECT_EQ(f->length, 2);
    EXPECT_EQ(utf8(f), "aé");
    f->update();
    EXPECT_EQ(variableText("#plain"), "aé");

    // At the byte limit a single-byte field holds more characters.
    f->setText(repeat("é", 300).c_str());
    // 300 characters arrive as 600 bytes of UTF-8 but are stored as one byte each, so the cut
    // falls at the buffer size less the terminating zero. A UTF-8 field keeps only 126 of them.
    EXPECT_EQ(f->length, HoTextEdit::kTextBytes - 1);
    EXPECT_EQ(utf8(f), repeat("é", HoTextEdit::kTextBytes - 1));
}

TEST_F(TextEditTest, AClickPutsTheCaretOnTheCharacterUnderThePointer)
{
    HoTextEdit* f = field("plain");
    f->setText("abc");
    KTextFace* face = engine->getFont(1);
    // Measured from the font, so that the click points below follow the real glyph width. The text
    // starts at 24, the box's left edge 14 plus a margin of 10; one pixel further is on the a, and
    // aWidth beyond that is on the b.
    const float aWidth = face->getCharactersWidth("a", 1, 0.0f, 1.0f);
    struct Case {
        const char* what;
        int type;
        int button;
        float x;
        int32_t caret;
    };
    const Case cases[] = {
        {"on the b", K_EVENT_MOUSEDOWN, 1, 14.0f + 10.0f + aWidth + 1.0f, 1},
        {"on the a", K_EVENT_MOUSEDOWN, 1, 14.0f + 10.0f + 1.0f, 0},
        {"the right button does nothing", K_EVENT_MOUSEDOWN, 2, 14.0f + 10.0f + 1.0f, 3},
        {"beyond the text: no character, no move", K_EVENT_MOUSEDOWN, 1, 110.0f, 3},
        {"the first finger", K_EVENT_TOUCH, 0, 14.0f + 10.0f + aWidth + 1.0f, 1},
    };
    for (const Case& c : cases) {
        // Starts at the end of "abc" for each case, so a click that must do nothing shows as 3 and
        // cannot be taken for a move to 0 or 1.
        f->caret = 3;
        KWindowEvent e{};
        e.type = c.type;
        // Touch events carry their position in fields of their own. The y of 30 lies inside the
        // box, which runs from 17 to 47.
        if (c.type == K_EVENT_TOUCH) {
            e.touchIndex = 0;
            e.touchX = int32_t(c.x);
            e.touchY = 30;
        } else {
            e.button = c.button;
            e.x = int32_t(c.x);
            e.y = 30;
        }
        EXPECT_TRUE(f->handleEvent(&e)) << c.what;
        EXPECT_EQ(f->caret, c.caret) << c.what;
    }
}

TEST_F(TextEditTest, AClickOnTheElementFocusesTheFieldAndAClickElsewhereTakesTheFocus)
{
    HoTextEdit* f = field("KUIEdit_name");
    ESceneElement* element = f->element;
    ASSERT_FALSE(f->focused);
    f->blink = 70;
    // Focus needs both the press flag and the click target. The flag stays set for the second
    // tick, where a null target stands for a click elsewhere.
    content->clickState().setPressedThisTick(true);
    content->clickState().targets().clickTarget = element;
    element->tick();
    EXPECT_TRUE(f->focused);
    EXPECT_EQ(f->blink, 2) << "restarted at 1, then one blink step";
    EXPECT_FLOAT_EQ(element->hoverGlow, 1.0f) << "a focused field glows";

    content->clickState().targets().clickTarget = nullptr;
    element->tick();
    EXPECT_FALSE(f->focused);

    // Without a click nothing changes.
    f->focused = true;
    content->clickState().setPressedThisTick(false);
    element->tick();
    EXPECT_TRUE(f->focused);
}

TEST_F(TextEditTest, TheCaretBlinksEveryHundredSteps)
{
    HoTextEdit* f = field("plain");
    // Each update adds 1. The counter does reach 100, and the update after that puts it back to 0.
    f->blink = 99;
    f->update();
    EXPECT_EQ(f->blink, 100);
    f->update();
    EXPECT_EQ(f->blink, 0);
}

TEST_F(TextEditTest, TheFieldDrawsItsTextAndBlinkingCaretInItsColour)
{
    white = std::make_unique<HoTexture>();
    white->init(intern("data/texts/white.png"), 1);
    white->load();
    ASSERT_NE(white->surface(), nullptr);
    // The content holds a bare pointer to a texture that the fixture owns, so the end of the test
    // sets it back to null.
    content->whitePicture = white.get();

    HoTextEdit* f = field("plain");
    f->element->textColorR.setNumber(1.0f);
    f->element->textColorG.setNumber(0.0f);
    f->element->textColorB.setNumber(0.0f);
    // Needed again because the colour was changed on the element after field() had already synced.
    f->syncWithElement();
    f->setText("Hi");

    struct Shot {
        int lit = 0;
        int outside = 0;
        int notRed = 0;
    };
    auto draw = [&](bool focused, int32_t blink, float alpha) {
        f->focused = focused;
        f->blink = blink;
        display.clear(0xFF000000u);
        f->element->draw(alpha, true, 1);
        // Drawing only fills the batch; without the flush the back buffer would still be black
        // when it is read.
        engine->flushBatch();
        Shot shot;
        const std::vector<uint32_t> pixels = display.backBuffer();
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 128; ++x) {
                const uint32_t p = pixels[size_t(y) * 128 + size_t(x)];
                // Drops the alpha byte, so any pixel whose colour is not pure black counts as lit.
                // Dark red at a glyph's smooth edge counts as well, and still passes the test
                // below, which looks only at green and blue.
                if ((p & 0xFFFFFF) == 0)
                    continue;
                ++shot.lit;
                if (x < 14 || x >= 114 || y < 17 || y >= 47)
                    ++shot.outside;
                if ((p & 0x00FFFF) != 0)
                    ++shot.notRed;
            }
        return shot;
    };
    const Shot plain = draw(false, 10, 1.0f);
    EXPECT_GT(plain.lit, 10);
    EXPECT_EQ(plain.outside, 0);
    EXPECT_EQ(plain.notRed, 0) << "drawn in the text colour";
    const Shot caretShown = draw(true, 10, 1.0f);
    EXPECT_GT(caretShown.lit, plain.lit) << "the caret bar adds pixels";
    EXPECT_EQ(caretShown.notRed, 0);
    const Shot caretHidden = draw(true, 60, 1.0f);
    EXPECT_EQ(caretHidden.lit, plain.lit) << "the caret's dark half of the cycle";
    const Shot hidden = draw(false, 10, 0.0f);
    EXPECT_EQ(hidden.lit, 0) << "an element alpha of 0 shows nothing";
    f->active = false;
    const Shot inactive = draw(false, 10, 1.0f);
    EXPECT_EQ(inactive.lit, 0) << "an inactive field is not drawn";
    content->whitePicture = nullptr;
}

TEST_F(TextEditTest, ACentredFieldCentresItsTextBeyondTheMargin)
{
    HoTextEdit* f = field("plain");
    f->setText("Hi");
    // The measured width feeds the expected shift at the end, so an unmeasured text must stop the
    // test here.
    ASSERT_GT(f->textWidth, 4.0f);
    // Lit columns of the field's text.
    auto columns = [&](bool centred) {
        f->element->textCentred = centred;
        f->syncWithElement();
        display.clear(0xFF000000u);
        f->element->draw(1.0f, true, 1);
        engine->flushBatch();
        // An empty range: if nothing is drawn, first stays 128 and the check against 26 fails.
        std::pair<int, int> lit{128, -1};
        const std::vector<uint32_t> pixels = display.backBuffer();
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 128; ++x)
                if ((pixels[size_t(y) * 128 + size_t(x)] & 0xFFFFFF) != 0) {
                    lit.first = std::min(lit.first, x);
                    lit.second = std::max(lit.second, x);
                }
        return lit;
    };
    // The box runs from 14 to 114 with a margin of 10.
    const auto left = columns(false);
    EXPECT_GE(left.first, 24);
    EXPECT_LE(left.first, 26);
    // Centred: the margin, then half the room the text leaves.
    const auto centred = columns(true);
    // The margin moves the text's middle to 74, not to the box's own centre of 64. With a width of
    // 12, say, the text would start (100 - 12) / 2 = 44 pixels further right than when
    // left-aligned.
    EXPECT_NEAR((centred.first + centred.second) / 2.0f, 14.0f + 10.0f + 50.0f, 2.0f);
    EXPECT_NEAR(float(centred.first - left.first), (100.0f - f->textWidth) / 2.0f, 1.0f);
}
