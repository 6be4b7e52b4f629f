#pragma once

#include <cstdint>

#include "Engine/Archive/KResourceFile.h"

// Reports one entry of a listed folder: its name relative to the folder (a
// folder's name ends with '/'), whether the archive marks it as a folder, and
// the caller's data. Returning false stops the listing.
using KResourceListCallback = bool (*)(const char* name, bool isFolder, void* userData);

// An archive of data files: a zip package, a tar file or the data folder.
// Names inside archives use '/' and are matched without regard to ASCII case.
// Every operation is safe to call from several threads at once.
class KResourceArchive : public KObjectListable {
public:
    // Opens the archive file at a UTF-8 path. flags is ignored; password may be
    // null or empty (none). Returns a result code.
    virtual int openArchive(const char* path, int flags, const char* password) = 0;
    // Lists the entries directly inside folder; false when the callback stopped it.
    virtual bool listFolder(const char* folder, KResourceListCallback callback, void* userData) = 0;
    // Whether the archive holds the name (a file, or a folder asked with its
    // trailing '/'); fills info when it is not null.
    virtual bool hasFile(const char* name, ResourceFileInfo* info) = 0;
    // A new open file the caller owns, or null.
    virtual KResourceFile* openFile(const char* name) = 0;
    // The whole file in a new buffer of size + 1 bytes whose last byte is 0;
    // the caller owns it (delete[]). On failure nothing is allocated.
    virtual bool loadFile(const char* name, char** data, uint32_t* size) = 0;
};

// The data folder as an archive. Created at system start-up with the data path
// (null: the system's data path, getDataPath); a second call replaces it.
// Paths handed to it are relative to the data folder, or absolute inside the
// data folder, the application-data folder or the documents folder (the
// folders that resolveDataPath keeps); nothing outside them is ever opened.
void createFilesystemArchive(const char* dataPath = nullptr);

// Mounts a zip file (or, failing that, a tar file) at the tail of the mount
// list. The path is used as given. Returns 0, or 1004 after logging
// "Resource: missing archive '%s'" (no file there; an optional package that
// is not there says nothing) or, for a file that is there but is neither,
// "Resource: the package '%s' is there, but the game cannot read it:
// <reason>".
int addResourceArchive(const char* path, const char* password, bool optional = false);

// Unmounts and deletes every mounted archive; the data folder stays.
void removeResourceArchives();

// removeResourceArchives, then deletes the data-folder archive. Harmless twice.
void shutdownResources();

// The look-ups: the mounted archives in mount order, then the data folder. A
// path may start with the data path; '\' means '/'. None of them logs.
// Look-ups, mounting and unmounting are safe from any thread (the content
// loader reads while the main thread mounts): unmounting waits for the
// look-ups in progress, and a file already opened stays readable after its
// archive is unmounted.
bool resourceExists(const char* path, ResourceFileInfo* info);
// The whole file in a new buffer of size + 1 bytes ending in 0 (caller owns,
// delete[]).
bool loadResource(const char* path, char** data, uint32_t* size);

// Holds one open data file.
class ResourceReader {
public:
    ResourceReader() = default;
    ~ResourceReader() { close(); }
    ResourceReader(const ResourceReader&) = delete;
    ResourceReader& operator=(const ResourceReader&) = delete;

    // Closes what was held, then opens the path: 0, or 1003 holding nothing.
    int open(const char* path);
    void close();
    // The held file (null when none); read it through seek, tell and read.
    KResourceFile* file() const { return m_file; }

private:
    KResourceFile* m_file = nullptr;
};
