/*
 * Tests the script commands that slice, split, search and measure text, find groups, and count,
 * sort and filter arrays, plus the conversion of text into an encoding's form. Most command tests
 * wrap their lines in an init block, load it, which runs the lines at once, and then read the
 * result variables and the host's error list. Texts that are awkward as script words, such as an
 * empty one, go into variables before the load. Table tests build a new host and scene per row, so
 * neither errors nor variables pass from one row to the next.
 */
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include "Engine/Text/KTextEncoding.h"
#include "Engine/Text/KTextFace.h"
#include "Engine/Text/TextTestSupport.h"
#include "Framework/HoEngine.h"
#include "Game/HoGameTestSupport.h"
#include "Scenes/HoScene.h"
#include "Script/ScriptTestSupport.h"
#include "ScriptCommands/ScriptCommandsText.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

class ScriptCommandsTextTest : public ::testing::Test {
protected:
    // The order of these three members matters: office is built on host, and context is taken from
    // office, so each initializer needs the member above it.
    TestHost host;
    TestScene office{host, "office"};
    HoScriptContext* context = office.context();

    // Runs the lines as the scene's init block, after the declarations.
    void run(const std::string& lines, const std::string& declarations = "")
    {
        office.load(declarations + "init {\n" + lines + "\n}\n");
    }
    // Gives null when the context returns no variable. The pointer belongs to the variable, so it
    // shows later writes and must not be freed here.
    EValue* value(const char* name)
    {
        HoScriptVariable* variable = context->getVariable(name);
        return variable != nullptr ? variable->value : nullptr;
    }
    float number(const char* name) { return scripttest::numberOf(context, name); }
    // The text of a variable, or "<kind N>" when it holds no text.
    std::string text(const char* name)
    {
        // The kind in the fallback is -1 when there is no value at all, so a failed comparison
        // tells a missing variable from one that holds another kind.
        EValue* v = value(name);
        if (v == nullptr || v->type != vtText || v->payload.text == nullptr)
            return "<kind " + std::to_string(v != nullptr ? v->type : -1) + ">";
        return v->payload.text;
    }
    // The texts of an array variable's entries ("<none>" for an empty one).
    std::vector<std::string> texts(const char* name)
    {
        std::vector<std::string> out;
        EValueArray* array = value(name) != nullptr ? value(name)->asArray() : nullptr;
        if (array == nullptr)
            return {"<no array>"};
        for (int32_t i = 0; i < array->count(); ++i) {
            EValue* entry = (*array)[i];
            out.push_back(entry != nullptr && entry->type == vtText ? entry->payload.text : "<none>");
        }
        return out;
    }
    std::vector<float> numbers(const char* name)
    {
        std::vector<float> out;
        // Unlike texts(), this gives an empty vector both for a missing array and for an array of
        // length 0. A null or non-number entry becomes -999, so tests should not use that number
        // as data.
        EValueArray* array = value(name) != nullptr ? value(name)->asArray() : nullptr;
        if (array == nullptr)
            return out;
        for (int32_t i = 0; i < array->count(); ++i) {
            EValue* entry = (*array)[i];
            out.push_back(entry != nullptr && entry->type == vtNumber ? entry->payload.number : -999.0f);
        }
        return out;
    }
    // Must come before run(), because loading executes the init block at once. The value is used
    // without a null check, so the tests rely on getVariable() supplying a variable that no script
    // has mentioned yet.
    void setText(const char* name, const char* text) { value(name)->setText(scripttest::intern(text)); }
};

