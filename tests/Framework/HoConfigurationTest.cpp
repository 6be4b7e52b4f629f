/*
 * Checks the reading, lookup, saving and reloading of configuration files made of key=value lines.
 * Parsing tests read a text straight into a configuration that has no manager, while file tests
 * write into a temporary data folder and go through a resource manager, whose first reference
 * reads the file and whose last release empties it. Values keep the order of the file, lookups
 * return the first match, and a save writes the list back through a temporary file. Tests that
 * look for a log line, or for silence, empty the log before the action they watch.
 */
#include "Framework/HoConfiguration.h"

#include <cmath>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "DataFolderSupport.h"
#include "Engine/System/KLog.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformSaveFiles.h"

namespace {

using testsupport::ScopedDataFolder;

// A configuration outside any manager, read from a text.
struct LooseConfiguration {
    // The configuration needs its name and type from init before it reads the text; no file of
    // that name is opened.
    explicit LooseConfiguration(const char* text)
    {
        configuration.init(gameStringTable().internString("loose.cfg"), kResourceConfiguration);
        configuration.readText(text);
    }
    HoConfiguration configuration;
};

// One line or small file and the value expected for one key. The number and integer columns count
// only when numeric is true.
struct ParseCase {
    const char* name;
    const char* text;      // the file
    const char* key;       // looked up
    const char* expected;  // the value text, or null when the key is absent
    bool numeric;  // whether the readings below are checked
    float number;
    int32_t integer;
};

// A line is split at its first equals sign, and nothing around it is trimmed. In the integer
// reading '.' counts as '.' - '0' = -2, so 1.5 gives 1, then 10 - 2 = 8, then 80 + 5 = 85. For
// -0.25 the digits give 0, -2, -18 and -175, and the sign turns that into 175. A reading that
// starts with a space stops at once and gives 0.
const ParseCase kParseCases[] = {
    {"plain", "w=100", "w", "100", true, 100.0f, 100},
    {"later equals belong to the value", "a=b=c", "a", "b=c", false, 0, 0},
    // The readings stop at the first character at or below the space.
    {"spaces are kept in the key and the value", "speed = 2", "speed ", " 2", true, 0.0f, 0},
    {"a trimmed key is not found", "speed = 2", "speed", nullptr, false, 0, 0},
    {"line without equals has the empty key", "hello", "", "hello", false, 0, 0},
    {"empty key before equals", "=x", "", "x", false, 0, 0},
    {"comment line", ";a=1", ";a", nullptr, false, 0, 0},
    {"a space before ';' makes a value", " ;a=1", " ;a", "1", true, 1.0f, 1},
    {"keys compare with case", "Key=1", "key", nullptr, false, 0, 0},
    {"the first of two equal keys wins", "k=1\nk=2", "k", "1", true, 1.0f, 1},
    {"CR LF line ends", "a=1\r\nb=2\r\n", "b", "2", true, 2.0f, 2},
    {"CR line ends", "a=1\rb=2", "b", "2", true, 2.0f, 2},
    {"empty lines are skipped", "\n\n\nz=9\n\n", "z", "9", true, 9.0f, 9},
    {"trailing spaces stay in the value", "t=12  ", "t", "12  ", true, 12.0f, 12},
    {"empty value", "e=", "e", "", true, 0.0f, 0},
    // The integer reading folds every character as a digit: 1, '.', 5.
    {"decimal value", "v=1.5", "v", "1.5", true, 1.5f, 85},
    {"negative decimal", "n=-0.25", "n", "-0.25", true, -0.25f, 175},
    {"negative whole", "n=-12", "n", "-12", true, -12.0f, -12},
    {"31 characters stay inline", "s=0123456789012345678901234567890", "s", "0123456789012345678901234567890",
     false, 0, 0},
    {"40-character number reads as its short form", "p=0.50000000000000000000000000000000000000", "p",
     "0.50000000000000000000000000000000000000", true, 0.5f, 0},
    {"dotted key", "hud.inventory.w=640", "hud.inventory.w", "640", true, 640.0f, 640},
    {"unknown key", "a=1", "never-interned-key-xyz", nullptr, false, 0, 0},
};

TEST(HoConfigurationTest, ParsesLinesAsTheFileHasThem)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        LooseConfiguration loose(c.text);
        HoConfiguration& cfg = loose.configuration;
        HoConfigurationValue* value = cfg.findValue(c.key);
        // A key that is not there gives back the caller's default from each of the three getters.
        // The defaults are unusual values, so a plain 0 would be noticed.
        if (c.expected == nullptr) {
            EXPECT_EQ(value, nullptr);
            EXPECT_STREQ(cfg.getString(c.key, "default"), "default");
            EXPECT_EQ(cfg.getInteger(c.key, -7), -7);
            EXPECT_EQ(cfg.getNumber(c.key, 2.5f), 2.5f);
            continue;
        }
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value->getText(), c.expected);
        EXPECT_STREQ(cfg.getString(c.key, "default"), c.expected);
        EXPECT_FLOAT_EQ(cfg.getNumber(c.key, -1.0f), value->number());
        if (c.numeric) {
            EXPECT_FLOAT_EQ(value->number(), c.number);
            // The row with the 40-character number is checked as a float only; the 0 in its
            // integer column is not an expectation.
            if (std::string(c.name).find("40-character") == std::string::npos) {
                EXPECT_EQ(value->integer(), c.integer);
            }
        }
    }
}

