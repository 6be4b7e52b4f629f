#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The files of one save of a folder (an XML saved game: "global.sav", the
// files of the scenes that changed, "tasks_data.sav") put in place together:
// after a crash at any moment the folder holds the previous save whole or the
// new one whole, never a file of one beside a file of the other.
//
// The steps, each synced before the next:
//   1. every file is written under its temporary name "<name>.tmp";
//   2. the commit record "save.commit" (its own temporary renamed into
//      place) names the files: from here on the save counts as made;
//   3. each "<name>.tmp" is renamed over "<name>", the folder synced;
//   4. the record is removed, the folder synced.
// Opening the folder (recoverSaveFolder) before it is read or written again
// finishes step 3 when a record is there and otherwise removes the
// temporaries of a save that never reached step 2. A completed save leaves
// exactly the files it names, with the bytes given.
//
// The folder is the game's own: nothing in it is renamed or removed unless
// it is a plain file (a link is never followed, nor the folder itself taken
// when it is a link), and a record names only plain file names of the
// folder. Files of other saves in the folder (scenes that did not change)
// are not touched. One writer per folder at a time; any thread.

// The commit record's name, in the saved folder.
inline constexpr const char* kSaveCommitRecord = "save.commit";
// The largest commit record read: 250 names of the longest a file name can
// be (255 bytes), some 2,000 of 30 bytes, where a real save names a few
// dozen. A larger record is damaged, refused by its size before it is read.
inline constexpr uint64_t kMaxSaveCommitRecordBytes = uint64_t(64) << 10;

struct SaveFolderFile {
    std::string name; // a plain file name in the folder ending in ".sav" ("global.sav", "hall.sav")
    std::string_view bytes;
};

// Whether a name is one a save writes: a plain file name of the folder (no
// part of a path, no control character) ending in ".sav".
bool isSavedFileName(const std::string& name);

// Writes the files into the folder as one save (made with the folders on the
// way when missing). Something other than a plain file where one of them or
// its temporary goes (a folder, a link), and something other than a folder
// where the folder goes (a file, a pipe), is set aside first. False, logged,
// when the save could not be made: the folder then holds the previous save
// whole (or, when the files were committed and one could not be renamed,
// the record that the next opening finishes, and that committedSavedFile
// reads until then). A name that is not a plain ".sav" file name of the
// folder is refused, and so is a folder held as a damaged saved game
// (Saves/SaveFile.h: told once). A save of one file is a plain crash-safe
// replacement of it.
bool writeSaveFolder(const std::string& folder, const std::vector<SaveFolderFile>& files);

// What opening a folder found.
enum class SaveFolderState {
    kWhole,     // nothing left over (also a folder that does not exist)
    kCompleted, // a committed save was put in place
    kCleared,   // the temporaries of a save never committed were removed
    kSetAside,  // a committed save that cannot be completed was set aside
    kStuck,     // a committed save could not be put in place, or the folder is a link
};
// Finishes or clears what a save cut short left in the folder (see above).
// A record is followed only when it reads whole, is no larger than
// kMaxSaveCommitRecordBytes and names plain file names; any other is set
// aside and its save counts as never committed. A record naming something
// other than a plain file (a temporary that is a folder, a link) cannot be
// completed: nothing it names is renamed, and the record, its temporaries
// and what stands in the way are set aside, the previous save staying
// whole. That one, a rename refused and a folder that is a link are noted
// to be told to the player (takeSaveTroubleToTell). A folder held as a
// damaged saved game (Saves/SaveFile.h) is left as it is (kStuck). Logs
// what it changed.
SaveFolderState recoverSaveFolder(const std::string& folder);

// Where a saved file of a folder ("<folder>/<name>") is read from: its
// temporary "<path>.tmp" while the folder's commit record names the file,
// could be completed (every name a plain file or nothing) and has not
// renamed it yet, else the path. So a save made but not put in place,
// because a rename was refused, reads whole: the record's files from their
// temporaries or, those already renamed, from their names, and the files it
// does not name from theirs. Reads nothing but the record, and only when
// there is one.
std::string committedSavedFile(const std::string& path);
