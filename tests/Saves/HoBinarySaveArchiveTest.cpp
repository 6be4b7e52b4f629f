#include "Saves/HoBinarySaveArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "FakeSaveLinks.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/SaveScramble.h"
#include "TestSupport.h"

namespace {

// The header: three chunks of 4 bytes, each with its check byte.
constexpr size_t kHeaderBytes = 15;

std::string bytesOf(const HoBinarySaveArchive& archive)
{
    return std::string(reinterpret_cast<const char*>(archive.bytes().data()), archive.bytes().size());
}

// A save of the value and a few plain fields.
std::string saveState(FakeSaveContent& content, EValue* value)
{
    HoBinarySaveArchive archive(&content.links);
    EXPECT_TRUE(archive.beginWrite());
    int32_t number = -123456;
    float ratio = 0.25f;
    uint64_t time = 0xFFFFFFFF00000001ULL;
    const char* name = gameStringTable().internString("profile");
    uint8_t tag = 'S';
    EXPECT_TRUE(archive.transferBytes(&tag, 1));
    EXPECT_TRUE(archive.transferInt(&number));
    EXPECT_TRUE(archive.transferFloat(&ratio));
    EXPECT_TRUE(archive.transferTime(&time));
    EXPECT_TRUE(archive.transferString(&name));
    EXPECT_TRUE(archive.transferValue(value));
    return bytesOf(archive);
}

// Raw chunks for hand-made files, scrambled as the archive stores them.
struct ChunkWriter {
    std::string bytes;
    void chunk(const void* data, uint32_t n)
    {
        uint32_t position = static_cast<uint32_t>(bytes.size());
        std::string stored(n, '\0');
        scrambleSaveBytes(reinterpret_cast<uint8_t*>(stored.data()), static_cast<const uint8_t*>(data), n,
                          position);
        bytes += stored;
        bytes += static_cast<char>(saveChunkCheck(reinterpret_cast<const uint8_t*>(stored.data()), n, position));
    }
    void word(int32_t value) { chunk(&value, 4); }
    ChunkWriter& header(int32_t first = 7, int32_t second = 7)
    {
        word(first);
        word(second);
        word(37);
        return *this;
    }
};

} // namespace

TEST(HoBinarySaveArchiveTest, EveryValueKindRoundTripsByteForByte)
{
    FakeSaveContent content;
    EValue value = content.everyKind();
    std::string first = saveState(content, &value);

    HoBinarySaveArchive loader(&content.links);
    ASSERT_TRUE(loader.openForReadBytes(first));
    EXPECT_EQ(loader.formatVersion(), 37);
    uint8_t tag = 0;
    int32_t number = 0;
    float ratio = 0;
    uint64_t time = 0;
    const char* name = nullptr;
    EValue loaded;
    ASSERT_TRUE(loader.transferBytes(&tag, 1));
    ASSERT_TRUE(loader.transferInt(&number));
    ASSERT_TRUE(loader.transferFloat(&ratio));
    ASSERT_TRUE(loader.transferTime(&time));
    ASSERT_TRUE(loader.transferString(&name));
    ASSERT_TRUE(loader.transferValue(&loaded));
    EXPECT_EQ(loader.remaining(), 0u);
    EXPECT_EQ(tag, 'S');
    EXPECT_EQ(number, -123456);
    EXPECT_EQ(ratio, 0.25f);
    EXPECT_EQ(time, 0xFFFFFFFF00000001ULL); // all 64 bits
    EXPECT_EQ(name, gameStringTable().internString("profile"));

    EValueArray* saved = value.asArray();
    EValueArray* restored = loaded.asArray();
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->count(), saved->count());
    for (int32_t i = 0; i < saved->count(); ++i) {
        SCOPED_TRACE(i);
        if ((*saved)[i] == nullptr) {
            EXPECT_EQ((*restored)[i], nullptr);
            continue;
        }
        ASSERT_NE((*restored)[i], nullptr);
        EXPECT_EQ((*restored)[i]->type, (*saved)[i]->type);
        if ((*saved)[i]->type != vtArray) {
            EXPECT_EQ((*restored)[i]->payload.time, (*saved)[i]->payload.time); // same pointer, float or time
        }
    }

    // Everything after the random header word is the same, byte for byte.
    std::string second = saveState(content, &loaded);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(second.substr(10), first.substr(10));
}