TEST_F(ScriptCommandsTextTest, StringSliceTable)
{
    struct Case {
        const char* line;
        const char* expected; // null: #s stays unwritten
        const char* error;    // null: no error
    };
    // Positions count from 0 and the end is exclusive. With length 6, "1 -1" ends at 6 - 1 = 5 and
    // takes positions 1 to 4, "bcde"; 2.9 and 4.9 are cut to 2 and 4. An end that is not a number
    // counts as no end. An end of 6 is allowed, but a start of 6, an end of 7, an empty range such
    // as 3 to 3, and -7 (6 - 7 = -1) are errors.
    const Case cases[] = {
        {"string_slice #s abcdef 2", "cdef", nullptr},
        {"string_slice #s abcdef 2 4", "cd", nullptr},
        {"string_slice #s abcdef -2", "ef", nullptr},
        {"string_slice #s abcdef 1 -1", "bcde", nullptr},
        {"string_slice #s abcdef 0 6", "abcdef", nullptr},
        {"string_slice #s abcdef 2.9 4.9", "cd", nullptr},
        {"string_slice #s abcdef 2 word", "cdef", nullptr},
        // A negative position counts from the end first and is cut toward
        // zero afterwards: 6 - 1.5 = 4.5 gives 4; 6 - 6.5 = -0.5 gives 0.
        {"string_slice #s abcdef -1.5", "ef", nullptr},
        {"string_slice #s abcdef 0 -1.5", "abcd", nullptr},
        {"string_slice #s abcdef -6.5", "abcdef", nullptr},
        {"string_slice #s abcdef 6", nullptr, "Error: ERROR: Entered value exceeds the size of the array."},
        {"string_slice #s abcdef -7", nullptr, "Error: ERROR: Entered value exceeds the size of the array."},
        {"string_slice #s abcdef 3 3", nullptr, "Error: ERROR: Entered value exceeds the size of the array."},
        {"string_slice #s abcdef 3 7", nullptr, "Error: ERROR: Entered value exceeds the size of the array."},
        {"string_slice #s abcdef", nullptr, "Error: ERROR: There is no third argument or he is not a number"},
        {"string_slice #s abcdef x", nullptr, "Error: ERROR: There is no third argument or he is not a number"},
        {"string_slice #s 12 0", nullptr, "Error: ERROR: Make sure you enter the correct parameters"},
        {"string_slice #s", nullptr, "Error: ERROR: Make sure you enter the correct parameters"},
    };
    for (const Case& c : cases) {
        // A new host per row keeps the error list at this row's own errors, which the exact count
        // of 1 below depends on.
        TestHost caseHost;
        TestScene scene{caseHost, "case"};
        scene.load(std::string("init {\n") + c.line + "\n}\n");
        EValue* s = scene.context()->getVariable("#s")->value;
        if (c.expected == nullptr) {
            EXPECT_EQ(s->type, vtNone) << c.line;
        } else {
            // Stops the test on another kind, since the payload is read as text right below.
            ASSERT_EQ(s->type, vtText) << c.line;
            EXPECT_STREQ(s->payload.text, c.expected) << c.line;
            // Compares pointers, not characters: the slice must be the interned text itself, so a
            // private copy with equal characters would fail here.
            EXPECT_EQ(s->payload.text, scripttest::intern(c.expected)) << "interned: " << c.line;
        }
        if (c.error == nullptr) {
            EXPECT_TRUE(caseHost.errors.empty()) << c.line;
        } else {
            ASSERT_EQ(caseHost.errors.size(), 1u) << c.line;
            EXPECT_EQ(caseHost.errors[0], c.error) << c.line;
        }
    }
}

TEST_F(ScriptCommandsTextTest, StringSliceOfAnEmptyTextDoesNothing)
{
    // Start 0 equals the length of an empty text, and a start equal to the length is an error for
    // "abcdef". Here the command neither reports nor writes, so the old value stays.
    setText("#empty", "");
    run("set #s old\nstring_slice #s #empty 0");
    EXPECT_EQ(text("#s"), "old");
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptCommandsTextTest, LongSlicesAreKeptWhole)
{
    // The text has 700 + 3 = 703 characters. A slice from 1 must keep 702 of them, and -3 starts
    // at 700, exactly at "XYZ", so a result cut to a shorter buffer would show.
    std::string longText(700, 'a');
    longText += "XYZ";
    setText("#long", longText.c_str());
    run("string_slice #s #long 1\nstring_slice #t #long -3");
    EXPECT_EQ(text("#s"), longText.substr(1));
    EXPECT_EQ(text("#t"), "XYZ");
}

