#include "Saves/SaveFolderCommit.h"

#include <algorithm>
#include <filesystem>

#include "Engine/System/KLog.h"
#include "Framework/FileBuffer.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/SaveFile.h"

namespace {

using platform::SaveEntryKind;

constexpr const char* kRecordHeader = "save commit 1";
constexpr const char* kTemporarySuffix = ".tmp";
constexpr const char* kSavedFileSuffix = ".sav";

bool endsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::char_traits<char>::length(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// A plain file name of the folder: no part of a path, so nothing below the
// folder (a link in it among them) is ever reached by a name.
bool plainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\')
            return false;
    }
    return true;
}

// A saved file's temporary ("<name>.sav.tmp"): what a save writes before
// its record, and what the clean-up of a save never committed removes.
bool isSavedFileTemporaryName(const std::string& name)
{
    return endsWith(name, kTemporarySuffix) &&
           isSavedFileName(name.substr(0, name.size() - std::char_traits<char>::length(kTemporarySuffix)));
}

std::string recordText(const std::vector<SaveFolderFile>& files)
{
    std::string text = std::string(kRecordHeader) + " " + std::to_string(files.size()) + "\n";
    for (const SaveFolderFile& file : files)
        text += file.name + "\n";
    return text + "end\n";
}

// Why a record's text is not one a save wrote, or empty when it reads whole
// (its names then in names).
std::string recordProblem(const std::string& text, std::vector<std::string>& names)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return "it ends inside a line";
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::string header = std::string(kRecordHeader) + " ";
    if (lines.empty() || lines.front().compare(0, header.size(), header) != 0)
        return "it does not begin with \"" + header + "<count>\"";
    if (lines.size() < 2 || lines.back() != "end")
        return "its last line is not \"end\"";
    const std::string count = lines.front().substr(header.size());
    if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(count) != lines.size() - 2)
        return "it does not name as many files as its first line counts";
    names.assign(lines.begin() + 1, lines.end() - 1);
    // The one rule of a save's names (isSavedFileName), read as written.
    for (size_t i = 0; i < names.size(); ++i)
        if (!isSavedFileName(names[i]))
            return "its line " + std::to_string(i + 2) + " is not the plain name of a \".sav\" file of the folder";
    return std::string();
}

// What is wrong with an entry where a saved file or its temporary goes;
// null for a plain file or nothing.
const char* strayProblem(SaveEntryKind kind)
{
    switch (kind) {
    case SaveEntryKind::kFolder:
        return "is a folder, not a saved file";
    case SaveEntryKind::kLink:
        return "is a link, not a saved file";
    case SaveEntryKind::kOther:
        return "is not a saved file";
    default:
        return nullptr;
    }
}

struct SaveStray {
    std::string path;
    const char* problem = nullptr;
};

// What the named files and their temporaries are on the disk: the entries
// in the way (neither a plain file nor nothing), and which temporaries are
// there (each name's, in order).
std::vector<SaveStray> lookAtNames(const std::string& folder, const std::vector<std::string>& names,
                                   std::vector<bool>* staged = nullptr)
{
    platform::SaveFiles& files = platform::saveFiles();
    std::vector<SaveStray> strays;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const SaveEntryKind temporary = files.entry(path + kTemporarySuffix).kind;
        if (staged != nullptr)
            staged->push_back(temporary == SaveEntryKind::kFile);
        if (const char* problem = strayProblem(temporary))
            strays.push_back(SaveStray{path + kTemporarySuffix, problem});
        if (const char* problem = strayProblem(files.entry(path).kind))
            strays.push_back(SaveStray{path, problem});
    }
    return strays;
}

// Notes the failure of the last step (a rename, a folder sync) to be told.
void noteRefused(const std::string& path)
{
    SaveTroubleNotice notice;
    notice.path = path;
    notice.trouble = platform::SaveFiles::lastTrouble();
    notice.failedFile = path;
    notice.cause = platform::SaveFiles::lastCause();
    noteSaveTrouble(std::move(notice));
}

// Notes a save refused before it reached the disk, for the reason given.
void noteRefusedSave(const std::string& path, const std::string& reason)
{
    SaveTroubleNotice notice;
    notice.path = path;
    notice.trouble = platform::SaveTrouble::kOther;
    notice.failedFile = path;
    notice.cause = reason;
    noteSaveTrouble(std::move(notice));
}

enum class RollForward {
    kDone,
    kStray,   // something named is not a plain file: nothing was renamed
    kRefused, // a rename or the folder's sync failed (logged, noted)
};