TEST(HoBinarySaveArchiveTest, TextsNullEmptyAndAtTheLimit)
{
    HoBinarySaveArchive archive;
    ASSERT_TRUE(archive.beginWrite());
    const char* none = nullptr;
    const char* empty = "";
    std::string longest(65535, 'x');
    const char* atLimit = longest.c_str();
    ASSERT_TRUE(archive.transferString(&none));
    ASSERT_TRUE(archive.transferString(&empty));
    ASSERT_TRUE(archive.transferString(&atLimit));
    // A null text is its length -1 alone; an empty one a zero-byte chunk too.
    EXPECT_EQ(archive.bytes().size(), kHeaderBytes + 5 + (5 + 1) + (5 + 65536));
    std::string tooLong(65536, 'x');
    const char* over = tooLong.c_str();
    EXPECT_FALSE(archive.transferString(&over));

    HoBinarySaveArchive loader;
    ASSERT_TRUE(loader.openForReadBytes(bytesOf(archive)));
    const char* text = "old";
    ASSERT_TRUE(loader.transferString(&text));
    EXPECT_EQ(text, nullptr);
    ASSERT_TRUE(loader.transferString(&text));
    EXPECT_EQ(text, gameStringTable().internString(""));
    ASSERT_TRUE(loader.transferString(&text));
    EXPECT_EQ(std::strlen(text), 65535u);
}

TEST(HoBinarySaveArchiveTest, DamagedOrShiftedChunksFail)
{
    HoBinarySaveArchive archive;
    ASSERT_TRUE(archive.beginWrite());
    int32_t value = 1234;
    ASSERT_TRUE(archive.transferInt(&value));
    std::string good = bytesOf(archive);
    for (size_t at = 0; at < good.size(); ++at) {
        SCOPED_TRACE(at);
        std::string changed = good;
        changed[at] = static_cast<char>(changed[at] ^ 0x10);
        std::string inserted = good;
        inserted.insert(at, 1, '\x5A');
        for (const std::string& bytes : {changed, inserted}) {
            HoBinarySaveArchive loader;
            int32_t read = 0;
            EXPECT_FALSE(loader.openForReadBytes(bytes) && loader.transferInt(&read) && loader.remaining() == 0);
        }
    }
}

