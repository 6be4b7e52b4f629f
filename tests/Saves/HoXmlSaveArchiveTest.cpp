/*
 * Checks the save archive from both ends: values go into XML documents whose printed text is
 * compared, and texts or files are read back and compared with what went in. The same transfer
 * calls serve both directions, so the last opening, for save or for load, decides which way data
 * moves, and the current node decides where. A commit hands the texts to a writer that queues
 * them, so the file tests wait for it, pause it or end it before they look at the disk.
 * Hand-edited records are read a second time with pugixml and the C library, and the two results
 * must agree.
 */
#include "Saves/HoXmlSaveArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "Engine/System/KLog.h"
#include "FakeSaveLinks.h"
#include "Framework/HoStringTable.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/HoXmlRecord.h"
#include "Saves/SaveZipFile.h"
#include "TestSupport.h"

namespace {

// The log's lines without their "HH:MM:SS: " time stamps (two runs of one
// step may fall on either side of a second).
std::string xmlArchiveLogLines(const std::string& log)
{
    std::string lines;
    // The loop has no step of its own: the body moves start past the line it has just handled.
    for (size_t start = 0; start < log.size();) {
        size_t end = log.find('\n', start);
        // The newline stays with its line, so joining the lines gives back the text; a last line
        // without a newline runs to the end of the log.
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(start, end - start);
        // The size test comes first so that the three indexes are in range. "12:34:56: text" has
        // colons at 2, 5 and 8 and loses its first ten characters; a line without that shape is
        // kept whole.
        const bool stamped = line.size() > 10 && line[2] == ':' && line[5] == ':' && line[8] == ':';
        lines += stamped ? line.substr(10) : line;
        start = end;
    }
    return lines;
}

// Saves one variable holding the value under a "CONTENT" element; returns the
// printed global document.
std::string saveVariable(HoXmlSaveArchive& archive, EValue* value)
{
    // No commit follows, so the folder name is never used. Opening also has to start with an empty
    // global document, because tests call this repeatedly on one archive and compare the texts.
    archive.openForSave("unused");
    archive.setCurrentNode(archive.globalRoot().append_child("CONTENT"));
    archive.transferVariable("answer", value);
    archive.setCurrentNode(archive.globalRoot());
    return archive.globalText();
}

// Loads the variable saved by saveVariable from a text.
EValue loadVariable(HoXmlSaveArchive& archive, const std::string& text)
{
    // The folder does not exist, so opening reads no file and just turns the archive to loading;
    // the document is then filled by hand from the text.
    archive.openForLoad("/nonexistent", false);
    archive.globalDocument().load_string(text.c_str());
    // The path mirrors what saveVariable makes: the "CONTENT" element, the variable's "var"
    // element and the "value" element inside it.
    archive.setCurrentNode(archive.globalDocument().child("CONTENT").child("var").child("value"));
    EValue value;
    // Without a name the transfer reads the current node itself, which is why the node was set to
    // the "value" element and not to its parent.
    archive.transferVariable(nullptr, &value);
    return value;
}

} // namespace

TEST(HoXmlSaveArchiveTest, EveryValueKindRoundTripsByteForByte)
{
    FakeSaveContent content;
    HoXmlSaveArchive archive(&content.links, nullptr);
    EValue value = content.everyKind();
    // An entry of kind none comes back as a missing entry: the file form does
    // not tell them apart, so the round trip starts from the missing one.
    (*value.asArray())[0] = nullptr;
    std::string first = saveVariable(archive, &value);
    EValue loaded = loadVariable(archive, first);
    ASSERT_EQ(loaded.type, vtArray);
    EValueArray* restored = loaded.asArray();
    EValueArray* saved = value.asArray();
    ASSERT_EQ(restored->count(), saved->count());
    // Entries are compared by index, so a load that dropped or moved one would show here even if
    // the counts agreed.
    for (int32_t i = 0; i < saved->count(); ++i) {
        SCOPED_TRACE(i);
        EValue* was = (*saved)[i];
        EValue* is = (*restored)[i];
        if (was == nullptr || was->type == vtNone) {
            // Entries of kind none are written without a kind and stay empty.
            EXPECT_EQ(is, nullptr);
            continue;
        }
        ASSERT_NE(is, nullptr);
        EXPECT_EQ(is->type, was->type);
        // Loading builds a new array for a nested one, so its payload cannot match the saved one.
        // What the nested array holds is checked by the second save below.
        if (was->type != vtArray) {
            EXPECT_EQ(is->payload.time, was->payload.time);
        }
    }
    // Saving the loaded value has to give the first text again, which also covers what the loop
    // above leaves out, such as the entries of the nested array.
    EXPECT_EQ(saveVariable(archive, &loaded), first);
}

// A value naming an element or a group whose scene went (unloaded or
// rebuilt) is saved as none, held alone or as an array's entry, and its
// name is never read.
TEST(HoXmlSaveArchiveTest, AValueWhoseElementOrGroupWentIsSavedAsNone)
{
    for (const int32_t kind : {static_cast<int32_t>(vtElement), static_cast<int32_t>(vtGroup)}) {
        SCOPED_TRACE(kind);
        // Fresh content for each kind keeps the thing that went in the first pass from touching
        // the second.
        FakeSaveContent content;
        HoXmlSaveArchive archive(&content.links, nullptr);
        FakeSaveContent::GoneValues gone = content.valuesOfAGoneThing(kind);

        EValue none;
        // The expected text is made by saving a value that really is none, so the test does not
        // depend on how none is spelled in the file.
        EXPECT_EQ(saveVariable(archive, &gone.held), saveVariable(archive, &none));
        EValueArray* noneArray = content.links.newArray();
        // A new value starts as kind none. The array therefore has one entry that is present but
        // empty, which is what the entry of the gone thing must be saved as.
        noneArray->append(content.links.newValue());
        EValue noneList = EValue::makeObject(noneArray, vtArray);
        EXPECT_EQ(saveVariable(archive, &gone.list), saveVariable(archive, &noneList));
    }
}

TEST(HoXmlSaveArchiveTest, NumberVariableIsWrittenInTheFileForm)
{
    // A number refers to no scene, element or file, so the archive needs neither links nor a
    // writer here.
    HoXmlSaveArchive archive(nullptr, nullptr);
    EValue three = EValue::makeNumber(3);
    // The outer "value" element carries the kind twice, as the number 1 and as the name vtNumber;
    // the inner one holds the float. Loading relies on this nesting, so the form must not be
    // flattened.
    EXPECT_EQ(saveVariable(archive, &three),
              "<CONTENT>\n"
              "\t<var type=\"var\" name=\"answer\">\n"
              "\t\t<value evalue_type2=\"1\" type=\"evalue\" evalue_type=\"vtNumber\">\n"
              "\t\t\t<value type=\"float\" value=\"3\" />\n"
              "\t\t</value>\n"
              "\t</var>\n"
              "</CONTENT>\n");
}

