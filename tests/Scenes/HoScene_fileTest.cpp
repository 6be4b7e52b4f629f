/*
 * Checks how a scene description becomes the live contents of a HoScene. Most tests write small
 * record files into a scoped data folder, build a StagedScene from a scene name and a folder, call
 * loadFile() and then inspect the scene's elements, tracks, groups, media records and script
 * variables. Records work as a stream: one that opens an item (O, C, q, Q or a value letter)
 * decides where the records after it land, so their order in the test strings matters. Rejected
 * input shows up in the shared log, which tests clear with logReset() before loading and query
 * with logHas().
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "Scenes/ESceneLoader.h"
#include "Scenes/HoScene.h"
#include "Scenes/Spine/SpineAnimation.h"
#include "Script/HoScriptVariable.h"

namespace {

using scenetest::dumpScene;
using scenetest::logHas;
using scenetest::name;
using scenetest::StagedScene;
using testsupport::runCommand;
using testsupport::ScopedDataFolder;
using testsupport::shellQuote;
using testsupport::writeFile;

// A scene with one element of every kind of record.
const char* const kFullScene =
    "O lamp_03.png\n"
    "I lamp.png\n"
    "m 2\n"
    "w 0.25\n"
    "h 0.5\n"
    "s 2\n"
    "f 12\n"
    "d 1.5\n"
    "W 120.5\n"
    "H 64\n"
    "U 0.25\n"
    "V 0.75\n"
    "p 0.5 1 0 0.25\n"
    "T 12 1.5 0.25 4 2 0.75 3 16711935\n"
    "F 011111110\n"
    "q 2\n"
    "Q 3\n"
    "u 1\nv 10\nu 2\nv 20\nu 3\nv 30\n"
    "Q 1\n"
    "u 7\nv -7\n"
    "X 1\nK 0 120\n"
    "Y 3\nK 0 1\nK 50 2\nK 100 3\nK 150 4\n"
    "A 2\nK 0 350\nK 100 10\n"
    "r 1\nK 255\n"
    "g 1\nK 51\n"
    "t key_lamp\n"
    "G 2 1 255 128 0 1 0 1.5 1 2 1 3\n"
    "D 1 2.5 10 0 1 5 5 0 1 3 20 10 1 0 2 15 1\n"
    "O desk:desk_open.png\n"
    "P lamp_03\n"
    "B 2\nK 0 0\nK 10 1\n"
    "C tools:3:4\n"
    "c lamp_03\n"
    "c nothing_here\n"
    "c desk\n"
    "C misc\n"
    "c desk\n";

TEST(HoSceneFileTest, ReadsEveryRecordIntoTheScene)
{
    ScopedDataFolder folder;
    // The file is named after the scene and lies in the folder handed to StagedScene; loadFile()
    // finds it from those two values.
    folder.write("office/office.scene", kFullScene);
    StagedScene test("office", folder.data("office"));
    test.loadFile();
    HoScene& scene = test.scene;

    // A fatal check, because the next lines index the list.
    ASSERT_EQ(scene.elements.count(), 2);
    ESceneElement* lamp = scene.elements[0];
    ESceneElement* desk = scene.elements[1];
    // "O lamp_03.png" gives the element the name without its extension and keeps the full text as
    // the source name. "O desk:desk_open.png" states the two separately, split at the colon.
    EXPECT_EQ(lamp->name, name("lamp_03"));
    EXPECT_EQ(lamp->sourceName, name("lamp_03.png"));
    EXPECT_EQ(desk->name, name("desk"));
    EXPECT_EQ(desk->sourceName, name("desk_open.png"));
    EXPECT_EQ(desk->parentName, name("lamp_03"));
    // The expected 3 matches the digits that end the name lamp_03.
    EXPECT_EQ(lamp->index.payload.number, 3.0f);

    // "$" variables are bound and not marked for saving.
    HoScriptVariable* variable = scene.scriptContext->getVariable("$lamp_03");
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->value->payload.object, lamp);
    EXPECT_FALSE(variable->saved);

    EXPECT_FLOAT_EQ(lamp->baseWidth, 120.5f);
    EXPECT_FLOAT_EQ(lamp->baseHeight, 64.0f);
    EXPECT_FLOAT_EQ(lamp->absolute.pivotX.payload.number, 0.25f);
    EXPECT_FLOAT_EQ(lamp->absolute.pivotY.payload.number, 0.75f);
    // The p record is positional: "0.5 1 0 0.25" is the amount, the x and y switches, then the
    // smoothing.
    EXPECT_FLOAT_EQ(lamp->parallaxAmount, 0.5f);
    EXPECT_EQ(lamp->parallaxX, 1);
    EXPECT_EQ(lamp->parallaxY, 0);
    EXPECT_FLOAT_EQ(lamp->parallaxSmoothing, 0.25f);

    // 12 columns are limited to 10; 4 rows stay.
    EXPECT_EQ(lamp->warpSettings.columns, 10);
    EXPECT_EQ(lamp->warpSettings.rows, 4);
    EXPECT_FLOAT_EQ(lamp->warpSettings.columnSpeed, 1.5f);
    EXPECT_FLOAT_EQ(lamp->warpSettings.rowAmplitude, 0.75f);
    EXPECT_EQ(lamp->warpSettings.shadingMode, 3);
    // 16711935 in the file is the decimal form of 0xFF00FF: 255 * 65536 + 255.
    EXPECT_EQ(lamp->warpSettings.shadingColour, 0xFF00FF);

    // Inheritance flags from the text, the depth flag always cleared.
    const bool flags[9] = {false, true, false, true, true, true, true, true, false};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(lamp->inheritFlags[i], flags[i]) << i;

    // Polygons: points as given, y negated.
    ASSERT_EQ(lamp->hotspotCount, 2);
    ASSERT_EQ(lamp->hotspots[0].count, 3);
    // The third pair of the first polygon is u 3, v 30, which becomes (3, -30). In the second
    // polygon v -7 becomes 7, so the sign is flipped and not merely forced negative.
    EXPECT_FLOAT_EQ(lamp->hotspots[0].points[2].x, 3.0f);
    EXPECT_FLOAT_EQ(lamp->hotspots[0].points[2].y, -30.0f);
    ASSERT_EQ(lamp->hotspots[1].count, 1);
    EXPECT_FLOAT_EQ(lamp->hotspots[1].points[0].y, 7.0f);

    // Values and tracks: a one-key value sets the value without a track; a
    // track keeps only as many keys as announced; the first key is also the
    // starting value; colours are scaled to 0..1.
    EXPECT_FLOAT_EQ(lamp->x.payload.number, 120.0f);
    // The first Y key is "K 0 1", so y starts at 1 although the element also has a track for it.
    EXPECT_FLOAT_EQ(lamp->y.payload.number, 1.0f);
    EXPECT_FLOAT_EQ(lamp->angle.payload.number, 350.0f);
    EXPECT_FLOAT_EQ(lamp->r.payload.number, 1.0f);
    // The r and g records give K a single number, taken as the value and not as a time: 51 / 255 =
    // 0.2.
    EXPECT_FLOAT_EQ(lamp->g.payload.number, 0.2f);
    // The fourth Y key, at time 150, is beyond the three announced and stays out of the track, yet
    // its time still extends the element's timeline.
    EXPECT_EQ(lamp->timelineLength, 150);
    // Y, A and B each announce several keys and make one track each, in file order. X, r and g
    // announce one key and make none.
    ASSERT_EQ(scene.tracks.count(), 3);
    EXPECT_EQ(scene.tracks[0]->element(), lamp);
    EXPECT_EQ(scene.tracks[0]->targetMember(), &ESceneElement::y);
    EXPECT_EQ(scene.tracks[0]->keyCount(), 3);
    EXPECT_EQ(scene.tracks[0]->keyTimes()[2], 100);
    EXPECT_EQ(scene.tracks[1]->targetMember(), &ESceneElement::angle);
    EXPECT_EQ(scene.tracks[2]->element(), desk);
    EXPECT_EQ(scene.tracks[2]->targetMember(), &ESceneElement::a);
    EXPECT_EQ(desk->timelineLength, 10);

    // Text.
    EXPECT_EQ(lamp->textKey.payload.text, name("key_lamp"));
    EXPECT_EQ(lamp->fontIndex, 2);
    EXPECT_TRUE(lamp->textCentred);
    // The G record gives colour channels as 0 to 255, here 255 128 0, while the element holds them
    // as fractions.
    EXPECT_FLOAT_EQ(lamp->textColorG.payload.number, 128.0f / 255.0f);
    EXPECT_TRUE(lamp->textRotates);
    EXPECT_FALSE(lamp->textQuadOnly);
    EXPECT_FLOAT_EQ(lamp->textOutlineSize, 1.5f);
    EXPECT_TRUE(lamp->textQuadFlag);
    EXPECT_EQ(lamp->textOutlineMode, 2);
    EXPECT_TRUE(lamp->textBlockFlag);
    EXPECT_FALSE(lamp->textScales);

    // Idle motion.
    ASSERT_NE(lamp->idleMotion, nullptr);
    EXPECT_EQ(lamp->idleMotion->settings().enabled, 1);
    EXPECT_FLOAT_EQ(lamp->idleMotion->settings().swingAmplitude, 10.0f);
    EXPECT_EQ(lamp->idleMotion->settings().moveRandomX, 1);
    EXPECT_EQ(lamp->idleMotion->settings().alphaRandom, 1);

    // The picture and its sheet settings.
    ASSERT_NE(lamp->renderable, nullptr);
    // The kind must be confirmed before the static_cast below, which does no check of its own.
    ASSERT_EQ(lamp->renderable->kind(), kRenderablePicture);
    auto* picture = static_cast<HoSceneImage*>(lamp->renderable);
    EXPECT_EQ(picture->name(), name((folder.data("office") + "/lamp.png").c_str()));
    EXPECT_EQ(picture->blendMode(), 2);
    // The w and h records give the size of one cell as a share of the sheet: 1 / 0.25 = 4 columns
    // and 1 / 0.5 = 2 rows.
    EXPECT_EQ(picture->columns(), 4);
    EXPECT_EQ(picture->rows(), 2);
    EXPECT_EQ(picture->startFrame(), 2);
    EXPECT_FLOAT_EQ(picture->framesPerSecond(), 12.0f);
    // The d record's 1.5 is stored in hundredths: 1.5 * 100 = 150.
    EXPECT_EQ(picture->startDelay(), 150);

    // Groups: members the scene has, in record order.
    ASSERT_EQ(scene.groups.count(), 2);
    ESceneGroup* tools = scene.findGroup("tools");
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->fileValue1, 3);
    EXPECT_EQ(tools->fileValue2, 4);
    // The group has three c records, but nothing_here names no element and is dropped without
    // leaving a gap. The desk is listed in both groups, so membership is not exclusive.
    ASSERT_EQ(tools->members.count(), 2);
    EXPECT_EQ(tools->members[0], lamp);
    EXPECT_EQ(tools->members[1], desk);
    EXPECT_EQ(tools->selfValue.payload.object, tools);
    EXPECT_EQ(scene.findGroup("misc")->members.count(), 1);
}

// Runs the same records through the external converter and through the text reader, then compares
// complete dumps, so a field that one form reads differently shows up without its own assertion.
TEST(HoSceneFileTest, TextAndConvertedBinaryFormsGiveTheSameScene)
{
    ScopedDataFolder folder;
    folder.write("text/office.scene", kFullScene);
    // The extra .txt suffix keeps the source from being found as office.scene. The second load can
    // then succeed only by reading the converted file.
    folder.write("binary/office.scene.txt", kFullScene);
    const std::filesystem::path binary = folder.file("binary/office.sceneb");
    ASSERT_EQ(runCommand(testsupport::sceneconvPath() + " " +
                         shellQuote(folder.file("binary/office.scene.txt").string()) + " " +
                         shellQuote(binary.string())),
              0);
    ASSERT_TRUE(std::filesystem::exists(binary));

    StagedScene fromText("office", folder.data("text"));
    fromText.loadFile();
    StagedScene fromBinary("office", folder.data("binary"));
    fromBinary.loadFile();
    // Without this check two scenes that both failed to load would produce equal dumps and the
    // test would pass.
    ASSERT_EQ(fromText.scene.elements.count(), 2);
    // Picture names carry their folder; compare the rest.
    std::string textDump = dumpScene(fromText.scene);
    std::string binaryDump = dumpScene(fromBinary.scene);
    const std::string textFolder = folder.data("text");
    const std::string binaryFolder = folder.data("binary");
    // The search resumes at the start of the replaced text, not after it. The loop ends because
    // the binary folder's path does not contain the text folder's path; keep that true when
    // renaming the folders.
    for (size_t at = textDump.find(textFolder); at != std::string::npos; at = textDump.find(textFolder, at))
        textDump.replace(at, textFolder.size(), binaryFolder);
    EXPECT_EQ(textDump, binaryDump);
}

// Both forms exist side by side with different element names, so the name that arrives tells which
// file was read, and the count of one shows that they are not merged.
TEST(HoSceneFileTest, TheBinaryFormIsReadFirst)
{
    ScopedDataFolder folder;
    folder.write("office/office.scene", "O from_text\n");
    std::vector<uint8_t> binary = convertSceneText("O from_binary\n");
    // Building the string from iterators keeps zero bytes, which a C string would end at.
    folder.write("office/office.sceneb", std::string(binary.begin(), binary.end()));
    StagedScene test("office", folder.data("office"));
    test.loadFile();
    ASSERT_EQ(test.scene.elements.count(), 1);
    EXPECT_EQ(test.scene.elements[0]->name, name("from_binary"));
}

TEST(HoSceneFileTest, FallsBackToTheTemplatesFolder)
{
    ScopedDataFolder folder;
    // The templates folder lies outside the scoped folder, so the file name borrows the scoped
    // folder's name to avoid clashing with real templates.
    const std::string templateName = "tmpl_" + folder.name();
    const std::filesystem::path templates = std::filesystem::path(getDataPath()) / "data" / "templates";
    std::filesystem::create_directories(templates);
    writeFile(templates / (templateName + ".scene"), std::string("O from_template\n"));
    StagedScene test(templateName, folder.data("nowhere"));
    test.loadFile();
    // Removed before the assertions, because a failing ASSERT returns from the test at once and
    // would leave the file behind.
    std::filesystem::remove(templates / (templateName + ".scene"));
    ASSERT_EQ(test.scene.elements.count(), 1);
    EXPECT_EQ(test.scene.elements[0]->name, name("from_template"));

    // No file anywhere: the scene keeps what it has.
    StagedScene missing("nothing_" + folder.name(), folder.data("nowhere"));
    missing.loadFile();
    EXPECT_EQ(missing.scene.elements.count(), 0);
}

TEST(HoSceneFileTest, MediaBySuffix)
{
    ScopedDataFolder folder;
    folder.write("office/office.scene",
                 "O intro.ogv\n"
                 "O local.ogv\n"
                 "O hero_02.spine\n"
                 "O glow.shader\n"
                 "O fire.anim\n"
                 "I unused.png\n");
    // Puts the second video into the scene's folder. intro.ogv is not there, so its path falls to
    // data/movies, while local.ogv resolves beside the scene file.
    folder.write("office/local.ogv", "not empty");
    StagedScene test("office", folder.data("office"));
    test.loadFile();
    HoScene& scene = test.scene;
    ASSERT_EQ(scene.elements.count(), 5);
    // Five elements but four records: fire.anim becomes a renderable of its element instead of a
    // media record.
    ASSERT_EQ(scene.mediaRecords.size(), 4u);
    EXPECT_EQ(scene.mediaRecords[0].kind, HoSceneMediaRecord::kVideo);
    EXPECT_EQ(scene.mediaRecords[0].path, "data/movies/intro.ogv");
    EXPECT_FLOAT_EQ(scene.elements[0]->active.payload.number, 1.0f);
    EXPECT_EQ(scene.mediaRecords[1].path, folder.data("office") + "/local.ogv");
    EXPECT_EQ(scene.mediaRecords[2].kind, HoSceneMediaRecord::kSpine);
    // "hero_02.spine" loses its number and extension, and the remaining "hero" names the folder,
    // the atlas and the skeleton. Numbered elements can thus share one set of files.
    EXPECT_EQ(scene.mediaRecords[2].path, "data/spine/hero/hero.atlas");
    EXPECT_EQ(scene.mediaRecords[2].secondPath, "data/spine/hero/hero.json");
    // The Spine element holds its object, loaded when the element locks.
    ASSERT_NE(scene.elements[2]->spine, nullptr);
    EXPECT_EQ(scene.elements[2]->spine->getAtlasPath(), "data/spine/hero/hero.atlas");
    EXPECT_EQ(scene.elements[2]->spine->getSkeletonPath(), "data/spine/hero/hero.json");
    EXPECT_EQ(scene.elements[2]->spine->ownerName(), "office");
    EXPECT_FALSE(scene.elements[2]->spineLoaded);
    EXPECT_EQ(scene.elements[0]->spine, nullptr);
    // Its files are missing: the first lock deletes it.
    scene.elements[2]->lockResources();
    EXPECT_EQ(scene.elements[2]->spine, nullptr);
    scene.elements[2]->unlockResources();
    EXPECT_EQ(scene.mediaRecords[3].kind, HoSceneMediaRecord::kShader);
    EXPECT_EQ(scene.mediaRecords[3].path, "data/shaders/glow.shader");
    // A frame animation becomes the picture, whatever the path says.
    ASSERT_NE(scene.elements[4]->renderable, nullptr);
    EXPECT_EQ(scene.elements[4]->renderable->kind(), kRenderableAnimation);
}

// Announced counts are tried above their limit, below zero and far beyond what the file contains.
TEST(HoSceneFileTest, CountsAreLimited)
{
    ScopedDataFolder folder;
    std::string text = "O shape\nq 150\nQ 150\n";
    for (int i = 0; i < 120; ++i)
        text += "u " + std::to_string(i) + "\nv 1\n";
    text += "Q -5\nO path\nX 1000000\nK 0 1\nK 1 2\n";
    folder.write("office/office.scene", text);
    StagedScene test("office", folder.data("office"));
    logReset();
    test.loadFile();
    ESceneElement* shape = test.scene.elements[0];
    EXPECT_EQ(shape->hotspotCount, 100);
    EXPECT_EQ(shape->hotspots[0].count, 100);
    // Points arrive with x = 0, 1, 2 and so on, so index 99 holding 99 shows that the first
    // hundred are kept and the last twenty dropped.
    EXPECT_FLOAT_EQ(shape->hotspots[0].points[99].x, 99.0f);
    // "Q -5" still moves on to the second polygon, with its count raised to 0.
    EXPECT_EQ(shape->hotspots[1].count, 0);
    // A track announcing more keys than the data can hold gets room for
    // what the rest of the file could give.
    ASSERT_EQ(test.scene.tracks.count(), 1);
    EXPECT_LE(test.scene.tracks[0]->capacity(), 2);
    EXPECT_EQ(test.scene.tracks[0]->keyCount(), 2);
    EXPECT_TRUE(logHas("track of 1000000 keys"));
    logReset();
}

TEST(HoSceneFileTest, NestedFilesAddToTheSceneWithinLimits)
{
    ScopedDataFolder folder;
    // Covers a nested name without extension, one with a folder and extension, a file that names
    // itself and a path that climbs out of the data folder.
    folder.write("office/office.scene", "O first\nL extra\nL sub/more.scene\nL office\nL ../../../../etc/x\n");
    folder.write("office/extra.scene", "O from_extra\nL office\n");
    folder.write("office/sub/more.scene", "O from_more\n");
    folder.write("office/deep.scene", "O deep\nL deep2\n");
    // Writes deep2 to deep11, each naming the next. With deep itself that is a chain of eleven
    // files, which must stay longer than kSceneFileMaxDepth for the limit to be reached.
    for (int i = 2; i < 12; ++i)
        folder.write("office/deep" + std::to_string(i) + ".scene",
                     "O deep" + std::to_string(i) + "\nL deep" + std::to_string(i + 1) + "\n");
    logReset();
    StagedScene test("office", folder.data("office"));
    test.loadFile();
    std::string names;
    for (ESceneElement* element : test.scene.elements)
        names += std::string(element->name) + " ";
    // Nested elements are appended where their L record stands. A second "first" would mean that
    // office had been entered again, from itself or from extra.
    EXPECT_EQ(names, "first from_extra from_more ");
    EXPECT_TRUE(logHas("already being read"));
    EXPECT_TRUE(logHas("leaves the data folder"));

    StagedScene deep("deep", folder.data("office"));
    deep.loadFile();
    // Each file adds one element, so the element count equals the number of files read, the
    // outermost included.
    EXPECT_EQ(deep.scene.elements.count(), kSceneFileMaxDepth);
    EXPECT_TRUE(logHas("nested scene files"));
    logReset();
}

TEST(HoSceneFileTest, PicturePathsStayInTheDataFolder)
{
    ScopedDataFolder folder;
    folder.write("office/office.scene", "O a\nI ../../../secret.png\nO b\nI /etc/passwd\nO c\nI pics/c.png\n");
    logReset();
    StagedScene test("office", folder.data("office"));
    test.loadFile();
    // A refused picture path costs the element its picture but not its existence, and the records
    // after it are still read.
    ASSERT_EQ(test.scene.elements.count(), 3);
    EXPECT_EQ(test.scene.elements[0]->renderable, nullptr);
    EXPECT_EQ(test.scene.elements[1]->renderable, nullptr);
    ASSERT_NE(test.scene.elements[2]->renderable, nullptr);
    EXPECT_EQ(test.scene.elements[2]->renderable->name(), name("pics/c.png"));
    EXPECT_TRUE(logHas("picture path"));
    logReset();
}

TEST(HoSceneFileTest, RecordsWithoutTheirItemAreSkipped)
{
    ScopedDataFolder folder;
    // Element records before any "O", a "c" before any "C", points before
    // "Q", a "w" without a picture and a "K" without a value.
    folder.write("office/office.scene", "W 5\nK 3 4\nc x\nO a\nu 1\nv 2\nw 0.5\nK 10 7\nQ 3\n");
    StagedScene test("office", folder.data("office"));
    test.loadFile();
    ASSERT_EQ(test.scene.elements.count(), 1);
    ESceneElement* a = test.scene.elements[0];
    // "W 5" came before the first O and is not held back for the element that follows.
    EXPECT_EQ(a->baseWidth, 0.0f);
    EXPECT_EQ(a->hotspotCount, 0);
    // "K 10 7" follows no value record, so it makes no track and sets no value, but its time still
    // counts towards the timeline of the current element.
    EXPECT_EQ(a->timelineLength, 10);
    EXPECT_EQ(test.scene.tracks.count(), 0);
}

TEST(HoSceneFileTest, DamagedBinaryFilesLoadAsFarAsTheyAreSound)
{
    ScopedDataFolder folder;
    std::vector<uint8_t> binary = convertSceneText("O a\nW 5\nO b\nt name_of_b\n");
    // Cut inside the last string.
    binary.resize(binary.size() - 6);
    folder.write("office/office.sceneb", std::string(binary.begin(), binary.end()));
    logReset();
    StagedScene test("office", folder.data("office"));
    test.loadFile();
    ASSERT_EQ(test.scene.elements.count(), 2);
    // Records that were complete before the cut keep their effect.
    EXPECT_FLOAT_EQ(test.scene.elements[0]->baseWidth, 5.0f);
    // The shortened string is not stored in part: the text key stays unset, although its element
    // exists.
    EXPECT_EQ(test.scene.elements[1]->textKey.type, vtNone);
    EXPECT_TRUE(logHas("is damaged"));
    logReset();
}

TEST(HoSceneFileTest, LongNamesBindTheirFirstCharactersAsTheirVariable)
{
    // "$" and at most 62 characters of the name.
    struct Case {
        size_t length;
        char letter;
    };
    // One length exactly at the limit, one just above and two well above. The letters differ
    // because the last three are all cut to 62 characters and would otherwise bind the same
    // variable.
    const Case cases[] = {{62, 'a'}, {63, 'b'}, {70, 'c'}, {120, 'd'}};
    ScopedDataFolder folder;
    std::string records;
    for (const Case& c : cases)
        records += "O " + std::string(c.length, c.letter) + "\n";
    folder.write("office/office.scene", records);
    StagedScene test("office", folder.data("office"));
    test.loadFile();
    ASSERT_EQ(test.scene.elements.count(), 4);
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        const std::string fullName(c.length, c.letter);
        ESceneElement* element = test.scene.elements[i];
        // Only the variable's name is shortened. The element keeps its full name and is found by
        // it.
        EXPECT_EQ(std::string(element->name), fullName) << c.length;
        EXPECT_EQ(test.scene.findElement(fullName.c_str()), element) << c.length;
        // For length 70 this looks up "$" and 62 letters, 63 characters in all; for length 62
        // nothing is cut.
        HoScriptVariable* variable =
            test.scene.scriptContext->getVariable(("$" + std::string(std::min<size_t>(c.length, 62), c.letter)).c_str());
        ASSERT_NE(variable, nullptr) << c.length;
        EXPECT_EQ(variable->value->payload.object, element) << c.length;
        EXPECT_FALSE(variable->saved);
    }
}

} // namespace
