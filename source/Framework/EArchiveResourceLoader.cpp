/*
 * Turns a package name into a path, pairs it with the password and hands both to
 * addResourceArchive, whose result of zero becomes true. The password is read again on each call,
 * so a changed environment setting applies from the next mount.
 */
#include "Framework/EArchiveResourceLoader.h"

#include <cstdlib>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KSystem.h"

#ifndef HO_PACKAGE_PASSWORD_DEFAULT
#define HO_PACKAGE_PASSWORD_DEFAULT ""
#endif

namespace {

EArchiveResourceLoader* instance = nullptr;

} // namespace

EArchiveResourceLoader* EArchiveResourceLoader::getInstance()
{
    if (instance == nullptr)
        instance = new EArchiveResourceLoader();
    return instance;
}

EArchiveResourceLoader::~EArchiveResourceLoader()
{
    // Without this, getInstance would return the deleted loader; cleared, the next call makes a
    // new one.
    if (instance == this)
        instance = nullptr;
}

bool EArchiveResourceLoader::addArchive(const char* fileName, bool optional)
{
    if (fileName == nullptr)
        return false;
    char path[kSharedPathSize];
    resolveDataPath(fileName, path, sizeof path);
    std::string password = buildArchivePassword();
    return addResourceArchive(path, password.c_str(), optional) == 0;
}

std::string buildArchivePassword()
{
    if (const char* setting = std::getenv("HO_PACKAGE_PASSWORD"))
        return setting;
    return HO_PACKAGE_PASSWORD_DEFAULT;
}