TEST(HoXmlSaveArchiveTest, ScalarsReadTheirAttribute)
{
    HoXmlSaveArchive archive(nullptr, nullptr);
    archive.openForLoad("/nonexistent", false);
    pugi::xml_document document;
    struct Case {
        const char* xml;
        const char* expect;
    };
    // The word before the space picks the transfer, the rest is the result. A bool goes by its
    // first character, so "1abc" is true. Numbers out of range read as 0, such as 99999999999 for
    // an int and 1e999 for a float, but a written "inf" stays infinite. A time of -1 wraps to the
    // largest 64-bit value.
    const Case cases[] = {
        {"<v value='7'/>", "char 7"},        {"<v value='Yes'/>", "bool 1"},
        {"<v value='false'/>", "bool 0"},    {"<v value='1abc'/>", "bool 1"},
        {"<v/>", "bool 0"},                  {"<v value='3.5'/>", "float 3.5"},
        {"<v value='-12'/>", "int -12"},     {"<v value='99999999999'/>", "int 0"},
        {"<v value='1e999'/>", "float 0.0"}, {"<v value='inf'/>", "float inf"},
        {"<v/>", "int 0"},                   {"<v value='-1'/>", "time 18446744073709551615"},
        {"<v value='8589934592'/>", "time 8589934592"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        document.load_string(c.xml);
        // Loading the next text frees the nodes of the one before, so the current node has to be
        // set again for each case.
        archive.setCurrentNode(document.first_child());
        std::string kind = std::string(c.expect).substr(0, std::string(c.expect).find(' '));
        std::string got;
        if (kind == "char") {
            char v = 0;
            archive.transferChar(&v);
            // to_string takes the char as an int, so this compares the number 7 and not the code
            // of the digit '7'.
            got = "char " + std::to_string(v);
        } else if (kind == "bool") {
            bool v = false;
            archive.transferBool(&v);
            got = "bool " + std::to_string(v);
        } else if (kind == "float") {
            float v = 0;
            archive.transferFloat(&v);
            // Three characters are enough to tell the cases apart: 3.5 prints as "3.500000" and is
            // cut to "3.5", 0 becomes "0.0" and infinity stays "inf".
            got = "float " + std::to_string(v).substr(0, 3);
        } else if (kind == "int") {
            // Starting at 1 makes a transfer that writes nothing fail in the two cases that expect
            // 0.
            int32_t v = 1;
            archive.transferInt(&v);
            got = "int " + std::to_string(v);
        } else {
            uint64_t v = 0;
            archive.transferTime(&v);
            got = "time " + std::to_string(v);
        }
        EXPECT_EQ(got, c.expect);
    }
}

TEST(HoXmlSaveArchiveTest, NullCurrentNodeChangesNothing)
{
    HoXmlSaveArchive archive(nullptr, nullptr);
    archive.openForSave("unused");
    // A null node is what a look-up of a missing element gives, so each transfer has to accept one
    // and do nothing.
    archive.setCurrentNode(pugi::xml_node());
    int32_t value = 5;
    EValue number = EValue::makeNumber(1);
    archive.transferInt(&value);
    archive.transferValue(&number);
    // The callback must not run without a node to write the scene into; if it does, the test fails
    // from inside it.
    archive.transferScene("hall", [](HoXmlSaveArchive&) { ADD_FAILURE(); });
    // Opening for save left the global document empty, so any text here would have come from one
    // of the three transfers.
    EXPECT_EQ(archive.globalText(), "");
    EXPECT_EQ(value, 5);
    EXPECT_EQ(number.type, vtNumber);
}

TEST(HoXmlSaveArchiveTest, ArrayWithAMissingEntryAndLengthsThatDisagree)
{
    FakeSaveContent content;
    HoXmlSaveArchive archive(&content.links, nullptr);
    EValueArray* array = content.links.newArray();
    EValue* one = content.links.newValue();
    *one = EValue::makeNumber(1);
    array->append(one);
    array->append(nullptr);
    // The same value stands at index 0 and index 2. Each entry is written out in full, so after
    // loading both are there as entries of their own.
    array->append(one);
    EValue value = EValue::makeObject(array, vtArray);
    std::string text = saveVariable(archive, &value);
    // The key's spelling is part of the file form. Correcting it would keep existing files from
    // giving their length.
    EXPECT_NE(text.find("array_lenght=\"3\""), std::string::npos);
    // A missing entry puts the name "vtNone" where other values have the kind's number, and has no
    // evalue_type attribute.
    EXPECT_NE(text.find("<value type=\"evalue\" evalue_type2=\"vtNone\" />"), std::string::npos);
    EValue loaded = loadVariable(archive, text);
    ASSERT_EQ(loaded.asArray()->count(), 3);
    // The missing entry comes back as null in its own place, so the entry after it keeps index 2.
    EXPECT_EQ((*loaded.asArray())[1], nullptr);
    EXPECT_EQ((*loaded.asArray())[2]->payload.number, 1.0f);

    // A length beyond the entries present grows the array only to them; extra
    // entries beyond the length are cut.
    std::string huge = text;
    // 16 is the length of the text array_lenght="3", quotes included, so the replacement swaps the
    // whole attribute and nothing after it.
    huge.replace(huge.find("array_lenght=\"3\""), 16, "array_lenght=\"2000000000\"");
    EXPECT_EQ(loadVariable(archive, huge).asArray()->count(), 3);
    std::string shorter = text;
    shorter.replace(shorter.find("array_lenght=\"3\""), 16, "array_lenght=\"1\"");
    EXPECT_EQ(loadVariable(archive, shorter).asArray()->count(), 1);

    // A stored length beyond the entries written grows the array to it, the
    // entries without an element null, as long as the missing entries stay
    // within a bound no saved game reaches.
    struct LengthCase {
        int64_t stored;
        int32_t count;
    };
    const int32_t bound = HoXmlSaveArchive::kMaxMissingArrayEntries;
    // The text has three entries. A stored length of 3 plus the bound asks for exactly the allowed
    // number of missing ones and is granted; one more and the array falls back to its three
    // entries. A negative length gives an empty array.
    const LengthCase lengths[] = {
        {5, 5}, {3 + int64_t(bound), 3 + bound}, {4 + int64_t(bound), 3}, {2000000000, 3}, {1, 1}, {-4, 0},
    };
    for (const LengthCase& c : lengths) {
        SCOPED_TRACE(c.stored);
        std::string stored = text;
        stored.replace(stored.find("array_lenght=\"3\""), 16,
                       "array_lenght=\"" + std::to_string(c.stored) + "\"");
        EValue grown = loadVariable(archive, stored);
        ASSERT_EQ(grown.asArray()->count(), c.count);
        // Just the entries at 0 and 2 have a value: index 1 was saved as missing, and those from 3
        // on were added to reach the stored length.
        for (int32_t i = 0; i < c.count; ++i)
            EXPECT_EQ((*grown.asArray())[i] != nullptr, i == 0 || i == 2) << i;
    }

    // The bound holds for a whole file: of two arrays that each stay within
    // it, the second one that would pass it keeps only its entries.
    const std::string inner = "<value evalue_type2=\"14\" type=\"evalue\" evalue_type=\"vtArray\" array_lenght=\"" +
                              std::to_string(bound / 2 + 1) + "\" />";
    // Neither inner array has entries, so each asks for half the bound plus one. With a bound of
    // 10 that is 6 each: the first fits, but the second would bring the sum to 12.
    const std::string nested = "<CONTENT><var type=\"var\" name=\"answer\"><value evalue_type2=\"14\" "
                               "type=\"evalue\" evalue_type=\"vtArray\" array_lenght=\"2\">" +
                               inner + inner + "</value></var></CONTENT>";
    // The loads above have already used the bound up on this same archive, so the count of missing
    // entries has to start again with each opening.
    EValue both = loadVariable(archive, nested);
    ASSERT_EQ(both.asArray()->count(), 2);
    // The first array gets its full length with null entries; the second keeps the entries it has
    // in the file, which are none.
    EXPECT_EQ((*both.asArray())[0]->asArray()->count(), bound / 2 + 1);
    EXPECT_EQ((*both.asArray())[1]->asArray()->count(), 0);
}

TEST(HoXmlSaveArchiveTest, ReferencesResolveOnlyInTheirOwnScene)
{
    FakeSaveContent content;
    content.links.add(vtElement, "chest", content.attic);
    HoXmlSaveArchive archive(&content.links, nullptr);
    archive.openForLoad("/nonexistent", false);
    pugi::xml_document document;
    struct Case {
        const char* xml;
        int32_t kind;
        void* expect;
    };
    // The door is in the hall, so its name is found when the reference names the hall; with the
    // attic, an unknown scene or no scene at all the result is null. An inventory item belongs to
    // no scene and is found by its name alone.
    const Case cases[] = {
        {"<e name='door' scene='hall'/>", vtElement, content.door->object()},
        {"<e name='door' scene='attic'/>", vtElement, nullptr},
        {"<e name='door' scene='nowhere'/>", vtElement, nullptr},
        {"<e name='door'/>", vtElement, nullptr},
        {"<i value='key'/>", vtInventoryItem, content.key},
        {"<i value='lock'/>", vtInventoryItem, nullptr},
        {"<g value='books' scene='attic'/>", vtGroup, content.books->object()},
        {"<t value='search' scene='attic'/>", vtTask, content.search},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        document.load_string(c.xml);
        archive.setCurrentNode(document.first_child());
        // The target starts as a valid pointer, so a failed look-up has to clear it; one that left
        // it alone would not give null and would fail.
        void* target = content.hall;
        archive.transferRef(c.kind, &target);
        EXPECT_EQ(target, c.expect);
    }
    // A scene reference without a name keeps the scene it had.
    document.load_string("<s/>");
    archive.setCurrentNode(document.first_child());
    // The scene is compared by its address and nothing here reads through the pointer, so the cast
    // from the fake object is enough.
    HoScene* scene = reinterpret_cast<HoScene*>(content.attic);
    // This differs from transferRef above, where a reference that lacks its scene clears the
    // target.
    archive.transferSceneRef(&scene);
    EXPECT_EQ(static_cast<void*>(scene), content.attic);
}

TEST(HoXmlSaveArchiveTest, CommitWritesTheGlobalFileAndChangedScenesOnly)
{
    testsupport::TempDir folder;
    std::string saveFolder = (folder / "profile_anna_main").string();
    FakeSaveContent content;
    FakeSaveThing* cellar = content.links.add(vtScene, "cellar");
    // The cellar gets text like the hall does, but its scene counts as not loaded, and that alone
    // has to keep commit from writing its file.
    content.links.markUnloaded(cellar);
    {
        // The writer is declared before the archive that points to it, so it is destroyed after
        // it.
        HoSaveWriter writer;
        HoXmlSaveArchive archive(&content.links, &writer);
        archive.openForSave(saveFolder);
        int32_t level = 4;
        archive.transferInt(&level, "Level");
        for (const char* scene : {"hall", "cellar"}) {
            // emptySceneText gives the node that the scene's element goes under, and it must be
            // the current node before transferScene is called.
            archive.setCurrentNode(archive.emptySceneText(scene));
            archive.transferScene(scene, [&](HoXmlSaveArchive& a) { a.transferInt(&level, "Visits"); });
        }
        archive.emptySceneText("attic"); // nothing written into it
        archive.commit();
        // commit just queues the texts. Without this wait the checks below would race with the
        // writer, and a missing file could simply be a late one.
        writer.waitUntilIdle();
        EXPECT_TRUE(std::filesystem::exists(saveFolder + "/global.sav"));
        EXPECT_TRUE(std::filesystem::exists(saveFolder + "/hall.sav"));
        EXPECT_FALSE(std::filesystem::exists(saveFolder + "/attic.sav"));
        EXPECT_FALSE(std::filesystem::exists(saveFolder + "/cellar.sav")); // family not loaded

        // Every scene document is empty after a commit: the next writes only
        // "global.sav".
        std::filesystem::remove(saveFolder + "/hall.sav");
        // This save transfers nothing. If the hall's text were still held from the first commit,
        // its file would appear again.
        archive.openForSave(saveFolder);
        archive.commit();
        writer.waitUntilIdle();
        EXPECT_FALSE(std::filesystem::exists(saveFolder + "/hall.sav"));

        // This reads the file from the second commit, so Level from the first one must be gone.
        archive.openForLoad(saveFolder, false);
        EXPECT_FALSE(archive.globalDocument().first_child()); // the second global.sav was empty
    }
    // This check comes last so that a machine without the tool still runs all the others before
    // the test is skipped.
    if (!testsupport::haveTool("unzip"))
        HO_SKIP_WITHOUT_TOOL() << "unzip is missing";
    // An outside program tests the archive, so a zip that just the game's own reader accepts would
    // not pass. An exit code of 0 means no fault was found.
    EXPECT_EQ(testsupport::runCommand("unzip -t " + testsupport::shellQuote(saveFolder + "/global.sav")), 0);
}

TEST(HoXmlSaveArchiveTest, SavedFolderLoadsBackAndSavesTheSameText)
{
    testsupport::TempDir folder;
    std::string saveFolder = (folder / "save").string();
    FakeSaveContent content;
    EValue value = content.everyKind();
    (*value.asArray())[0] = nullptr; // kind none saves as a missing entry
    std::string first;
    {
        HoSaveWriter writer;
        HoXmlSaveArchive archive(&content.links, &writer);
        archive.openForSave(saveFolder);
        archive.setCurrentNode(archive.emptySceneText("hall"));
        archive.transferScene("hall", [&](HoXmlSaveArchive& a) { a.transferVariable("answer", &value); });
        // The text has to be taken before the commit, which empties the scene documents.
        first = archive.sceneText("hall");
        archive.commit();
    } // the writer's end writes what was queued

    // The loader has no writer, so what it reads can come from the disk alone.
    HoXmlSaveArchive loader(&content.links, nullptr);
    // The second argument asks for the scenes' files too, not just "global.sav".
    loader.openForLoad(saveFolder, true);
    pugi::xml_document& scene = loader.sceneDocument("hall");
    EXPECT_EQ(printSaveXml(scene), first);
    // A scene's document has a "Scene" element at its top where the global one has "CONTENT"; the
    // variable below it has the same form.
    loader.setCurrentNode(scene.child("Scene").child("var").child("value"));
    EValue loaded;
    loader.transferValue(&loaded);

    HoXmlSaveArchive again(&content.links, nullptr);
    again.openForSave(saveFolder);
    again.setCurrentNode(again.emptySceneText("hall"));
    again.transferScene("hall", [&](HoXmlSaveArchive& a) { a.transferVariable("answer", &loaded); });
    // Values, text, file, document and values again: any loss on that way would show as a
    // difference between the first text and this one.
    EXPECT_EQ(again.sceneText("hall"), first);
}

TEST(HoXmlSaveArchiveTest, LoadingTakesTheQueuedTextBeforeTheDisk)
{
    testsupport::TempDir folder;
    std::string saveFolder = (folder / "save").string();
    FakeSaveContent content;
    // The folder is declared before the writer and so removed after it, which leaves the writer a
    // place to write to until its end.
    HoSaveWriter writer;
    HoXmlSaveArchive archive(&content.links, &writer);
    int32_t level = 1;
    archive.openForSave(saveFolder);
    archive.transferInt(&level, "Level");
    archive.commit();
    // The first save, with level 1, has to be on the disk before the pause. The disk and the queue
    // then hold different levels for one path.
    writer.waitUntilIdle();

    // From here the second save stays in the queue, so the file still says 1.
    writer.pause();
    level = 2;
    archive.openForSave(saveFolder);
    archive.transferInt(&level, "Level");
    archive.commit(); // queued, not yet on the disk

    archive.openForLoad(saveFolder, false);
    archive.setCurrentNode(archive.globalDocument().child("Level"));
    int32_t loaded = 0;
    archive.transferInt(&loaded);
    // 1 would mean that the old file was read; 2 can come from the queued text alone.
    EXPECT_EQ(loaded, 2);
    writer.resume();
}

// A ".sav" that is not a zip of "data.xml", or whose text does not parse, is
// set aside and leaves the document empty: nothing parsed before the fault
// is kept. A missing file leaves the document as it was; an empty text is a
// save with nothing in it.
TEST(HoXmlSaveArchiveTest, DamagedFilesAreSetAsideAndReadAsEmpty)
{
    using FileRead = HoXmlSaveArchive::FileRead;
    // The text is laid out as the printer writes it, so a document read from it prints as the same
    // string. The escaped ampersand gives the case below an entity to cut through.
    const std::string whole = "<CONTENT name=\"main\">\n\t<MainScene type=\"scene_ref\" value=\"hall\" />\n"
                              "\t<var type=\"var\" name=\"#&amp;coins\" />\n</CONTENT>\n";
    struct Case {
        const char* name;
        std::string text; // the zip's "data.xml"; none: these raw bytes are the file
        std::string raw;
        FileRead read;
        bool setAside;
    };
    // The first cut ends the text after "&amp", before the semicolon that closes the entity; the
    // second drops the closing tag. Both sit in a sound zip, so the parse has to find the fault,
    // while "not a zip" fails before there is any text.
    const Case cases[] = {
        {"whole", whole, "", FileRead::kRead, false},
        {"cut in an entity", whole.substr(0, whole.find("#&amp") + 5), "", FileRead::kDamaged, true},
        {"cut before the end", whole.substr(0, whole.rfind("</")), "", FileRead::kDamaged, true},
        {"empty text", "", "", FileRead::kRead, false},
        {"not a zip", "", std::string("PK\x03\x04 cut", 8), FileRead::kDamaged, true},
        {"missing", "", "", FileRead::kMissing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so a file set aside by an earlier case cannot answer for
        // this one.
        testsupport::TempDir folder;
        const std::string path = (folder / "global.sav").string();
        // Raw bytes are written as the file itself. The other cases are zipped, even the empty
        // text, and the missing one writes nothing.
        if (!c.raw.empty()) {
            testsupport::writeFile(path, c.raw);
        } else if (c.read != FileRead::kMissing) {
            ASSERT_TRUE(writeSaveZip(path, c.text));
        }
        HoXmlSaveArchive archive(nullptr, nullptr);
        // Parsed in a copy, and where the text stands: the same document,
        // the same log lines.
        std::string logged[2];
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "in place" : "copied");
            // The copying pass moved the damaged file aside, so it is put back for the pass that
            // parses in place.
            if (inPlace && c.setAside)
                std::filesystem::rename(path + ".damaged", path);
            pugi::xml_document document;
            // The document starts with content, so the checks can tell one that was left alone
            // from one that was emptied.
            document.load_string("<old/>");
            std::string kept = "<kept/>";
            logReset();
            // A null third argument asks for the copying parse. With a string the text is parsed
            // where it stands, and that string keeps it for as long as the document is in use.
            EXPECT_EQ(archive.loadDocumentFile(document, path, inPlace ? &kept : nullptr), c.read);
            // The flag serves as the index: the copying pass fills entry 0, the one in place entry
            // 1.
            logged[inPlace] = xmlArchiveLogLines(logEarlyBuffer());
            EXPECT_EQ(std::filesystem::exists(path + ".damaged"), c.setAside);
            // The file keeps its name just when it was read; a damaged one has moved to ".damaged"
            // and a missing one was never there.
            EXPECT_EQ(std::filesystem::exists(path), !c.setAside && c.read != FileRead::kMissing);
            if (c.read == FileRead::kMissing) {
                EXPECT_TRUE(document.child("old"));
                EXPECT_EQ(kept, "<kept/>"); // what a document left as it was may point into
            } else if (c.read == FileRead::kDamaged) {
                // In the cut texts the "MainScene" element stands before the fault and could be
                // parsed, so an empty document shows that it was thrown away.
                EXPECT_FALSE(document.first_child()) << printSaveXml(document);
            } else {
                EXPECT_EQ(printSaveXml(document), c.text);
            }
            if (c.setAside) {
                EXPECT_NE(logged[inPlace].find("Save: the saved file '" + path + "' cannot be read"),
                          std::string::npos);
            }
            // The log is emptied after each pass, or the lines of the first would be counted with
            // those of the second.
            logReset();
        }
        EXPECT_EQ(logged[0], logged[1]);

        // Opening the folder for loading says whether its "global.sav" was
        // damaged; a folder without one never reads the document loaded
        // before.
        archive.globalDocument().load_string("<CONTENT/>");
        if (c.setAside)
            std::filesystem::rename(path + ".damaged", path);
        archive.openForLoad(folder.str(), false);
        EXPECT_EQ(archive.globalFileDamaged(), c.read == FileRead::kDamaged);
        // The hand-loaded "CONTENT" must be gone even when the file is missing, although
        // loadDocumentFile leaves its document alone in that case. Just the whole file brings a
        // "CONTENT" element of its own.
        EXPECT_EQ(bool(archive.globalDocument().child("CONTENT")), c.read == FileRead::kRead && !c.text.empty());
        logReset();
    }
}

