#include "Engine/System/KSystem.h"

#include "Engine/System/KLog.h"
#include "Platform/System/PlatformClock.h"
#include "Platform/System/PlatformLinks.h"
#include "Platform/System/RecordingSpawner.h"
#include "Platform/System/PlatformMessageBox.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Gives the data folder as a std::string, so that the expected paths can be built by
// concatenation.
std::string dataPath()
{
    return getDataPath();
}

// A path is kept as it stands when it lies in the data folder or in one of the user's folders;
// otherwise one leading separator (slash, backslash or colon) is dropped, backslashes become
// slashes and the rest is joined to the data folder. Only one separator goes, so "//a" keeps its
// second slash. The prefix must end at a folder boundary: with a data folder of /opt/game,
// "/opt/game-other/x" is not inside it and becomes "/opt/game/opt/game-other/x".
TEST(KSystemTest, ResolveDataPathJoinsDataRelativePaths)
{
    const std::string d = dataPath();
    TempDir home;
    // Both variables must be set before the cases run, as the last two paths are recognised only
    // by lying in these folders.
    ScopedEnv xdgData("XDG_DATA_HOME", (home.str() + "/share").c_str());
    ScopedEnv xdgDocuments("XDG_DOCUMENTS_DIR", (home.str() + "/docs").c_str());

    struct Case {
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"data/a.png", d + "/data/a.png"},
        {"/data/a.png", d + "/data/a.png"},
        {"\\data\\a.png", d + "/data/a.png"},
        {"data\\scenes/s1.scene", d + "/data/scenes/s1.scene"},
        {":x", d + "/x"},
        {"//a", d + "//a"},
        {"", d + "/"},
        // Drive letters mean nothing here: such a path is data-relative too.
        {"C:/x/y.txt", d + "/C:/x/y.txt"},
        // Absolute paths elsewhere are taken as data-relative.
        {"/etc/passwd", d + "/etc/passwd"},
        {d + "-other/x", d + "/" + d.substr(1) + "-other/x"},
        // Paths the system built itself stay as they are.
        {d, d},
        {d + "/data/a.png", d + "/data/a.png"},
        {home.str() + "/share/Company/Game/options.cfg", home.str() + "/share/Company/Game/options.cfg"},
        {home.str() + "/docs/GameCE/shot.png", home.str() + "/docs/GameCE/shot.png"},
    };
    for (const Case& c : cases) {
        // With no buffer the answer is read from the pointer returned; it is copied into a string
        // at once, and the same path is then resolved into a buffer of the caller's, which must
        // give the same text.
        EXPECT_EQ(std::string(resolveDataPath(c.path.c_str(), nullptr)), c.expected) << c.path;
        char buffer[kSharedPathSize];
        EXPECT_EQ(std::string(resolveDataPath(c.path.c_str(), buffer, sizeof buffer)), c.expected) << c.path;
    }
}

// A result that is too long is cut, not refused: of eight bytes, seven hold text and the last the
// terminator. The pointer returned is the caller's own buffer.
TEST(KSystemTest, ResolveDataPathCutsToTheCallersBuffer)
{
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    char* result = resolveDataPath("data/a.png", buffer, sizeof buffer);
    EXPECT_EQ(result, buffer);
    EXPECT_EQ(std::string(buffer), (dataPath() + "/data/a.png").substr(0, 7));

    // A size of zero leaves no room even for a terminator, so the byte must stay untouched.
    char untouched = 'z';
    resolveDataPath("x", &untouched, 0);
    EXPECT_EQ(untouched, 'z');
}

// When the size is left out, the callee assumes kPathBufferSize bytes, so a caller that passes a
// smaller array must give its size.
TEST(KSystemTest, ResolveDataPathDefaultsToACallersBufferOf260Bytes)
{
    std::string longName(400, 'n');
    // The 16 extra bytes are a guard: the first of them must still hold its fill value after a
    // 400-character name has been cut.
    char buffer[kPathBufferSize + 16];
    std::memset(buffer, 'z', sizeof buffer);
    resolveDataPath(longName.c_str(), buffer);
    EXPECT_EQ(std::strlen(buffer), kPathBufferSize - 1);
    EXPECT_EQ(buffer[kPathBufferSize], 'z');
}

