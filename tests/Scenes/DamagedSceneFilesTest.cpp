// Damaged scene, frame-animation and particle files: each is read as before
// and gives one line naming the file and what is wrong, once however often
// the game reads it.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Engine/System/LogSupport.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoResourceManager.h"
#include "SceneTestSupport.h"
#include "Scenes/ESceneLoader.h"
#include "Scenes/HoParticleSystem.h"

namespace {

using scenetest::StagedScene;
using testsupport::ScopedDataFolder;

// How the game meets the file.
enum class DamagedReader {
    kRoom,      // the room "hall" of the folder reads its scene file
    kAnimation, // the room's element "door.anim" reads its frame animation
    kParticles, // the particle definition is fetched, then read again as the hot reload does
};

// Converts a scene text to the binary form and drops the last "cut" bytes, which must not exceed
// the converted size. With the default 0 the data stays whole, for a text that is itself
// incomplete.
std::string damagedBinaryScene(const std::string& text, size_t cut = 0)
{
    const std::vector<uint8_t> binary = convertSceneText(text);
    return std::string(binary.begin(), binary.end() - static_cast<std::ptrdiff_t>(cut));
}

// Reads what the case's reader reads, twice.
void readDamagedTwice(DamagedReader reader, const ScopedDataFolder& folder, const std::string& file)
{
    // Each pass builds its own manager or room, so a line held back in the second pass cannot
    // depend on anything those objects remember. The particle branch reads twice per pass, once in
    // the fetch and once in load(), which makes four readings for one expected line.
    for (int entry = 0; entry < 2; ++entry) {
        if (reader == DamagedReader::kParticles) {
            HoResourceManager manager;
            // Points the particle path of this manager at the scratch folder before the definition
            // is fetched.
            manager.getConfiguration("data/game.cfg", false)
                ->readText(("paths.particles=" + folder.name() + "/\n").c_str());
            HoParticleSystem* definition = getParticleSystem(&manager, folder.data(file).c_str());
            // A damaged definition must still come back as an object. A failure here returns from
            // this helper only; the caller goes on to its log counts.
            ASSERT_NE(definition, nullptr);
            definition->load();
        } else {
            // Serves both kRoom and kAnimation: the animation is reached through an element of the
            // room's scene, so "file" is not needed here.
            StagedScene room("hall", folder.data("hall"));
            room.loadFile();
        }
    }
}

// A PNG's first bytes where text is expected.
const std::string kDamagedPngStart = testsupport::bytesOf({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, '\r'});

TEST(DamagedSceneFilesTest, EachDamagedFileGivesItsLineOnce)
{
    struct Case {
        const char* what;
        DamagedReader reader;
        std::string file; // in the scratch folder
        // Written as it stands; a std::string, since several cases contain zero bytes.
        std::string bytes;
        // The text between the common prefix and the line break, compared in full.
        std::string line; // what is wrong
    };
    // Becomes 72 bytes in binary form, the base of three cut cases. Cutting 2 leaves 70, which is
    // 17 words and 2 bytes, so reading stops at 68. Cutting 4 leaves 68, whole words but without
    // the last number. Cutting 36 leaves 36, which ends inside the text that starts at byte 28.
    const std::string hall = "O hall_bg\nI hall_bg.png\nO door\nW 1024\n";
    // Several cases promise more than they hold. "X 1" announces one key and no K line follows,
    // hence "0 of 1"; "X 1000000" with a single K line is brought down to that 1 key. In the
    // polygon case no byte is cut off: "Q 4" is followed by just two u/v pairs, so the data ends
    // at a word boundary but inside the polygons. Overlong texts are quoted by their first 40
    // characters, which keeps the log line short.
    const Case cases[] = {
        // The room's scene file, text form.
        {"an empty text", DamagedReader::kRoom, "hall/hall.scene", "", "it is empty"},
        {"a text of blanks", DamagedReader::kRoom, "hall/hall.scene", " \n\r\n\t", "it holds no scene record"},
        {"binary bytes as text", DamagedReader::kRoom, "hall/hall.scene", kDamagedPngStart,
         "it holds binary data where text is expected (the byte 0x00 at offset 8)"},
        {"a text cut short", DamagedReader::kRoom, "hall/hall.scene", "O hall_bg\nI hall_bg.png\nO do",
         "it is cut short: its last line 'O do' has no line break, so it is not read"},
        {"a text cut after a tag", DamagedReader::kRoom, "hall/hall.scene", "O door\nW 180\nX",
         "it is cut short: its last line 'X' has no line break, so it is not read"},
        {"a text cut after a whole line", DamagedReader::kRoom, "hall/hall.scene", "O door\nW 180\nX 1\n",
         "it is cut short: it ends before the value 'x' of element 'door' has all its keys (0 of 1)"},
        {"a text too long for its field", DamagedReader::kRoom, "hall/hall.scene",
         "O " + std::string(130, 'n') + "\n",
         "its text '" + std::string(40, 'n') + "...' of 130 bytes is longer than 127 bytes; it is cut to 127"},
        {"a picture outside the game", DamagedReader::kRoom, "hall/hall.scene", "O door\nI ../../../secret.png\n",
         "its picture path '../../../secret.png' leaves the game folder; it is not shown"},
        {"a track longer than the file", DamagedReader::kRoom, "hall/hall.scene", "O door\nX 1000000\nK 0 1\n",
         "its track of 1000000 keys of element 'door' holds only the 1 the rest of the data can give"},
        // The room's scene file, binary form (read before the text form).
        {"an empty binary form", DamagedReader::kRoom, "hall/hall.sceneb", "", "it is empty"},
        {"random bytes", DamagedReader::kRoom, "hall/hall.sceneb",
         testsupport::bytesOf({0x9C, 0x4F, 0x11, 0xE2, 0x07, 0x00, 0x5A, 0x31, 'K', 0, 0, 0, 0x33, 0, 0, 0, 1, 2, 3, 4}),
         "its record at byte 0 has the tag 0x9C, which no record has; reading stopped at byte 8 (a record names "
         "an alternative its tag does not have)"},
        {"a binary form cut inside a word", DamagedReader::kRoom, "hall/hall.sceneb", damagedBinaryScene(hall, 2),
         "it is cut short: its size, 70 bytes, is no whole number of 4-byte words; reading stopped at byte 68 (a "
         "number runs past the end of the data)"},
        {"a binary form cut after a word", DamagedReader::kRoom, "hall/hall.sceneb", damagedBinaryScene(hall, 4),
         "it is cut short: at byte 68 a number runs past the end of the data; reading stopped there"},
        {"a binary form cut inside a text", DamagedReader::kRoom, "hall/hall.sceneb", damagedBinaryScene(hall, 36),
         "it is cut short: at byte 28 a text runs past the end of the data; reading stopped there"},
        {"a binary form cut after a whole record", DamagedReader::kRoom, "hall/hall.sceneb",
         damagedBinaryScene("O door\nq 1\nQ 4\nu 1\nv 2\nu 3\nv 4\n"),
         "it is cut short: it ends inside the hotspot polygons of element 'door'"},
        // The frame animation of the room's element.
        {"an empty animation", DamagedReader::kAnimation, "hall/door.anim", "", "it is empty"},
        {"binary bytes as an animation", DamagedReader::kAnimation, "hall/door.anim", kDamagedPngStart,
         "it holds binary data where text is expected (the byte 0x00 at offset 8)"},
        {"a huge frame range", DamagedReader::kAnimation, "hall/door.anim", "door_xx.png=0:2000000000\n",
         "its frame range 0-2000000000 of 'door_xx.png' is out of range (at most 4096 frames)"},
        {"a backward frame range", DamagedReader::kAnimation, "hall/door.anim", "door.png\ndoor_xx.png=9:2\n",
         "its frame range 9-2 of 'door_xx.png' is out of range (the last frame comes before the first)"},
        {"a huge frame count", DamagedReader::kAnimation, "hall/door.anim", "pause.png=x2000000000\n",
         "its frame count x2000000000 of 'pause.png' is out of range (1 to 4096)"},
        {"a negative duration", DamagedReader::kAnimation, "hall/door.anim", "Duration=-3\ndoor.png\n",
         "its duration -3 is out of range (0.01 to 10000000 seconds)"},
        {"a loop value neither 0 nor 1", DamagedReader::kAnimation, "hall/door.anim", "door.png\nLoops=7\n",
         "its Loops value 7 is out of range (0 or 1)"},
        {"an overlong animation name", DamagedReader::kAnimation, "hall/door.anim",
         "Animation=" + std::string(100, 'w') + "\n",
         "its animation name '" + std::string(40, 'w') + "...' is longer than 99 characters; the animation is "
         "skipped"},
        // A particle definition.
        {"two billion particles at once", DamagedReader::kParticles, "many.particles", "C 2000000000\nL 1\n",
         "its emission count 2000000000 is out of range (0 to 10000 particles; an emission makes at most 10000)"},
        {"a negative particle count", DamagedReader::kParticles, "few.particles", "C 1 -5\n",
         "its emission count 1 -5 is out of range (0 to 10000 particles; an emission makes at most 10000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case matters because the binary form is read before the text form:
        // a hall.sceneb left by an earlier case would hide the hall.scene of a later one.
        ScopedDataFolder folder;
        // The animation is read only if the room has an element naming it, so these cases need an
        // intact scene file beside the damaged animation.
        if (c.reader == DamagedReader::kAnimation)
            folder.write("hall/hall.scene", "O door.anim\nI door\n");
        folder.write(c.file, c.bytes);
        // Clears the log right before reading, so the counts below cover this case alone.
        logReset();
        readDamagedTwice(c.reader, folder, c.file);
        const std::string prefix = "Data: the file '" + folder.data(c.file) + "' is damaged: ";
        // Three counts close different gaps. The bare prefix finds a second, different complaint
        // about the same file; the full text with its line break finds wrong or trailing words;
        // the last one finds complaints about other files, such as the helper scene of an
        // animation case. The log is printed when one of the first two fails.
        EXPECT_EQ(testsupport::logCount(prefix), 1u) << logEarlyBuffer();
        EXPECT_EQ(testsupport::logCount(prefix + c.line + "\n"), 1u) << logEarlyBuffer();
        EXPECT_EQ(testsupport::logCount("Data: the file "), 1u) << "no other file is called damaged";
    }
    logReset();
}

TEST(DamagedSceneFilesTest, RandomBytesInEitherFormOfTheRoomAreNamed)
{
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 randomBytes(20261217);
    for (const char* form : {"hall/hall.scene", "hall/hall.sceneb"}) {
        // Sizes 1, 7 and 333 are no whole number of 4-byte words, the others are, so the binary
        // reader meets both kinds of ending.
        for (size_t size : {1u, 7u, 8u, 16u, 40u, 333u, 4096u}) {
            SCOPED_TRACE(std::string(form) + " of " + std::to_string(size) + " bytes");
            std::string bytes(size, '\0');
            for (char& byte : bytes)
                byte = static_cast<char>(randomBytes() & 0xFF);
            ScopedDataFolder folder;
            folder.write(form, bytes);
            logReset();
            readDamagedTwice(DamagedReader::kRoom, folder, form);
            // What is wrong depends on the bytes, so only the prefix is checked: one complaint,
            // whatever its reason.
            EXPECT_EQ(testsupport::logCount("Data: the file '" + folder.data(form) + "' is damaged: "), 1u)
                << logEarlyBuffer();
        }
    }
    logReset();
}

// The counterpart of the damaged cases: valid values, some at the edge of what is accepted, must
// not be reported.
TEST(DamagedSceneFilesTest, IntactFilesSayNothing)
{
    ScopedDataFolder folder;
    // "X 2" is followed by exactly two K lines, so the track is complete, and the last line ends
    // with a line break, so nothing looks cut short.
    folder.write("hall/hall.scene", "# the hall\nO hall_bg\nI hall_bg.png\nX 2\nK 0 1\nK 10 2\nC g:1:2\nc hall_bg\n");
    // A duration of 0 is accepted without a line, although the range named for -3 starts at 0.01.
    folder.write("hall/door.anim", "door_xx.png=1:12\nDuration=0\nLoops=0\nAnimation=open\npause.png=x5\n");
    // 10000 is the highest particle count still in range.
    folder.write("calm.particles", "C 3 10000\nL 1\n");
    logReset();
    readDamagedTwice(DamagedReader::kRoom, folder, "hall/hall.scene");
    // The first scene has no element for door.anim, so it is replaced before the animation is
    // read. The log is not cleared in between: the single count below covers all three readers.
    folder.write("hall/hall.scene", "O door.anim\nI door\n");
    readDamagedTwice(DamagedReader::kAnimation, folder, "hall/door.anim");
    readDamagedTwice(DamagedReader::kParticles, folder, "calm.particles");
    EXPECT_EQ(testsupport::logCount("Data: the file "), 0u) << logEarlyBuffer();
    logReset();
}

} // namespace