// A text parsed where it stands gives the document, and for a text that
// does not parse the fault and its offset (what the log shows), that a
// parse of a copy gives, even for what it kept before the fault:
// escapes, line breaks and tabs in attribute values, character data, other
// encodings, repeated attributes, declarations, cut and broken texts.
TEST(HoXmlSaveArchiveTest, ParsingInPlaceReadsWhatACopyingParseReads)
{
    // The text begins with the byte order mark of little-endian UTF-16. The loop adds a zero byte
    // after each character, which is the right form for characters below 256, as these all are.
    std::string utf16 = "\xff\xfe";
    for (char c : std::string("<a v='\xe9'/>"))
        utf16 += std::string{c == '\xe9' ? '\xe9' : c, '\0'};
    // The texts that hold a zero byte are built with an explicit length, 17 for the attribute one,
    // because a string made from a plain literal would end at that byte.
    const std::string texts[] = {
        "<CONTENT name=\"a &amp; &lt;b&gt; &quot;c&quot; &#233; &#x41;\">\n\t<x type=\"float\" value=\"1.5\" />\n</CONTENT>\n",
        "<a v=\"line\r\nbreak\ttab\rcr\nlf\" w='&#10;&#13;&#9;' />",
        "<a>text &amp; more<![CDATA[<raw> &amp;]]><b/>\r\n</a>",
        "<a v='1' v='2'><value type='float' value='3' value='4'/></a>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- note --><!DOCTYPE a><a/>",
        "\xef\xbb\xbf<a v='\xc3\xa9'/>",
        utf16,
        "",
        "   \n",
        "<a v='1'/><b/>",
        "<a v='cut",
        "<a><b></a>",
        "<a v='&bogus;' w='&#xZZ;'/>",
        "<a v=1/>",
        std::string("<a v='nul\0byte'/>", 17),
        std::string("<a/>\0", 5),
        std::string("\0", 1),
        "<a/><", "<a>&", "<a v='1'/", "<a", "<", "<a></a", "<a>text", "<a><!-- cut", "<a><![CDATA[x",
        "<a v='1'\r", "<a/>  ", "<a/>x", "\xef\xbb\xbf", "\xff\xfe<", " <a/>", "a",
        "<?xml version='1.0' encoding='ISO-8859-1'?><a v='\xe9'/>",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        pugi::xml_document copied;
        // The buffer is passed with its size, so zero bytes count as part of the text. load_buffer
        // works on a copy, which leaves the original for the second parse.
        const pugi::xml_parse_result expected = copied.load_buffer(text.data(), text.size());
        // Parsing in place changes the string and leaves the document pointing into it, so it gets
        // a string of its own that has to outlive the document.
        std::string standing = text;
        pugi::xml_document inPlace;
        const pugi::xml_parse_result parsed = HoXmlSaveArchive::parseSavedText(inPlace, standing);
        EXPECT_EQ(parsed.status, expected.status);
        // Status and offset have to match for broken texts as well, because the log shows them and
        // must not depend on the way of parsing.
        EXPECT_EQ(parsed.offset, expected.offset);
        EXPECT_EQ(parsed.encoding, expected.encoding);
        xml_string_writer expectedText;
        xml_string_writer parsedText;
        // Raw output adds no indentation and no declaration, so the two strings differ just where
        // the parsed documents do.
        copied.save(expectedText, "", pugi::format_raw | pugi::format_no_declaration);
        inPlace.save(parsedText, "", pugi::format_raw | pugi::format_no_declaration);
        EXPECT_EQ(parsedText.text, expectedText.text);
    }
}

