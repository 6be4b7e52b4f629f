#include "Engine/System/KStateFile.h"

#include <cerrno>

#include "Engine/System/KLog.h"

void logFoundAtName(platform::SaveFoundAtName found, const char* who, const std::string& path, const char* writing)
{
    const char* what = nullptr;
    switch (found) {
    case platform::SaveFoundAtName::kNothing:
        return;
    case platform::SaveFoundAtName::kLink:
        what = "is a link";
        break;
    case platform::SaveFoundAtName::kLinkedFile:
        what = "is a file with other links";
        break;
    case platform::SaveFoundAtName::kOther:
        what = "is not a plain file";
        break;
    }
    logMessage("%s: '%s' %s and stands in the way of %s: it is removed, and nothing is written through it", who,
               path.c_str(), what, writing);
}

std::FILE* createStateFile(const std::string& path, const char* who, const char* writing)
{
    std::FILE* file = platform::SaveFiles::createAfresh(path);
    const int error = errno;
    logFoundAtName(platform::SaveFiles::takeFoundAtName(), who, path, writing);
    errno = error;
    return file;
}
