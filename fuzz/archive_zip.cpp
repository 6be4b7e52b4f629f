// Opens the input as a zip archive (with a password when the first byte is
// odd) and reads every entry it lists, whole and through an open file.
#include "Engine/Archive/KResourceArchiveZip.h"
#include "FuzzArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string path = writeFuzzInput("archive_zip_fuzz_", data + 1, size - 1);
    KResourceArchiveZip archive;
    if (archive.openArchive(path.c_str(), 0, (data[0] & 1) ? "secret" : nullptr) == 0)
        readAllEntries(archive, "", 0);
    return 0;
}
