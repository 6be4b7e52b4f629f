// Opens the input as a zip archive (with a password when the first byte is
// odd) and reads every entry it lists, whole and through an open file.
#include "Engine/Archive/KResourceArchiveZip.h"
#include "Engine/System/KDamagedFile.h"
#include "FuzzArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Each input is another archive: the damaged-file lines already given
    // (an entry named outside the archive) are forgotten, so that a long run
    // does not keep one for every input.
    resetDamagedFileReports();
    const std::string path = writeFuzzInput("archive_zip_fuzz_", data + 1, size - 1);
    KResourceArchiveZip archive;
    if (archive.openArchive(path.c_str(), 0, (data[0] & 1) ? "secret" : nullptr) == 0)
        readAllEntries(archive, "", 0);
    return 0;
}