// Puts the files a record names in place. Every one is looked at first:
// nothing is renamed unless all can be, so that a record that cannot be
// completed never leaves a mix of two saves.
RollForward rollForward(const std::string& folder, const std::vector<std::string>& names,
                        std::vector<SaveStray>& strays)
{
    platform::SaveFiles& files = platform::saveFiles();
    std::vector<bool> staged;
    strays = lookAtNames(folder, names, &staged);
    if (!strays.empty())
        return RollForward::kStray;
    for (size_t i = 0; i < names.size(); ++i) {
        // Put in place already before the save was cut short.
        if (!staged[i])
            continue;
        const std::string path = folder + "/" + names[i];
        if (!files.rename(path + kTemporarySuffix, path)) {
            logMessage("Save: cannot put '%s' in place: %s", path.c_str(), platform::SaveFiles::lastError().c_str());
            noteRefused(path);
            return RollForward::kRefused;
        }
    }
    if (!files.syncFolder(folder)) {
        logMessage("Save: cannot sync the folder '%s': %s", folder.c_str(), platform::SaveFiles::lastError().c_str());
        noteRefused(folder);
        return RollForward::kRefused;
    }
    return RollForward::kDone;
}

// Sets a committed save that cannot be completed aside: first its record
// (from then on its files are the temporaries of a save never made), then
// its temporaries and what stands in the way, all kept for a look. The
// folder holds the previous save whole. False when something could not be
// moved.
bool setUncompletableSaveAside(const std::string& folder, const std::string& record,
                               const std::vector<std::string>& names, const std::vector<SaveStray>& strays)
{
    if (!setSaveFileAside(record))
        return false;
    platform::SaveFiles& files = platform::saveFiles();
    bool moved = true;
    for (const std::string& name : names) {
        const std::string staged = folder + "/" + name + kTemporarySuffix;
        if (files.entry(staged).kind == SaveEntryKind::kFile)
            moved = setSaveFileAside(staged) && moved;
    }
    for (const SaveStray& stray : strays)
        moved = setSaveFileAside(stray.path) && moved;
    return moved;
}

// Removes the temporaries a save cut short left at the top of the folder
// (plain files only); how many. A save writes only ".sav" files (see
// writeSaveFolder) and its record, so "<name>.sav.tmp" and the record's
// temporary are all it can leave; any other file of the folder is not a
// save's to remove: one a player put there ("notes.txt.tmp"), or the
// temporary of a write of another kind going on at this moment (a data
// store that a script keeps in the folder, written on its own thread).
int removeLeftovers(const std::string& folder)
{
    platform::SaveFiles& files = platform::saveFiles();
    const std::string recordTemporary = std::string(kSaveCommitRecord) + kTemporarySuffix;
    std::vector<std::string> leftovers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name == recordTemporary || isSavedFileTemporaryName(name))
            leftovers.push_back(folder + "/" + name);
    }
    int removed = 0;
    for (const std::string& path : leftovers)
        if (files.entry(path).kind == SaveEntryKind::kFile && files.remove(path))
            ++removed;
    if (removed > 0)
        files.syncFolder(folder);
    return removed;
}

void removeStaged(const std::vector<std::string>& staged)
{
    for (const std::string& path : staged)
        platform::saveFiles().remove(path);
}

// Why the record cannot be taken as it stands, or empty with its names.
std::string readRecord(const std::string& record, std::vector<std::string>& names)
{
    platform::SaveFiles& files = platform::saveFiles();
    const platform::SaveEntry entry = files.entry(record);
    if (entry.kind != SaveEntryKind::kFile)
        return entry.kind == SaveEntryKind::kFolder ? "it is a folder"
               : entry.kind == SaveEntryKind::kLink ? "it is a link"
                                                    : "it is not a plain file";
    if (entry.size > kMaxSaveCommitRecordBytes)
        return "it is " + fileSizeText(entry.size) + ", more than the " + fileSizeText(kMaxSaveCommitRecordBytes) +
               " a commit record may have";
    // Read through the door, which opens nothing but a plain file: one put
    // there since the look never holds the start.
    std::string text;
    const platform::SaveRead read = files.readAll(record, text, kMaxSaveCommitRecordBytes);
    if (read.result == platform::SaveRead::kNotAFile)
        return "it is " + read.notAFile + ", not a plain file";
    if (read.result == platform::SaveRead::kTooLarge)
        return "it is " + fileSizeText(read.size) + ", more than the " + fileSizeText(kMaxSaveCommitRecordBytes) +
               " a commit record may have";
    if (!read)
        return "it cannot be read: " + platform::SaveFiles::lastError();
    return recordProblem(text, names);
}

