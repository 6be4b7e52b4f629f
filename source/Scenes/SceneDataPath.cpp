/*
 * Checks and joins data paths by their text alone, without asking the file system.
 * isSceneDataPathAllowed refuses any ".." component, whereas joinSceneDataPath resolves it; both
 * split paths with the same helper, so either slash separates.
 */
#include "Scenes/SceneDataPath.h"

#include <vector>

namespace {

bool isAbsolute(const std::string& path)
{
    if (path.empty())
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return true;
    // A colon in second place counts as a drive, so "C:data" is absolute too.
    return path.size() >= 2 && path[1] == ':';
}

// Splits at '/' and '\' into the components, skipping empty ones.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

} // namespace

bool isSceneDataPathAllowed(const std::string& path)
{
    if (path.empty() || isAbsolute(path))
        return false;
    for (const std::string& part : components(path))
        if (part == "..")
            return false;
    return true;
}

bool joinSceneDataPath(const std::string& folder, const std::string& relative, std::string& out)
{
    if (isAbsolute(folder) || isAbsolute(relative))
        return false;
    // Serves as a stack across both parts: "a/b" with "../c" gives "a/c", while "a" with "../../c"
    // finds it empty at the second ".." and fails.
    std::vector<std::string> joined;
    for (const std::string* source : {&folder, &relative}) {
        for (const std::string& part : components(*source)) {
            if (part == ".")
                continue;
            if (part == "..") {
                if (joined.empty())
                    return false;
                joined.pop_back();
                continue;
            }
            joined.push_back(part);
        }
    }
    // Ending at the data folder itself, as "a" with ".." does, is also a failure.
    if (joined.empty())
        return false;
    std::string result;
    for (size_t i = 0; i < joined.size(); ++i) {
        if (i > 0)
            result += '/';
        result += joined[i];
    }
    // Assigned only after both inputs were read, so out may be the same string as either of them.
    out = result;
    return true;
}
