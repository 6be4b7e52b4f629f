#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/System/PlatformSaveFiles.h"

// Crash-safe replacement of a saved file: the bytes go to "<path>.tmp", which
// is flushed, synced and closed, then renamed over the path; the folder is
// synced last. Until the rename the old file stays whole; after a failure the
// temporary file is removed. The temporary is made afresh: what stands at its
// name (a link, a file with other links) is removed, never written through,
// and logged ("Save: '%s' is a link and stands in the way of a save: ..."),
// and a folder there is set aside ("Save: '%s' is a folder and stands in
// the way of a save", then setSaveFileAside); the path itself is only ever
// renamed over. Every failure is logged ("Save: cannot write '%s': %s"),
// noted to be told to the player once (noteSaveTrouble) and answered false. Writes go out in pieces
// of at most 4 MB. Safe from any thread (one writer per path at a time).
bool writeSaveFile(const std::string& path, std::string_view bytes);
// Its first half: the bytes written to "<path>.tmp", flushed, synced and
// closed, and left there (Saves/SaveFolderCommit.h puts several in place
// together). Logged and false on failure, the temporary file then removed.
bool writeSaveTemporary(const std::string& path, std::string_view bytes);

// The folder part of a path ("" for a bare name).
std::string saveFolderOf(const std::string& path);
// Whether the path is the entry itself or lies below it (a file of a
// folder, or of a folder in it).
bool isSavePathUnder(const std::string& path, const std::string& entry);

// Makes the folder and every folder on the way to it (a folder that
// already exists is fine); true when the folder exists afterwards. A save
// whose folder went away while the game ran makes it again this way
// (writeSaveFile does it by itself).
bool makeSaveFolders(const std::string& folder);

// A save that failed, whatever the reason: the disk is full, the folder is
// gone and cannot be made again, writing there is not allowed, something
// stands in the way that cannot be set aside, the disk answered an error.
// The writes note the first one; the game tells the player of it once
// (takeSaveTroubleToTell on the main thread). Safe from any thread.
struct SaveTroubleNotice {
    std::string path;
    platform::SaveTrouble trouble = platform::SaveTrouble::kNone;
    // The file the failed step wrote, renamed or made (a temporary, the
    // save's own name), and the system's words for why ("Input/output
    // error"); empty when no one file failed.
    std::string failedFile;
    std::string cause;
    // A file standing where a folder on the way to path should be (the
    // folder then cannot be made); empty when none does.
    std::string fileInTheWay;
    // Something that is not what the save needs at its place (a folder
    // where a saved file goes, a save folder that is a link), and what is
    // wrong with it ("is a folder, not a saved file"); empty when none.
    std::string strayEntry;
    std::string strayProblem;
    // The save that failed was set aside whole and later saves go on: the
    // player lost that save, not the saving.
    bool setAside = false;
    // A damaged file held where it lies (holdDamagedSaveFile) that the save
    // would have written over, or the held folder of a damaged saved game
    // it would have written into (heldFolder); empty when none.
    std::string heldFile;
    bool heldFolder = false;
};
// Notes a failed save to be told once, whatever its trouble.
void noteSaveTrouble(SaveTroubleNotice notice);
// The failure noted and not yet told; afterwards nothing more is handed out
// in this game (the player was told once).
std::optional<SaveTroubleNotice> takeSaveTroubleToTell();
// The player was told already (the start-up warning): later failures are
// only logged.
void markSaveTroubleTold();
// A new game: nothing noted, nothing told (neither a failed save nor what a
// load could not read, noteUnreadSave).
void resetSaveTrouble();
// The trouble in the player's words, as the start-up warning puts the
// reason ("the disk is full").
const char* saveTroubleReason(platform::SaveTrouble trouble);
// The same for a noticed failure, naming a file in the way of its folder
// ("the file \"profile_x\" stands where a folder of that name should be"),
// a file that failed for a reason the player cannot mend ("\"profile_x_main
// .temp.tmp\" cannot be written: Input/output error"),
// a stray entry ("\"profile_x/hall.sav.tmp\" is a folder, not a saved
// file"), a damaged file held where it lies ("the damaged file
// \"profiles.sav\" cannot be set aside, and the game does not write over
// it") or a held folder ("the damaged saved game \"profile_x_main\" cannot
// be set aside, and the game does not write into it"), by its path relative
// to the folder the warning shows when it lies inside.
std::string saveTroubleReason(const SaveTroubleNotice& notice, const std::string& shownFolder);
// The first file (not a folder) on the way to a path's folder, the folder
// itself included: what keeps that folder from being made. Empty when none.
std::string fileInTheWayOf(const std::string& path);