// The archive keeps the text of each document it parsed where it stands
// while the document may be read: scene documents handed out one after the
// other, read again, and a folder loaded again.
TEST(HoXmlSaveArchiveTest, LoadedDocumentsStayWholeWhileTheyMayBeRead)
{
    testsupport::TempDir folder;
    const std::string saveFolder = (folder / "save").string();
    std::filesystem::create_directories(saveFolder);
    const std::string hall = "<Scene name=\"hall\">\n\t<x type=\"float\" value=\"1.5\" />\n</Scene>\n";
    // The escaped ampersand makes a parse in place rewrite part of its buffer, so a text that was
    // freed or reused too early would show in this name.
    const std::string attic = "<Scene name=\"attic &amp; roof\">\n\t<y type=\"int\" value=\"7\" />\n</Scene>\n";
    const std::string global = "<CONTENT name=\"main\" />\n";
    ASSERT_TRUE(writeSaveZip(saveFolder + "/hall.sav", hall));
    ASSERT_TRUE(writeSaveZip(saveFolder + "/attic.sav", attic));
    ASSERT_TRUE(writeSaveZip(saveFolder + "/global.sav", global));
    FakeSaveContent content;
    HoXmlSaveArchive loader(&content.links, nullptr);
    // The second round opens the same folder again, this time with its scenes, while the archive
    // still has the documents of the first round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        loader.openForLoad(saveFolder, round == 1);
        pugi::xml_document& hallDocument = loader.sceneDocument("hall");
        // Fetching the attic must leave the hall's document and its text alone; the reference
        // taken for the hall is read after this.
        pugi::xml_document& atticDocument = loader.sceneDocument("attic");
        EXPECT_EQ(printSaveXml(hallDocument), hall); // not emptied: still whole
        EXPECT_EQ(printSaveXml(atticDocument), attic);
        // An emptied scene document is read from its file again when next asked for, while the
        // hall, which was not emptied, has to come back whole.
        atticDocument.reset();
        EXPECT_EQ(printSaveXml(loader.sceneDocument("hall")), hall);
        EXPECT_EQ(printSaveXml(loader.sceneDocument("attic")), attic);
        EXPECT_EQ(printSaveXml(loader.globalDocument()), global);
        // The node comes from the reference taken before the other look-ups, so that reference has
        // to be valid still.
        loader.setCurrentNode(hallDocument.child("Scene").child("x"));
        float x = 0;
        loader.transferFloat(&x);
        EXPECT_EQ(x, 1.5f);
    }
    // The global document must not carry over from the last folder, even though there is no file
    // to replace it.
    loader.openForLoad((folder / "none").string(), false);
    EXPECT_FALSE(loader.globalDocument().first_child());
    // A missing file leaves the document as it was, and its text with it.
    EXPECT_EQ(printSaveXml(loader.sceneDocument("hall")), hall);
}