TEST(HoConfigurationTest, KeepsEveryLineInFileOrder)
{
    LooseConfiguration loose("b=2\n;c\na=1\nhello\nb=3\n");
    const auto& values = loose.configuration.values();
    // Five lines leave four values, because only the comment is dropped. The second b stays in the
    // list although a lookup by key stops at the first one.
    ASSERT_EQ(values.count(), 4);
    EXPECT_STREQ(values[0]->key(), "b");
    EXPECT_STREQ(values[1]->key(), "a");
    EXPECT_STREQ(values[2]->key(), "");
    EXPECT_STREQ(values[2]->getText(), "hello");
    EXPECT_STREQ(values[3]->getText(), "3");
    // Keys are interned: equal keys share one pointer.
    EXPECT_EQ(values[0]->key(), values[3]->key());
    EXPECT_EQ(values[0]->key(), gameStringTable().internString("b"));
}

TEST(HoConfigurationTest, LongValuesAreStoredAwayFromTheLine)
{
    // The value has 10000 characters, and its line still fits in the 16384 the reader keeps, so it
    // has to come back whole.
    std::string longText(10000, 'q');
    std::string file = "short=x\nlong=" + longText + "\n";
    LooseConfiguration loose(file.c_str());
    EXPECT_EQ(std::string(loose.configuration.getString("long", "")), longText);
    EXPECT_STREQ(loose.configuration.getString("short", ""), "x");
}

TEST(HoConfigurationTest, ALineLongerThanTheReaderKeepsItsStart)
{
    std::string value(20000, '7');
    std::string file = "k=" + value + "\nnext=1\n";
    LooseConfiguration loose(file.c_str());
    std::string read = loose.configuration.getString("k", "");
    // The line keeps 16384 characters, and "k=" takes two of them. The rest of the line is skipped
    // up to its end, so it does not turn up as a line of its own and "next" is still read.
    EXPECT_EQ(read.size(), size_t(16384 - 2)); // the line is cut, key included
    EXPECT_EQ(loose.configuration.getInteger("next", 0), 1);
}

TEST(HoConfigurationTest, ReadingAgainReplacesTheValues)
{
    LooseConfiguration loose("a=1\nb=2");
    // This pointer is held across the next reading on purpose. The value is no longer in the list
    // afterwards, but its memory and text must still be there.
    HoConfigurationValue* old = loose.configuration.findValue("a");
    loose.configuration.readText("a=5");
    EXPECT_EQ(loose.configuration.getInteger("a", 0), 5);
    EXPECT_EQ(loose.configuration.findValue("b"), nullptr);
    // A value handed out before stays readable.
    EXPECT_STREQ(old->getText(), "1");
    // A null text counts as an empty one: the old values go and none are added.
    loose.configuration.readText(nullptr);
    EXPECT_EQ(loose.configuration.values().count(), 0);
}

TEST(HoConfigurationTest, EmptyTextGivesNoValues)
{
    for (const char* text : {"", "\n", "\r\n\r\n", ";only a comment\n"}) {
        LooseConfiguration loose(text);
        EXPECT_EQ(loose.configuration.values().count(), 0) << text;
    }
}

