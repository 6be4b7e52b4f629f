#include "Saves/SaveZipFile.h"

#include <cstring>

#include <minizip/zip.h>

#include "Engine/Archive/KResourceArchiveZip.h"
#include "Engine/System/KLog.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveFolderCommit.h"

namespace {

// minizip writes into memory; the finished bytes go to the disk in one
// crash-safe write.
struct MemoryZip {
    std::string bytes;
    size_t position = 0;
};

voidpf ZCALLBACK memoryOpen(voidpf opaque, const char*, int) { return opaque; }

uLong ZCALLBACK memoryRead(voidpf, voidpf, void*, uLong) { return 0; }

uLong ZCALLBACK memoryWrite(voidpf, voidpf stream, const void* data, uLong size)
{
    auto* zip = static_cast<MemoryZip*>(stream);
    if (zip->position + size > zip->bytes.size())
        zip->bytes.resize(zip->position + size);
    std::memcpy(zip->bytes.data() + zip->position, data, size);
    zip->position += size;
    return size;
}

long ZCALLBACK memoryTell(voidpf, voidpf stream) { return static_cast<long>(static_cast<MemoryZip*>(stream)->position); }

long ZCALLBACK memorySeek(voidpf, voidpf stream, uLong offset, int origin)
{
    auto* zip = static_cast<MemoryZip*>(stream);
    size_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? zip->position
                                                      : zip->bytes.size();
    zip->position = base + offset;
    return 0;
}

int ZCALLBACK memoryClose(voidpf, voidpf) { return 0; }

int ZCALLBACK memoryError(voidpf, voidpf) { return 0; }

} // namespace

std::string printSaveXml(const pugi::xml_node& node)
{
    xml_string_writer writer;
    node.print(writer, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(writer.text);
}

std::string makeSaveZip(const std::string& text)
{
    MemoryZip memory;
    zlib_filefunc_def functions = {memoryOpen, memoryRead, memoryWrite, memoryTell,
                                   memorySeek, memoryClose, memoryError, &memory};
    zipFile zip = zipOpen2("data.sav", APPEND_STATUS_CREATE, nullptr, &functions);
    if (zip == nullptr)
        return std::string();
    // No file information: minizip then writes zero date and time fields
    // (an all-zero record would still give the date of month 1) and zero
    // attributes.
    bool ok = zipOpenNewFileInZip(zip, "data.xml", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION) == ZIP_OK;
    if (ok) {
        // Entries are written in pieces below 4 GB; save texts stay far below.
        ok = zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size())) == ZIP_OK;
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    return ok ? std::move(memory.bytes) : std::string();
}

bool writeSaveZip(const std::string& path, const std::string& text)
{
    std::string bytes = makeSaveZip(text);
    if (bytes.empty()) {
        logMessage("Save: cannot write '%s': the zip could not be made", path.c_str());
        return false;
    }
    return writeSaveFile(path, bytes);
}

bool readSaveZip(const std::string& path, std::string& text, std::string* problem, platform::SaveRead* fileRead)
{
    auto refuse = [problem](std::string why) {
        if (problem != nullptr)
            *problem = std::move(why);
        return false;
    };
    const char* notAZip = "it is not a zip holding \"data.xml\"";
    // Both sizes are checked before the archive inflates anything: a small
    // file may claim an entry of gigabytes. The reader inflates no more than
    // the size its directory gives. Only a plain file is read, through the
    // save files' door, which never waits on a pipe or a device.
    std::string bytes;
    const platform::SaveRead read = readSavedFileBytes(path, bytes);
    if (fileRead != nullptr)
        *fileRead = read;
    if (!read)
        return refuse(savedFileReadProblem(read));
    KResourceArchiveZip archive;
    if (archive.openArchiveBytes(std::move(bytes), path.c_str()) != 0)
        return refuse(notAZip);
    ResourceFileInfo entry;
    if (!archive.hasFile("data.xml", &entry))
        return refuse(notAZip);
    if (std::string tooLarge = savedFileSizeProblem(entry.size, true); !tooLarge.empty())
        return refuse(std::move(tooLarge));
    char* data = nullptr;
    uint32_t size = 0;
    if (!archive.loadFile("data.xml", &data, &size))
        return refuse(notAZip);
    text.assign(data, size);
    delete[] data;
    return true;
}

bool readCommittedSaveZip(const std::string& path, std::string& text, std::string& problem, std::string& source,
                          platform::SaveRead* fileRead)
{
    source = committedSavedFile(path);
    if (readSaveZip(source, text, &problem, fileRead))
        return true;
    // Put in place meanwhile: the writer finished that save.
    if (source == path || platform::saveFiles().exists(source))
        return false;
    source = path;
    problem.clear();
    return readSaveZip(path, text, &problem, fileRead);
}
