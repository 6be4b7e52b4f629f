// Opens the input as a tar archive and reads every entry it lists, whole and
// through an open file.
#include "Engine/Archive/KResourceArchiveTar.h"
#include "Engine/System/KDamagedFile.h"
#include "FuzzArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each input is another archive: the damaged-file lines already given
    // (an entry named outside the archive) are forgotten, so that a long run
    // does not keep one for every input.
    resetDamagedFileReports();
    const std::string path = writeFuzzInput("archive_tar_fuzz_", data, size);
    KResourceArchiveTar archive;
    if (archive.openArchive(path.c_str(), 0, nullptr) == 0)
        readAllEntries(archive, "", 0);
    return 0;
}
