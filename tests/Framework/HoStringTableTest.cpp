#include "Framework/HoStringTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(HoStringTableTest, HashFollowsTheFoldingRule)
{
    struct Case {
        std::string text;
        uint32_t hash;
    };
    // Worked out separately from the rule: h = length, then for each hashed
    // character h ^= (h << 5) + (h >> 2) + c, c signed.
    const Case cases[] = {
        {"", 0u},
        {"a", 128u},             // 1 ^ (32 + 0 + 97)
        {"\xe9", 8u},            // 1 ^ (32 + 0 - 23): bytes above 127 count negative
        {"picked", 2244580041u},
        {"data/textures.cfg", 3016282907u},
        {"caf\xc3\xa9", 298092990u},
        {"abcdefghijklmnopqrstuvwxyz012345", 1971629092u},     // 32 bytes: step 1
        {"abcdefghijklmnopqrstuvwxyz0123456789", 3966168882u}, // 36 bytes: step 1
        {std::string(64, 'x'), 441013544u},                   // 64 bytes: step 3, 21 characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(hashString(c.text.c_str()), c.hash) << '"' << c.text << '"';
    EXPECT_EQ(hashString(nullptr), 0u);
    EXPECT_EQ(hashString("picked") % 6151, 178u); // its bucket in the resource index
}

TEST(HoStringTableTest, LongTextsHashOnlyTheirFirstPart)
{
    // 100 bytes: step 3, so only the first 33 characters are hashed.
    std::string base(100, 'k');
    std::string changedLate = base;
    changedLate[33] = 'Z';
    changedLate[99] = 'Q';
    std::string changedEarly = base;
    changedEarly[32] = 'Z';
    EXPECT_EQ(hashString(base.c_str()), hashString(changedLate.c_str()));
    EXPECT_NE(hashString(base.c_str()), hashString(changedEarly.c_str()));

    // Same bucket, still told apart by the text.
    HoStringTable table;
    const char* a = table.internString(base.c_str());
    const char* b = table.internString(changedLate.c_str());
    EXPECT_NE(a, b);
    EXPECT_EQ(table.findStringTableEntry(base.c_str())->text, a);
    EXPECT_EQ(table.findStringTableEntry(changedLate.c_str())->text, b);
    EXPECT_EQ(table.entryCount(), 2);
}

TEST(HoStringTableTest, InterningGivesOneStoredCopyPerText)
{
    HoStringTable table;
    std::string text = "door_left";
    const char* first = table.internString(text.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, text.c_str());
    EXPECT_STREQ(first, "door_left");
    text[0] = 'D'; // the table holds its own copy
    EXPECT_STREQ(first, "door_left");
    EXPECT_EQ(table.internString("door_left"), first);
    EXPECT_EQ(table.internString(first), first);
    EXPECT_EQ(table.entryCount(), 1);

    // Case matters.
    EXPECT_NE(table.internString("Door_left"), first);
    EXPECT_EQ(table.findStringTableEntry("DOOR_LEFT"), nullptr);
}

TEST(HoStringTableTest, NullIsNeverInterned)
{
    HoStringTable table;
    EXPECT_EQ(table.internString(nullptr), nullptr);
    EXPECT_EQ(table.storeString(nullptr), nullptr);
    EXPECT_EQ(table.addStringTableEntry(nullptr), nullptr);
    EXPECT_EQ(table.findStringTableEntry(nullptr), nullptr);
    EXPECT_EQ(table.entryCount(), 0);
}

TEST(HoStringTableTest, AddingATextAgainShadowsTheOlderEntry)
{
    HoStringTable table;
    static const char kOlder[] = "scene";
    static const char kNewer[] = "scene";
    EXPECT_EQ(table.addStringTableEntry(kOlder), kOlder);
    EXPECT_EQ(table.internString("scene"), kOlder);
    EXPECT_EQ(table.addStringTableEntry(kNewer), kNewer);
    EXPECT_EQ(table.findStringTableEntry("scene")->text, kNewer);
    EXPECT_EQ(table.internString("scene"), kNewer);
    EXPECT_EQ(table.entryCount(), 2);
}

TEST(HoStringTableTest, FixedNamesAreRegisteredInOrderAsTheLiteralsThemselves)
{
    ASSERT_EQ(HoStringTable::registeredNameCount(), 520);
    const char* const* names = HoStringTable::registeredNames();
    struct Expect {
        int index;
        const char* text;
    };
    const Expect expected[] = {
        {0, "picked"},      {1, "used"},          {2, "count"},         {11, "w"},
        {18, "y"},          {50, "scene"},        {104, "do"},          {120, "if"},
        {245, "BACKDROP"},  {248, "wpx_rate"},    {386, "always_10"},   {387, "slow_always"},
        {450, "is_collided"}, {512, "get_build_type"}, {519, "get_internet_state"},
    };
    for (const Expect& e : expected)
        EXPECT_STREQ(names[e.index], e.text) << e.index;

    // The whole order: a 64-bit FNV-1a digest of the names joined by commas.
    std::string joined;
    for (int i = 0; i < 520; ++i)
        joined += (i ? "," : "") + std::string(names[i]);
    uint64_t digest = 0xcbf29ce484222325ull;
    for (unsigned char c : joined)
        digest = (digest ^ c) * 0x100000001b3ull;
    EXPECT_EQ(joined.size(), 7009u);
    EXPECT_EQ(digest, 0x51bbb049ddec3356ull);

    std::set<std::string> unique(names, names + 520);
    EXPECT_EQ(unique.size(), 520u);

    HoStringTable table;
    table.registerNames();
    EXPECT_EQ(table.entryCount(), 520);
    for (int i = 0; i < 520; ++i)
        EXPECT_EQ(table.internString(names[i]), names[i]) << names[i];
    std::string picked = "picked";
    EXPECT_EQ(table.internString(picked.c_str()), names[0]);
    EXPECT_EQ(table.entryCount(), 520);

    table.registerNames(); // once per table
    EXPECT_EQ(table.entryCount(), 520);
}

TEST(HoStringTableTest, ANameInternedBeforeRegistrationKeepsItsPointer)
{
    // A key read from a configuration file before the fixed names are
    // registered must stay findable under the pointer it was stored with.
    HoStringTable table;
    const char* early = table.internString("picked");
    const char* other = table.internString("not_a_fixed_name");
    table.registerNames();
    EXPECT_EQ(table.internString("picked"), early);
    EXPECT_EQ(table.findStringTableEntry("picked")->text, early);
    EXPECT_EQ(table.internString("not_a_fixed_name"), other);
    EXPECT_EQ(table.internString("used"), HoStringTable::registeredNames()[1]);
    EXPECT_EQ(table.entryCount(), 521);
}

TEST(HoStringTableTest, GrowingKeepsEveryEntryAndTheNewestOfAText)
{
    // A text added twice, then enough texts to grow the table many times over:
    // the newer entry stays the one found, and every earlier text keeps its
    // pointer.
    HoStringTable table;
    static const char kOlder[] = "room_hall";
    static const char kNewer[] = "room_hall";
    table.addStringTableEntry(kOlder);
    table.addStringTableEntry(kNewer);
    std::vector<std::string> texts;
    std::vector<const char*> interned;
    for (int i = 0; i < 50000; ++i) {
        texts.push_back(std::to_string(i * 7919 % 100003)); // short texts, many alike
        interned.push_back(table.internString(texts.back().c_str()));
        if (i % 9973 == 0) {
            ASSERT_EQ(table.findStringTableEntry("room_hall")->text, kNewer) << i;
        }
    }
    EXPECT_EQ(table.entryCount(), 50002);
    EXPECT_EQ(table.internString("room_hall"), kNewer);
    for (int i = 0; i < 50000; ++i)
        ASSERT_EQ(table.internString(texts[i].c_str()), interned[i]) << texts[i];
    EXPECT_EQ(table.findStringTableEntry("100003"), nullptr);
}

TEST(HoStringTableTest, ChunksTakeATextOnlyWhenItFitsBelowTheirSize)
{
    HoStringTable table;
    // 65529 characters and the terminator: the first chunk has 65530 used.
    std::string filler(65529, 'f');
    const char* first = table.storeString(filler.c_str());
    EXPECT_EQ(table.chunkCount(), 1);

    // 65530 + 5 + 1 is not below 65536: a new chunk.
    const char* five = table.storeString("abcde");
    EXPECT_EQ(table.chunkCount(), 2);
    EXPECT_STREQ(five, "abcde");

    // 65530 + 4 + 1 is: the first chunk still takes it, right after the filler.
    const char* four = table.storeString("abcd");
    EXPECT_EQ(table.chunkCount(), 2);
    EXPECT_EQ(four, first + 65530);
    EXPECT_STREQ(four, "abcd");
    EXPECT_EQ(std::strlen(first), filler.size());
}

TEST(HoStringTableTest, TextsTooLongForAChunkGetTheirOwnStorage)
{
    HoStringTable table;
    struct Case {
        size_t length;
        int32_t chunksAfter;
    };
    // 65534 characters still fit an empty chunk; 65535 and more never fit one.
    const Case cases[] = {{65534, 1}, {65535, 1}, {70000, 1}, {1 << 20, 1}};
    for (const Case& c : cases) {
        std::string text(c.length, 'L');
        text.back() = 'e';
        const char* stored = table.internString(text.c_str());
        ASSERT_NE(stored, nullptr) << c.length;
        EXPECT_EQ(std::strlen(stored), c.length);
        EXPECT_EQ(stored[c.length - 1], 'e');
        EXPECT_EQ(table.internString(text.c_str()), stored);
        EXPECT_EQ(table.chunkCount(), c.chunksAfter) << c.length;
    }
    // Short texts keep going into chunks.
    EXPECT_STREQ(table.internString("short"), "short");
    EXPECT_EQ(table.chunkCount(), 2);
}

TEST(HoStringTableTest, ManyTextsFillManyChunksAndStayFindable)
{
    HoStringTable table;
    std::vector<std::string> texts;
    std::vector<const char*> interned;
    for (int i = 0; i < 20000; ++i) {
        texts.push_back("element_" + std::to_string(i) + "_" + std::string(i % 17, 'z'));
        interned.push_back(table.internString(texts.back().c_str()));
    }
    EXPECT_EQ(table.entryCount(), 20000);
    EXPECT_GT(table.chunkCount(), 4);
    for (int i = 0; i < 20000; ++i) {
        HoStringTableEntry* entry = table.findStringTableEntry(texts[i].c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text, interned[i]);
    }
}

TEST(HoStringTableTest, ThreadsInterningTheSameNewTextsAllGetOnePointer)
{
    HoStringTable table;
    table.registerNames();
    constexpr int kThreads = 8;
    constexpr int kTexts = 3000;
    std::vector<std::string> texts;
    for (int i = 0; i < kTexts; ++i)
        texts.push_back("shared_" + std::to_string(i));

    std::vector<std::vector<const char*>> results(kThreads, std::vector<const char*>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<int> order(kTexts);
            for (int i = 0; i < kTexts; ++i)
                order[i] = i;
            // Half the threads walk in the same order to collide head-on.
            if (t % 2 == 1)
                std::shuffle(order.begin(), order.end(), std::mt19937(t));
            for (int i : order) {
                std::string copy = texts[i]; // every thread brings its own copy
                results[t][i] = table.internString(copy.c_str());
                // Look-ups run beside the adds of the other threads.
                table.findStringTableEntry(texts[(i * 7) % kTexts].c_str());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(table.entryCount(), 520 + kTexts);
    for (int i = 0; i < kTexts; ++i) {
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(results[t][i], results[0][i]) << texts[i];
        EXPECT_STREQ(results[0][i], texts[i].c_str());
    }
}

TEST(HoStringTableTest, GameTableIsOneProcessWideObject)
{
    HoStringTable& table = gameStringTable();
    EXPECT_EQ(&table, &gameStringTable());
    const char* name = table.internString("HoStringTableTest_game_table");
    EXPECT_EQ(gameStringTable().findStringTableEntry("HoStringTableTest_game_table")->text, name);
}

TEST(HoStringTableTest, InternNameIsTheGameTablesPointerAndNullForNull)
{
    const char* name = internName("HoStringTableTest_intern_name");
    EXPECT_EQ(name, gameStringTable().findInterned("HoStringTableTest_intern_name"));
    const std::string copy = "HoStringTableTest_intern_name";
    EXPECT_EQ(internName(copy.c_str()), name);
    // Null stays null: never the empty name, which is a name like any other.
    EXPECT_EQ(internName(nullptr), nullptr);
    EXPECT_NE(internName(""), nullptr);
}
