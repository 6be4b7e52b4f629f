/*
 * Gives the engine its system services: start-up and shutdown, the clock, folder and path
 * building, text conversion, message boxes and float-to-int conversion. Clock start, data path and
 * system description are fixed once by whichever function needs them first, so those getters work
 * before initializeSystem. Several path functions return one shared buffer, and a dialog takes its
 * text from another, so a caller must use or copy a result before the next such call. Message
 * boxes pass through one routine that logs, runs the hooks and falls back to standard error.
 */
#include "Engine/System/KSystem.h"

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KLog.h"
#include "Engine/Text/KTextEncoding.h"
#include "Platform/System/PlatformClock.h"
#include "Platform/System/PlatformFolders.h"
#include "Platform/System/PlatformInfo.h"
#include "Platform/System/PlatformLinks.h"
#include "Platform/System/PlatformMessageBox.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Set once (by the first caller of any of them) and read-only afterwards, so
// readers on other threads need no lock.
std::once_flag basicsOnce;
int64_t clockStart = 0;
bool highResolutionClock = false;
std::string dataPath;
std::string systemDescription;

// Cleared again by shutdownEngine, so the system can be initialized anew; the values from
// startBasics stay as they were.
std::atomic<bool> initialized{false};
bool exitHandlerRegistered = false;
std::string userName;

// Result buffer of resolveDataPath (when no buffer is given), resolveRelativePath and the user
// folder getters. Each such call overwrites the last result, and no lock guards it.
char sharedPath[kSharedPathSize];
// Callers fill this through getMessageBuffer, then showMessageDialog reads it.
char messageBuffer[kMessageBufferSize];

KModalHook hookBefore = nullptr;
KModalHook hookAfter = nullptr;

// Paths inside the data folder are at most this long on the original
// platform; relative joins keep that limit.
constexpr std::size_t kRelativePathLimit = 259;

// Sets the values below exactly once, even when threads race to it; the losers wait until the
// winner has finished.
void startBasics()
{
    std::call_once(basicsOnce, [] {
        clockStart = platform::monotonicMilliseconds();
        highResolutionClock = platform::hasHighResolutionClock();
        dataPath = platform::currentFolder();
        // One character appended: the assignment from a literal draws a
        // false overlap warning from gcc 12 at -O3.
        if (dataPath.empty())
            dataPath.push_back('.');
        systemDescription = platform::describeSystem();
    });
}

// Needs outSize of at least 1, since outSize - 1 would wrap at zero. A text that is too long is
// cut by bytes, which may split a UTF-8 character.
char* copyBounded(char* out, std::size_t outSize, const std::string& text)
{
    std::size_t length = std::min(text.size(), outSize - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return out;
}

// Reads at most limit bytes, so a longer text is shortened without looking for its end.
std::string cut(const char* text, std::size_t limit)
{
    if (!text)
        return {};
    return std::string(text, strnlen(text, limit));
}

void toForwardSlashes(std::string& path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

// True when path names folder or something inside it.
bool isInsideFolder(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0)
        return false;
    // The prefix must end at a separator: with the folder "/games/data", "/games/data/a" is inside
    // but "/games/database" is not. The last test serves a folder that itself ends in a slash,
    // such as "/".
    return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}

// A log line holds one line: line breaks of a message become blanks.
std::string singleLine(const char* text)
{
    std::string line = text ? text : "";
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

void showModal(const char* caption, const std::string& text, const char* buttonText)
{
    // Logged before the box opens, so the text is on record even if the process ends while the box
    // is up.
    logMessage("System: message \"%s\": %s", caption ? caption : "", singleLine(text.c_str()).c_str());
    if (hookBefore)
        hookBefore();
    if (!platform::messageBox().show(caption ? caption : "", text, buttonText ? buttonText : "")) {
        // No box could be shown (no display, no message-box service): the
        // standard error stream still reaches a player at a console.
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", singleLine(text.c_str()).c_str());
        std::fflush(stderr);
    }
    // Runs whether or not a box appeared, so whatever the first hook suspended is resumed.
    if (hookAfter)
        hookAfter();
}

// When the folder is unknown or cannot be created, the data folder takes its place, so callers get
// a usable path and not null.
const char* userFolder(const std::string& folder)
{
    if (folder.empty() || !platform::createFolders(folder))
        return resolveDataPath("");
    return copyBounded(sharedPath, sizeof sharedPath, folder);
}

} // namespace

void initializeSystem()
{
    // The exchange lets one caller through; a second one returns at once, possibly before the
    // first has finished.
    if (initialized.exchange(true))
        return;
    startBasics();
    logMessage("System: running on %s", systemDescription.c_str());
    // The steady clock reads the same on every processor: no thread has to be
    // bound to one.
    if (highResolutionClock)
        logMessage("System: using high-performance counter");
    else
        logMessage("System: using system time");
    logMessage("System: data path is %s", dataPath.c_str());
    userName = platform::userName();
    createFilesystemArchive();
    // Guards against a second registration when the system is initialized again after a shutdown.
    if (!exitHandlerRegistered) {
        exitHandlerRegistered = true;
        std::atexit(shutdownEngine);
    }
}

bool isSystemInitialized()
{
    return initialized.load();
}

// Also runs at process exit once initializeSystem has registered it, so an explicit call is
// followed by another one then.
void shutdownEngine()
{
    shutdownResources();
    initialized = false;
}

int getMilliseconds()
{
    startBasics();
    // Counts from the first use of startBasics. After about 24.8 days the result passes from
    // 2147483647 to -2147483648, so compare times by their difference and not by their size.
    uint64_t elapsed = static_cast<uint64_t>(platform::monotonicMilliseconds() - clockStart);
    // Wraps like the 32-bit counter of the original platform.
    return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(elapsed)));
}