// Opening a folder with its scenes reads each scene's file from the queue or
// the disk; a folder that is neither (a new profile's) is not searched file
// by file. Scene texts made ahead of the first save change nothing of it.
TEST(HoXmlSaveArchiveTest, OpeningAFolderReadsTheSceneFilesThatMayExist)
{
    enum class Where { kQueued, kOnDisk, kNowhere };
    for (Where where : {Where::kQueued, Where::kOnDisk, Where::kNowhere}) {
        SCOPED_TRACE(static_cast<int>(where));
        testsupport::TempDir folder;
        const std::string saveFolder = (folder / "profile_anna_main").string();
        const std::string hall = saveFolder + "/hall.sav";
        FakeSaveContent content;
        // Nothing reaches the disk on its own, so in the queued case the text stays in the queue
        // while the folder is opened.
        HoSaveWriter writer(false); // writes only when asked
        // The text is cut inside its first tag and cannot be parsed. The complaint in the log then
        // proves that the text was read.
        if (where == Where::kQueued)
            writer.enqueue(hall, "<Scene", nullptr);
        if (where == Where::kOnDisk) {
            ASSERT_TRUE(writeSaveZip(hall, "<Scene"));
        }
        HoXmlSaveArchive archive(&content.links, &writer);
        archive.prepareSceneTexts();
        // Making the scene texts ahead must not count as opening a folder.
        EXPECT_FALSE(archive.everOpened());
        logReset();
        archive.openForLoad(saveFolder, true);
        EXPECT_TRUE(archive.everOpened());
        const bool logged = logEarlyBuffer().find("'" + hall + "' cannot be read") != std::string::npos;
        // With the file queued or on the disk the log names its path. In the third case the folder
        // does not exist, and nothing may be logged about the hall.
        EXPECT_EQ(logged, where != Where::kNowhere) << logEarlyBuffer();
        // A file can be set aside just when it is on the disk; a damaged text from the queue has
        // none to rename.
        EXPECT_EQ(std::filesystem::exists(hall + ".damaged"), where == Where::kOnDisk);
        // Opening for load must not create the folder of a profile that has none.
        EXPECT_FALSE(std::filesystem::exists(saveFolder) && where == Where::kNowhere);
        logReset();

        // The prepared texts save as texts made by the save do.
        int32_t visits = 3;
        archive.openForSave(saveFolder);
        archive.setCurrentNode(archive.emptySceneText("hall"));
        archive.transferScene("hall", [&](HoXmlSaveArchive& a) { a.transferInt(&visits, "Visits"); });
        // This archive never prepared its texts, so it shows what a save makes without that step.
        HoXmlSaveArchive fresh(&content.links, nullptr);
        fresh.openForSave(saveFolder);
        fresh.setCurrentNode(fresh.emptySceneText("hall"));
        fresh.transferScene("hall", [&](HoXmlSaveArchive& a) { a.transferInt(&visits, "Visits"); });
        EXPECT_EQ(archive.sceneText("hall"), fresh.sceneText("hall"));
        EXPECT_EQ(archive.sceneText("hall"),
                  "<Scene type=\"scene\" name=\"hall\">\n\t<Visits type=\"int\" value=\"3\" />\n</Scene>\n");
    }
}