TEST_F(ScriptCommandsTextTest, StringSplitTable)
{
    struct Case {
        const char* line;
        std::vector<std::string> parts;
    };
    // Neighbouring separators and those at either end give empty parts. The separator matches only
    // as a whole and from the left: in "a---b" the "--" at position 1 is taken and "-b" remains,
    // while "x-" does not occur in "a-b", which stays one part.
    const Case cases[] = {
        {"string_split #a a,b,,c ,", {"a", "b", "", "c"}},
        {"string_split #a abc ,", {"abc"}},
        {"string_split #a ,abc, ,", {"", "abc", ""}},
        {"string_split #a a--b--c --", {"a", "b", "c"}},
        {"string_split #a a---b --", {"a", "-b"}},
        {"string_split #a a-b x-", {"a-b"}},
    };
    for (const Case& c : cases) {
        TestHost caseHost;
        TestScene scene{caseHost, "case"};
        scene.load(std::string("init {\n") + c.line + "\n}\n");
        EValueArray* array = scene.context()->getVariable("#a")->value->asArray();
        ASSERT_NE(array, nullptr) << c.line;
        // The counts must agree before the loop, because it uses the array's length to index the
        // expected parts.
        ASSERT_EQ(array->count(), static_cast<int32_t>(c.parts.size())) << c.line;
        for (int32_t i = 0; i < array->count(); ++i) {
            ASSERT_EQ((*array)[i]->type, vtText) << c.line;
            EXPECT_EQ((*array)[i]->payload.text, c.parts[static_cast<size_t>(i)]) << c.line << " part " << i;
        }
        EXPECT_TRUE(caseHost.errors.empty()) << c.line;
    }
}