TEST(HoConfigurationTest, SetTextSwitchesBetweenInlineAndLong)
{
    LooseConfiguration loose("");
    // A new value starts with empty text, which reads as 0 both ways, and it can be found by its
    // key at once.
    HoConfigurationValue* value = loose.configuration.addValue("added");
    EXPECT_STREQ(value->getText(), "");
    EXPECT_EQ(value->integer(), 0);
    EXPECT_EQ(value->number(), 0.0f);
    EXPECT_EQ(loose.configuration.findValue("added"), value);

    // These 44 characters are too many to be copied into the value, so it points at the caller's
    // text. The string has to stay alive and unchanged until the value is given another text.
    std::string longText = "3.25" + std::string(40, '0');
    value->setText(longText.c_str());
    EXPECT_EQ(value->getText(), longText.c_str()); // kept by pointer
    EXPECT_FLOAT_EQ(value->number(), 3.25f);
    // Two characters are stored in the value itself, so the pointer to the long text is gone. A
    // null text then reads as an empty string.
    value->setText("42");
    EXPECT_NE(value->getText(), longText.c_str());
    EXPECT_STREQ(value->getText(), "42");
    EXPECT_EQ(value->integer(), 42);
    value->setText(nullptr);
    EXPECT_STREQ(value->getText(), "");
}

TEST(HoConfigurationTest, NullKeyFindsNothing)
{
    LooseConfiguration loose("a=1");
    EXPECT_EQ(loose.configuration.findValue(nullptr), nullptr);
    EXPECT_STREQ(loose.configuration.getString(nullptr, "d"), "d");
}

TEST(HoConfigurationTest, IsReadAtItsFirstReferenceThroughTheManager)
{
    ScopedDataFolder folder;
    folder.write("data/game.cfg", "; settings\r\nhud.inventory.w=640\r\ntitle=Demo game\r\n");
    HoResourceManager manager;
    const std::string path = folder.data("data/game.cfg");

    // With false the manager makes the configuration without taking a reference, so the file is
    // not opened yet. The same path with true returns the same object and reads it.
    HoConfiguration* lazy = manager.getConfiguration(path.c_str(), false);
    EXPECT_EQ(lazy->values().count(), 0); // created, not read
    HoConfiguration* configuration = manager.getConfiguration(path.c_str(), true);
    EXPECT_EQ(configuration, lazy);
    EXPECT_EQ(configuration->getInteger("hud.inventory.w", 0), 640);
    EXPECT_STREQ(configuration->getString("title", ""), "Demo game");
    EXPECT_EQ(manager.findResource(path.c_str()), configuration);

    // The last release empties it; the next first reference reads it again.
    manager.release(configuration);
    EXPECT_EQ(configuration->values().count(), 0);
    manager.retain(configuration);
    EXPECT_EQ(configuration->getInteger("hud.inventory.w", 0), 640);
}

TEST(HoConfigurationTest, MissingOrEmptyFilesGiveEmptyConfigurationsSilently)
{
    ScopedDataFolder folder;
    folder.write("data/empty.cfg", "");
    HoResourceManager manager;
    // The log is compared with an empty text at the end, so whatever earlier work wrote has to go
    // first.
    logReset();
    for (const char* name : {"data/missing.cfg", "data/empty.cfg"}) {
        HoConfiguration* configuration = manager.getConfiguration(folder.data(name).c_str(), true);
        EXPECT_EQ(configuration->values().count(), 0) << name;
        EXPECT_EQ(configuration->getInteger("anything", 3), 3) << name;
    }
    EXPECT_EQ(logEarlyBuffer(), "");
}

TEST(HoConfigurationTest, AFileLargerThanTheBoundIsRefusedWithALogLine)
{
    ScopedDataFolder folder;
    // One long line: the reader keeps its start, so the file at the bound
    // reads as one value.
    const std::string atBound = "v=" + std::string(kHoConfigurationMaxFileSize - 2, '7');
    folder.write("data/at_bound.cfg", atBound);
    folder.write("data/over_bound.cfg", atBound + "\n");
    HoResourceManager manager;
    logReset();

    HoConfiguration* read = manager.getConfiguration(folder.data("data/at_bound.cfg").c_str(), true);
    EXPECT_EQ(read->values().count(), 1);
    EXPECT_EQ(logEarlyBuffer(), "");

    HoConfiguration* refused = manager.getConfiguration(folder.data("data/over_bound.cfg").c_str(), true);
    // A refused file leaves an empty configuration and not a null one, so lookups go on answering
    // with the default.
    EXPECT_EQ(refused->values().count(), 0);
    EXPECT_EQ(refused->getInteger("v", 3), 3);
    const std::string log = logEarlyBuffer();
    EXPECT_NE(log.find("Configuration: " + folder.data("data/over_bound.cfg") + " is larger than the 4194304 bytes"),
              std::string::npos)
        << log;
    logReset();
}