namespace {

// A save of every scalar kind at its edges, the script values of every kind
// and a few references, in one global document. Its printed form is held
// below as saved games have always had it.
std::string savedEdgeFixtureText(FakeSaveContent& content)
{
    HoXmlSaveArchive archive(&content.links, nullptr);
    archive.openForSave("unused");
    HoXmlNode root = archive.globalRoot().append_child("CONTENT");
    // The name holds &, <, > and a quote. The expected text escapes all of them but the >.
    root.append_attribute("name") = "fixture & <co\"text\">";
    archive.setCurrentNode(root);
    // Floats are saved with six significant digits: 123456.7 becomes 123457, and 1000000 is the
    // first here to switch to the exponent form 1e+06. Negative zero keeps its sign.
    for (float number : {0.0f, -0.0f, 1.0f, -1.5f, 0.1f, 999999.0f, 1000000.0f, 1234567.0f, 123456.7f, -0.0001234f,
                         1e-45f, 1.17549435e-38f, 3.4028235e38f, 16777217.0f, -2147483648.0f})
        archive.transferFloat(&number, "f");
    for (float special : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()})
        archive.transferFloat(&special, "f");
    for (int32_t whole : {0, -1, 7, INT32_MAX, INT32_MIN})
        archive.transferInt(&whole, "i");
    // A char is saved as a signed number, so '\x80' is written as -128 and '\xff' as -1.
    for (char letter : {'\0', 'A', '\x7f', '\x80', '\xff'})
        archive.transferChar(&letter, "c");
    for (bool flag : {true, false})
        archive.transferBool(&flag, "b");
    // Times print as signed 64-bit numbers: the largest one is written as -1, while 0x80000000
    // stays positive. Called without a name, the transfer names its element "item".
    for (uint64_t time : {uint64_t(0), uint64_t(1) << 40, ~uint64_t(0), uint64_t(0x80000000u)})
        archive.transferTime(&time);
    // Null and empty strings must stay apart: null is saved without a value attribute, the empty
    // one with an empty value. Tab, newline and the control character become numeric escapes.
    for (const char* text : {static_cast<const char*>(nullptr), "", "plain", "a&b<c>d\"e'f\tg\nh\x01i", "\xc3\xa9t\xc3\xa9"}) {
        const char* interned = text != nullptr ? gameStringTable().internString(text) : nullptr;
        archive.transferString(&interned, "s");
    }
    EValue every = content.everyKind();
    archive.transferVariable("every", &every);
    EValue* none = nullptr;
    // A null pointer to a value still gets an element, under the given name and in the form of a
    // missing array entry.
    archive.transferValuePointer(&none, "nothing");
    archive.setCurrentNode(archive.globalRoot());
    return archive.globalText();
}

} // namespace

// The saved text of the fixture, byte for byte as saved games have always
// been printed: however the archive makes it, the files stay the same.
TEST(HoXmlSaveArchiveTest, SavesEveryValueKindInTheFileFormByteForByte)
{
    FakeSaveContent content;
    const std::string text = savedEdgeFixtureText(content);
    // An entry of kind none has the kind number "0" here, while a missing entry has "vtNone" in
    // its place. Text or element values without a target keep their kind but have no child.
    // Changing any of this would change the saved files.
    const char* expected =
        "<CONTENT name=\"fixture &amp; &lt;co&quot;text&quot;>\">\n"
        "\t<f type=\"float\" value=\"0\" />\n"
        "\t<f type=\"float\" value=\"-0\" />\n"
        "\t<f type=\"float\" value=\"1\" />\n"
        "\t<f type=\"float\" value=\"-1.5\" />\n"
        "\t<f type=\"float\" value=\"0.1\" />\n"
        "\t<f type=\"float\" value=\"999999\" />\n"
        "\t<f type=\"float\" value=\"1e+06\" />\n"
        "\t<f type=\"float\" value=\"1.23457e+06\" />\n"
        "\t<f type=\"float\" value=\"123457\" />\n"
        "\t<f type=\"float\" value=\"-0.0001234\" />\n"
        "\t<f type=\"float\" value=\"1.4013e-45\" />\n"
        "\t<f type=\"float\" value=\"1.17549e-38\" />\n"
        "\t<f type=\"float\" value=\"3.40282e+38\" />\n"
        "\t<f type=\"float\" value=\"1.67772e+07\" />\n"
        "\t<f type=\"float\" value=\"-2.14748e+09\" />\n"
        "\t<f type=\"float\" value=\"inf\" />\n"
        "\t<f type=\"float\" value=\"-inf\" />\n"
        "\t<f type=\"float\" value=\"nan\" />\n"
        "\t<i type=\"int\" value=\"0\" />\n"
        "\t<i type=\"int\" value=\"-1\" />\n"
        "\t<i type=\"int\" value=\"7\" />\n"
        "\t<i type=\"int\" value=\"2147483647\" />\n"
        "\t<i type=\"int\" value=\"-2147483648\" />\n"
        "\t<c type=\"char\" value=\"0\" />\n"
        "\t<c type=\"char\" value=\"65\" />\n"
        "\t<c type=\"char\" value=\"127\" />\n"
        "\t<c type=\"char\" value=\"-128\" />\n"
        "\t<c type=\"char\" value=\"-1\" />\n"
        "\t<b type=\"bool\" value=\"true\" />\n"
        "\t<b type=\"bool\" value=\"false\" />\n"
        "\t<item type=\"time\" value=\"0\" />\n"
        "\t<item type=\"time\" value=\"1099511627776\" />\n"
        "\t<item type=\"time\" value=\"-1\" />\n"
        "\t<item type=\"time\" value=\"2147483648\" />\n"
        "\t<s type=\"string\" />\n"
        "\t<s type=\"string\" value=\"\" />\n"
        "\t<s type=\"string\" value=\"plain\" />\n"
        "\t<s type=\"string\" value=\"a&amp;b&lt;c>d&quot;e'f&#09;g&#10;h&#01;i\" />\n"
        "\t<s type=\"string\" value=\"\xc3\xa9t\xc3\xa9\" />\n"
        "\t<var type=\"var\" name=\"every\">\n"
        "\t\t<value evalue_type2=\"14\" type=\"evalue\" evalue_type=\"vtArray\" array_lenght=\"18\">\n"
        "\t\t\t<value evalue_type2=\"0\" type=\"evalue\" evalue_type=\"vtNone\" />\n"
        "\t\t\t<value evalue_type2=\"1\" type=\"evalue\" evalue_type=\"vtNumber\">\n"
        "\t\t\t\t<value type=\"float\" value=\"3.5\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"1\" type=\"evalue\" evalue_type=\"vtNumber\">\n"
        "\t\t\t\t<value type=\"float\" value=\"-0.001234\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"2\" type=\"evalue\" evalue_type=\"vtText\">\n"
        "\t\t\t\t<value type=\"string\" value=\"a &quot;quoted&quot; &lt;text> &amp; more\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"2\" type=\"evalue\" evalue_type=\"vtText\">\n"
        "\t\t\t\t<value type=\"string\" value=\"\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"2\" type=\"evalue\" evalue_type=\"vtText\" />\n"
        "\t\t\t<value evalue_type2=\"4\" type=\"evalue\" evalue_type=\"vtElement\">\n"
        "\t\t\t\t<element_ref type=\"element_ref\" name=\"door\" scene=\"hall\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"5\" type=\"evalue\" evalue_type=\"vtGroup\">\n"
        "\t\t\t\t<item type=\"group\" value=\"books\" scene=\"attic\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"6\" type=\"evalue\" evalue_type=\"vtScene\">\n"
        "\t\t\t\t<SceneRef type=\"scene_ref\" value=\"hall\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"7\" type=\"evalue\" evalue_type=\"vtInventoryItem\">\n"
        "\t\t\t\t<item type=\"inventoryItem_ref\" value=\"key\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"8\" type=\"evalue\" evalue_type=\"vtSound\">\n"
        "\t\t\t\t<item type=\"sound\" value=\"creak\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"9\" type=\"evalue\" evalue_type=\"vtFunction\">\n"
        "\t\t\t\t<item type=\"function\" value=\"open\" scene=\"hall\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"10\" type=\"evalue\" evalue_type=\"vtTask\">\n"
        "\t\t\t\t<item type=\"task_ref\" value=\"search\" scene=\"attic\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"11\" type=\"evalue\" evalue_type=\"vtSignal\">\n"
        "\t\t\t\t<item type=\"signal\" value=\"done\" scene=\"hall\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"4\" type=\"evalue\" evalue_type=\"vtElement\" />\n"
        "\t\t\t<value type=\"evalue\" evalue_type2=\"vtNone\" />\n"
        "\t\t\t<value evalue_type2=\"21\" type=\"evalue\" evalue_type=\"vtTime\">\n"
        "\t\t\t\t<item type=\"time\" value=\"78187493530\" />\n"
        "\t\t\t</value>\n"
        "\t\t\t<value evalue_type2=\"14\" type=\"evalue\" evalue_type=\"vtArray\" array_lenght=\"2\">\n"
        "\t\t\t\t<value type=\"evalue\" evalue_type2=\"vtNone\" />\n"
        "\t\t\t\t<value evalue_type2=\"1\" type=\"evalue\" evalue_type=\"vtNumber\">\n"
        "\t\t\t\t\t<value type=\"float\" value=\"2\" />\n"
        "\t\t\t\t</value>\n"
        "\t\t\t</value>\n"
        "\t\t</value>\n"
        "\t</var>\n"
        "\t<nothing type=\"evalue\" evalue_type2=\"vtNone\" />\n"
        "</CONTENT>\n";
    EXPECT_EQ(text, expected);
}

