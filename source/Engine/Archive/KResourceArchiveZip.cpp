#include "Engine/Archive/KResourceArchiveZip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include <minizip/unzip.h>
#include <zlib.h>

// The traditional zip encryption routines. The header predates C++17 (it uses
// 'register') and defines helpers this file does not call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wregister"
#pragma GCC diagnostic ignored "-Wunused-function"
#define register
#include <minizip/crypt.h>
#undef register
#pragma GCC diagnostic pop

#include "Engine/Archive/KResourceNames.h"
#include "Engine/System/KLog.h"

struct KResourceZipMemory {
    std::string bytes;
    uint64_t position = 0;
};

struct KResourceArchiveZip::Entry {
    std::string name; // cut to kMaxNameLength
    bool isFolder = false;
    unz_file_info64 info{};
    unz64_file_pos position{};
};

namespace {

constexpr int kEncryptionHeaderSize = 12;
// Encrypted entries tried against the password when the archive opens, and
// the largest size of one that is read whole for it.
constexpr size_t kPasswordProbes = 4;
constexpr uint64_t kWholeProbeSize = 1 << 20;
// Deflate cannot expand a byte of input into more than about 1032 bytes of
// output; a directory that claims more is corrupt, and believing it would
// allocate the claimed size.
constexpr uint64_t kMaxDeflateRatio = 1032;

// What the log says of a password that opens no entry; the password itself
// is never written.
constexpr const char* kPasswordRefused = "the package password does not open it";
constexpr const char* kNoPasswordSet = "the package password does not open it (none is set)";

// crypt.h indexes its CRC table as unsigned long, which is wider than zlib's
// table entries on this platform, so it gets a table of its own.
const unsigned long* cryptCrcTable()
{
    static const auto table = [] {
        struct Table {
            unsigned long entries[256];
        } result;
        const z_crc_t* zlibTable = get_crc_table();
        for (int i = 0; i < 256; ++i)
            result.entries[i] = zlibTable[i];
        return result;
    }();
    return table.entries;
}

// Decrypts bytes in place, carrying the key state.
void decryptBytes(unsigned long keys[3], unsigned char* bytes, size_t count)
{
    const unsigned long* table = cryptCrcTable();
    unsigned long k[3] = {keys[0], keys[1], keys[2]};
    for (size_t i = 0; i < count; ++i) {
        int c = bytes[i];
        zdecode(k, table, c);
        bytes[i] = static_cast<unsigned char>(c);
    }
    keys[0] = k[0];
    keys[1] = k[1];
    keys[2] = k[2];
}

// minizip's open hook: the mode bits choose the C library mode; any other mode
// or a missing name gives no file. opaque receives the file's length.
voidpf ZCALLBACK openZipFile(voidpf opaque, const void* filename, int mode)
{
    const char* modeText = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        modeText = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        modeText = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        modeText = "wb";
    if (!filename || !modeText)
        return nullptr;
    // A folder opens for reading here, unlike on the authoring system; it is
    // no archive.
    std::error_code error;
    if (std::filesystem::is_directory(static_cast<const char*>(filename), error))
        return nullptr;
    FILE* file = std::fopen(static_cast<const char*>(filename), modeText);
    if (file && opaque) {
        uint64_t* length = static_cast<uint64_t*>(opaque);
        if (std::fseek(file, 0, SEEK_END) == 0) {
            long end = std::ftell(file);
            *length = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
        std::fseek(file, 0, SEEK_SET);
    }
    return file;
}

// Seconds since 1970 of a DOS date (high 16 bits) and time (low 16 bits),
// read as local time.
int64_t dosTimeToSeconds(uint32_t dosDateTime)
{
    const uint32_t time = dosDateTime & 0xFFFF;
    const uint32_t date = dosDateTime >> 16;
    std::tm parts{};
    parts.tm_sec = static_cast<int>(2 * (time & 0x1F));
    parts.tm_min = static_cast<int>((time >> 5) & 0x3F);
    parts.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    parts.tm_mday = static_cast<int>(date & 0x1F);
    parts.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    parts.tm_year = static_cast<int>(1980 + ((date >> 9) & 0x7F)) - 1900;
    parts.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&parts));
}

// minizip cannot find an end record at the very start of the file, which is
// where a zip without entries keeps it; such a file is a valid, empty zip.
bool isEmptyZipRecord(const unsigned char (&record)[22], uint64_t length)
{
    if (std::memcmp(record, "PK\x05\x06", 4) != 0)
        return false;
    const unsigned entries = record[10] | (record[11] << 8);
    const unsigned commentLength = record[20] | (record[21] << 8);
    return entries == 0 && length == sizeof record + commentLength;
}

