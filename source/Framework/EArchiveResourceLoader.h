#pragma once

#include <string>

// Mounts the game's data packages ("data.pak", "data_hd.pak", "data_sd.pak")
// with the packages' password. A singleton: getInstance creates it on first
// use; the game shell deletes it at exit. Main thread only.
class EArchiveResourceLoader {
public:
    // The loader, created when there is none.
    static EArchiveResourceLoader* getInstance();

    virtual ~EArchiveResourceLoader();

    // Resolves the file name against the data folder and mounts it (zip, else
    // tar) at the end of the mount list with the packages' password. True when
    // it is mounted; a missing package or one that is no archive gives false
    // with its line (addResourceArchive). An optional package (the HD and SD
    // packages, which a game may not have) that is not there gives false
    // without a line; one that is there but cannot be read still has its line.
    bool addArchive(const char* fileName, bool optional = false);

private:
    EArchiveResourceLoader() = default;
};

// The packages' password, the same for every package. It is a setting, not
// part of the program: the environment variable HO_PACKAGE_PASSWORD when it
// is set (an empty value means no password), else the default chosen when the
// program was built (the HO_PACKAGE_PASSWORD build option). Never log it.
std::string buildArchivePassword();
