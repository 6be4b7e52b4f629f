#pragma once

#include <cstdio>
#include <string>

#include "Platform/System/PlatformSaveFiles.h"

// The files the game writes in its state folder (the saves and their
// temporaries, the commit records, the profile list, the data stores, the
// options, the log) are created afresh through the save files' door
// (platform::SaveFiles::createAfresh): nothing that stands at a name is
// opened or written through, it is removed first. The door does not log;
// what it removed is said here.

// Logs "<who>: '<path>' is a link and stands in the way of <writing>: it is
// removed, and nothing is written through it" ("is a file with other links",
// "is not a plain file") for what was found at the name; nothing when it was
// nothing or a plain file of its own. Safe from any thread.
void logFoundAtName(platform::SaveFoundAtName found, const char* who, const std::string& path, const char* writing);

// Creates the file afresh for writing (createAfresh) and logs what stood at
// its name. Null on failure, the reason in errno.
std::FILE* createStateFile(const std::string& path, const char* who, const char* writing);
