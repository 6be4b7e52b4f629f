#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// A whole data file read into memory, followed by a zero byte, so that text
// formats can be read as one zero-terminated text.
struct FileBuffer {
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    // Frees the data; size and position become 0.
    ~FileBuffer();

    // Reads the data file at `path` (resolved against the data folder; the
    // mounted packages are asked first, in mount order, then the data
    // folder) under the file-read lock.
    //
    // True when the file could be opened: data then holds size + 1 bytes, the
    // last one 0, and position is 0. `size` is the number of bytes actually
    // read; when the file yields fewer bytes than it announced, the rest of
    // the buffer is zero. False when the file cannot be opened: the buffer is
    // left as it was. A buffer read before is freed by a successful read.
    //
    // A file larger than maxSize bytes is not read: false, and tooLarge is
    // set (it is cleared by every other outcome). With a limit, the size the
    // archives list for the path is checked before the file is opened, so a
    // packed file past the limit is never unpacked.
    bool readFile(const char* path, uint32_t maxSize = UINT32_MAX);

    // Bytes of the file, not counting the final zero.
    int32_t size = 0;
    // A read cursor for the caller; set to 0 by readFile.
    int32_t position = 0;
    // size + 1 bytes, owned; null before the first successful read.
    char* data = nullptr;
    // Whether the last readFile refused the file for its size.
    bool tooLarge = false;
    // The size of the file the last readFile found, also of one it refused
    // for its size; 0 when it found none.
    uint64_t foundSize = 0;
};

// For a data file read as text: when the bytes read into `file` are binary
// where text is expected, says so once, naming `path` ("Data: the file '...'
// is damaged: it holds binary data where text is expected (...)"). The
// caller reads the bytes on as text all the same. True when they are text.
bool reportBinaryText(const FileBuffer& file, const char* path);

// A file size for a log line: "312 bytes", "20 KB", "20.5 MB".
std::string fileSizeText(uint64_t bytes);

// The file-read lock: held around every whole-file read, and by the sound
// resources while they load a sound file. Recursive.
std::recursive_mutex& fileReadLock();