// Something of the saved game that a load could not read: a saved file
// (or an XML saved game's folder) that is damaged or is no saved file at
// all, or a number in one that no save holds. The loads note each one; the
// game tells the player once what could not be read (takeUnreadSaveToTell
// on the main thread), naming the first and counting the rest, and tells
// again only of what is noted after that. Safe from any thread.
struct UnreadSaveNotice {
    enum class Outcome : uint8_t {
        kSetAside, // moved to `aside`
        kLeft,     // it could not be set aside and stays where it is
        kReadAs0,  // a number out of range, read as 0; the rest of the file is read
    };
    std::string path;
    // Why, in the log's words ("it is a named pipe, not a plain file", "it
    // is damaged"); empty when no more is known ("it could not be read").
    std::string problem;
    Outcome outcome = Outcome::kSetAside;
    std::string aside;
    // How many more were noted before the player was told.
    int others = 0;
};
void noteUnreadSave(UnreadSaveNotice notice);
// The first one noted and not yet told, with the count of the others.
std::optional<UnreadSaveNotice> takeUnreadSaveToTell();
// What the player reads: the file by its path relative to the folder the
// message shows when it lies inside, why, and what the game did with it.
std::string unreadSaveText(const UnreadSaveNotice& notice, const std::string& shownFolder);

// The largest saved file that is read, both as it lies on the disk and, for
// an XML file's zip, its "data.xml" inflated. Far above any real save (a
// binary saved game of 30,000 elements takes about 7 MB, a scene's XML
// file about half a megabyte); a larger one is damaged or made to harm, and
// reading it whole would stop the game for seconds and take gigabytes.
// Like the data files read with a limit, a saved file is refused by its
// size before anything of it is read or inflated, and counts as damaged.
constexpr uint64_t kMaxSavedFileBytes = uint64_t(64) << 20;
// Why a saved file of that many bytes (as stored, or inflated when
// `inflated`) is not read: "it is 80.0 MB, more than the 64.0 MB a saved
// file may have"; empty when it is within kMaxSavedFileBytes.
std::string savedFileSizeProblem(uint64_t bytes, bool inflated = false);
// Reads a whole saved file (a binary saved game or profile list, a data
// store, an XML file's zip, the options) through the save files' door: only
// a plain file (or a link leading to one) is read, and nothing waits on what
// stands at the name (platform::SaveFiles::readAll). A named pipe, a device,
// a socket, a folder or a link leading nowhere is kNotAFile, which the
// callers take as a damaged file (set aside, named in the log). A file larger than
// kMaxSavedFileBytes is refused by its size before it is read. Logs nothing.
platform::SaveRead readSavedFileBytes(const std::string& path, std::string& out);
// Why a saved file was not read, for a log line: "it is a named pipe, not a
// plain file", "it is 80.0 MB, more than the 64.0 MB a saved file may
// have", the system's words; empty when it was read.
std::string savedFileReadProblem(const platform::SaveRead& read);
// readSavedFileBytes that logs why a file that stands at the name was not
// read: "Save: the saved file '%s' cannot be read: it is a named pipe, not a
// plain file" (or the size, or the system's words). Converts to false when
// the file was not read.
platform::SaveRead readSavedFile(const std::string& path, std::string& out);
// Whether anything stands at the path itself, a link not followed (a link
// leading nowhere too): a saved file that a read does not find there is
// missing, a new game; one that stands there and does not read is damaged.
bool savedFileStands(const std::string& path);
// Whether a read found something at the name that is no saved file the
// game wrote: no plain file (kNotAFile: a named pipe, a device, a socket, a
// folder, a link leading nowhere or to one of those) or a file larger than
// any save (kTooLarge). Unlike a saved file that is damaged, it says
// nothing of the saved game beside it: the loads set it aside
// (setNoSavedFileAside) and read on as if the name were free.
bool isNoSavedFile(const platform::SaveRead& read);
// Sets such a thing aside (setUnreadSaveAside), saying in the log that it
// is no saved file ("Save: '%s' is no saved file (it is a named pipe, not a
// plain file); it is read as missing"). False when it could not be moved
// (it stays; logged and told as well).
bool setNoSavedFileAside(const std::string& path, const platform::SaveRead& read);