// Separators of several bytes: each search starts after the whole separator
// just found. The texts come through variables, since a word holding "::"
// names a scene object.
TEST_F(ScriptCommandsTextTest, StringSplitSearchesOnAfterTheWholeSeparator)
{
    setText("#sep", "::");
    setText("#t1", "a::b");
    setText("#t2", "a::::b");
    // In ":::" the match at 0 uses up two characters, so the next search starts at 2 and finds
    // just ":". A search going on from 1 would match again and give a third part. In "a::::b" the
    // matches lie at 1 and 3, with an empty part between them.
    setText("#t3", ":::");
    run("string_split #a1 #t1 #sep\nstring_split #a2 #t2 #sep\nstring_split #a3 #t3 #sep");
    EXPECT_EQ(texts("#a1"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(texts("#a2"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(texts("#a3"), (std::vector<std::string>{"", ":"}));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
}

TEST_F(ScriptCommandsTextTest, StringSplitWithAnEmptySeparatorGivesTheWholeText)
{
    // An empty separator would match at each position without moving the search on. The command
    // gives an array with the whole text as its one part instead, and reports nothing.
    setText("#none", "");
    run("string_split #a abc #none");
    EXPECT_EQ(texts("#a"), std::vector<std::string>{"abc"});
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptCommandsTextTest, StringSplitKeepsLongPartsWhole)
{
    // The input is 600 + 1 + 600 = 1201 characters long, and each part has to come back with all
    // of its 600.
    std::string part(600, 'p');
    setText("#long", (part + "," + part).c_str());
    run("string_split #a #long ,");
    EXPECT_EQ(texts("#a"), (std::vector<std::string>{part, part}));
}

TEST_F(ScriptCommandsTextTest, StringSplitAndContainsNeedEveryParameter)
{
    // The three failing lines lack a separator, lack a text to look for, and pass a number as the
    // text to split. A refused command leaves its target alone: #a keeps its text through two
    // failures and #c stays none.
    run("set #a keep\nstring_split #a abc\nstring_contains #c abc\nstring_split #a 5 ,");
    EXPECT_EQ(text("#a"), "keep");
    EXPECT_EQ(value("#c")->type, vtNone);
    ASSERT_EQ(host.errors.size(), 3u);
    for (const std::string& error : host.errors)
        EXPECT_EQ(error, "Error: ERROR: Make sure you enter the correct parameters");
}

TEST_F(ScriptCommandsTextTest, StringContains)
{
    setText("#empty", "");
    // A miss writes the number 0 and does not leave the variable empty. The search minds upper and
    // lower case, so "B" is not in "abc", and an empty text is found in any text.
    run("string_contains #yes abcdef cde\nstring_contains #no abcdef xyz\nstring_contains #case abc B\n"
        "string_contains #any abc #empty");
    EXPECT_EQ(number("#yes"), 1.0f);
    EXPECT_EQ(number("#no"), 0.0f);
    EXPECT_EQ(number("#case"), 0.0f);
    EXPECT_EQ(number("#any"), 1.0f);
}

TEST_F(ScriptCommandsTextTest, TextToGroupFindsTheScenesGroup)
{
    ESceneElement* door = office.addElement("door");
    ESceneGroup* group = office.addGroup("doors", {door});
    // An unknown group name is no error: #h keeps what it held. For a known name the variable
    // refers to the scene's own group object, checked by its pointer.
    run("text_to_group #g doors\nset #h keep\ntext_to_group #h windows");
    ASSERT_EQ(value("#g")->type, vtGroup);
    EXPECT_EQ(value("#g")->payload.object, group);
    EXPECT_EQ(text("#h"), "keep");
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptCommandsTextTest, CountArrayTable)
{
    struct Case {
        const char* lines;
        float expected; // NaN: #n stays unwritten
        bool error;
    };
    const float unwritten = __builtin_nanf("");
    // The two spellings of the command are both covered. A text counts its characters and an array
    // its length including empty entries: writing only #a[4] makes five entries, of which four are
    // empty. A number, a variable never written and a missing parameter are refused.
    const Case cases[] = {
        {"count_array #n abc", 3.0f, false},
        {"array_count #n abcdef", 6.0f, false},
        {"set #a[4] 1\ncount_array #n #a", 5.0f, false},
        {"string_split #a x,y ,\narray_count #n #a", 2.0f, false},
        {"count_array #n 12", unwritten, true},
        {"count_array #n #never", unwritten, true},
        {"count_array #n", unwritten, true},
    };
    for (const Case& c : cases) {
        TestHost caseHost;
        TestScene scene{caseHost, "case"};
        scene.load(std::string("init {\n") + c.lines + "\n}\n");
        float n = scripttest::numberOf(scene.context(), "#n");
        // NaN is not equal to itself, so a row that expects no result needs isnan() here instead
        // of a comparison.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(n)) << c.lines;
        else
            EXPECT_EQ(n, c.expected) << c.lines;
        ASSERT_EQ(caseHost.errors.size(), c.error ? 1u : 0u) << c.lines;
        if (c.error) {
            EXPECT_EQ(caseHost.errors[0], "Error: ERROR: Make sure you entered the correct parameters");
        }
    }
}

TEST_F(ScriptCommandsTextTest, GetTypeGivesTheKindNumber)
{
    // The element has to exist before the load, because the init block looks up $door as it runs.
    // The function is passed as a declaration, since it stands outside the init block.
    office.addElement("door");
    run("get_type #word abc\nget_type #num 3\nget_type #el $door\nget_type #fn &f\nset #a[0] 1\nget_type #arr #a\n"
        "get_type #none #never",
        "fun &f {\n}\n");
    // The expected kinds are written as plain numbers because scripts see them that way, so
    // renumbering the kinds would fail here. A variable never written gives 0.
    EXPECT_EQ(number("#word"), 2.0f);
    EXPECT_EQ(number("#num"), 1.0f);
    EXPECT_EQ(number("#el"), 4.0f);
    EXPECT_EQ(number("#fn"), 9.0f);
    EXPECT_EQ(number("#arr"), 14.0f);
    EXPECT_EQ(number("#none"), 0.0f);
}

// A comparator gets two entries and an answer formal. It writes 1 when the first belongs before
// the second and writes nothing otherwise, so an untouched answer means no. For equal entries,
// such as 3 and 3, it stays untouched.
constexpr const char* kAscending = "fun &ascending %x %y %r {\n if %x < %y {\n  set %r 1\n }\n}\n";

TEST_F(ScriptCommandsTextTest, SortArrayWithAComparatorSortsAscending)
{
    run("set #a[0] 5\nset #a[1] 3\nset #a[2] 9\nset #a[3] 1\nset #a[4] 3\nsort_array #a &ascending", kAscending);
    EXPECT_EQ(numbers("#a"), (std::vector<float>{1, 3, 3, 5, 9}));
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptCommandsTextTest, SortArrayIsStableAndMovesTheEntriesThemselves)
{
    // Sorted by the first letter only: entries with equal letters keep their
    // order, and each entry is still the value object it was.
    run("string_split #a b2,a1,b1,a2 ,\nset #before #a[2]\narray_sort #a &byLetter",
        "fun &byLetter %x %y %r {\n string_slice %p %x 0 1\n string_slice %q %y 0 1\n"
        " if %p = a {\n  if %q = b {\n   set %r 1\n  }\n }\n}\n");
    EXPECT_EQ(texts("#a"), (std::vector<std::string>{"a1", "a2", "b2", "b1"}));
    EValueArray* array = value("#a")->asArray();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ((*array)[3]->payload.text, scripttest::intern("b1"));
}

TEST_F(ScriptCommandsTextTest, SortArrayComparatorsThatNeverAnswerLeaveTheOrder)
{
    // &silent writes #calls to prove that it ran, but leaves its answer empty, which counts as no.
    // &empty is used without being declared, and sorting with it must leave the order as it is
    // too.
    run("set #a[0] 3\nset #a[1] 1\nset #a[2] 2\nsort_array #a &silent\nset #b[0] 2\nset #b[1] 1\n"
        "sort_array #b &empty",
        "fun &silent %x %y %r {\n set #calls 1\n}\n");
    EXPECT_EQ(numbers("#a"), (std::vector<float>{3, 1, 2}));
    EXPECT_EQ(number("#calls"), 1.0f);
    EXPECT_EQ(numbers("#b"), (std::vector<float>{2, 1})) << "a function without a body answers false";
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ScriptCommandsTextTest, SortArrayHandlesEmptyEntriesAndShortArrays)
{
    // Empty entries reach the comparator as none; "?" compares equal to none.
    run("set #a[0] 2\nset #a[2] 1\nsort_array #a &noneFirst\nset #one[0] 7\nsort_array #one &ascending",
        std::string(kAscending) + "fun &noneFirst %x %y %r {\n if %x = ? {\n  set %r 1\n }\n if %y <> ? {\n"
                                  "  if %x < %y {\n   set %r 1\n  }\n }\n}\n");
    EValueArray* array = value("#a")->asArray();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->count(), 3);
    // The empty entry moves as a null pointer. Sorting must not put a value object of kind none in
    // its place.
    EXPECT_EQ((*array)[0], nullptr);
    EXPECT_EQ((*array)[1]->payload.number, 1.0f);
    EXPECT_EQ((*array)[2]->payload.number, 2.0f);
    EXPECT_EQ(numbers("#one"), std::vector<float>{7});
}

// The function's locals outlive each comparison and each filter call: a
// count of calls and a cached value carry over. Only the entries' formals
// and the answer formal are written, the answer emptied each time.
TEST_F(ScriptCommandsTextTest, SortAndMapKeepTheFunctionsLocalsFromCallToCall)
{
    // &counted starts its local at 0 on the first call only, so 3 is the total of questions the
    // sort asks for 3, 1, 2; another sorting method could change that number. &above_first keeps 3
    // from its first call, so of 3, 1, 5, 4 only 5 and 4 pass.
    run("set #a[0] 3\nset #a[1] 1\nset #a[2] 2\nsort_array #a &counted\n"
        "set #l[0] 3\nset #l[1] 1\nset #l[2] 5\nset #l[3] 4\nmap_array #big #l &above_first",
        "fun &counted %x %y %r {\n if %calls = ? {\n  set %calls 0\n }\n add %calls 1\n set #calls %calls\n"
        " if %x < %y {\n  set %r 1\n }\n}\n"
        "fun &above_first %x %keep {\n if %first = ? {\n  set %first %x\n }\n if %x > %first {\n"
        "  set %keep 1\n }\n}\n");
    EXPECT_EQ(numbers("#a"), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(number("#calls"), 3.0f) << "three comparisons, counted in a local";
    EXPECT_EQ(numbers("#big"), (std::vector<float>{5, 4})) << "the first entry is cached across calls";
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
}

TEST_F(ScriptCommandsTextTest, SortAndMapRefuseWrongParameters)
{
    // The errors come from a number in place of the array to sort, a sort without a comparator, a
    // number in place of the array to filter, and a filter with no source at all.
    run("set #n 3\nsort_array #n &ascending\nsort_array #n\nmap_array #m #n &ascending\nmap_array #m", kAscending);
    EXPECT_EQ(value("#m")->type, vtNone);
    ASSERT_EQ(host.errors.size(), 4u);
    for (const std::string& error : host.errors)
        EXPECT_EQ(error, "Error: ERROR: Make sure you entered the correct parameters");
}

TEST_F(ScriptCommandsTextTest, MapArrayFiltersAndSharesEntries)
{
    // The loop includes its end, so #list holds 0 to 6. The modulo command writes into its own
    // variable, which is why the filter works on the copy %h and not on %x. Writing 100 to #odd[0]
    // changes the value object that #list[1] also holds, so both arrays show it.
    run("for #i 1 6 {\n set #list[#i] #i\n}\nset #list[0] 0\nmap_array #odd #list &is_odd\nset #odd[0] 100",
        "fun &is_odd %x %keep {\n set %h %x\n modulo %h 2\n if %h = 1 {\n  set %keep 1\n }\n}\n");
    EXPECT_EQ(numbers("#odd"), (std::vector<float>{100, 3, 5}));
    EXPECT_EQ(numbers("#list"), (std::vector<float>{0, 100, 2, 3, 4, 5, 6})) << "entries are shared";
    EXPECT_TRUE(host.errors.empty());
}

TEST(ConvertToCodeForm, ConvertsIntoEachForm)
{
    EXPECT_EQ(convertToCodeForm(nullptr, 3), nullptr);
    // An A and the character U+00E9, which takes two bytes in UTF-8. The byte form below has one
    // byte for it, and the 16 and 32 bit forms one unit each.
    const char* utf8 = "A\xc3\xa9";
    EXPECT_EQ(convertToCodeForm(utf8, kTextEncodingUtf8), utf8) << "UTF-8 is the text itself";
    // Each result is checked before the next conversion, so the test does not depend on a result
    // outliving a later call on the same thread.
    const char* bytes = convertToCodeForm(utf8, kTextEncodingBytes);
    EXPECT_STREQ(bytes, "A\xe9");
    const auto* wide = reinterpret_cast<const uint16_t*>(convertToCodeForm(utf8, kTextEncodingUtf16));
    EXPECT_EQ(wide[0], 'A');
    EXPECT_EQ(wide[1], 0xe9);
    // The end mark is a whole unit of the form's width, not a single zero byte.
    EXPECT_EQ(wide[2], 0);
    const auto* wide32 = reinterpret_cast<const uint32_t*>(convertToCodeForm(utf8, kTextEncodingUtf32));
    EXPECT_EQ(wide32[1], 0xe9u);
    EXPECT_EQ(wide32[2], 0u);
    // An unknown encoding gives an empty text, not null. Null comes back only for a null input
    // here.
    EXPECT_STREQ(convertToCodeForm(utf8, 9), "");
}

TEST(ConvertToCodeForm, EachThreadKeepsItsOwnResult)
{
    // The content loader converts while the main thread holds its result.
    const char* mine = convertToCodeForm("main", kTextEncodingBytes);
    std::string other;
    std::thread loader([&] {
        // The loader converts many times while mine is still held, so a buffer shared by both
        // threads would be overwritten. It copies each result into a string, which outlives the
        // thread, and the join makes reading that string free of a race.
        for (int i = 0; i < 1000; ++i)
            other = convertToCodeForm("loader thread text", kTextEncodingBytes);
    });
    loader.join();
    EXPECT_STREQ(mine, "main");
    EXPECT_EQ(other, "loader thread text");
}

// A core with font 1 (made by the font maker) and a localization table.
TEST(ScriptCommandsTextWidth, MeasuresTheElementsTextOrItsLocalizedKey)
{
    // The font maker needs this font on the machine. Without it the test is skipped and does not
    // fail.
    if (!testsupport::haveTool(testsupport::kDejaVuSans))
        HO_SKIP_WITHOUT_TOOL() << "DejaVu fonts missing";
    testsupport::GameFixture fixture;
    testsupport::TempDir made;
    ASSERT_EQ(testsupport::runFontMaker(made.path(), "font_1", 12, "32-126", "128x128"), 0);
    // The package in memory: the font maker's two output files are read from the temporary
    // directory and placed where the core looks for font 1, next to the table that turns
    // "greeting" into "Hello there".
    std::map<std::string, std::string> files = {
        {"game.xml", testsupport::GameFixture::gameXml("<GameName>Width</GameName>")},
        {"data/game.cfg", "textures.atlas_format=png\n"},
        {"data/content.cfg", "main=data/main\n"},
        {"data/texts/fonts.cfg", "Arial=24 Serif/30 =1\n"},
        {"data/texts/font_1.ktext", testsupport::readFile(made / "font_1.ktext")},
        {"data/texts/font_1_0.png", testsupport::readFile(made / "font_1_0.png")},
        {"data/texts/Localization.xml",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LOCALIZATION>\n"
         "<TEXT><TEXT_KEY>greeting</TEXT_KEY><TEXT_VALUE>Hello there</TEXT_VALUE></TEXT>\n</LOCALIZATION>\n"},
    };
    fixture.mountPackage(files);
    HoGame& game = fixture.makeGame();
    game.createWindow();
    auto core = std::make_unique<HoEngine>(&game);
    core->init();
    KTextFace* face = core->getFont(1);
    ASSERT_NE(face, nullptr);
    // The expected widths below are measured with the face's own default encoding, so they must be
    // asked for with the same one.
    int encoding = face->getDefaultEncoding();

    TestHost host;
    TestScene scene{host, "office"};
    // The five elements cover a literal text, a key in the table, a key missing from it, neither
    // text nor key, and a font number for which no font exists.
    ESceneElement* literal = scene.addElement("literal");
    literal->fontIndex = 1;
    literal->text.setText(scripttest::intern("Hi"));
    ESceneElement* keyed = scene.addElement("keyed");
    keyed->fontIndex = 1;
    keyed->textKey.setText(scripttest::intern("greeting"));
    ESceneElement* unknownKey = scene.addElement("unknown");
    unknownKey->fontIndex = 1;
    unknownKey->textKey.setText(scripttest::intern("no_such_key"));
    ESceneElement* bare = scene.addElement("bare");
    bare->fontIndex = 1;
    ESceneElement* noFont = scene.addElement("nofont");
    noFont->fontIndex = 7;
    noFont->text.setText(scripttest::intern("Hi"));
    scene.load("init {\n text_width $literal #lit\n text_width $keyed #key\n text_width $unknown #unk\n"
               " text_width $bare #bare\n text_width $nofont #nofont\n}\n");

    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#lit"), face->getStringWidth("Hi", 0.0f, 1.0f, encoding));
    EXPECT_FLOAT_EQ(scripttest::numberOf(scene.context(), "#key"),
                    face->getStringWidth("Hello there", 0.0f, 1.0f, encoding));
    // Guards against both measurements falling back to the same width, which the comparisons with
    // the face alone would not make plain.
    EXPECT_GT(scripttest::numberOf(scene.context(), "#key"), scripttest::numberOf(scene.context(), "#lit"));
    EXPECT_TRUE(std::isnan(scripttest::numberOf(scene.context(), "#unk")));
    EXPECT_TRUE(std::isnan(scripttest::numberOf(scene.context(), "#bare")));
    EXPECT_TRUE(std::isnan(scripttest::numberOf(scene.context(), "#nofont"))) << "no font: nothing happens";
    // The two errors belong to the unknown key and to the bare element. The element without a font
    // adds none, since the command leaves before it looks at the text.
    std::vector<std::string> expected(2, "Error: Element doesn't have text key in localization");
    EXPECT_EQ(host.errors, expected);
    // Ends the core while the game, the host and the scene still exist. Left to the end of the
    // scope, it would go after the scene and the host.
    core.reset();
}

} // namespace