TEST(HoBinarySaveArchiveTest, MalformedInputFails)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
    };
    auto file = [](auto&& body) {
        ChunkWriter writer;
        writer.header();
        body(writer);
        return writer.bytes;
    };
    ChunkWriter differing;
    differing.header(7, 8);
    const Case cases[] = {
        {"header words differ", differing.bytes, false},
        {"empty file", std::string(), false},
        {"text length below -1", file([](ChunkWriter& w) { w.word(vtText); w.word(-2); }), true},
        {"text length above 65535", file([](ChunkWriter& w) { w.word(vtText); w.word(65536); }), true},
        {"text shorter than its length", file([](ChunkWriter& w) { w.word(vtText); w.word(10); }), true},
        {"array count beyond the file", file([](ChunkWriter& w) { w.word(vtArray); w.word(1000000); }), true},
        {"negative array count", file([](ChunkWriter& w) { w.word(vtArray); w.word(-1); }), true},
        {"truncated kind", file([](ChunkWriter& w) { w.chunk("\x01\x00", 2); }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSaveLinks links;
        HoBinarySaveArchive loader(&links);
        ASSERT_EQ(loader.openForReadBytes(c.bytes), c.opens);
        if (!c.opens)
            continue;
        EValue value;
        EXPECT_FALSE(loader.transferValue(&value));
    }
}

TEST(HoBinarySaveArchiveTest, ReferencesToMissingThingsLoadNullAndParsedKindsLoadNone)
{
    FakeSaveContent content;
    EValue element = EValue::makeObject(content.door->object(), vtElement);
    EValue block = EValue::makeObject(nullptr, vtBlock);
    HoBinarySaveArchive archive(&content.links);
    ASSERT_TRUE(archive.beginWrite());
    ASSERT_TRUE(archive.transferValue(&element));
    ASSERT_TRUE(archive.transferValue(&block));

    FakeSaveLinks other; // a content without the scene "hall"
    other.add(vtElement, "door", other.add(vtScene, "cellar"));
    HoBinarySaveArchive loader(&other);
    ASSERT_TRUE(loader.openForReadBytes(bytesOf(archive)));
    EValue loaded;
    ASSERT_TRUE(loader.transferValue(&loaded));
    EXPECT_EQ(loaded.type, vtElement);
    EXPECT_EQ(loaded.payload.object, nullptr);
    ASSERT_TRUE(loader.transferValue(&loaded));
    EXPECT_EQ(loaded.type, vtNone);
}

// A value naming an element or a group whose scene went (unloaded or
// rebuilt) is saved as none, held alone or as an array's entry, and its
// name is never read.
TEST(HoBinarySaveArchiveTest, AValueWhoseElementOrGroupWentIsSavedAsNone)
{
    for (const int32_t kind : {static_cast<int32_t>(vtElement), static_cast<int32_t>(vtGroup)}) {
        SCOPED_TRACE(kind);
        FakeSaveContent content;
        FakeSaveContent::GoneValues gone = content.valuesOfAGoneThing(kind);

        HoBinarySaveArchive archive(&content.links);
        ASSERT_TRUE(archive.beginWrite());
        ASSERT_TRUE(archive.transferValue(&gone.held));
        ASSERT_TRUE(archive.transferValue(&gone.list));

        HoBinarySaveArchive loader(&content.links);
        ASSERT_TRUE(loader.openForReadBytes(bytesOf(archive)));
        EValue loaded = EValue::makeNumber(1);
        ASSERT_TRUE(loader.transferValue(&loaded));
        EXPECT_EQ(loaded.type, vtNone);
        EValue loadedList;
        ASSERT_TRUE(loader.transferValue(&loadedList));
        ASSERT_NE(loadedList.asArray(), nullptr);
        ASSERT_EQ(loadedList.asArray()->count(), 1);
        const EValue* loadedEntry = (*loadedList.asArray())[0];
        EXPECT_TRUE(loadedEntry == nullptr || loadedEntry->type == vtNone);
        EXPECT_EQ(loader.remaining(), 0u);
    }
}

// The game hands a save's bytes to the writer: the profile list whole
// (takeBytes, written as a plain file), a saved game deferred (takeDeferred,
// kept in turns). What the writer puts on the disk reads back.
TEST(HoBinarySaveArchiveTest, ASaveHandedToTheWriterReadsBack)
{
    struct Case {
        const char* name;
        bool deferred;
        HoSaveForm form;
    };
    const Case cases[] = {{"profiles.sav", false, HoSaveForm::kPlainBytes},
                          {"profile_a_main.sav", true, HoSaveForm::kRotatedBytes}};
    testsupport::TempDir folder;
    HoSaveWriter writer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        HoBinarySaveArchive archive;
        ASSERT_TRUE(c.deferred ? archive.beginDeferredWrite() : archive.beginWrite());
        int32_t value = 42;
        ASSERT_TRUE(archive.transferInt(&value));
        const std::string bytes = bytesOf(archive);
        if (c.deferred)
            writer.enqueue(path, archive.takeDeferred(), nullptr, c.form);
        else
            writer.enqueue(path, archive.takeBytes(), nullptr, c.form);
        writer.waitUntilIdle();
        EXPECT_EQ(testsupport::readFile(path), bytes);

        HoBinarySaveArchive loader;
        ASSERT_TRUE(loader.openForRead(path));
        int32_t read = 0;
        ASSERT_TRUE(loader.transferInt(&read));
        EXPECT_EQ(read, 42);
        loader.close();
        EXPECT_FALSE(loader.transferInt(&read)) << "closed";
    }
    EXPECT_FALSE(HoBinarySaveArchive().openForRead((folder / "missing.sav").string()));
}

// A file made outside the code (the fuzz seed): the key stream's constants and
// the value encodings are part of the format and must not drift.
TEST(HoBinarySaveArchiveTest, ReadsAFileMadeOutsideTheCode)
{
    std::string bytes = testsupport::readFile(testsupport::sourceDir() / "fuzz/corpus/save_binary/values.bin");
    FakeSaveLinks links;
    FakeSaveThing* hall = links.add(vtScene, "hall");
    FakeSaveThing* attic = links.add(vtScene, "attic");
    FakeSaveThing* element = links.add(vtElement, "a", hall);
    FakeSaveThing* item = links.add(vtInventoryItem, "a");
    HoBinarySaveArchive loader(&links);
    ASSERT_TRUE(loader.openForReadBytes(bytes));
    EValue values[9];
    for (EValue& value : values)
        ASSERT_TRUE(loader.transferValue(&value));
    EXPECT_EQ(loader.remaining(), 0u);
    EXPECT_EQ(values[0].payload.number, 3.5f);
    EXPECT_STREQ(values[1].payload.text, "hello");
    EXPECT_EQ(values[2].type, vtText);
    EXPECT_EQ(values[2].payload.text, nullptr);
    EXPECT_EQ(values[3].payload.object, element->object());
    EXPECT_EQ(values[4].payload.object, attic);
    EXPECT_EQ(values[5].payload.object, item);
    EXPECT_EQ(static_cast<FakeSaveThing*>(values[6].payload.object)->scene, attic); // a task made on demand
    EXPECT_EQ(values[7].payload.time, 0x123456789AULL);
    EValueArray* array = values[8].asArray();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->count(), 3);
    EXPECT_EQ((*array)[0]->payload.number, 2.0f);
    EXPECT_EQ((*array)[1], nullptr);
    EXPECT_EQ((*array)[2]->type, vtSound);
    EXPECT_EQ((*array)[2]->payload.object, nullptr); // no such sound here
}