// Finishes, or sets aside, the save the folder's record names.
SaveFolderState settleRecord(const std::string& folder, const std::string& record)
{
    platform::SaveFiles& files = platform::saveFiles();
    std::vector<std::string> names;
    const std::string problem = readRecord(record, names);
    if (!problem.empty()) {
        // Never written so: the record is renamed into place whole. Kept
        // for a look, and its save taken as never made; nothing it names is
        // touched.
        logMessage("Save: the commit record '%s' is damaged: %s; its save counts as never made", record.c_str(),
                   problem.c_str());
        return setSaveFileAside(record) ? SaveFolderState::kCleared : SaveFolderState::kStuck;
    }
    std::vector<SaveStray> strays;
    switch (rollForward(folder, names, strays)) {
    case RollForward::kStray: {
        logMessage("Save: the save in '%s' that was cut short cannot be completed: '%s' %s; it is set aside and the "
                   "save before it kept",
                   folder.c_str(), strays.front().path.c_str(), strays.front().problem);
        SaveTroubleNotice notice;
        notice.path = folder;
        notice.strayEntry = strays.front().path;
        notice.strayProblem = strays.front().problem;
        notice.setAside = true;
        noteSaveTrouble(std::move(notice));
        return setUncompletableSaveAside(folder, record, names, strays) ? SaveFolderState::kSetAside
                                                                        : SaveFolderState::kStuck;
    }
    case RollForward::kRefused:
        logMessage("Save: the save in '%s' that was cut short cannot be completed", folder.c_str());
        return SaveFolderState::kStuck;
    case RollForward::kDone:
        break;
    }
    if (!files.remove(record) || !files.syncFolder(folder)) {
        logMessage("Save: cannot remove the commit record of '%s': %s", folder.c_str(),
                   platform::SaveFiles::lastError().c_str());
        noteRefused(record);
        return SaveFolderState::kStuck;
    }
    logMessage("Save: the save in '%s' that was cut short after it was made is put in place (%d files)",
               folder.c_str(), static_cast<int>(names.size()));
    return SaveFolderState::kCompleted;
}

} // namespace

bool isSavedFileName(const std::string& name)
{
    return plainFileName(name) && endsWith(name, kSavedFileSuffix);
}

std::string committedSavedFile(const std::string& path)
{
    const std::string folder = saveFolderOf(path);
    if (folder.empty())
        return path;
    platform::SaveFiles& files = platform::saveFiles();
    const std::string record = folder + "/" + kSaveCommitRecord;
    if (files.entry(record).kind == SaveEntryKind::kAbsent)
        return path;
    // A damaged record's save was never made; one that names something
    // other than a plain file is set aside with its temporaries, the save
    // before it kept: either way the path holds the save.
    std::vector<std::string> names;
    if (!readRecord(record, names).empty())
        return path;
    const std::string name = path.substr(folder.size() + 1);
    if (std::find(names.begin(), names.end(), name) == names.end() || !lookAtNames(folder, names).empty())
        return path;
    // Not yet renamed: the temporary holds what the record put in place.
    const std::string temporary = path + kTemporarySuffix;
    return files.entry(temporary).kind == SaveEntryKind::kFile ? temporary : path;
}

SaveFolderState recoverSaveFolder(const std::string& folder)
{
    // A damaged saved game held where it lies: nothing in it is changed.
    if (isHeldDamagedSaveFile(folder))
        return SaveFolderState::kStuck;
    platform::SaveFiles& files = platform::saveFiles();
    const SaveEntryKind folderKind = files.entry(folder).kind;
    if (folderKind == SaveEntryKind::kLink) {
        // The game makes its save folders itself: one that leads elsewhere
        // is not its own, and nothing in it is renamed or removed.
        logMessage("Save: the save folder '%s' is a link, not a folder of the game's own: nothing in it is changed",
                   folder.c_str());
        SaveTroubleNotice notice;
        notice.path = folder;
        notice.strayEntry = folder;
        notice.strayProblem = "is a link, not a folder of the game's own";
        noteSaveTrouble(std::move(notice));
        return SaveFolderState::kStuck;
    }
    if (folderKind != SaveEntryKind::kFolder)
        return SaveFolderState::kWhole;
    const std::string record = folder + "/" + kSaveCommitRecord;
    SaveFolderState state = SaveFolderState::kWhole;
    if (files.entry(record).kind != SaveEntryKind::kAbsent) {
        state = settleRecord(folder, record);
        if (state == SaveFolderState::kStuck)
            return state;
    }
    const int removed = removeLeftovers(folder);
    if (removed > 0)
        logMessage("Save: %d files of a save in '%s' that was cut short before it was made are removed", removed,
                   folder.c_str());
    // A damaged record's save was never made: what it left is cleared.
    if (state == SaveFolderState::kWhole && removed > 0)
        state = SaveFolderState::kCleared;
    return state;
}