namespace {

// The fields of a saved record as a loader reads them: each field's element
// looked up by name in the record, then read by its transfer.
struct HandEditedRecord {
    // The numbers start at values other than 0, so a field that is missing, and keeps its start
    // value, can be told from one that was read as 0.
    float x = -1.0f;
    float y = -1.0f;
    bool visible = false;
    int32_t clicks = -1;
    char mark = 'm';
    void* door = nullptr;
    EValue state;
};

// Fills the record by making each field's element the archive's current node and calling the
// transfer for its type. The archive must be open for load, or the transfers would write into the
// document instead.
void loadHandEditedRecord(HoXmlSaveArchive& archive, pugi::xml_node element, HandEditedRecord& record)
{
    const HoXmlRecord fields(element);
    auto field = [&](const char* key, auto&& transfer) {
        // A field without an element is passed over and keeps the value it had.
        if (pugi::xml_node child = fields.child(key)) {
            archive.setCurrentNode(child);
            transfer();
        }
    };
    field("x", [&] { archive.transferFloat(&record.x); });
    field("y", [&] { archive.transferFloat(&record.y); });
    field("visible", [&] { archive.transferBool(&record.visible); });
    field("clicks", [&] { archive.transferInt(&record.clicks); });
    field("mark", [&] { archive.transferChar(&record.mark); });
    field("door", [&] { archive.transferRef(vtElement, &record.door); });
    // No test for a missing variable is needed: child of a null node is null again, and
    // transferValue does nothing with a null current node.
    archive.setCurrentNode(fields.child("var").child("value"));
    archive.transferValue(&record.state);
}

// The same read with pugixml's own look-ups and the C library's readers.
void readHandEditedRecord(FakeSaveLinks& links, pugi::xml_node element, HandEditedRecord& record)
{
    // For a name held twice, pugixml gives the first attribute, so this sets which one counts; the
    // last argument is used when there is none.
    auto text = [](pugi::xml_node node, const char* name, const char* absent) {
        return node.attribute(name).as_string(absent);
    };
    // A number out of its kind's range, which no save writes, reads as 0.
    auto decimal = [&](pugi::xml_node node) {
        // strtod sets errno on failure but does not clear it on success, so a value left from an
        // earlier call would look like an overflow.
        errno = 0;
        const double wide = std::strtod(text(node, "value", "0"), nullptr);
        const auto number = static_cast<float>(wide);
        // Three ways to leave the float's range: too far for a double (1e999), finite as a double
        // but infinite as a float, or not zero but rounded to zero. 1e-40 is small yet still a
        // float and is kept, and a written "inf" is not finite to begin with, so it passes.
        const bool past =
            errno == ERANGE || (std::isfinite(wide) && !std::isfinite(number)) || (wide != 0.0 && number == 0.0f);
        return past ? 0.0f : number;
    };
    if (pugi::xml_node x = element.child("x"))
        record.x = decimal(x);
    if (pugi::xml_node y = element.child("y"))
        record.y = decimal(y);
    if (pugi::xml_node visible = element.child("visible")) {
        // With a missing or empty value this reads the string's closing zero, which matches none
        // of the letters and gives false.
        const char first = text(visible, "value", "")[0];
        record.visible = first == '1' || first == 'T' || first == 'Y' || first == 't' || first == 'y';
    }
    auto integer = [&](pugi::xml_node node) {
        errno = 0;
        const long wide = std::strtol(text(node, "value", "0"), nullptr, 10);
        // long may have 32 or 64 bits: errno catches what does not fit a long, and the two
        // comparisons catch what fits a long but not an int32_t. Text such as "12abc" reads as 12,
        // since strtol stops at the first character that is no digit.
        return errno == ERANGE || wide < INT32_MIN || wide > INT32_MAX ? 0 : static_cast<int32_t>(wide);
    };
    if (pugi::xml_node clicks = element.child("clicks"))
        record.clicks = integer(clicks);
    if (pugi::xml_node mark = element.child("mark"))
        record.mark = static_cast<char>(integer(mark));
    if (pugi::xml_node door = element.child("door")) {
        // Once the element is there, the old target is dropped before the look-up, so an unknown
        // name or scene ends as null.
        record.door = nullptr;
        const char* name = text(door, "name", nullptr);
        const char* scene = text(door, "scene", nullptr);
        // The scene has to be found first because the element's name is looked up inside it.
        void* found = scene != nullptr ? links.find(vtScene, nullptr, scene) : nullptr;
        if (name != nullptr && found != nullptr)
            record.door = links.find(vtElement, found, name);
    }
    if (pugi::xml_node value = element.child("var").child("value")) {
        // A kind that is missing or does not start with a number, such as "x1", reads as 0, which
        // is none; " 1" still reads as 1, because strtoul skips leading spaces.
        const unsigned long kind = std::strtoul(text(value, "evalue_type2", "0"), nullptr, 10);
        record.state.clear();
        // Just numbers and none are handled, as the cases use no other kinds.
        if (kind == vtNumber) {
            record.state.type = vtNumber;
            record.state.payload.number = decimal(value.first_child());
        } else if (kind == vtNone) {
            record.state.type = vtNone;
        }
    }
}

} // namespace

