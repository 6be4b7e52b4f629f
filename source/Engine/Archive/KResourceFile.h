#pragma once

#include <cstdint>

#include "Engine/System/KObjectListable.h"

// Result codes of the archive layer.
constexpr int kResourceOk = 0;
constexpr int kResourceNotAvailable = 1000; // operation not available; a tar file without its archive file
constexpr int kResourceReadFailed = 1002;   // a read or seek failed or ran short
constexpr int kResourceOpenFailed = 1003;   // the file or the archive file could not be opened
constexpr int kResourceNotArchive = 1004;   // the archive opens as no known kind

// What an archive knows of one of its files.
struct ResourceFileInfo {
    bool isFolder = false;
    bool inArchive = false;
    int64_t modificationTime = 0; // seconds since 1970 (zip entries: their DOS time read as local time)
    uint32_t size = 0;            // bytes; the uncompressed size for zip entries
};

// An open data file, read through its own cursor. Not shared between threads:
// one owner reads it at a time. Deleting it closes it.
class KResourceFile : public KObjectListable {
public:
    // whence 0: from the start, 1: from the current position, 2: from the end.
    virtual int seek(int whence, int32_t offset) = 0;
    virtual int tell(int32_t* position) = 0;
    virtual int read(void* buffer, uint32_t count) = 0;
};