bool writeSaveFolder(const std::string& folder, const std::vector<SaveFolderFile>& files)
{
    if (files.empty())
        return true;
    // A damaged saved game held where it lies: no save goes into its folder.
    if (refuseWriteIfHeld(folder))
        return false;
    for (const SaveFolderFile& file : files)
        if (!isSavedFileName(file.name)) {
            logMessage("Save: cannot write '%s' into '%s': not the plain name of a \".sav\" file of the folder",
                       file.name.c_str(), folder.c_str());
            noteRefusedSave(folder + "/" + file.name, "not the plain name of a \".sav\" file of the folder");
            return false;
        }
    // Something else than a folder where the folder goes (a file, a pipe)
    // would stop every save of it for good: it goes aside, as what stands
    // at a saved file's name does, and the save makes the folder.
    if (const SaveEntryKind kind = platform::saveFiles().entry(folder).kind;
        kind == SaveEntryKind::kFile || kind == SaveEntryKind::kOther) {
        logMessage("Save: '%s' is no folder and stands where a save's folder goes", folder.c_str());
        if (!setSaveFileAside(folder)) {
            SaveTroubleNotice notice;
            notice.path = folder;
            notice.fileInTheWay = folder;
            noteSaveTrouble(std::move(notice));
            return false;
        }
    }
    // A record the next opening would refuse is never written.
    const std::string text = recordText(files);
    if (text.size() > kMaxSaveCommitRecordBytes) {
        logMessage("Save: cannot write %d files into '%s' as one save: their commit record would be %s, more than "
                   "the %s a commit record may have",
                   static_cast<int>(files.size()), folder.c_str(), fileSizeText(text.size()).c_str(),
                   fileSizeText(kMaxSaveCommitRecordBytes).c_str());
        noteRefusedSave(folder + "/" + kSaveCommitRecord, "its commit record would be larger than a record may be");
        return false;
    }
    // A save cut short earlier is finished first: writing over its files
    // would mix the two (and a record left behind would later put its older
    // files over the new ones).
    if (recoverSaveFolder(folder) == SaveFolderState::kStuck)
        return false;
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const SaveFolderFile& file : files)
        names.push_back(file.name);
    // A save never writes through a link, nor stops for good at a folder
    // where one of its files goes: what stands there is set aside.
    for (const SaveStray& stray : lookAtNames(folder, names)) {
        logMessage("Save: '%s' %s and stands in the way of a save", stray.path.c_str(), stray.problem);
        if (!setSaveFileAside(stray.path)) {
            SaveTroubleNotice notice;
            notice.path = stray.path;
            notice.strayEntry = stray.path;
            notice.strayProblem = stray.problem;
            noteSaveTrouble(std::move(notice));
            return false;
        }
    }
    if (files.size() == 1)
        return writeSaveFile(folder + "/" + files.front().name, files.front().bytes);
    platform::SaveFiles& disk = platform::saveFiles();
    if (!disk.exists(folder))
        makeSaveFolders(folder);
    std::vector<std::string> staged;
    for (const SaveFolderFile& file : files) {
        const std::string path = folder + "/" + file.name;
        if (!writeSaveTemporary(path, file.bytes)) {
            removeStaged(staged);
            return false;
        }
        staged.push_back(path + kTemporarySuffix);
    }
    // The save is made once the record is in place, synced.
    const std::string record = folder + "/" + kSaveCommitRecord;
    if (!writeSaveFile(record, text)) {
        removeStaged(staged);
        return false;
    }
    std::vector<SaveStray> strays;
    if (rollForward(folder, names, strays) != RollForward::kDone) {
        // The record stays: the next opening of the folder finishes it.
        logMessage("Save: the save in '%s' is made but not yet in place", folder.c_str());
        return false;
    }
    if (!disk.remove(record) || !disk.syncFolder(folder)) {
        logMessage("Save: cannot remove the commit record of '%s': %s", folder.c_str(),
                   platform::SaveFiles::lastError().c_str());
        noteRefused(record);
        return false;
    }
    return true;
}