// The base is a folder, not a file: "b.png" from "data/scenes" stays inside "data/scenes". Each
// leading parent step removes one name from the base's end, so two steps from "data/scenes/s1"
// drop "s1" and "scenes" and leave "data". The first name is never removed, however many steps are
// left.
TEST(KSystemTest, ResolveRelativePathClimbsOneFolderPerParentStep)
{
    struct Case {
        const char* relative;
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"../../b.png", "data/scenes/s1", "data/b.png"},
        {"../b.png", "data/scenes/s1", "data/scenes/b.png"},
        {"b.png", "data/scenes", "data/scenes/b.png"},
        {"..\\b.png", "data\\scenes", "data/b.png"},
        // More steps than folders: the base keeps its last name.
        {"../../../b.png", "data/s", "data/b.png"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(resolveRelativePath(c.relative, c.base), c.expected) << c.relative << " from " << c.base;

    // The base alone is longer than the result may be, so the answer is cut to 259 characters and
    // a terminator.
    std::string longBase(300, 'b');
    EXPECT_EQ(std::strlen(resolveRelativePath("x.png", longBase.c_str())), 259u);
}

// Converts into a buffer of the given number of units and returns the text up to the terminator.
// The size handed over is in units, while the count returned through bytesOut is in bytes. It
// needs at least one unit: with none, no terminator is written and the '#' fill would be read as
// text.
std::u16string toUtf16(const std::string& text, int units, int* bytesOut = nullptr)
{
    std::vector<char16_t> buffer(units + 4, u'#');
    int bytes = convertUtf8ToUtf16(buffer.data(), text.c_str(), units);
    if (bytesOut)
        *bytesOut = bytes;
    return std::u16string(buffer.data());
}

// Text may take at most n - 2 units. In a buffer of four, 'a' and a surrogate pair would fit with
// the terminator (1 + 2 + 1), but the pair would bring the text to three units, so only 'a' is
// kept. A line feed is widened to CR LF and counts as two units.
TEST(KSystemTest, Utf8ToUtf16)
{
    struct Case {
        std::string text;
        int units;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"abc", 64, u"abc"},
        {"a\nb", 64, u"a\r\nb"},
        {"\xC3\xA9t\xC3\xA9", 64, u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", 64, u"\u20AC"},
        {"\xF0\x9F\x98\x80", 64, u"\U0001F600"},
        // n = 4: at most two units of text, the terminator always fits.
        {"abcdef", 4, u"ab"},
        // A pair or CR LF is never split.
        {"a\xF0\x9F\x98\x80", 4, u"a"},
        {"a\n", 4, u"a"},
        {"abc", 1, u""},
        {"abc", 2, u""},
        // A truncated sequence ends the text; a stray continuation byte
        // stands for itself.
        {"a\xC3", 64, u"a"},
        {"\x80z", 64, u"\u0080z"},
        {"\xED\xA0\x80", 64, std::u16string(1, char16_t(0xD800))},
    };
    for (const Case& c : cases) {
        int bytes = 0;
        std::u16string result = toUtf16(c.text, c.units, &bytes);
        EXPECT_EQ(result, c.expected) << c.text << " / " << c.units;
        // The count returned is in bytes and includes the terminator: "abc" gives 2 * (3 + 1) = 8.
        EXPECT_EQ(bytes, 2 * static_cast<int>(c.expected.size() + 1)) << c.text;
    }
}

// Size zero must return 0 and write nothing, not even the terminator.
TEST(KSystemTest, Utf8ToUtf16WritesNothingIntoAnEmptyBuffer)
{
    char16_t unit = u'#';
    EXPECT_EQ(convertUtf8ToUtf16(&unit, "abc", 0), 0);
    EXPECT_EQ(unit, u'#');
}

TEST(KSystemTest, Utf16ToUtf8)
{
    struct Case {
        std::u16string text;
        int bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {u"abc", 64, "abc"},
        {u"a\nb", 64, "a\r\nb"},
        {u"\u00E9\u20AC", 64, "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", 64, "\xF0\x9F\x98\x80"},
        // Lone surrogates are written in their three-byte forms.
        {std::u16string(1, char16_t(0xD800)), 64, "\xED\xA0\x80"},
        {std::u16string{char16_t(0xD800), u'a'}, 64, "\xED\xA0\x80" "a"},
        {std::u16string(1, char16_t(0xDC00)), 64, "\xED\xB0\x80"},
        // Whole code points only, and only while fewer than n - 2 bytes are
        // used.
        {u"abcdef", 4, "ab"},
        {u"a\u20AC", 4, "a"},
        {u"a\u00E9b", 5, "a\xC3\xA9"},
        {u"\U0001F600", 4, ""},
        {u"\U0001F600", 5, "\xF0\x9F\x98\x80"},
        {u"a\n", 3, "a"},
        {u"abc", 1, ""},
    };
    for (const Case& c : cases) {
        // Four spare bytes follow the size that is announced, so a write past it lands in memory
        // the test owns and shows as a changed '#'.
        std::vector<char> buffer(c.bytes + 4, '#');
        int written = convertUtf16ToUtf8(buffer.data(), c.text.c_str(), c.bytes);
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.bytes;
        EXPECT_EQ(written, static_cast<int>(c.expected.size() + 1));
        EXPECT_EQ(buffer[c.bytes], '#') << "wrote past the buffer";
    }
    char byte = '#';
    EXPECT_EQ(convertUtf16ToUtf8(&byte, u"abc", 0), 0);
    EXPECT_EQ(byte, '#');
}

TEST(KSystemTest, Utf8RoundTrip)
{
    // The literal is split before "e" because a hex escape takes in every hex digit that follows,
    // and 'e' is one.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC";
    char16_t wide[64];
    convertUtf8ToUtf16(wide, text.c_str(), 64);
    char back[64];
    convertUtf16ToUtf8(back, wide, 64);
    EXPECT_EQ(std::string(back), text);
}

// The value just below one half is there because adding 0.5 to it in float gives exactly 1, so
// rounding by adding a half and cutting would answer 1 instead of 0.
TEST(KSystemTest, RoundToIntRoundsHalvesAwayFromZero)
{
    const std::map<float, int> cases = {
        {0.0f, 0},  {0.5f, 1},   {-0.5f, -1}, {1.49f, 1},       {1.5f, 2},     {2.5f, 3},
        {-2.5f, -3}, {-1.49f, -1}, {0.49999997f, 0}, {1e9f, 1000000000}, {-1e9f, -1000000000},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(roundToInt(value), expected) << value;
    // Values outside the int range are clamped to its ends, and a NaN gives 0. The NaN is kept out
    // of the map, as it has no place in the map's ordering.
    EXPECT_EQ(roundToInt(3e9f), INT_MAX);
    EXPECT_EQ(roundToInt(-3e9f), INT_MIN);
    EXPECT_EQ(roundToInt(std::nanf("")), 0);
}

// The fake clock's time, which moves only when a test changes it.
int64_t fakeNow = 0;
int64_t fakeClock()
{
    return fakeNow;
}

// Works with differences from a first reading, so the clock's starting value does not matter.
TEST(KSystemTest, MillisecondsFollowTheClockAndWrapAt32Bits)
{
    fakeNow = 5'000'000;
    platform::setClockSource(fakeClock);
    int start = getMilliseconds();
    fakeNow += 1500;
    EXPECT_EQ(getMilliseconds(), start + 1500);
    // Adding 2^32 leaves the low 32 bits as they were, so the reading must not change. Callers
    // should therefore compare times by difference.
    fakeNow += int64_t(1) << 32;
    EXPECT_EQ(getMilliseconds(), start + 1500);
    // Taken out again, since the fake clock stands still for whoever reads it next.
    platform::setClockSource(nullptr);
}

// A fixed time of day, so that the stamps in front of log lines are always 08:01:02 and whole
// lines can be compared.
std::tm systemClockTime()
{
    std::tm t{};
    t.tm_hour = 8;
    t.tm_min = 1;
    t.tm_sec = 2;
    return t;
}

TEST(KSystemTest, InitializeLogsTheProbeOnceAndAgainAfterShutdown)
{
    // An earlier test in the same process may have initialised the system already; without this
    // shutdown the first call below could log nothing.
    shutdownEngine();
    logReset();
    logSetClock(systemClockTime);
    initializeSystem();
    EXPECT_TRUE(isSystemInitialized());
    std::string expected = std::string("08:01:02: System: running on ") + getSystemDescription() +
                           "\n08:01:02: System: using high-performance counter\n08:01:02: System: data path is " +
                           getDataPath() + "\n";
    EXPECT_EQ(logEarlyBuffer(), expected);

    // The second call finds the system initialised and must leave the emptied log empty.
    logReset();
    initializeSystem();
    EXPECT_EQ(logEarlyBuffer(), "");
    logReset();
}

// Names go in and come out as UTF-8. An existence check answers true for folders as well as for
// files.
TEST(KSystemTest, FilesAndFolders)
{
    TempDir dir;
    testsupport::writeFile(dir / "a.txt", "alpha");
    testsupport::writeFile(dir / "\xC3\xA9t\xC3\xA9.txt", "summer");
    std::filesystem::create_directories(dir / "sub");

    EXPECT_TRUE(fileExists((dir / "a.txt").c_str()));
    EXPECT_TRUE(fileExists((dir / "sub").c_str()));
    EXPECT_FALSE(fileExists((dir / "missing").c_str()));

    std::FILE* file = openFileUtf8((dir / "\xC3\xA9t\xC3\xA9.txt").c_str(), "rt");
    ASSERT_NE(file, nullptr);
    char text[16] = {};
    // Reads at most 15 bytes, so the zeroed array still ends the text.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 6u);
    std::fclose(file);
    EXPECT_STREQ(text, "summer");
    EXPECT_EQ(openFileUtf8((dir / "missing").c_str(), "rb"), nullptr);

    // A map makes the comparison independent of the order in which the folder lists its entries,
    // which is not fixed.
    std::map<std::string, bool> entries;
    enumerateFolder(
        dir.str().c_str(),
        [](const char* name, bool isFolder, void* data) {
            (*static_cast<std::map<std::string, bool>*>(data))[name] = isFolder;
            return true;
        },
        &entries);
    const std::map<std::string, bool> expected = {
        {".", true}, {"..", true}, {"a.txt", false}, {"\xC3\xA9t\xC3\xA9.txt", false}, {"sub", true}};
    EXPECT_EQ(entries, expected);

    int calls = 0;
    // A callback that returns false ends the listing at once, so just one entry is seen.
    enumerateFolder(
        dir.str().c_str(),
        [](const char*, bool, void* data) {
            ++*static_cast<int*>(data);
            return false;
        },
        &calls);
    EXPECT_EQ(calls, 1);

    // A null folder or a null callback must simply be accepted; the check is that both calls
    // return.
    enumerateFolder(nullptr, [](const char*, bool, void*) { return true; }, nullptr);
    enumerateFolder(dir.str().c_str(), nullptr, nullptr);
}

// The parent "xdg" does not exist beforehand, so the folders have to be made with their missing
// parents. When a variable is relative or absent, the answer comes from HOME: ".local/share" for
// data and "Documents" for documents.
TEST(KSystemTest, UserFoldersComeFromTheEnvironmentAndAreCreated)
{
    TempDir home;
    ScopedEnv homeEnv("HOME", home.str().c_str());
    {
        ScopedEnv data("XDG_DATA_HOME", (home.str() + "/xdg/data").c_str());
        ScopedEnv documents("XDG_DOCUMENTS_DIR", (home.str() + "/xdg/docs").c_str());
        EXPECT_EQ(std::string(getAppDataFolder()), home.str() + "/xdg/data");
        EXPECT_TRUE(std::filesystem::is_directory(home / "xdg/data"));
        EXPECT_EQ(std::string(getDocumentsFolder()), home.str() + "/xdg/docs");
        EXPECT_TRUE(std::filesystem::is_directory(home / "xdg/docs"));
    }
    {
        // Relative values are not valid for these variables.
        ScopedEnv data("XDG_DATA_HOME", "relative/data");
        ScopedEnv documents("XDG_DOCUMENTS_DIR", nullptr);
        EXPECT_EQ(std::string(getAppDataFolder()), home.str() + "/.local/share");
        EXPECT_TRUE(std::filesystem::is_directory(home / ".local/share"));
        EXPECT_EQ(std::string(getDocumentsFolder()), home.str() + "/Documents");
    }
}

// A regular file stands where the parent folder should be, so the folder cannot be created. The
// fallback ends in a slash, unlike the folder returned in the normal case.
TEST(KSystemTest, AnAppDataFolderThatCannotBeMadeFallsBackToTheDataFolder)
{
    TempDir home;
    testsupport::writeFile(home / "file", "not a folder");
    ScopedEnv data("XDG_DATA_HOME", (home.str() + "/file/data").c_str());
    EXPECT_EQ(std::string(getAppDataFolder()), dataPath() + "/");
}

using testsupport::RecordingSpawner;

TEST(KSystemTest, ShellOpenHandsTheTextOverAsOneArgument)
{
    RecordingSpawner spawner;
    platform::setProcessSpawner(&spawner);
    // The link is full of characters a shell would act on. It must arrive unchanged as a single
    // argument, with no shell in between to split or run parts of it.
    const std::string link = "https://example.com/?a=1&b=2; rm -rf ~ $(reboot) `id` | cat > x";
    shellOpen(link.c_str());
    shellOpen(nullptr);
    // Unregistered before the assertions: a failing ASSERT leaves the function, and the registered
    // pointer would then outlive the local spawner.
    platform::setProcessSpawner(nullptr);

    ASSERT_EQ(spawner.calls.size(), 1u);
    EXPECT_EQ(spawner.calls[0], (std::vector<std::string>{"xdg-open", link}));
}

// Counted in globals because the hooks are lambdas without captures and have no other place to
// keep state.
int hookBeforeCalls = 0;
int hookAfterCalls = 0;

class KSystemMessageTest : public testing::Test {
protected:
    void SetUp() override
    {
        logReset();
        logSetClock(systemClockTime);
        platform::setMessageBox(&m_box);
        // The counters outlive a single test, so they start from zero each time.
        hookBeforeCalls = hookAfterCalls = 0;
        setMessageBoxHooks([] { ++hookBeforeCalls; }, [] { ++hookAfterCalls; });
    }
    void TearDown() override
    {
        // Undoes SetUp before the fixture is destroyed; the registered pointer would otherwise
        // lead to a box that is gone.
        setMessageBoxHooks(nullptr, nullptr);
        platform::setMessageBox(nullptr);
        logReset();
    }
    platform::RecordingMessageBox m_box;
};

TEST_F(KSystemMessageTest, MessageBoxShowsAndLogsTheText)
{
    showMessageBox("Loading error.", "No content\nto load");
    ASSERT_EQ(m_box.messages.size(), 1u);
    EXPECT_EQ(m_box.messages[0].caption, "Loading error.");
    EXPECT_EQ(m_box.messages[0].text, "No content\nto load");
    EXPECT_EQ(hookBeforeCalls, 1);
    EXPECT_EQ(hookAfterCalls, 1);
    // The box keeps the line break, while the log turns it into a space so that a message stays on
    // one line.
    EXPECT_EQ(logEarlyBuffer(), "08:01:02: System: message \"Loading error.\": No content to load\n");
}

// A message box that no display can show.
class FailingMessageBox : public platform::MessageBox {
public:
    // Returning false tells the caller that nothing was shown, which sends the text to the error
    // stream.
    bool show(const std::string&, const std::string&, const std::string&) override
    {
        ++attempts;
        return false;
    }
    int attempts = 0;
};

// Covers both entry points: showMessageBox is handed its text, while showMessageDialog takes it
// from the shared message buffer. Either way the stream gets one line of caption and text, and the
// after hook still runs.
TEST_F(KSystemMessageTest, ABoxThatCannotBeShownGoesToTheErrorStream)
{
    FailingMessageBox failing;
    platform::setMessageBox(&failing);
    testing::internal::CaptureStderr();
    showMessageBox("Loading error.", "No content\nto load");
    std::snprintf(getMessageBuffer(), kMessageBufferSize, "Saving failed");
    showMessageDialog("Game", "Quit");
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failing.attempts, 2);
    EXPECT_EQ(console, "Loading error.: No content to load\nGame: Saving failed\n");
    EXPECT_EQ(hookAfterCalls, 2) << "the window gets its state back all the same";

    // A box that shows writes nothing there.
    platform::setMessageBox(&m_box);
    // Reading the captured text ended the first capture, so a new one is needed.
    testing::internal::CaptureStderr();
    showMessageBox("Loading error.", "No content to load");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(KSystemMessageTest, DialogShowsTheSharedMessageBuffer)
{
    // The dialog's text travels through the shared buffer, which must be filled before the call.
    // CR LF reaches the box as a plain line feed.
    std::snprintf(getMessageBuffer(), kMessageBufferSize, "first line\r\nsecond line");
    EXPECT_EQ(showMessageDialog("Game", "Quit"), 0);
    ASSERT_EQ(m_box.messages.size(), 1u);
    EXPECT_EQ(m_box.messages[0].caption, "Game");
    EXPECT_EQ(m_box.messages[0].text, "first line\nsecond line");
    EXPECT_EQ(m_box.messages[0].buttonText, "Quit");
    EXPECT_EQ(hookBeforeCalls, 1);
    EXPECT_EQ(hookAfterCalls, 1);
}

TEST_F(KSystemMessageTest, DialogReadsNoFurtherThanTheBuffer)
{
    // Fills the buffer to its last byte, leaving no terminator. The dialog must stop by the
    // buffer's size and show one character less than it holds.
    std::memset(getMessageBuffer(), 'x', kMessageBufferSize);
    showMessageDialog("Game", "Quit");
    ASSERT_EQ(m_box.messages.size(), 1u);
    EXPECT_EQ(m_box.messages[0].text.size(), kMessageBufferSize - 1);
}

} // namespace
