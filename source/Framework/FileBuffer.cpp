#include "Framework/FileBuffer.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KSystem.h"

std::recursive_mutex& fileReadLock()
{
    static std::recursive_mutex lock;
    return lock;
}

FileBuffer::~FileBuffer()
{
    delete[] data;
    data = nullptr;
    size = 0;
    position = 0;
}

bool reportBinaryText(const FileBuffer& file, const char* path)
{
    if (file.data == nullptr || file.size <= 0)
        return true;
    const std::string problem = binaryTextProblem(std::string_view(file.data, size_t(file.size)));
    if (problem.empty())
        return true;
    logDamagedFile(path != nullptr ? path : "", problem);
    return false;
}

std::string fileSizeText(uint64_t bytes)
{
    char text[64];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < (uint64_t(1) << 20))
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(bytes >> 10));
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(1 << 20));
    return text;
}

bool FileBuffer::readFile(const char* path, uint32_t maxSize)
{
    tooLarge = false;
    foundSize = 0;
    if (path == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> hold(fileReadLock());
    char resolved[kSharedPathSize];
    resolveDataPath(path, resolved, sizeof resolved);

    // Opening a packed file unpacks it whole: the listed size is checked
    // first.
    ResourceFileInfo listed;
    if (maxSize != UINT32_MAX && resourceExists(resolved, &listed) && !listed.isFolder && listed.size > maxSize) {
        foundSize = listed.size;
        tooLarge = true;
        return false;
    }

    ResourceReader reader;
    if (reader.open(resolved) != kResourceOk)
        return false;

    KResourceFile* file = reader.file();
    // The size of the file that was opened. Asking the archives by name could
    // answer from another source: a package whose entry is listed but cannot
    // be opened (wrong password, damaged data) while the data folder's file
    // of that name is read instead.
    uint32_t announced = 0;
    int32_t end = 0;
    if (file->seek(2, 0) == kResourceOk && file->tell(&end) == kResourceOk && end >= 0 &&
        file->seek(0, 0) == kResourceOk) {
        announced = uint32_t(end);
    } else {
        file->seek(0, 0);
        ResourceFileInfo info;
        if (resourceExists(resolved, &info))
            announced = info.size;
    }
    foundSize = announced;
    // The size is a 32-bit signed count and one byte more is allocated.
    if (announced > uint32_t(INT32_MAX - 1) || announced > maxSize) {
        tooLarge = true;
        return false;
    }

    char* bytes = new (std::nothrow) char[size_t(announced) + 1];
    if (bytes == nullptr)
        return false;
    // Zeroed first: a file that yields fewer bytes than announced leaves
    // zeros, never stale memory, after what it gave.
    std::memset(bytes, 0, size_t(announced) + 1);

    uint32_t got = announced;
    if (announced > 0 && file->read(bytes, announced) != kResourceOk) {
        // A short read: the file's cursor tells how far the data went.
        int32_t reached = 0;
        if (file->tell(&reached) != kResourceOk || reached < 0)
            reached = 0;
        got = uint32_t(reached) < announced ? uint32_t(reached) : announced;
        std::memset(bytes + got, 0, size_t(announced - got));
    }

    delete[] data;
    data = bytes;
    size = int32_t(got);
    position = 0;
    return true;
}
