#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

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

// A zip entry, decompressed whole into memory. Reads before the start or past
// the end give zeros.
class KResourceFileZip : public KResourceFile {
public:
    KResourceFileZip(std::unique_ptr<char[]> data, int32_t size);
    int seek(int whence, int32_t offset) override;
    int tell(int32_t* position) override;
    // 0 when the read started before the end, else 1002 (count above 0). The
    // position always advances by count.
    int read(void* buffer, uint32_t count) override;

private:
    std::unique_ptr<char[]> m_data;
    int32_t m_size;
    int32_t m_position = 0;
};

// An archive's open file, shared by the archive and the files opened from it.
// Reads are positioned and serialised, so files of one archive may be read
// from several threads, and a file may outlive its archive.
class KResourceArchiveFile {
public:
    explicit KResourceArchiveFile(FILE* file);
    ~KResourceArchiveFile();
    KResourceArchiveFile(const KResourceArchiveFile&) = delete;
    KResourceArchiveFile& operator=(const KResourceArchiveFile&) = delete;

    // The length in bytes, taken when the file was opened.
    uint64_t length() const { return m_length; }
    // Reads up to count bytes at offset; returns the count read.
    size_t readAt(uint64_t offset, void* buffer, size_t count);

private:
    std::mutex m_lock;
    FILE* m_file;
    uint64_t m_length = 0;
};

// A tar entry, read on demand from its archive's file. Reads clip at the end
// of the entry; bytes before the start read as zeros.
class KResourceFileTar : public KResourceFile {
public:
    KResourceFileTar(std::shared_ptr<KResourceArchiveFile> archiveFile, uint64_t dataOffset, int32_t size);
    int seek(int whence, int32_t offset) override;
    int tell(int32_t* position) override;
    // 0 when every requested byte was given, else 1002; 1000 without an
    // archive file. The position always advances by count.
    int read(void* buffer, uint32_t count) override;

private:
    std::shared_ptr<KResourceArchiveFile> m_archiveFile;
    uint64_t m_dataOffset;
    int32_t m_size;
    int32_t m_position = 0;
};

// A file of the data folder, open for binary reading (owned, closed by the
// destructor).
class KResourceFileDirect : public KResourceFile {
public:
    explicit KResourceFileDirect(FILE* file);
    ~KResourceFileDirect() override;
    int seek(int whence, int32_t offset) override;
    int tell(int32_t* position) override;
    int read(void* buffer, uint32_t count) override;

private:
    FILE* m_file;
};
