#include "Engine/Archive/KResourceArchiveTar.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include "Engine/Archive/KResourceNames.h"
#include "Engine/System/KLog.h"

namespace {

constexpr size_t kBlockSize = 512;

// A header text field: up to its first NUL, never past the field.
std::string fieldText(const unsigned char* field, size_t width)
{
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, width));
}

// An octal number field: leading blanks, an optional sign, octal digits up to
// the first other character or the end of the field.
int64_t fieldOctal(const unsigned char* field, size_t width)
{
    size_t i = 0;
    while (i < width && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < width && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i)
        value = value * 8 + (field[i] - '0'); // at most 12 digits: no overflow
    return negative ? -value : value;
}

// The header's checksum field against the sum of its bytes (the field itself
// counted as blanks). Writers differ in whether they summed the bytes as
// signed or unsigned; either sum is accepted.
bool checksumMatches(const unsigned char* block)
{
    constexpr size_t kChecksumOffset = 148;
    constexpr size_t kChecksumWidth = 8;
    size_t i = 0;
    while (i < kChecksumWidth && block[kChecksumOffset + i] == ' ')
        ++i;
    if (i == kChecksumWidth || block[kChecksumOffset + i] < '0' || block[kChecksumOffset + i] > '7')
        return false; // no digits: no header
    const int64_t stored = fieldOctal(block + kChecksumOffset, kChecksumWidth);
    int64_t unsignedSum = 0;
    int64_t signedSum = 0;
    for (size_t j = 0; j < kBlockSize; ++j) {
        const bool inField = j >= kChecksumOffset && j < kChecksumOffset + kChecksumWidth;
        const unsigned char byte = inField ? ' ' : block[j];
        unsignedSum += byte;
        signedSum += static_cast<signed char>(byte);
    }
    return stored == unsignedSum || stored == signedSum;
}

bool allZero(const unsigned char* block)
{
    for (size_t i = 0; i < kBlockSize; ++i) {
        if (block[i])
            return false;
    }
    return true;
}

} // namespace

KResourceArchiveTar::KResourceArchiveTar() = default;
KResourceArchiveTar::~KResourceArchiveTar() = default;

int KResourceArchiveTar::openArchive(const char* path, int /*flags*/, const char* /*password*/)
{
    std::unique_lock guard(m_lock);
    m_file.reset();
    m_entries.clear();
    // A folder opens for reading here, unlike on the authoring system; it is
    // no archive.
    std::error_code error;
    FILE* file = path && !std::filesystem::is_directory(path, error) ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return kResourceOpenFailed;
    m_file = std::make_shared<KResourceArchiveFile>(file);
    if (!readHeaders(path)) {
        m_file.reset();
        m_entries.clear();
        return kResourceNotArchive;
    }
    const int count = static_cast<int>(m_entries.size());
    logMessage("Resource: added archive '%s' with %d %s", path, count, count == 1 ? "entry" : "entries");
    return kResourceOk;
}

