#pragma once

#include <cstdio>
#include <string>
#include <string_view>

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

// Replaces the file at path with the bytes as every save does, through the
// save files' door (platform::saveFiles(), so a test's fault injection sees
// each step): the bytes go to "<path>.temp", made afresh (what stood at its
// name logged as createStateFile does), which is flushed, synced and
// closed, renamed over the path, and the folder is synced. Until the rename
// the old file stays whole; after a failure the temporary is removed. False
// on failure, the door's reason in *failure when given. Used for the files
// of the state folder that are not saved games (the options) and for the
// configurations written back.
bool writeStateFile(const std::string& path, std::string_view bytes, const char* who, const char* writing,
                    std::string* failure = nullptr);

// Reads a whole file of the state folder that is not a saved game (the
// options) through the door: only a plain file, never waiting on a named
// pipe or a device that stands at the name (platform::SaveFiles::readAll).
platform::SaveRead readStateFile(const std::string& path, std::string& out, uint64_t maxBytes);

// Removes a file the game made in its state folder, through the door.
bool removeStateFile(const std::string& path);
