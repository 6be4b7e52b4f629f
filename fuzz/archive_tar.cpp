// Opens the input as a tar archive and reads every entry it lists, whole and
// through an open file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Engine/Archive/KResourceArchiveTar.h"

namespace {

void readAll(KResourceArchive& archive, const std::string& folder, int depth)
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
            readAll(archive, name.substr(0, name.size() - 1), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("archive_tar_fuzz_" + std::to_string(getpid()) + ".tar")).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    KResourceArchiveTar archive;
    if (archive.openArchive(path.c_str(), 0, nullptr) == 0)
        readAll(archive, "", 0);
    return 0;
}