TEST(HoConfigurationTest, ReadingManyLinesKeepsEveryValueInOrder)
{
    // Far more lines than one block of the pool, a reload, then a value added.
    std::string text;
    // Each third line is followed by a comment and an empty line and the others end in CR LF, so
    // the reader has to skip lines and take both line ends throughout.
    for (int i = 0; i < 2500; ++i)
        text += "key" + std::to_string(i) + "=" + std::to_string(i) + (i % 3 == 0 ? "\n;note\n\n" : "\r\n");
    LooseConfiguration loose(text.c_str());
    HoConfiguration& configuration = loose.configuration;
    // The first pass checks the reading by LooseConfiguration, the second the one made at the end
    // of the first pass. A reading that added to the old list would show 5000 values instead of
    // 2500.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(configuration.values().count(), 2500);
        for (int i = 0; i < 2500; i += 499) {
            EXPECT_STREQ(configuration.values()[i]->key(), ("key" + std::to_string(i)).c_str());
            EXPECT_EQ(configuration.getInteger(("key" + std::to_string(i)).c_str(), -1), i);
        }
        configuration.readText(text.c_str());
    }
    configuration.addValue("extra")->setText("x");
    EXPECT_EQ(configuration.values().count(), 2501);
    EXPECT_STREQ(configuration.getString("extra", ""), "x");
}

TEST(HoConfigurationTest, ReloadsOnlyWhenTheFileTimeChanges)
{
    ScopedDataFolder folder;
    // The last argument is the time of the file. The tests set it themselves, so nothing depends
    // on how finely the system clock marks files.
    folder.write("data/c.cfg", "v=1", 10);
    HoResourceManager manager;
    HoConfiguration* configuration = manager.getConfiguration(folder.data("data/c.cfg").c_str(), true);
    ASSERT_EQ(configuration->getInteger("v", 0), 1);

    // Only the time is compared and not the text, so an edit that keeps the time stays unnoticed
    // until the time moves to 11.
    folder.write("data/c.cfg", "v=2", 10); // new text, same time: not read again
    configuration->loadIfChanged(&manager);
    EXPECT_EQ(configuration->getInteger("v", 0), 1);

    folder.setTime("data/c.cfg", 11);
    configuration->loadIfChanged(&manager);
    EXPECT_EQ(configuration->getInteger("v", 0), 2);
}

TEST(HoConfigurationTest, SaveWritesTheLinesBackAndRoundTrips)
{
    ScopedDataFolder folder;
    const std::string longValue = "0." + std::string(60, '5');
    const std::string source = "; dropped comment\r\n"
                               "a=b=c\r\n"
                               "speed = 2\r\n"
                               "hello\r\n"
                               "=bare after empty key\r\n"
                               " lead=space\r\n"
                               "long=" + longValue + "\r\n"
                               "k=1\r\nk=2\r\n";
    // What a save keeps: comments go, line ends become a single LF, and a value with an empty key
    // is written without its equals sign. Read again, such a line has no equals sign and gets the
    // empty key once more, which is why a second save produces the same bytes. Both lines with the
    // key k stay.
    const std::string expected = "a=b=c\n"
                                 "speed = 2\n"
                                 "hello\n"
                                 "bare after empty key\n"
                                 " lead=space\n"
                                 "long=" + longValue + "\n"
                                 "k=1\nk=2\n";
    folder.write("data/s.cfg", source);
    HoResourceManager manager;
    HoConfiguration* configuration = manager.getConfiguration(folder.data("data/s.cfg").c_str(), true);
    HoConfigurationValue* added = configuration->addValue("added");
    added->setText("7");

    ASSERT_TRUE(configuration->save());
    EXPECT_EQ(testsupport::readFile(folder.file("data/s.cfg")), expected + "added=7\n");
    // The temporary file has been moved over the real one, so none may be left beside it.
    EXPECT_FALSE(std::filesystem::exists(folder.file("data/s.cfg.temp")));

    // Read back and written again: the same bytes.
    configuration->readText(testsupport::readFile(folder.file("data/s.cfg")).c_str());
    ASSERT_TRUE(configuration->save());
    EXPECT_EQ(testsupport::readFile(folder.file("data/s.cfg")), expected + "added=7\n");
    EXPECT_EQ(std::string(configuration->getString("long", "")), longValue);
}

