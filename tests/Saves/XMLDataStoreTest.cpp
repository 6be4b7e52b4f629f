/*
 * Checks XMLDataStore against files in temporary folders: a store is filled and saved, the file is
 * compared byte for byte, and a second store loads it back. The current save version comes through
 * a callback set for the whole class, so a test changes storedVersion while a VersionSource is
 * installed. Other tests feed in broken files or make a disk step fail, and check which file
 * survives.
 */
#include "Saves/XMLDataStore.h"

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "TestSupport.h"

namespace {

int storedVersion = 3;
int currentVersion() { return storedVersion; }

// Removes the callback in the destructor, so it is also gone when a failed ASSERT leaves the test
// early.
struct VersionSource {
    VersionSource() { XMLDataStore::setSaveVersionSource(currentVersion); }
    ~VersionSource() { XMLDataStore::setSaveVersionSource(nullptr); }
};

} // namespace

TEST(XMLDataStoreTest, SavesEntriesSubStoresAndTheVersionLast)
{
    testsupport::TempDir folder;
    VersionSource version;
    storedVersion = 3;
    XMLDataStore store("chest", folder.str().c_str());
    EXPECT_EQ(store.storePath(), folder.str() + "/chest_store.xml");
    store.clear();
    store.setValue("gold", "1|12");
    store.setValue("gold", "1|13"); // a second entry, not a replacement
    store.childStore("lid")->setValue("open", "1|1");
    store.setValue("save_revision", "1|7");
    // Only the first bar separates the leading number from the text: timestamp() gives
    // "noon|late", with the second bar kept.
    store.setValue("timestamp", "2|noon|late");
    ASSERT_TRUE(store.save());
    EXPECT_EQ(testsupport::readFile(store.storePath()),
              "<?xml version=\"1.0\"?>\n"
              "<value>\n"
              "\t<gold data=\"1|12\" />\n"
              "\t<gold data=\"1|13\" />\n"
              "\t<lid type=\"store\">\n"
              "\t\t<open data=\"1|1\" />\n"
              "\t</lid>\n"
              "\t<save_revision data=\"1|7\" />\n"
              "\t<timestamp data=\"2|noon|late\" />\n"
              "\t<save_version data=\"3\" />\n"
              "</value>\n");

    // The file says 3. It is deprecated only when the current version is higher (4); an equal
    // version or a file newer than the program (2) is not. saveVersion() stays 3, so it comes from
    // the file and not from the callback.
    for (int current : {2, 3, 4}) {
        storedVersion = current;
        XMLDataStore loaded("chest", folder.str().c_str());
        ASSERT_TRUE(loaded.load());
        EXPECT_EQ(loaded.saveVersion(), 3);
        EXPECT_EQ(loaded.isDeprecated(), current == 4) << current;
        EXPECT_EQ(loaded.saveRevision(), 7);
        EXPECT_EQ(loaded.timestamp(), "noon|late");
        XMLDataStoreValue lid = loaded.valueOf(loaded.root().child("lid"));
        EXPECT_EQ(lid.name(), "lid");
        EXPECT_STREQ(lid.asStore()->root().child("open").attribute("data").value(), "1|1");
    }
}

TEST(XMLDataStoreTest, HeaderTexts)
{
    struct Case {
        const char* revision;
        int expect;
    };
    // The part before the bar may be missing, and text without a number counts as revision 0.
    for (const Case& c : {Case{"1|7", 7}, Case{"7", 7}, Case{"", 0}, Case{"abc", 0}}) {
        XMLDataStore store("s", "/nowhere");
        ASSERT_TRUE(store.parse(std::string("<value><save_revision data='") + c.revision + "'/></value>"));
        EXPECT_EQ(store.saveRevision(), c.expect) << c.revision;
    }
}

TEST(XMLDataStoreTest, WhatDoesNotLoad)
{
    testsupport::TempDir folder;
    struct Case {
        const char* what;
        const char* text; // null: no file
        bool damaged;
    };
    // Not loaded and damaged are separate answers: a missing file or a bare <value/> has nothing
    // to load but is intact, while zero bytes lack even the document element and count as damaged.
    const Case cases[] = {
        {"missing file", nullptr, false},
        {"value without entries", "<value/>", false},
        {"parse error", "<value><a data='1'></value>", true},
        {"another document element", "<other><a data='1'/></other>", true},
        {"empty file", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = (folder / "box_store.xml").string();
        // The cases share one folder, so a ".damaged" file of an earlier case would falsify the
        // check below.
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".damaged");
        if (c.text != nullptr)
            testsupport::writeFile(path, c.text);
        XMLDataStore store("box", folder.str().c_str());
        EXPECT_FALSE(store.load());
        EXPECT_FALSE(store.isLoaded());
        EXPECT_EQ(store.isDamaged(), c.damaged);

        // Written back empty at once; a damaged file is set aside first.
        ASSERT_TRUE(store.saveEmpty());
        EXPECT_EQ(testsupport::readFile(path), "<?xml version=\"1.0\"?>\n<value />\n");
        EXPECT_EQ(std::filesystem::exists(path + ".damaged"), c.damaged);
        if (c.damaged) {
            EXPECT_EQ(testsupport::readFile(path + ".damaged"), c.text);
        }
    }
    logReset();
}

TEST(XMLDataStoreTest, EmptyFolderMeansTheStateFolder)
{
    XMLDataStore::setStateFolder("/state");
    XMLDataStore store("prefs", "");
    EXPECT_EQ(store.storePath(), "/state/prefs_store.xml");
    XMLDataStore::setStateFolder("");
    EXPECT_FALSE(XMLDataStore::constructSubStore(pugi::xml_node())->save());
}

TEST(XMLDataStoreTest, AFailedSaveKeepsThePreviousFile)
{
    testsupport::TempDir folder;
    XMLDataStore store("chest", folder.str().c_str());
    testsupport::writeFile(store.storePath(), "<value><gold data='1|1'/></value>");
    platform::FaultInjectingSaveFiles files;
    files.failAt(platform::FaultInjectingSaveFiles::Step::kSync, 1);
    platform::setSaveFiles(&files);
    store.setValue("gold", "1|2");
    // EXPECT and not ASSERT: an early return would skip the reset below and leave the platform
    // pointing at the destroyed local "files".
    EXPECT_FALSE(store.save());
    platform::setSaveFiles(nullptr);
    EXPECT_EQ(testsupport::readFile(store.storePath()), "<value><gold data='1|1'/></value>");
    logReset();
}
