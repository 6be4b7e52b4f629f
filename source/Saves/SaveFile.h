#pragma once

#include <string>
#include <string_view>

// Crash-safe replacement of a saved file: the bytes go to "<path>.tmp", which
// is flushed, synced and closed, then renamed over the path; the folder is
// synced last. Until the rename the old file stays whole; after a failure the
// temporary file is removed. Every failure is logged
// ("Save: cannot write '%s': %s") and answered false. Writes go out in pieces
// of at most 4 MB. Safe from any thread (one writer per path at a time).
bool writeSaveFile(const std::string& path, std::string_view bytes);

// The folder part of a path ("" for a bare name).
std::string saveFolderOf(const std::string& path);

// Moves a damaged file aside to "<path>.damaged" (replacing an older one) so
// that nothing is lost when the path is written again. Logs what it did;
// false when the file could not be moved.
bool setSaveFileAside(const std::string& path);