// A save handed to the writer that fails at any step of its write leaves
// the previous save as it was, in both of the game's binary forms.
TEST(HoBinarySaveArchiveTest, AFailedWriteAtAnyStepKeepsThePreviousSave)
{
    using Step = platform::FaultInjectingSaveFiles::Step;
    for (HoSaveForm form : {HoSaveForm::kPlainBytes, HoSaveForm::kRotatedBytes}) {
        for (Step step : {Step::kCreate, Step::kWrite, Step::kFlush, Step::kSync, Step::kClose, Step::kRename}) {
            SCOPED_TRACE(static_cast<int>(step));
            testsupport::TempDir folder;
            std::string path = (folder / "profile.sav").string();
            testsupport::writeFile(path, "previous save");
            platform::FaultInjectingSaveFiles files;
            files.failAt(step, 1);
            platform::setSaveFiles(&files);
            {
                HoBinarySaveArchive archive;
                ASSERT_TRUE(archive.beginWrite());
                int32_t value = 1;
                ASSERT_TRUE(archive.transferInt(&value));
                HoSaveWriter writer;
                writer.enqueue(path, archive.takeBytes(), nullptr, form);
                writer.waitUntilIdle();
            }
            platform::setSaveFiles(nullptr);
            EXPECT_EQ(testsupport::readFile(path), "previous save");
        }
    }
    logReset();
}

