/*
 * Serves reads, seeks and tells on data held in memory, on a byte range of a shared archive file,
 * and on a plain C file. The first two keep their own 32-bit position, moved through the same seek
 * helper without range checks, so a position may be negative or past the end until a read deals
 * with it. Ranges in an archive all go through one locked handle, while a plain file leaves its
 * position to the C library.
 */
#include "Engine/Archive/KResourceFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Positions are 32-bit and unchecked; arithmetic that leaves the range wraps
// instead of overflowing.
int32_t wrapPosition(int64_t position)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(position)));
}

// An unknown whence leaves *result untouched, so a failed seek keeps the old position.
int seekPosition(int whence, int32_t offset, int32_t position, int32_t size, int32_t* result)
{
    switch (whence) {
    case 0:
        *result = offset;
        return kResourceOk;
    case 1:
        *result = wrapPosition(int64_t(position) + offset);
        return kResourceOk;
    case 2:
        *result = wrapPosition(int64_t(size) + offset);
        return kResourceOk;
    default:
        return kResourceReadFailed;
    }
}

} // namespace

KResourceFileZip::KResourceFileZip(std::unique_ptr<char[]> data, int32_t size)
    : m_data(std::move(data)), m_size(std::max<int32_t>(size, 0))
{
}

int KResourceFileZip::seek(int whence, int32_t offset)
{
    return seekPosition(whence, offset, m_position, m_size, &m_position);
}

int KResourceFileZip::tell(int32_t* position)
{
    *position = m_position;
    return kResourceOk;
}

// With size 10, position -3 and count 20, start is -3 and end 17: 3 zeros, 10 data bytes, 7 zeros,
// and the position becomes 17. The buffer is filled in full even when the read fails.
int KResourceFileZip::read(void* buffer, uint32_t count)
{
    char* out = static_cast<char*>(buffer);
    const int64_t start = m_position;
    const int64_t end = start + count;
    // Zeros before the start, the data in range, zeros past the end.
    const int64_t dataStart = std::clamp<int64_t>(0, start, end);
    const int64_t dataEnd = std::clamp<int64_t>(m_size, dataStart, end);
    std::memset(out, 0, static_cast<size_t>(dataStart - start));
    if (dataEnd > dataStart)
        std::memcpy(out + (dataStart - start), m_data.get() + dataStart, static_cast<size_t>(dataEnd - dataStart));
    std::memset(out + (dataEnd - start), 0, static_cast<size_t>(end - dataEnd));
    m_position = wrapPosition(end);
    // A read that merely runs past the end still succeeds; one that starts at or beyond it fails,
    // unless count is 0.
    return (count > 0 && start >= m_size) ? kResourceReadFailed : kResourceOk;
}

// Takes ownership of the handle, which may be null; reads then return 0.
KResourceArchiveFile::KResourceArchiveFile(FILE* file) : m_file(file)
{
    if (m_file && std::fseek(m_file, 0, SEEK_END) == 0) {
        const long end = std::ftell(m_file);
        m_length = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
}

KResourceArchiveFile::~KResourceArchiveFile()
{
    if (m_file)
        std::fclose(m_file);
}

size_t KResourceArchiveFile::readAt(uint64_t offset, void* buffer, size_t count)
{
    // The seek and the read share the handle's place, so both stay under one lock; otherwise
    // another reader could move it in between.
    std::lock_guard guard(m_lock);
    if (!m_file || count == 0 || offset > static_cast<uint64_t>(std::numeric_limits<long>::max()))
        return 0;
    if (std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0)
        return 0;
    return std::fread(buffer, 1, count, m_file);
}

KResourceFileTar::KResourceFileTar(std::shared_ptr<KResourceArchiveFile> archiveFile, uint64_t dataOffset, int32_t size)
    : m_archiveFile(std::move(archiveFile)), m_dataOffset(dataOffset), m_size(std::max<int32_t>(size, 0))
{
}

int KResourceFileTar::seek(int whence, int32_t offset)
{
    return seekPosition(whence, offset, m_position, m_size, &m_position);
}

int KResourceFileTar::tell(int32_t* position)
{
    *position = m_position;
    return kResourceOk;
}

// Unlike the in-memory read, a short read fails and leaves the rest of the buffer untouched. With
// size 10, position -3 and count 20, it gives 3 zeros and up to 10 bytes, then reports failure,
// yet the position still moves to 17.
int KResourceFileTar::read(void* buffer, uint32_t count)
{
    if (!m_archiveFile)
        return kResourceNotAvailable;
    char* out = static_cast<char*>(buffer);
    const int64_t start = m_position;
    int64_t given = 0;
    if (start < 0) {
        given = std::min<int64_t>(-start, count);
        std::memset(out, 0, static_cast<size_t>(given));
    }
    const int64_t offset = start + given; // 0 or more from here on
    if (given < count && offset < m_size) {
        // Capped at the entry's end, so a read never runs into the archive bytes that follow it.
        const int64_t wanted = std::min<int64_t>(count - given, m_size - offset);
        given += static_cast<int64_t>(
            m_archiveFile->readAt(m_dataOffset + static_cast<uint64_t>(offset), out + given, static_cast<size_t>(wanted)));
    }
    m_position = wrapPosition(start + count);
    return given == count ? kResourceOk : kResourceReadFailed;
}

KResourceFileDirect::KResourceFileDirect(FILE* file) : m_file(file) {}

KResourceFileDirect::~KResourceFileDirect()
{
    if (m_file)
        std::fclose(m_file);
}

int KResourceFileDirect::seek(int whence, int32_t offset)
{
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!m_file || whence < 0 || whence > 2)
        return kResourceReadFailed;
    return std::fseek(m_file, offset, kWhence[whence]) == 0 ? kResourceOk : kResourceReadFailed;
}

int KResourceFileDirect::tell(int32_t* position)
{
    if (!m_file)
        return kResourceReadFailed;
    const long where = std::ftell(m_file);
    // A place beyond the 32-bit range is reported as a failure, not wrapped, and *position stays
    // unset.
    if (where < 0 || where > std::numeric_limits<int32_t>::max())
        return kResourceReadFailed;
    *position = static_cast<int32_t>(where);
    return kResourceOk;
}

int KResourceFileDirect::read(void* buffer, uint32_t count)
{
    if (!m_file)
        return count == 0 ? kResourceOk : kResourceReadFailed;
    if (count == 0)
        return kResourceOk;
    return std::fread(buffer, 1, count, m_file) == count ? kResourceOk : kResourceReadFailed;
}