const char* getDataPath()
{
    startBasics();
    return dataPath.c_str();
}

const char* getSystemDescription()
{
    startBasics();
    return systemDescription.c_str();
}

int getSystemVersionCode()
{
    return 0;
}

const char* getUserName()
{
    return userName.c_str();
}

char* resolveDataPath(const char* path, char* out, std::size_t outSize)
{
    if (!out) {
        out = sharedPath;
        outSize = sizeof sharedPath;
    }
    // Not even a terminator fits, and copyBounded needs one byte.
    if (outSize == 0)
        return out;
    startBasics();

    // Copied before anything is written, so path may point into the shared buffer itself.
    std::string relative = path ? path : "";
    toForwardSlashes(relative);
    // A full path into the data, application-data or documents folder stays as it is; other paths
    // are taken as relative to the data folder.
    if (!relative.empty() && relative[0] == '/' &&
        (isInsideFolder(relative, dataPath) || isInsideFolder(relative, platform::applicationDataFolder()) ||
         isInsideFolder(relative, platform::documentsFolder())))
        return copyBounded(out, outSize, relative);

    // One leading slash or colon is dropped: "gfx\a.png", "/gfx/a.png" and ":gfx/a.png" all end as
    // "gfx/a.png" below the data folder.
    std::size_t skip = (!relative.empty() && (relative[0] == '/' || relative[0] == ':')) ? 1 : 0;
    return copyBounded(out, outSize, dataPath + "/" + relative.substr(skip));
}

char* resolveRelativePath(const char* relative, const char* base)
{
    std::string rest = cut(relative, kRelativePathLimit);
    std::string folder = cut(base, kRelativePathLimit);
    toForwardSlashes(rest);
    toForwardSlashes(folder);
    // Each leading "../" takes one folder off the base: "../../x.ini" with the base "a/b/c"
    // becomes "a/x.ini". A base without a slash left stays, so "../x.ini" with "a" gives
    // "a/x.ini". Every pass shortens rest by three characters, which ends the loop.
    while (rest.find("../") != std::string::npos) {
        std::size_t slash = folder.rfind('/');
        if (slash != std::string::npos)
            folder.erase(slash);
        rest.erase(0, 3);
    }
    return copyBounded(sharedPath, kRelativePathLimit + 1, folder + "/" + rest);
}

