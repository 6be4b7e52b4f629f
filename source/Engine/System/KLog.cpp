/*
 * Turns messages into timestamped lines for a file, a memory buffer or standard error, and probes
 * at start for another running copy of the game. A message is formatted before the log's mutex is
 * taken, then stamped and written while it is held, which keeps lines whole. Opening a file copies
 * the early buffer to its head without emptying it, so a file opened later begins with the same
 * lines. The probe reads the current game's state path and reports its own trouble through the
 * log.
 */
#include "Engine/System/KLog.h"

#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KGame.h"
#include "Engine/System/KStateFile.h"
#include "Engine/System/KSystem.h"
#include "Platform/System/PlatformInstanceLock.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Guards the log variables below. It is not recursive, so code that runs while it is held must not
// log.
std::mutex logLock;
FILE* logFile = nullptr;
bool logConsole = false;
KLogClock logClock = nullptr;
char earlyBuffer[kLogEarlyBufferSize];
std::size_t earlyUsed = 0;

std::tm localNow()
{
    std::time_t now = std::time(nullptr);
    std::tm result{};
    localtime_r(&now, &result);
    return result;
}

} // namespace

void logMessage(const char* format, ...)
{
    char message[kLogMaxMessage + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    std::lock_guard<std::mutex> guard(logLock);
    // The clock is called under the lock: an injected one must not use any log function.
    const std::tm t = logClock ? logClock() : localNow();
    // Holds the ten characters of "12:34:56: ", 2047 of message, the line feed and the terminator.
    char line[kLogMaxMessage + 13];
    int length = std::snprintf(line, sizeof line, "%02d:%02d:%02d: %s\n", t.tm_hour, t.tm_min, t.tm_sec, message);
    if (length < 0)
        return;
    // snprintf returns the length it wanted to write, which may exceed what the buffer holds.
    std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1);

    if (logFile) {
        std::fwrite(line, 1, size, logFile);
        std::fflush(logFile);
    } else {
        std::size_t room = kLogEarlyBufferSize - earlyUsed;
        // Stores only what fits: with 8180 bytes used, a 30-byte line leaves its first 12 bytes
        // here and later lines leave nothing.
        std::size_t take = std::min(room, size);
        std::memcpy(earlyBuffer + earlyUsed, line, take);
        earlyUsed += take;
    }
    if (logConsole) {
        std::fwrite(line, 1, size, stderr);
        std::fflush(stderr);
    }
}

bool logOpenFile(const char* path)
{
    platform::SaveFoundAtName found = platform::SaveFoundAtName::kNothing;
    bool opened = false;
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(logLock);
        if (logFile) {
            std::fclose(logFile);
            logFile = nullptr;
        }
        if (!path)
            return true;
        // Made afresh: a link at the name is removed, never written through.
        logFile = platform::SaveFiles::createAfresh(path);
        // Taken right after the creation, before later calls can change errno.
        error = errno;
        found = platform::SaveFiles::takeFoundAtName();
        opened = logFile != nullptr;
        if (opened) {
            std::fwrite(earlyBuffer, 1, earlyUsed, logFile);
            std::fflush(logFile);
        }
    }
    // Said once the log is open (its lock let go), into the new file; the
    // caller still reads why it could not be opened in errno.
    logFoundAtName(found, "System", path, "the log");
    errno = error;
    return opened;
}

void logSetConsole(bool enabled)
{
    std::lock_guard<std::mutex> guard(logLock);
    logConsole = enabled;
}

bool logConsoleEnabled()
{
    std::lock_guard<std::mutex> guard(logLock);
    return logConsole;
}

void logSetClock(KLogClock clock)
{
    std::lock_guard<std::mutex> guard(logLock);
    logClock = clock;
}

std::string logEarlyBuffer()
{
    std::lock_guard<std::mutex> guard(logLock);
    return std::string(earlyBuffer, earlyUsed);
}

void logReset()
{
    std::lock_guard<std::mutex> guard(logLock);
    if (logFile)
        std::fclose(logFile);
    logFile = nullptr;
    logConsole = false;
    logClock = nullptr;
    earlyUsed = 0;
    // Runs with logLock held, so it must not log.
    resetDamagedFileReports();
}

namespace {

constexpr std::size_t kMaxClassNameUnits = 255;

std::u16string windowClassName;
bool windowClassNameBuilt = false;
// Lives outside the probe so that the lock is still held after checkSingleInstance returns.
platform::InstanceLock instanceLock;

} // namespace

bool checkSingleInstance(const char* safeGameName)
{
    const char* name = safeGameName ? safeGameName : "";
    std::size_t length = strnlen(name, kMaxClassNameUnits);

    std::u16string className = u"__nirvo_wclass_";
    // Going through signed char makes the result the same on platforms where char is unsigned: the
    // byte 0xE9 becomes the unit 0xFFE9.
    for (std::size_t i = 0; i < length; ++i)
        className += static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(name[i])));
    className += u"__";
    // The prefix takes 15 units, so a name of up to 238 bytes keeps both closing underscores; a
    // longer one is cut at the end.
    className.resize(std::min(className.size(), kMaxClassNameUnits));
    windowClassName = className;
    windowClassNameBuilt = true;

    // The lock file carries the class name; separators in the game's name
    // cannot lead it out of the folder.
    std::string fileName = "__nirvo_wclass_" + std::string(name, length) + "__.lock";
    std::replace(fileName.begin(), fileName.end(), '/', '_');
    std::replace(fileName.begin(), fileName.end(), '\\', '_');
    KGame* game = KGame::current();
    // The state path is empty until createStatePath has run. Two copies notice each other only
    // when both pick the same folder here, so the probe must come at the same point of every
    // start.
    std::string folder = game && game->getStatePath()[0] ? game->getStatePath() : getAppDataFolder();
    const std::string lockPath = folder + "/" + fileName;
    const platform::InstanceLock::Result result = instanceLock.acquire(lockPath);
    if (instanceLock.removedLink())
        logFoundAtName(platform::SaveFoundAtName::kLink, "System", lockPath, "the single-instance lock");
    if (result == platform::InstanceLock::Result::Unavailable)
        logMessage("System: the single-instance lock %s cannot be taken (%s); a second copy of the game would not "
                   "be noticed",
                   lockPath.c_str(), std::strerror(instanceLock.lastError()));
    return result == platform::InstanceLock::Result::HeldElsewhere;
}

const std::u16string& getWindowClassName()
{
    return windowClassName;
}

bool isWindowClassNameBuilt()
{
    return windowClassNameBuilt;
}