bool isEmptyZip(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    unsigned char record[22];
    const bool whole = std::fread(record, 1, sizeof record, file) == sizeof record;
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fclose(file);
    return whole && length >= 0 && isEmptyZipRecord(record, static_cast<uint64_t>(length));
}

bool isEmptyZipBytes(const std::string& bytes)
{
    unsigned char record[22];
    if (bytes.size() < sizeof record)
        return false;
    std::memcpy(record, bytes.data(), sizeof record);
    return isEmptyZipRecord(record, bytes.size());
}

// minizip's hooks for an archive in memory: opaque is the source (its
// bytes and the place), which the archive owns; the stream is the same.
voidpf ZCALLBACK openMemoryZip(voidpf opaque, const void*, int mode)
{
    return (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ ? opaque : nullptr;
}

uLong ZCALLBACK readMemoryZip(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* memory = static_cast<KResourceZipMemory*>(stream);
    const uint64_t left = memory->position < memory->bytes.size() ? memory->bytes.size() - memory->position : 0;
    const uLong count = static_cast<uLong>(std::min<uint64_t>(left, size));
    if (count > 0)
        std::memcpy(buffer, memory->bytes.data() + memory->position, count);
    memory->position += count;
    return count;
}

uLong ZCALLBACK writeMemoryZip(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellMemoryZip(voidpf, voidpf stream) { return static_cast<KResourceZipMemory*>(stream)->position; }

long ZCALLBACK seekMemoryZip(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* memory = static_cast<KResourceZipMemory*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = memory->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = memory->bytes.size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    if (offset > memory->bytes.size() - std::min<uint64_t>(base, memory->bytes.size()))
        return -1;
    memory->position = base + offset;
    return 0;
}

int ZCALLBACK closeMemoryZip(voidpf, voidpf) { return 0; }

int ZCALLBACK memoryZipError(voidpf, voidpf) { return 0; }

} // namespace

KResourceArchiveZip::KResourceArchiveZip() = default;

KResourceArchiveZip::~KResourceArchiveZip()
{
    closeArchive();
}

bool KResourceArchiveZip::passwordMatches(const unsigned char (&header)[12], const Entry& entry) const
{
    unsigned long keys[3];
    init_keys(m_password.c_str(), keys, cryptCrcTable());
    unsigned char copy[kEncryptionHeaderSize];
    std::memcpy(copy, header, sizeof copy);
    decryptBytes(keys, copy, kEncryptionHeaderSize);
    // The last header byte repeats the CRC's high byte, or the time's high byte
    // when the sizes follow the data: a quick test of the password.
    const unz_file_info64& info = entry.info;
    const unsigned check = (info.flag & 8) ? (info.dosDate >> 8) & 0xFF : (info.crc >> 24) & 0xFF;
    return copy[kEncryptionHeaderSize - 1] == check;
}

bool KResourceArchiveZip::readEncryptionHeader(const Entry& entry, unsigned char (&header)[12])
{
    std::lock_guard guard(m_handleLock);
    unzFile zip = static_cast<unzFile>(m_zip);
    if (unzGoToFilePos64(zip, &entry.position) != UNZ_OK)
        return false;
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile3(zip, &method, &level, 1, nullptr) != UNZ_OK)
        return false;
    const bool ok = unzReadCurrentFile(zip, header, kEncryptionHeaderSize) == kEncryptionHeaderSize;
    unzCloseCurrentFile(zip);
    return ok;
}

