/*
 * Checks a document of task summaries kept per root and scene: the text it prints after writes,
 * the records it reads from text, and a trip through the queued writer and the zip on disk. One
 * helper builds the summaries, so the expected text follows from its fixed task name, items and
 * flagged second entry. The last test needs no document and checks the rule that turns an
 * element's values into one hint flag.
 */
#include "Saves/HoTasksDataDocument.h"

#include <gtest/gtest.h>

#include "Framework/HoStringTable.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/SaveZipFile.h"
#include "TestSupport.h"

namespace {

// Gives the scene one task whose entries take the states in order, with the flag set for index 1
// alone. States {1, 1, 1} therefore print as "111" with ElementsNoHintable "010", while a single
// state has no flagged entry and prints no such attribute.
HoSceneTaskSummary summary(const char* root, const char* scene, bool skip, std::vector<int> states)
{
    HoSceneTaskSummary result;
    result.rootName = root;
    result.sceneName = scene;
    result.skipStarted = skip;
    HoSceneTaskSummary::Task task;
    task.name = "find_key";
    for (size_t i = 0; i < states.size(); ++i)
        task.entries.push_back({states[i], i == 1});
    task.items = {"key", "lamp"};
    result.tasks.push_back(task);
    return result;
}

} // namespace

TEST(HoTasksDataDocumentTest, WritesFamiliesAndReplacesASceneInPlace)
{
    HoTasksDataDocument document;
    document.writeScene(summary("house", "hall", true, {0, 4, 2}));
    document.writeScene(summary("house", "attic", false, {5}));
    // The second write of hall must drop all of the first: neither its skip flag nor its states 0,
    // 4, 2 may show in the text.
    document.writeScene(summary("house", "hall", false, {1, 1, 1}));
    EXPECT_EQ(printSaveXml(document.document()),
              "<Content>\n"
              "\t<Scene RootSceneName=\"house\">\n"
              "\t\t<attic>\n"
              "\t\t\t<Task Name=\"find_key\" States=\"5\" TaskType=\"1\">\n"
              "\t\t\t\t<InventoryItem Name=\"key\" />\n"
              "\t\t\t\t<InventoryItem Name=\"lamp\" />\n"
              "\t\t\t</Task>\n"
              "\t\t</attic>\n"
              "\t\t<hall>\n"
              "\t\t\t<Task Name=\"find_key\" States=\"111\" ElementsNoHintable=\"010\" TaskType=\"1\">\n"
              "\t\t\t\t<InventoryItem Name=\"key\" />\n"
              "\t\t\t\t<InventoryItem Name=\"lamp\" />\n"
              "\t\t\t</Task>\n"
              "\t\t</hall>\n"
              "\t</Scene>\n"
              "</Content>\n");
}

TEST(HoTasksDataDocumentTest, ReadsRecordsWithDefaultsAndLinks)
{
    HoTasksDataDocument document;
    // The hint digits are fitted to the states: "plain" has three states and no digits and gets
    // "000", "cutoff" has two states and four digits and keeps "11".
    ASSERT_TRUE(document.loadText("<Content><Scene RootSceneName='house'><hall SkipStarted='1'>"
                                  "<Task Name='plain' States='042'/>"
                                  "<Task Name='cutoff' States='01' ElementsNoHintable='1111'/>"
                                  "<Task Name='zoom' States='0' TaskType='2'><InventoryItem Name='key'/></Task>"
                                  "<Task Name='go_to__cellar' TaskType='3'/>"
                                  "<Other/></hall></Scene></Content>"));
    std::optional<HoSceneTaskRecords> records = document.readScene("house", "hall");
    ASSERT_TRUE(records.has_value());
    EXPECT_TRUE(records->skipStarted);
    // The "Other" element is no task and is passed over.
    ASSERT_EQ(records->tasks.size(), 4u);
    EXPECT_EQ(records->tasks[0].name, gameStringTable().internString("plain"));
    EXPECT_EQ(records->tasks[0].noHint, "000");
    EXPECT_EQ(records->tasks[1].noHint, "11");
    // A task of type 2 links to the scene's name, an underscore and its own name; for type 3 the
    // link is what follows "go_to__" in the task's name.
    EXPECT_EQ(records->tasks[2].linkedScene, "hall_zoom");
    ASSERT_EQ(records->tasks[2].items.size(), 1u);
    EXPECT_EQ(records->tasks[3].linkedScene, "cellar");
    EXPECT_FALSE(records->tasks[3].hasStates);
    EXPECT_FALSE(document.readScene("house", "attic").has_value());
    EXPECT_FALSE(document.readScene("garden", "hall").has_value());
}

TEST(HoTasksDataDocumentTest, SavedThroughTheWriterAndLoadedBack)
{
    testsupport::TempDir folder;
    std::string path = (folder / "tasks_data.sav").string();
    HoTasksDataDocument document;
    document.writeScene(summary("house", "hall", true, {3, 2}));
    {
        HoSaveWriter writer;
        // Paused, the writer keeps the text in its queue, so the early load can find it nowhere
        // else.
        writer.pause();
        document.queueSave(writer, path);
        HoTasksDataDocument early;
        ASSERT_TRUE(early.load(path, false, &writer)); // the queued text, before the disk has it
        EXPECT_EQ(printSaveXml(early.document()), printSaveXml(document.document()));
        writer.resume();
    }
    HoTasksDataDocument loaded;
    ASSERT_TRUE(loaded.load(path, false));
    EXPECT_EQ(printSaveXml(loaded.document()), printSaveXml(document.document()));

    // A damaged file fails and leaves an empty summary that still records.
    testsupport::writeFile(path, "not a zip");
    EXPECT_FALSE(loaded.load(path, false));
    EXPECT_FALSE(loaded.loadText("<Content><unclosed></Content>"));
    loaded.writeScene(summary("house", "hall", false, {1}));
    EXPECT_TRUE(loaded.readScene("house", "hall").has_value());
}

TEST(HoTasksDataDocumentTest, NoHintDigit)
{
    struct Case {
        bool hasElement;
        float noHint;
        bool visible;
        float proActive;
        bool expect;
    };
    // The limit is one half: 0.5 and -0.5 set the flag and 0.49 does not. With noHint 0, an
    // invisible element is flagged at proActive 0.4 but not at 0.5.
    const Case cases[] = {
        {false, 1, false, 0, false}, {true, 0.5f, true, 1, true},  {true, 0.49f, true, 0, false},
        {true, 0, false, 0.4f, true}, {true, 0, false, 0.5f, false}, {true, -0.5f, true, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HoTasksDataDocument::noHintOf(c.hasElement, c.noHint, c.visible, c.proActive), c.expect)
            << c.noHint << " " << c.visible << " " << c.proActive;
}
