#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Files and folders of the host system. Paths are UTF-8 with '/' separators.
// Nothing here logs: failures come back to the caller as results.

namespace platform {

// The process's current folder, or an empty text when it cannot be told.
std::string currentFolder();

// The user's application-data folder: $XDG_DATA_HOME when it holds an
// absolute path, else "$HOME/.local/share". Empty when neither can be told.
// The folder is not created here.
std::string applicationDataFolder();

// The user's documents folder: $XDG_DOCUMENTS_DIR when it holds an absolute
// path, else "$HOME/Documents". Empty when neither can be told. Not created.
std::string documentsFolder();

// The login name of the user running the process; empty when unknown.
std::string userName();

// Creates a folder (and any missing parents). An existing folder counts as
// success.
bool createFolders(const std::string& path);

// True when the path names an existing file or folder.
bool pathExists(const char* path);

// fopen with a UTF-8 name. Windows-only mode letters ('t') are ignored.
// Null on failure.
std::FILE* openFile(const char* path, const char* mode);

// Calls visit(name, isFolder) for every entry of the folder, "." and ".."
// included, in the order the system lists them, until visit returns false.
// Returns false when the folder cannot be read.
bool listFolder(const char* folder, const std::function<bool(const char* name, bool isFolder)>& visit);

} // namespace platform