void KResourceArchiveZip::checkPassword()
{
    std::vector<const Entry*> encrypted;
    for (const Entry& entry : m_entries)
        if ((entry.info.flag & 1) && !entry.isFolder && !implausibility(entry))
            encrypted.push_back(&entry);
    if (encrypted.empty())
        return;
    if (m_password.empty()) {
        logMessage("Resource: cannot decrypt archive '%s': %s: its files are locked with a password and none is set "
                   "(HO_PACKAGE_PASSWORD)",
                   m_path.c_str(), kPasswordRefused);
        return;
    }
    // The smallest entries are read whole: a wrong password passes an entry's
    // check byte once in 256 tries, but never its CRC as well. Large entries
    // only have their check byte tried. One entry that reads proves the
    // password; otherwise a check byte that failed disproves it (damaged
    // entries alone prove nothing).
    std::stable_sort(encrypted.begin(), encrypted.end(), [](const Entry* a, const Entry* b) {
        return a->info.uncompressed_size < b->info.uncompressed_size;
    });
    bool refused = false;
    const size_t probes = std::min<size_t>(encrypted.size(), kPasswordProbes);
    for (size_t i = 0; i < probes; ++i) {
        const Entry& entry = *encrypted[i];
        if (entry.info.uncompressed_size <= kWholeProbeSize) {
            std::unique_ptr<char[]> buffer(new char[entry.info.uncompressed_size + 1]);
            const ReadResult result = readEncryptedEntry(entry, buffer.get());
            if (result.kind == ReadResult::kOk)
                return;
            refused = refused || result.kind == ReadResult::kNotDecrypted;
        } else {
            unsigned char header[kEncryptionHeaderSize];
            if (readEncryptionHeader(entry, header) && !passwordMatches(header, entry))
                refused = true;
        }
    }
    if (refused) {
        m_passwordRejected = true;
        logMessage("Resource: cannot decrypt archive '%s': %s: its files were locked with another password",
                   m_path.c_str(), kPasswordRefused);
    }
}

void KResourceArchiveZip::closeArchive()
{
    if (m_zip) {
        unzClose(static_cast<unzFile>(m_zip));
        m_zip = nullptr;
    }
    m_entries.clear();
    m_password.clear();
    m_path.clear();
    m_passwordRejected = false;
    m_fileLength = 0;
    m_memory.reset();
}

int KResourceArchiveZip::openArchive(const char* path, int /*flags*/, const char* password)
{
    std::unique_lock entriesGuard(m_entriesLock);
    std::unique_lock handleGuard(m_handleLock);
    closeArchive();
    if (!path)
        return kResourceNotArchive;

    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = openZipFile;
    functions.opaque = &m_fileLength;
    unzFile zip = unzOpen2_64(path, &functions);
    if (!zip)
        return isEmptyZip(path) ? kResourceOk : kResourceNotArchive;
    m_zip = zip;
    m_path = path;

    if (password && *password)
        m_password.assign(password, strnlen(password, kMaxPasswordLength));
    return listEntries(handleGuard);
}

int KResourceArchiveZip::openArchiveBytes(std::string bytes, const char* name)
{
    std::unique_lock entriesGuard(m_entriesLock);
    std::unique_lock handleGuard(m_handleLock);
    closeArchive();
    auto memory = std::make_unique<KResourceZipMemory>();
    memory->bytes = std::move(bytes);
    m_fileLength = memory->bytes.size();
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openMemoryZip;
    functions.zread_file = readMemoryZip;
    functions.zwrite_file = writeMemoryZip;
    functions.ztell64_file = tellMemoryZip;
    functions.zseek64_file = seekMemoryZip;
    functions.zclose_file = closeMemoryZip;
    functions.zerror_file = memoryZipError;
    functions.opaque = memory.get();
    unzFile zip = unzOpen2_64(name != nullptr ? name : "", &functions);
    if (!zip)
        return isEmptyZipBytes(memory->bytes) ? kResourceOk : kResourceNotArchive;
    m_memory = std::move(memory);
    m_zip = zip;
    m_path = name != nullptr ? name : "";
    return listEntries(handleGuard);
}

