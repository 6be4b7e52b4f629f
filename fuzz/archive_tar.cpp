// Opens the input as a tar archive and reads every entry it lists, whole and
// through an open file.
#include "Engine/Archive/KResourceArchiveTar.h"
#include "FuzzArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeFuzzInput("archive_tar_fuzz_", data, size);
    KResourceArchiveTar archive;
    if (archive.openArchive(path.c_str(), 0, nullptr) == 0)
        readAllEntries(archive, "", 0);
    return 0;
}