// A damaged or hand-edited record (fields out of order, missing, repeated or
// extra; attributes out of order, missing, repeated or extra; numbers that
// are no plain numbers) loads as pugixml's own look-ups and the C library's
// readers read it, a number out of its kind's range as 0.
TEST(HoXmlSaveArchiveTest, HandEditedRecordsLoadAsTheirLookUpsRead)
{
    const std::string x = "<x type=\"float\" value=\"1.5\" />";
    const std::string y = "<y type=\"float\" value=\"-2\" />";
    const std::string visible = "<visible type=\"bool\" value=\"true\" />";
    const std::string clicks = "<clicks type=\"int\" value=\"12\" />";
    const std::string mark = "<mark type=\"char\" value=\"65\" />";
    const std::string door = "<door type=\"element_ref\" name=\"door\" scene=\"hall\" />";
    const std::string var = "<var type=\"var\" name=\"#state\"><value evalue_type2=\"1\" type=\"evalue\" "
                            "evalue_type=\"vtNumber\"><value type=\"float\" value=\"3.5\" /></value></var>";
    // Twelve unknown elements make a long stretch between two known fields. One case puts the
    // stretch in twice, so the unknown names are repeated as well.
    std::string extras;
    for (int i = 0; i < 12; ++i)
        extras += "<extra" + std::to_string(i) + " type=\"int\" value=\"" + std::to_string(i) + "\" />";
    // No results are listed: each text is read by both readers and these must agree. A new case
    // needs just its text, as long as it is well formed and its variable is a number or none.
    const std::string cases[] = {
        x + y + visible + clicks + mark + door + var,                        // as saved
        var + door + mark + clicks + visible + y + x,                        // reversed
        y + x + clicks + var + visible + door + mark,                        // shuffled
        x + clicks + var,                                                    // fields missing
        "",                                                                  // all missing
        x + extras + y + visible + extras + clicks + mark + door + var,      // extra fields
        "text" + x + "more" + y + visible + "<!-- note -->" + clicks + var,  // text between
        x + "<x type=\"float\" value=\"9\" />" + y + y + visible + "<visible value=\"no\" />" + clicks + var,
        y + visible + x + "<y value=\"7\" />" + clicks + x,                  // repeated after passing
        "<x value=\"4.25\" type=\"float\" /><door scene=\"hall\" name=\"door\" />"
        "<var name=\"#state\" type=\"var\"><value evalue_type=\"vtNumber\" type=\"evalue\" evalue_type2=\"1\">"
        "<value value=\"8\" type=\"float\" /></value></var>",                // attributes out of order
        "<x type=\"float\" /><y /><visible type=\"bool\" /><clicks /><door name=\"door\" />"
        "<var><value type=\"evalue\"><value type=\"float\" value=\"3\" /></value></var>", // attributes missing
        "<x type=\"float\" value=\"1\" value=\"2\" /><clicks value=\"5\" value=\"6\" />"
        "<door type=\"element_ref\" name=\"nowhere\" name=\"door\" scene=\"hall\" scene=\"attic\" />",
        "<x note=\"a\" value2=\"3\" val=\"4\" value=\"0.5\" /><y type=\"x\" Value=\"3\" value=\"-0.25\" />"
        "<visible valuex=\"0\" value=\"Y\" />",                              // extra attributes
        "<x value=\"abc\" /><y value=\"1e999\" /><visible value=\"\" /><clicks value=\" 12\" />"
        "<mark value=\"300\" />",                                            // bad numbers
        "<x value=\"+3\" /><y value=\"0x10\" /><clicks value=\"99999999999\" /><mark value=\"-0x7\" />",
        "<x value=\"1.5.5\" /><y value=\"-.5e\" /><clicks value=\"12abc\" /><mark value=\"--1\" />",
        "<x value=\"nan\" /><y value=\"-inf\" /><clicks value=\"-99999999999999999999\" />"
        "<var><value evalue_type2=\"x1\"><value value=\"3\" /></value></var>",
        "<x value=\"1e-40\" /><y value=\"123456789012345678901234567890\" /><clicks value=\"+7\" />"
        "<var><value evalue_type2=\" 1\"><value value=\" 2.5\" /></value></var>",
    };
    // The fake content has a door in the hall, so the door references that name both can be found.
    FakeSaveContent content;
    HoXmlSaveArchive archive(&content.links, nullptr);
    archive.openForLoad("/nonexistent", false);
    for (const std::string& inner : cases) {
        SCOPED_TRACE(inner);
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(("<Element type=\"element\" name=\"e\">" + inner + "</Element>").c_str()));
        const pugi::xml_node element = document.child("Element");
        // Both records start from the same values, so a field that neither reader touches compares
        // as equal.
        HandEditedRecord loaded;
        HandEditedRecord expected;
        loadHandEditedRecord(archive, element, loaded);
        readHandEditedRecord(content.links, element, expected);
        auto sameFloat = [](float a, float b) {
            // NaN is unequal to itself, so two NaNs are accepted first. Anything else is compared
            // by its bits, which tells 0 from -0.
            return a != a ? b != b : std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
        };
        EXPECT_TRUE(sameFloat(loaded.x, expected.x)) << loaded.x << " vs " << expected.x;
        EXPECT_TRUE(sameFloat(loaded.y, expected.y)) << loaded.y << " vs " << expected.y;
        EXPECT_EQ(loaded.visible, expected.visible);
        EXPECT_EQ(loaded.clicks, expected.clicks);
        EXPECT_EQ(loaded.mark, expected.mark);
        EXPECT_EQ(loaded.door, expected.door);
        EXPECT_EQ(loaded.state.type, expected.state.type);
        // The number is compared just when there is one; for a value of kind none it means
        // nothing.
        if (expected.state.type == vtNumber) {
            EXPECT_TRUE(sameFloat(loaded.state.payload.number, expected.state.payload.number));
        }
    }
}

// An array that holds itself is saved with that entry as an empty array
// (saving it whole would never end), and a saved value nests arrays at most
// kMaxArrayDepth deep: a deeper one is saved empty, and in a file it loads
// as none, however deep the file nests them.
TEST(HoXmlSaveArchiveTest, ArraysInsideThemselvesOrNestedTooDeepStayBounded)
{
    FakeSaveContent content;
    HoXmlSaveArchive archive(&content.links, nullptr);
    EValue looped = content.arrayHoldingItself();
    logReset();
    // The test would hang or run out of stack here if the save followed the loop.
    const std::string text = saveVariable(archive, &looped);
    EXPECT_NE(logEarlyBuffer().find("holds itself"), std::string::npos) << logEarlyBuffer();
    EValue loaded = loadVariable(archive, text);
    ASSERT_EQ(loaded.type, vtArray);
    ASSERT_EQ(loaded.asArray()->count(), 2);
    // Both entries come back as empty arrays: they were cut when saved, so the loaded value no
    // longer holds itself.
    for (int32_t i = 0; i < 2; ++i) {
        const EValue* entry = (*loaded.asArray())[i];
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->type, vtArray);
        EXPECT_EQ(entry->asArray()->count(), 0);
    }
    EXPECT_EQ(saveVariable(archive, &loaded), text) << "a loaded save writes the same text";

    // Nested one level deeper than a save keeps: the deepest array is
    // saved empty.
    const int32_t depth = HoXmlSaveArchive::kMaxArrayDepth + 1;
    EValue nested = EValue::makeObject(content.links.newArray(), vtArray);
    EValueArray* inner = nested.asArray();
    // Counting starts at 1 because the outermost array is there already. With a depth of 4 the
    // loop adds three, and inner ends as the deepest of the four.
    for (int32_t level = 1; level < depth; ++level) {
        EValue* entry = content.links.newValue();
        *entry = EValue::makeObject(content.links.newArray(), vtArray);
        inner->append(entry);
        inner = entry->asArray();
    }
    // The deepest array gets an entry, so an empty array in the saved text can come from the depth
    // limit alone.
    inner->append(content.links.newValue());
    *(*inner)[0] = EValue::makeNumber(7);
    const std::string deep = saveVariable(archive, &nested);
    // Counts arrays by following the first entry down. An empty array is still counted, and then
    // the null pointer ends the walk.
    auto levels = [](const EValue& value) {
        int32_t count = 0;
        for (const EValue* at = &value; at != nullptr && at->type == vtArray; ++count)
            at = at->asArray()->count() > 0 ? (*at->asArray())[0] : nullptr;
        return count;
    };
    EXPECT_NE(deep.find("<value evalue_type2=\"14\" type=\"evalue\" evalue_type=\"vtArray\" array_lenght=\"0\" />"),
              std::string::npos);
    EValue kept = loadVariable(archive, deep);
    EXPECT_EQ(levels(kept), HoXmlSaveArchive::kMaxArrayDepth);
    // Saving what was loaded gives the same text, so the cut is made once and a value does not get
    // shorter with each save and load.
    EXPECT_EQ(saveVariable(archive, &kept), deep);

    // A file nesting far deeper loads without running out of stack.
    std::string hostile = "<CONTENT><var type=\"var\" name=\"answer\">";
    // These elements have no evalue_type attribute, so the kind is taken from its number in
    // evalue_type2. Each array has exactly one entry, the next array.
    for (int level = 0; level < 100000; ++level)
        hostile += "<value evalue_type2=\"14\" type=\"evalue\" array_lenght=\"1\">";
    for (int level = 0; level < 100000; ++level)
        hostile += "</value>";
    hostile += "</var></CONTENT>";
    logReset();
    EValue bounded = loadVariable(archive, hostile);
    // The value stops at the limit and the levels below it are dropped; the log has to say so,
    // since content of the file was left out.
    EXPECT_EQ(levels(bounded), HoXmlSaveArchive::kMaxArrayDepth);
    EXPECT_NE(logEarlyBuffer().find("deeper than"), std::string::npos);
    logReset();
}