bool KResourceArchiveTar::readHeaders(const char* path)
{
    const uint64_t length = m_file->length();
    uint64_t position = 0;
    int zeroBlocks = 0;
    std::string longName;
    bool haveLongName = false;
    bool sawBlock = false;
    bool sawHeader = false;
    unsigned char block[kBlockSize];
    // An entry named outside the archive never answers a look-up.
    KResourceLeavingEntries leaving;

    for (;;) {
        if (m_file->readAt(position, block, kBlockSize) != kBlockSize)
            break;
        sawBlock = true;
        if (allZero(block)) {
            if (++zeroBlocks == 2)
                break;
            position += kBlockSize;
            continue;
        }
        zeroBlocks = 0;
        if (!checksumMatches(block)) {
            // A file whose first header is not one is no tar (a damaged zip,
            // random bytes); a bad header further on ends a damaged archive.
            if (!sawHeader)
                return false;
            logMessage("Resource: archive '%s' seems to be invalid, WARNING", path);
            break;
        }
        sawHeader = true;

        const std::string name = fieldText(block, 100);
        const int64_t size = fieldOctal(block + 124, 12);
        const int64_t modificationTime = fieldOctal(block + 136, 12);
        const unsigned char type = block[156];
        const bool ustar = std::memcmp(block + 257, "ustar", 6) == 0;
        const uint64_t dataOffset = position + kBlockSize;
        // A record must lie inside the file: a negative size or one that runs
        // past the end would have the loader allocate and read what is not there.
        const bool sizeFits = size >= 0 && static_cast<uint64_t>(size) <= length - std::min(length, dataOffset);

        if (name == "././@LongLink") {
            haveLongName = false;
            if (size > 0 && sizeFits) {
                unsigned char text[kMaxLongNameLength];
                const size_t wanted = std::min<size_t>(static_cast<size_t>(size), kMaxLongNameLength);
                if (m_file->readAt(dataOffset, text, wanted) == wanted) {
                    longName = fieldText(text, wanted);
                    haveLongName = true;
                }
            }
        } else {
            if ((type == '0' || type == 0 || type == '5') && sizeFits &&
                size <= std::numeric_limits<int32_t>::max()) {
                Entry entry;
                if (haveLongName)
                    entry.name = longName;
                else if (ustar && block[345])
                    entry.name = fieldText(block + 345, 155) + "/" + name;
                else
                    entry.name = name;
                const bool left = leaving.leaves(entry.name);
                if (entry.name.size() > kMaxNameLength)
                    entry.name.resize(kMaxNameLength);
                entry.isFolder = type == '5';
                entry.dataOffset = entry.isFolder ? 0 : dataOffset;
                entry.size = entry.isFolder ? 0 : static_cast<int32_t>(size);
                entry.modificationTime = modificationTime;
                if (!left)
                    m_entries.add(std::move(entry));
            }
            haveLongName = false;
        }

        if (!sizeFits) {
            logMessage("Resource: archive '%s' seems to be invalid, WARNING", path);
            break;
        }
        const uint64_t next = dataOffset + ((static_cast<uint64_t>(size) + kBlockSize - 1) / kBlockSize) * kBlockSize;
        if (next >= length)
            break;
        position = next;
    }
    // An empty file holds no tar; one of zero blocks is an empty archive.
    if (sawBlock)
        leaving.report(path);
    return sawBlock;
}

int KResourceArchiveTar::entryCount() const
{
    std::shared_lock guard(m_lock);
    return static_cast<int>(m_entries.size());
}

const KResourceArchiveTar::Entry* KResourceArchiveTar::findEntry(const char* name, bool filesOnly) const
{
    return m_entries.find(name, kMaxRequestLength, filesOnly);
}

bool KResourceArchiveTar::hasFile(const char* name, ResourceFileInfo* info)
{
    std::shared_lock guard(m_lock);
    const Entry* entry = findEntry(name, false);
    if (!entry)
        return false;
    if (info) {
        info->isFolder = entry->isFolder;
        info->inArchive = true;
        info->modificationTime = entry->modificationTime;
        info->size = static_cast<uint32_t>(entry->size);
    }
    return true;
}

bool KResourceArchiveTar::listFolder(const char* folder, KResourceListCallback callback, void* userData)
{
    return listResourceFolder(m_entries, m_lock, requestedResourceName(folder, kMaxRequestLength), callback, userData);
}

KResourceFile* KResourceArchiveTar::openFile(const char* name)
{
    std::shared_lock guard(m_lock);
    const Entry* entry = findEntry(name, true);
    if (!entry || !m_file)
        return nullptr;
    return new KResourceFileTar(m_file, entry->dataOffset, entry->size);
}

bool KResourceArchiveTar::loadFile(const char* name, char** data, uint32_t* size)
{
    std::shared_lock guard(m_lock);
    const Entry* entry = findEntry(name, true);
    if (!entry || !m_file)
        return false;
    const size_t length = static_cast<size_t>(entry->size);
    char* buffer = new char[length + 1];
    if (m_file->readAt(entry->dataOffset, buffer, length) != length) {
        delete[] buffer;
        return false;
    }
    buffer[length] = 0;
    *data = buffer;
    *size = static_cast<uint32_t>(length);
    return true;
}