TEST(HoConfigurationTest, AFailedSaveKeepsTheOldFile)
{
    ScopedDataFolder folder;
    folder.write("data/keep.cfg", "old=1\n");
    // The file beside it that the save writes first cannot be made.
    std::filesystem::create_directories(folder.file("data/keep.cfg.temp"));
    HoResourceManager manager;
    HoConfiguration* configuration = manager.getConfiguration(folder.data("data/keep.cfg").c_str(), true);
    configuration->addValue("new")->setText("2");
    EXPECT_FALSE(configuration->save());
    EXPECT_EQ(testsupport::readFile(folder.file("data/keep.cfg")), "old=1\n");

    // The folder of this file does not exist, so the configuration is only made and not read, and
    // its save has no place to write.
    HoConfiguration* nowhere = manager.getConfiguration(folder.data("no/such/folder.cfg").c_str(), false);
    nowhere->addValue("x")->setText("1");
    EXPECT_FALSE(nowhere->save());
}

// The save goes through the save files' door as every save does: a link at
// its temporary's name is removed, never written through (the file it
// leads to keeps its bytes), and the file and its folder are synced.
TEST(HoConfigurationTest, TheSaveFollowsNoLinkAndIsSyncedLikeASave)
{
    ScopedDataFolder folder;
    folder.write("data/linked.cfg", "old=1\n");
    folder.write("outside.txt", "the player's own");
    // The link stands where the save puts its temporary file. Writing through it would overwrite
    // outside.txt.
    std::filesystem::create_symlink(folder.file("outside.txt"), folder.file("data/linked.cfg.temp"));
    HoResourceManager manager;
    HoConfiguration* configuration = manager.getConfiguration(folder.data("data/linked.cfg").c_str(), true);
    configuration->addValue("new")->setText("2");
    // The door counts the steps that pass through it. It is installed only around the save and
    // taken out before the checks, so the global setting does not outlive this object.
    platform::FaultInjectingSaveFiles door;
    platform::setSaveFiles(&door);
    const bool saved = configuration->save();
    platform::setSaveFiles(nullptr);
    EXPECT_TRUE(saved);
    EXPECT_EQ(testsupport::readFile(folder.file("data/linked.cfg")), "old=1\nnew=2\n");
    EXPECT_EQ(testsupport::readFile(folder.file("outside.txt")), "the player's own");
    EXPECT_EQ(door.calls(platform::FaultInjectingSaveFiles::Step::kSync), 1);
    EXPECT_EQ(door.calls(platform::FaultInjectingSaveFiles::Step::kSyncFolder), 1);
    logReset();
}

TEST(HoConfigurationTest, TwoThreadsReadTheSameFilesThroughOneManager)
{
    ScopedDataFolder folder;
    constexpr int kFiles = 20;
    for (int i = 0; i < kFiles; ++i)
        folder.write("data/t" + std::to_string(i) + ".cfg",
                     "index=" + std::to_string(i) + "\nshared.key=1\nkey" + std::to_string(i) + "=x\n");
    HoResourceManager manager;
    // Runs on both threads. Each round takes and drops a reference to each file, so a file may be
    // emptied by one thread just before the other one reads it again. While a thread holds its
    // reference, the values have to be complete.
    auto work = [&](bool* ok) {
        *ok = true;
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < kFiles; ++i) {
                std::string path = folder.data("data/t" + std::to_string(i) + ".cfg");
                HoConfiguration* configuration = manager.getConfiguration(path.c_str(), true);
                if (configuration->getInteger("index", -1) != i || configuration->getInteger("shared.key", 0) != 1)
                    *ok = false;
                manager.release(configuration);
            }
        }
    };
    // Each thread writes a flag of its own, and the second flag is read only after the join, so
    // the flags need no lock.
    bool ok1 = false, ok2 = false;
    std::thread loader(work, &ok2);
    work(&ok1);
    loader.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

} // namespace