// Moves a damaged file (or folder) aside to the first free name of
// "<path>.damaged", "<path>.damaged.2", "<path>.damaged.3" ..., so that
// nothing is lost when the path is written again. A file set aside never
// replaces anything: a name is free only while nothing at all has it (a
// file, a folder, a link), and the rename itself takes a name only while it
// is free. Logs what it did; false when the file could not be moved. The
// name it went to in *aside, when given.
bool setSaveFileAside(const std::string& path, std::string* aside = nullptr);
// A saved file (or an XML saved game's folder) that a load could not read:
// set aside (setSaveFileAside) and noted to be told to the player
// (noteUnreadSave), with why (empty when no more is known). False when it
// could not be moved: it is noted as left where it is (the caller holds it
// or lets the next save replace it). The name it went to in *aside.
bool setUnreadSaveAside(const std::string& path, const std::string& problem, std::string* aside = nullptr);
// Whether a file name is one that setSaveFileAside gave.
bool isSetAsideName(const std::string& name);

// A damaged saved file that could not be set aside is held where it lies
// for the rest of the process: no save writes over it, moves it or removes
// it (writeSaveFile and writeSaveTemporary refuse its path, writeRotatedSave
// leaves it where it is), and the loads do not read it again. A save
// refused for it is told to the player once, as a failure they can mend
// (takeSaveTroubleToTell). Safe from any thread.
void holdDamagedSaveFile(const std::string& path);
// The same for the folder of an XML saved game whose "global.sav" is
// damaged and which could not be set aside: nothing is written into it,
// renamed or removed in it (writeSaveTemporary refuses every path inside,
// and so does writeSaveFolder), and the loads read nothing of it.
void holdDamagedSaveFolder(const std::string& folder);
// Whether the path is a held file, a held folder or lies in one.
bool isHeldDamagedSaveFile(const std::string& path);
// When the path is held (as isHeldDamagedSaveFile): the write is refused,
// logged and noted to be told once, and the answer is true.
bool refuseWriteIfHeld(const std::string& path);
// The file or folder was removed on the player's word (a profile reset),
// or set aside after all: saves may write the path again.
void releaseDamagedSaveFile(const std::string& path);

// The files of a binary saved game kept in turns, and the one order every
// routine of the rotation follows: "<base>.sav" the last save, "<base>.temp"
// a new save being put in place, "<base>.bak" the save before (a path
// without ".sav" gets the suffixes appended). A load takes the first of
// them that is there (loadOrder: a missing ".sav" comes back from the
// ".temp", else the ".bak"); a deletion removes them the other way round
// (removalOrder), so that a game stopped between two removals finds the
// newest save or nothing, never an older one. A name added to the rotation
// is added here, and every routine of it (writeRotatedSave,
// recoverRotatedSave, the loads, set-asides and deletion of
// HoProfileFiles) follows.
class SaveRotation {
public:
    explicit SaveRotation(const std::string& path);
    const std::string& last() const { return m_names[0]; }
    const std::string& temporary() const { return m_names[1]; }
    const std::string& backup() const { return m_names[2]; }
    // The last save first, then the files a missing one comes back from.
    const std::array<std::string, 3>& loadOrder() const { return m_names; }
    std::vector<std::string> removalOrder() const { return {m_names.rbegin(), m_names.rend()}; }

private:
    std::array<std::string, 3> m_names;
};
// Writes the new save whole as ".temp" (crash-safe; a folder standing at
// that name is set aside first, as at every temporary's), then moves the
// old ".sav" to ".bak" (a folder at that name set aside first too) and
// ".temp" to ".sav". The old save stays whole until the new one is
// complete; at every moment one of ".sav", ".temp" or ".bak" holds the
// last or the previous save. A damaged file held where it lies
// (holdDamagedSaveFile) is never written over nor moved: with the ".sav"
// held the new save takes the backup's name (the backup then is the save
// the game went on from, or one it wrote since), with the ".bak" held it
// replaces the ".sav" directly, and with both held nothing is written. False
// when the new save could not be written (nothing else changed) or could
// not be put in place.
bool writeRotatedSave(const std::string& path, std::string_view bytes);
bool writeRotatedSave(const std::string& path, const std::vector<uint8_t>& bytes);
enum class SaveRecovery {
    kPresent,   // the ".sav" is there
    kRecovered, // a whole ".temp", else the ".bak", became the ".sav"
    kNothing,   // no save of any kind: a new game
};
// Before a load: puts back the ".sav" that a crash between the two renames
// of writeRotatedSave left missing (never from a held damaged file).
SaveRecovery recoverRotatedSave(const std::string& path);
