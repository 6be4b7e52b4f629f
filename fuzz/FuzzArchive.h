#pragma once

// Shared by the archive fuzz targets: the input goes to a file (archives open
// by path), then every entry the archive lists is read whole and through an
// open file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Engine/Archive/KResourceArchive.h"

// Writes the input to a file of this process's own (one per target) and
// returns its path.
inline std::string writeFuzzInput(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = (std::filesystem::temp_directory_path() / (name + std::to_string(getpid()))).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

inline void readAllEntries(KResourceArchive& archive, const std::string& folder, int depth)
{
    std::vector<std::string> names;
    archive.listFolder(folder.c_str(), [](const char* name, bool, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(name);
        return true;
    }, &names);
    for (const std::string& rest : names) {
        const std::string name = folder.empty() ? rest : folder + "/" + rest;
        ResourceFileInfo info;
        archive.hasFile(name.c_str(), &info);
        char* data = nullptr;
        uint32_t size = 0;
        if (archive.loadFile(name.c_str(), &data, &size))
            delete[] data;
        std::unique_ptr<KResourceFile> file(archive.openFile(name.c_str()));
        if (file) {
            char buffer[64];
            file->seek(2, -10);
            file->read(buffer, sizeof buffer);
        }
        if (!rest.empty() && rest.back() == '/' && depth < 8)
            readAllEntries(archive, name.substr(0, name.size() - 1), depth + 1);
    }
}