int KResourceArchiveZip::listEntries(std::unique_lock<std::mutex>& handleGuard)
{
    unzFile zip = static_cast<unzFile>(m_zip);

    if (unzGoToFirstFile(zip) != UNZ_OK)
        return kResourceOk;
    // The name field is 16 bits long; the whole name is read so that a folder
    // keeps its trailing '/' even when its name is cut.
    std::vector<char> nameBuffer(0x10000 + 1);
    // An entry named outside the package never answers a look-up.
    KResourceLeavingEntries leaving;
    for (;;) {
        Entry entry;
        if (unzGetCurrentFileInfo64(zip, &entry.info, nameBuffer.data(), nameBuffer.size() - 1,
                                    nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        nameBuffer.back() = 0;
        const size_t fullLength = strnlen(nameBuffer.data(), nameBuffer.size() - 1);
        entry.name.assign(nameBuffer.data(), std::min(fullLength, kMaxNameLength));
        entry.isFolder = fullLength > 0 && nameBuffer[fullLength - 1] == '/';
        if (unzGetFilePos64(zip, &entry.position) != UNZ_OK)
            break;
        if (!leaving.leaves(std::string_view(nameBuffer.data(), fullLength)))
            m_entries.add(std::move(entry));
        if (unzGoToNextFile(zip) != UNZ_OK)
            break;
    }
    handleGuard.unlock();
    leaving.report(m_path);
    checkPassword();
    return kResourceOk;
}

int KResourceArchiveZip::entryCount() const
{
    std::shared_lock guard(m_entriesLock);
    return static_cast<int>(m_entries.size());
}

const KResourceArchiveZip::Entry* KResourceArchiveZip::findEntry(const char* name, bool filesOnly) const
{
    return m_entries.find(name, kMaxNameLength, filesOnly);
}

bool KResourceArchiveZip::hasFile(const char* name, ResourceFileInfo* info)
{
    std::shared_lock guard(m_entriesLock);
    const Entry* entry = findEntry(name, false);
    if (!entry)
        return false;
    if (info) {
        info->isFolder = false;
        info->inArchive = true;
        info->size = static_cast<uint32_t>(entry->info.uncompressed_size);
        info->modificationTime = dosTimeToSeconds(static_cast<uint32_t>(entry->info.dosDate));
    }
    return true;
}

bool KResourceArchiveZip::listFolder(const char* folder, KResourceListCallback callback, void* userData)
{
    return listResourceFolder(m_entries, m_entriesLock, requestedResourceName(folder, kMaxNameLength), callback, userData);
}

const char* KResourceArchiveZip::implausibility(const Entry& entry) const
{
    const unz_file_info64& info = entry.info;
    if (info.compressed_size > m_fileLength || info.uncompressed_size >= std::numeric_limits<uint32_t>::max())
        return "its sizes do not fit the archive";
    const bool encrypted = (info.flag & 1) != 0;
    if (encrypted && info.compressed_size < kEncryptionHeaderSize)
        return "its sizes do not fit the archive";
    const uint64_t payload = info.compressed_size - (encrypted ? kEncryptionHeaderSize : 0);
    if (info.compression_method == 0)
        return payload == info.uncompressed_size ? nullptr : "its sizes do not fit the archive";
    if (info.compression_method != Z_DEFLATED)
        return "its compression method is not supported";
    return info.uncompressed_size <= (payload + 1) * kMaxDeflateRatio ? nullptr : "its sizes do not fit the archive";
}

KResourceArchiveZip::ReadResult KResourceArchiveZip::readEntry(const Entry& entry, char* out)
{
    return (entry.info.flag & 1) ? readEncryptedEntry(entry, out) : readPlainEntry(entry, out);
}

KResourceArchiveZip::ReadResult KResourceArchiveZip::readPlainEntry(const Entry& entry, char* out)
{
    std::lock_guard guard(m_handleLock);
    unzFile zip = static_cast<unzFile>(m_zip);
    if (unzGoToFilePos64(zip, &entry.position) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return {ReadResult::kDamaged, "its local header is damaged"};
    uint64_t done = 0;
    const uint64_t size = entry.info.uncompressed_size;
    const char* problem = nullptr;
    while (done < size) {
        const unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(size - done, 1u << 30));
        const int got = unzReadCurrentFile(zip, out + done, chunk);
        if (got <= 0) {
            problem = got == 0 ? "its data ends early" : "its compressed data is damaged";
            break;
        }
        done += static_cast<uint64_t>(got);
    }
    // Closing checks the CRC once the whole entry has been read.
    const int closed = unzCloseCurrentFile(zip);
    if (!problem && closed == UNZ_CRCERROR)
        problem = "its CRC does not match";
    else if (!problem && closed != UNZ_OK)
        problem = "its data cannot be read";
    return {problem ? ReadResult::kDamaged : ReadResult::kOk, problem};
}

KResourceArchiveZip::ReadResult KResourceArchiveZip::readEncryptedEntry(const Entry& entry, char* out)
{
    const unz_file_info64& info = entry.info;
    if (m_password.empty())
        return {ReadResult::kNotDecrypted, kNoPasswordSet};
    const uint64_t payload = info.compressed_size - kEncryptionHeaderSize;
    const uint64_t size = info.uncompressed_size;

    // Stored entries are read straight into the caller's buffer.
    unsigned char header[kEncryptionHeaderSize];
    std::unique_ptr<unsigned char[]> compressed;
    unsigned char* data = reinterpret_cast<unsigned char*>(out);
    if (info.compression_method == Z_DEFLATED) {
        compressed.reset(new unsigned char[payload > 0 ? payload : 1]);
        data = compressed.get();
    }
    {
        std::lock_guard guard(m_handleLock);
        unzFile zip = static_cast<unzFile>(m_zip);
        if (unzGoToFilePos64(zip, &entry.position) != UNZ_OK)
            return {ReadResult::kDamaged, "its local header is damaged"};
        int method = 0;
        int level = 0;
        // Raw mode hands over the stored bytes: the 12-byte header, then the data.
        if (unzOpenCurrentFile3(zip, &method, &level, 1, nullptr) != UNZ_OK)
            return {ReadResult::kDamaged, "its local header is damaged"};
        bool ok = unzReadCurrentFile(zip, header, kEncryptionHeaderSize) == kEncryptionHeaderSize;
        uint64_t done = 0;
        while (ok && done < payload) {
            const unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(payload - done, 1u << 30));
            const int got = unzReadCurrentFile(zip, data + done, chunk);
            if (got <= 0)
                ok = false;
            else
                done += static_cast<uint64_t>(got);
        }
        unzCloseCurrentFile(zip);
        if (!ok)
            return {ReadResult::kDamaged, "its data ends early"};
    }

    if (!passwordMatches(header, entry))
        return {ReadResult::kNotDecrypted, kPasswordRefused};
    unsigned long keys[3];
    init_keys(m_password.c_str(), keys, cryptCrcTable());
    decryptBytes(keys, header, kEncryptionHeaderSize);
    decryptBytes(keys, data, payload);

    if (info.compression_method == Z_DEFLATED) {
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return {ReadResult::kDamaged, "its data cannot be read"};
        stream.next_in = compressed.get();
        stream.avail_in = static_cast<uInt>(payload);
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = static_cast<uInt>(size);
        const int result = inflate(&stream, Z_FINISH);
        const bool whole = result == Z_STREAM_END && stream.total_out == size;
        inflateEnd(&stream);
        if (!whole)
            return {ReadResult::kDamaged, "its compressed data is damaged"};
    }
    uLong crc = crc32_z(0, nullptr, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(out), static_cast<z_size_t>(size));
    if (crc != info.crc)
        return {ReadResult::kDamaged, "its CRC does not match"};
    return {ReadResult::kOk, nullptr};
}

void KResourceArchiveZip::logReadFailure(const Entry& entry, const ReadResult& result) const
{
    // A wrong password passes an entry's check byte once in 256 tries and then
    // fails as damaged data; once the archive's entries have refused the
    // password, that is what any encrypted entry's failure means.
    if (m_passwordRejected && (entry.info.flag & 1) && result.kind == ReadResult::kDamaged)
        logMessage("Resource: cannot decrypt '%s' in archive '%s': %s", entry.name.c_str(), m_path.c_str(),
                   kPasswordRefused);
    else if (result.kind == ReadResult::kNotDecrypted)
        logMessage("Resource: cannot decrypt '%s' in archive '%s': %s", entry.name.c_str(), m_path.c_str(),
                   result.problem);
    else
        logMessage("Resource: cannot read '%s' in archive '%s': %s", entry.name.c_str(), m_path.c_str(),
                   result.problem);
}

bool KResourceArchiveZip::loadFile(const char* name, char** data, uint32_t* size)
{
    std::shared_lock guard(m_entriesLock);
    const Entry* entry = findEntry(name, true);
    if (!entry || !m_zip)
        return false;
    if (const char* problem = implausibility(*entry)) {
        logReadFailure(*entry, {ReadResult::kDamaged, problem});
        return false;
    }
    const uint64_t length = entry->info.uncompressed_size;
    // Every byte but the terminator is written by a successful read.
    char* buffer = new char[length + 1];
    buffer[length] = 0;
    const ReadResult result = readEntry(*entry, buffer);
    if (result.kind != ReadResult::kOk) {
        delete[] buffer;
        logReadFailure(*entry, result);
        return false;
    }
    *data = buffer;
    *size = static_cast<uint32_t>(length);
    return true;
}

KResourceFile* KResourceArchiveZip::openFile(const char* name)
{
    std::shared_lock guard(m_entriesLock);
    const Entry* entry = findEntry(name, true);
    if (!entry || !m_zip)
        return nullptr;
    const char* problem = implausibility(*entry);
    if (!problem && entry->info.uncompressed_size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        problem = "it is too large to open";
    if (problem) {
        logReadFailure(*entry, {ReadResult::kDamaged, problem});
        return nullptr;
    }
    const uint64_t length = entry->info.uncompressed_size;
    std::unique_ptr<char[]> buffer(new char[length > 0 ? length : 1]);
    const ReadResult result = readEntry(*entry, buffer.get());
    if (result.kind != ReadResult::kOk) {
        logReadFailure(*entry, result);
        return nullptr;
    }
    return new KResourceFileZip(std::move(buffer), static_cast<int32_t>(length));
}