// Returns the size in bytes with the terminator, not the number of units: "A" and a line feed
// become four units with the terminator, so 8. The text fills at most outUnits - 2 units. A null
// text gives an empty string and 2; without room for output the result is 0.
int convertUtf8ToUtf16(char16_t* out, const char* text, int outUnits)
{
    if (!out || outUnits <= 0)
        return 0;
    int used = 0;
    if (text) {
        int32_t position = 0;
        while (used < outUnits - 2) {
            uint32_t codePoint = decodeCharacter(kTextEncodingUtf8, text, position);
            if (codePoint == 0)
                break;
            char16_t units[2];
            int count;
            if (codePoint == '\n') {
                units[0] = u'\r';
                units[1] = u'\n';
                count = 2;
            } else if (codePoint >= 0x10000 && codePoint <= 0x10FFFF) {
                // U+1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten bits
                // 0xDE00.
                units[0] = static_cast<char16_t>(0xD800 + (((codePoint - 0x10000) >> 10) & 0x3FF));
                units[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
                count = 2;
            } else {
                units[0] = codePoint > 0x10FFFF ? u'?' : static_cast<char16_t>(codePoint);
                count = 1;
            }
            // A pair is never split: a code point that does not fit whole ends
            // the text.
            if (used + count > outUnits - 2)
                break;
            for (int i = 0; i < count; ++i)
                out[used++] = units[i];
        }
    }
    out[used] = 0;
    return 2 * (used + 1);
}

// Returns the bytes written with the terminator, or 0 when there is no output room. Line feeds
// grow to two bytes, so the output may be longer than the plain UTF-8 form.
int convertUtf16ToUtf8(char* out, const char16_t* text, int outBytes)
{
    if (!out || outBytes <= 0)
        return 0;
    int used = 0;
    if (text) {
        std::size_t position = 0;
        while (used < outBytes - 2) {
            uint32_t codePoint = text[position++];
            if (codePoint == 0)
                break;
            // Looking one unit ahead stays inside the text: the current unit is not the
            // terminator, so at worst the next one is. A surrogate without its partner is encoded
            // on its own.
            if (codePoint >= 0xD800 && codePoint <= 0xDBFF && text[position] >= 0xDC00 && text[position] <= 0xDFFF) {
                codePoint = (((codePoint - 0xD800) << 10) | (text[position] - 0xDC00u)) + 0x10000;
                ++position;
            }
            char bytes[4];
            int count;
            if (codePoint == '\n') {
                bytes[0] = '\r';
                bytes[1] = '\n';
                count = 2;
            } else {
                int32_t written = 0;
                encodeCharacter(bytes, written, codePoint, kTextEncodingUtf8);
                count = written;
            }
            // A character that does not fit whole ends the text, and one byte stays free for the
            // terminator.
            if (used + count > outBytes - 1)
                break;
            std::memcpy(out + used, bytes, count);
            used += count;
        }
    }
    out[used] = '\0';
    return used + 1;
}

std::FILE* openFileUtf8(const char* name, const char* mode)
{
    return platform::openFile(name, mode);
}

const char* getAppDataFolder()
{
    return userFolder(platform::applicationDataFolder());
}

const char* getDocumentsFolder()
{
    return userFolder(platform::documentsFolder());
}

void shellOpen(const char* text)
{
    if (!text)
        return;
    platform::openLink(text);
}

void showMessageBox(const char* caption, const char* text)
{
    showModal(caption, text ? text : "", nullptr);
}

int showMessageDialog(const char* caption, const char* buttonText)
{
    // A caller may have filled the whole buffer; this ends the loop below inside it.
    messageBuffer[sizeof messageBuffer - 1] = '\0';
    std::string body;
    for (const char* c = messageBuffer; *c; ++c)
        if (*c != '\r')
            body += *c;
    // Shows the copy, so hooks that write to the message buffer do not change the text on display.
    // The result is 0 whatever the player does.
    showModal(caption, body, buttonText);
    return 0;
}

char* getMessageBuffer()
{
    return messageBuffer;
}

void setMessageBoxHooks(KModalHook before, KModalHook after)
{
    hookBefore = before;
    hookAfter = after;
}

bool fileExists(const char* path)
{
    return platform::pathExists(path);
}

bool createFolders(const char* path)
{
    return path != nullptr && platform::createFolders(path);
}

void enumerateFolder(const char* folder, KFolderCallback callback, void* userData)
{
    if (!folder || !callback)
        return;
    platform::listFolder(folder, [&](const char* name, bool isFolder) { return callback(name, isFolder, userData); });
}

int roundToInt(float value)
{
    // NaN fails the range tests below, and converting it to int is undefined.
    if (std::isnan(value))
        return 0;
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The sum is made in double because
    // in float the largest value below 0.5 would round up to 1.
    const double shifted = value > 0.0f ? static_cast<double>(value) + 0.5 : static_cast<double>(value) - 0.5;
    // Values out of range, infinities included, stop at the int limits, as the cast would be
    // undefined for them.
    if (shifted >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (shifted <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(shifted);
}

int truncateToInt(float value, int fallback)
{
    // 2147483520 is the largest float below 2^31.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483520.0f)
        return fallback;
    // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. The bound itself, with either
    // sign, already gives the fallback.
    return static_cast<int>(value);
}