// Keying and checking a chunk in one pass gives what the two passes give,
// wherever the chunk lies (the key stream wraps at 2^32).
TEST(HoBinarySaveArchiveTest, OnePassChunkScrambleMatchesTheSeparatePasses)
{
    struct Case {
        uint32_t n;
        uint32_t position;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {4, 15}, {255, 1000}, {65535, 4194000}, {300, 0xFFFFFF00u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        std::string plain(c.n, '\0');
        for (uint32_t i = 0; i < c.n; ++i)
            plain[i] = static_cast<char>(i * 37 + c.position);
        const auto* from = reinterpret_cast<const uint8_t*>(plain.data());
        std::string apart(c.n, '\0'), together(c.n, '\0');
        auto* apartBytes = reinterpret_cast<uint8_t*>(apart.data());
        scrambleSaveBytes(apartBytes, from, c.n, c.position);
        const uint8_t check =
            scrambleSaveChunk(reinterpret_cast<uint8_t*>(together.data()), from, c.n, c.position);
        EXPECT_EQ(together, apart);
        EXPECT_EQ(check, saveChunkCheck(apartBytes, c.n, c.position));
    }
}

// A save that outgrows its first room and several 4 MB steps holds exactly
// the chunks scrambled one by one; handing it over moves those bytes out and
// ends the save, so close then writes no file.
TEST(HoBinarySaveArchiveTest, ALargeSaveIsByteExactAndIsHandedOverWhole)
{
    HoBinarySaveArchive archive;
    ASSERT_TRUE(archive.beginWrite());
    ChunkWriter expected;
    expected.bytes = bytesOf(archive); // the header, with its random word
    ASSERT_EQ(expected.bytes.size(), kHeaderBytes);
    const uint32_t sizes[] = {0, 1, 4, 65535, 7, 40000, 65535, 65535};
    std::string data(HoBinarySaveArchive::kMaxChunk, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + 7);
    for (int round = 0; expected.bytes.size() < 9u * 1024 * 1024; ++round) {
        uint32_t n = sizes[round % std::size(sizes)];
        ASSERT_TRUE(archive.transferBytes(data.data(), n));
        expected.chunk(data.data(), n);
    }
    ASSERT_EQ(archive.size(), expected.bytes.size());
    EXPECT_TRUE(bytesOf(archive) == expected.bytes);

    const std::string taken = archive.takeBytes();
    EXPECT_TRUE(taken == expected.bytes);
    EXPECT_EQ(archive.size(), 0u);
    int32_t more = 1;
    EXPECT_FALSE(archive.transferInt(&more));

    HoBinarySaveArchive loader;
    ASSERT_TRUE(loader.openForReadBytes(taken));
    std::string back(HoBinarySaveArchive::kMaxChunk, '\0');
    for (int round = 0; loader.remaining() > 0; ++round) {
        uint32_t n = sizes[round % std::size(sizes)];
        ASSERT_TRUE(loader.transferBytes(back.data(), n));
        ASSERT_EQ(back.compare(0, n, data, 0, n), 0);
    }
}

// A deferred save makes, whenever asked, the bytes the same transfers give
// directly: chunks of every length (one length byte, or the long form),
// blocks outgrown, blocks mapped ahead, and a later save into the blocks of
// a larger one, whose old bytes must not show through.
TEST(HoBinarySaveArchiveTest, ADeferredSaveMakesTheBytesOfADirectOne)
{
    std::string data(HoBinarySaveArchive::kMaxChunk, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 29 + 3);
    const uint32_t sizes[] = {0, 1, 4, 8, 254, 255, 256, 65535, 3, 40000};
    auto transfers = [&](HoBinarySaveArchive& archive, size_t total) {
        FakeSaveContent content;
        EValue value;
        value.setText(gameStringTable().internString("kept"));
        for (int round = 0; archive.size() < total; ++round) {
            const uint32_t n = sizes[round % std::size(sizes)];
            ASSERT_TRUE(archive.transferBytes(data.data() + round % 7, n - (n == 65535 ? 7 : 0)));
            int32_t number = round;
            ASSERT_TRUE(archive.transferInt(&number));
            ASSERT_TRUE(archive.transferValue(&value));
        }
    };
    // Blocks mapped ahead (as for a content's first save) serve the first.
    auto spare = std::make_shared<HoBinaryTapeSpare>();
    spare->prepare(size_t{2} << 20);
    EXPECT_GE(spare->heldBytes(), size_t{2} << 20);
    const size_t totals[] = {3u * 1024 * 1024, 200000, 100};
    for (size_t total : totals) {
        SCOPED_TRACE(total);
        seedRandom(99);
        HoBinarySaveArchive direct;
        ASSERT_TRUE(direct.beginWrite());
        transfers(direct, total);
        const std::string expected = direct.takeBytes();

        seedRandom(99);
        HoBinarySaveArchive deferred;
        ASSERT_TRUE(deferred.beginDeferredWrite(HoBinarySaveArchive::kFormatVersion, 0, spare));
        transfers(deferred, total);
        ASSERT_EQ(deferred.size(), expected.size());
        EXPECT_TRUE(bytesOf(deferred) == expected);
        std::shared_ptr<const HoSaveSource> source = deferred.takeDeferred();
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(deferred.takeDeferred(), nullptr);
        int32_t more = 1;
        EXPECT_FALSE(deferred.transferInt(&more));
        EXPECT_TRUE(source->make() == expected);
        EXPECT_TRUE(source->make() == expected) << "made again";
        source.reset();
        EXPECT_GT(spare->heldBytes(), 0u) << "the blocks are kept for the next save";
    }

    // The writer puts the made bytes on the disk.
    testsupport::TempDir folder;
    const std::string path = (folder / "deferred.sav").string();
    seedRandom(5);
    HoBinarySaveArchive direct;
    ASSERT_TRUE(direct.beginWrite());
    transfers(direct, 1000);
    seedRandom(5);
    HoBinarySaveArchive deferred;
    ASSERT_TRUE(deferred.beginDeferredWrite());
    transfers(deferred, 1000);
    HoSaveWriter writer;
    writer.enqueue(path, deferred.takeDeferred(), nullptr, HoSaveForm::kRotatedBytes);
    writer.waitUntilIdle();
    EXPECT_EQ(testsupport::readFile(path), direct.takeBytes());
}

// The spare keeps blocks for the next save while the writer still holds
// earlier saves' blocks: a save takes about its expected size's worth and
// gives back at once what it did not use, so with one save being made and
// one queued, a third still finds a save's worth ready. What comes back
// beyond what the spare keeps is freed.
TEST(HoBinarySaveArchiveTest, TheSpareKeepsASavesBlocksReadyWhileTheWriterHoldsOthers)
{
    constexpr size_t kSave = size_t{3} << 20;
    constexpr size_t kBlock = size_t{1} << 20;
    auto spare = std::make_shared<HoBinaryTapeSpare>();
    spare->setKeep(3 * kSave);
    spare->prepare(3 * kSave);
    ASSERT_EQ(spare->heldBytes(), 3 * kSave);
    const std::string payload(60000, 'p');
    auto save = [&](size_t bytes) {
        HoBinarySaveArchive archive;
        EXPECT_TRUE(archive.beginDeferredWrite(HoBinarySaveArchive::kFormatVersion, kSave, spare));
        for (size_t done = 0; done < bytes; done += payload.size())
            EXPECT_TRUE(archive.transferBytes(const_cast<char*>(payload.data()), 60000));
        return archive.takeDeferred();
    };
    // Handed to the writer, which holds it while it makes the file's bytes.
    std::shared_ptr<const HoSaveSource> made = save(kSave - kBlock);
    EXPECT_GE(spare->heldBytes(), 2 * kSave - kBlock) << "what the save left unused came back at once";
    // Another waits in the queue.
    std::shared_ptr<const HoSaveSource> queued = save(kSave - kBlock);
    EXPECT_GE(spare->heldBytes(), kSave) << "a save's worth is ready for the next";
    // The writer lets go of both: their blocks come back, up to what it keeps.
    made.reset();
    queued.reset();
    EXPECT_EQ(spare->heldBytes(), 3 * kSave);
    std::vector<HoBinaryTapeBlock> more(2);
    for (HoBinaryTapeBlock& block : more) {
        block.room = kBlock;
        block.bytes.reset(new char[kBlock]);
    }
    spare->give(std::move(more));
    EXPECT_EQ(spare->heldBytes(), 3 * kSave) << "no more than it keeps";
}

// An array that holds itself is saved with that entry as an empty array
// (saving it whole would never end); a saved value nests arrays at most
// kMaxArrayDepth deep, and a file nesting them deeper fails to load, however
// deep it goes.
TEST(HoBinarySaveArchiveTest, ArraysInsideThemselvesOrNestedTooDeepStayBounded)
{
    FakeSaveContent content;
    EValue looped = content.arrayHoldingItself();
    logReset();
    const std::string bytes = saveState(content, &looped);
    EXPECT_NE(logEarlyBuffer().find("holds itself"), std::string::npos) << logEarlyBuffer();
    logReset();
    HoBinarySaveArchive loader(&content.links);
    ASSERT_TRUE(loader.openForReadBytes(bytes));
    uint8_t tag = 0;
    int32_t number = 0;
    float ratio = 0.0f;
    uint64_t time = 0;
    const char* name = nullptr;
    ASSERT_TRUE(loader.transferBytes(&tag, 1) && loader.transferInt(&number) && loader.transferFloat(&ratio) &&
                loader.transferTime(&time) && loader.transferString(&name));
    EValue loaded;
    ASSERT_TRUE(loader.transferValue(&loaded));
    ASSERT_EQ(loaded.type, vtArray);
    ASSERT_EQ(loaded.asArray()->count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_EQ((*loaded.asArray())[i]->type, vtArray);
        EXPECT_EQ((*loaded.asArray())[i]->asArray()->count(), 0);
    }
    EXPECT_EQ(saveState(content, &loaded).substr(kHeaderBytes), bytes.substr(kHeaderBytes));

    // Files nesting arrays: up to kMaxArrayDepth load, deeper ones fail.
    auto nested = [](int levels) {
        ChunkWriter writer;
        writer.header();
        for (int level = 1; level <= levels; ++level) {
            writer.word(vtArray);
            writer.word(level < levels ? 1 : 0);
            if (level < levels)
                writer.chunk("\x01", 1);
        }
        return writer.bytes;
    };
    const struct {
        int levels;
        bool loads;
    } depths[] = {{HoBinarySaveArchive::kMaxArrayDepth, true},
                  {HoBinarySaveArchive::kMaxArrayDepth + 1, false},
                  {200000, false}};
    for (const auto& d : depths) {
        SCOPED_TRACE(d.levels);
        HoBinarySaveArchive deep(&content.links);
        ASSERT_TRUE(deep.openForReadBytes(nested(d.levels)));
        EValue value;
        EXPECT_EQ(deep.transferValue(&value), d.loads);
    }
}
