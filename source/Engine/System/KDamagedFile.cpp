/*
 * Logs each distinct problem of a damaged file once, and looks for binary bytes in text. Path and
 * problem pairs are remembered in a mutex-guarded set until a reset empties it; the text check
 * keeps no state and returns its finding as words, empty if none.
 */
#include "Engine/System/KDamagedFile.h"

#include "Engine/System/KLog.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace {

std::mutex reportedLock;
// Callers hold reportedLock while they use the returned set.
std::set<std::pair<std::string, std::string>>& reportedFiles()
{
    static std::set<std::pair<std::string, std::string>> reported;
    return reported;
}

bool isTextControl(unsigned char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r' || byte == 0x1A;
}

} // namespace

void logDamagedFile(const std::string& path, const std::string& what)
{
    {
        std::lock_guard<std::mutex> hold(reportedLock);
        // The same path with another problem is a new pair and is still logged.
        if (!reportedFiles().emplace(path, what).second)
            return;
    }
    logMessage("Data: the file '%s' is damaged: %s", path.c_str(), what.c_str());
}

void resetDamagedFileReports()
{
    std::lock_guard<std::mutex> hold(reportedLock);
    reportedFiles().clear();
}

std::string binaryTextProblem(std::string_view bytes)
{
    // UTF-16 text holds zero bytes ('A' is 41 00 in little-endian), so a byte order mark skips the
    // scan.
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return std::string();
    for (size_t at = 0; at < bytes.size(); ++at) {
        // Where char is signed, 0xE9 would be negative and fall below 0x20 without this cast.
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x20 || isTextControl(byte))
            continue;
        char what[96];
        std::snprintf(what, sizeof what, "it holds binary data where text is expected (the byte 0x%02X at offset %zu)",
                      byte, at);
        return what;
    }
    return std::string();
}
