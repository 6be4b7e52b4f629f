#include "Saves/SaveFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "Engine/System/KLog.h"
#include "Engine/System/KStateFile.h"
#include "Framework/FileBuffer.h"

namespace {

constexpr size_t kWritePiece = 4194304;

struct SaveTroubleState {
    std::mutex lock;
    std::optional<SaveTroubleNotice> waiting; // under lock
    bool told = false;                        // under lock
    // What loads could not read, not yet told (noteUnreadSave); under lock.
    std::optional<UnreadSaveNotice> unread;
};

SaveTroubleState& saveTroubleState()
{
    static auto* state = new SaveTroubleState();
    return *state;
}

// The damaged files and saved-game folders held where they lie
// (holdDamagedSaveFile, holdDamagedSaveFolder).
struct HeldSaveFiles {
    std::mutex lock;
    std::set<std::string> paths;   // under lock
    std::set<std::string> folders; // under lock
};

HeldSaveFiles& heldSaveFiles()
{
    static auto* held = new HeldSaveFiles();
    return *held;
}

bool mendable(platform::SaveTrouble trouble)
{
    return trouble == platform::SaveTrouble::kDiskFull || trouble == platform::SaveTrouble::kNoFolder ||
           trouble == platform::SaveTrouble::kNoRight;
}

// Keeps the failure of the step that just failed at the door (its trouble
// and the system's words), whatever it was, until the game tells it.
void noteFailedStep(const std::string& path, const std::string& failedFile, const std::string& fileInTheWay = {})
{
    SaveTroubleNotice notice;
    notice.path = path;
    notice.trouble = platform::SaveFiles::lastTrouble();
    notice.failedFile = failedFile;
    notice.cause = platform::SaveFiles::lastCause();
    notice.fileInTheWay = fileInTheWay;
    ::noteSaveTrouble(std::move(notice));
}

// The held entry a path is or lies in: the path itself when it is a held
// file, else the held folder that is the path or holds it; empty when none.
std::string heldEntryOf(const std::string& path, bool* folder = nullptr)
{
    HeldSaveFiles& held = heldSaveFiles();
    std::lock_guard<std::mutex> hold(held.lock);
    if (held.paths.count(path) != 0)
        return path;
    for (const std::string& heldFolder : held.folders) {
        if (isSavePathUnder(path, heldFolder)) {
            if (folder != nullptr)
                *folder = true;
            return heldFolder;
        }
    }
    return std::string();
}

// A save refused because it would write over a held damaged file (or into
// a held folder): the player hears of it once, as of a failure they can
// mend.
bool refuseForHeldFile(const std::string& path, const std::string& held, bool folder)
{
    SaveTroubleNotice notice;
    notice.path = path;
    notice.trouble = platform::SaveTrouble::kOther;
    notice.heldFile = held;
    notice.heldFolder = folder;
    ::noteSaveTrouble(std::move(notice));
    if (folder)
        logMessage("Save: cannot write '%s': the damaged saved game '%s' could not be set aside, and nothing is "
                   "written into it",
                   path.c_str(), held.c_str());
    else
        logMessage("Save: cannot write '%s': the damaged file '%s' could not be set aside, and nothing is written "
                   "over it",
                   path.c_str(), held.c_str());
    return false;
}

// A step of writing `path` failed on `failedFile` (its temporary, or the
// path itself when the rename failed): logged, noted to be told, the file
// closed and the temporary (when given) removed.
bool fail(const std::string& path, const std::string& failedFile, const std::string& temporary,
          platform::SaveFiles::File* file)
{
    std::string reason = platform::SaveFiles::lastError();
    const platform::SaveTrouble trouble = platform::SaveFiles::lastTrouble();
    // A folder that cannot be made because a file has its name: the player
    // is told which file.
    const std::string inTheWay = trouble == platform::SaveTrouble::kNoFolder ? fileInTheWayOf(path) : std::string();
    noteFailedStep(path, failedFile, inTheWay);
    platform::SaveFiles& files = platform::saveFiles();
    if (file != nullptr)
        files.close(file);
    if (!temporary.empty())
        files.remove(temporary);
    logMessage("Save: cannot write '%s': %s", path.c_str(), reason.c_str());
    if (!inTheWay.empty())
        logMessage("Save: the file '%s' stands where a folder of that name should be", inTheWay.c_str());
    return false;
}

// A folder standing at the name of a file a save makes or renames over (a
// temporary's, the backup's) would stop every save there for good (a file
// is made afresh, or renamed, over anything else that stands there): it is
// set aside, as what stands in an XML save's way is, and the save goes on.
// False (logged, noted to be told) when it cannot be moved.
bool clearFolderAtName(const std::string& path, const std::string& name)
{
    if (platform::saveFiles().entry(name).kind != platform::SaveEntryKind::kFolder)
        return true;
    logMessage("Save: '%s' is a folder and stands in the way of a save", name.c_str());
    if (setSaveFileAside(name))
        return true;
    SaveTroubleNotice notice;
    notice.path = path;
    notice.trouble = platform::SaveTrouble::kOther;
    notice.strayEntry = name;
    notice.strayProblem = "is a folder, not a saved file";
    ::noteSaveTrouble(std::move(notice));
    logMessage("Save: cannot write '%s': '%s' is a folder and cannot be set aside", path.c_str(), name.c_str());
    return false;
}

} // namespace

std::string saveFolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

bool isSavePathUnder(const std::string& path, const std::string& entry)
{
    return path == entry || (path.size() > entry.size() && path.compare(0, entry.size(), entry) == 0 &&
                             path[entry.size()] == '/');
}

bool makeSaveFolders(const std::string& folder)
{
    platform::SaveFiles& files = platform::saveFiles();
    if (folder.empty())
        return true;
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        // A folder on the way that cannot be made (one not ours) may still
        // exist: only the last one decides.
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && !files.exists(part))
            files.makeFolder(part);
        if (slash == std::string::npos)
            break;
    }
    return files.exists(folder);
}

bool refuseWriteIfHeld(const std::string& path)
{
    bool folder = false;
    const std::string held = heldEntryOf(path, &folder);
    if (held.empty())
        return false;
    refuseForHeldFile(path, held, folder);
    return true;
}

bool writeSaveTemporary(const std::string& path, std::string_view bytes)
{
    if (refuseWriteIfHeld(path))
        return false;
    platform::SaveFiles& files = platform::saveFiles();
    std::string temporary = path + ".tmp";
    if (!clearFolderAtName(path, temporary))
        return false;
    // Made afresh: what stands at the name (a link, a file with other
    // links) is removed, never written through.
    auto create = [&] {
        platform::SaveFiles::File* made = files.create(temporary);
        logFoundAtName(platform::SaveFiles::takeFoundAtName(), "Save", temporary, "a save");
        return made;
    };
    platform::SaveFiles::File* file = create();
    // The folder went away while the game ran: it is made again, with every
    // folder on the way to it.
    if (file == nullptr && platform::SaveFiles::lastTrouble() == platform::SaveTrouble::kNoFolder) {
        const std::string folder = saveFolderOf(path);
        if (!folder.empty() && !files.exists(folder) && makeSaveFolders(folder))
            file = create();
    }
    if (file == nullptr)
        return fail(path, temporary, std::string(), nullptr);
    for (size_t done = 0; done < bytes.size();) {
        size_t piece = std::min(kWritePiece, bytes.size() - done);
        if (!files.write(file, bytes.data() + done, piece))
            return fail(path, temporary, temporary, file);
        done += piece;
    }
    if (!files.flush(file) || !files.sync(file))
        return fail(path, temporary, temporary, file);
    if (!files.close(file))
        return fail(path, temporary, temporary, nullptr);
    return true;
}

bool writeSaveFile(const std::string& path, std::string_view bytes)
{
    if (!writeSaveTemporary(path, bytes))
        return false;
    platform::SaveFiles& files = platform::saveFiles();
    const std::string temporary = path + ".tmp";
    if (!files.rename(temporary, path))
        return fail(path, path, temporary, nullptr);
    // The new file is in place; a folder that cannot be synced may still lose
    // the rename in a power cut, which the caller hears of.
    if (!files.syncFolder(saveFolderOf(path)))
        return fail(path, saveFolderOf(path), std::string(), nullptr);
    return true;
}

std::string savedFileSizeProblem(uint64_t bytes, bool inflated)
{
    if (bytes <= kMaxSavedFileBytes)
        return std::string();
    return std::string(inflated ? "its \"data.xml\" inflates to " : "it is ") + fileSizeText(bytes) +
           ", more than the " + fileSizeText(kMaxSavedFileBytes) + " a saved file may have";
}

platform::SaveRead readSavedFileBytes(const std::string& path, std::string& out)
{
    return platform::saveFiles().readAll(path, out, kMaxSavedFileBytes);
}

std::string savedFileReadProblem(const platform::SaveRead& read)
{
    switch (read.result) {
    case platform::SaveRead::kRead:
        return std::string();
    case platform::SaveRead::kMissing:
        return "it is missing";
    case platform::SaveRead::kNotAFile:
        return "it is " + read.notAFile + ", not a plain file";
    case platform::SaveRead::kTooLarge:
        return savedFileSizeProblem(read.size);
    case platform::SaveRead::kFailed:
        break;
    }
    return platform::SaveFiles::lastCause();
}

bool savedFileStands(const std::string& path)
{
    return platform::saveFiles().entry(path).kind != platform::SaveEntryKind::kAbsent;
}

bool isNoSavedFile(const platform::SaveRead& read)
{
    return read.result == platform::SaveRead::kNotAFile || read.result == platform::SaveRead::kTooLarge;
}

bool setNoSavedFileAside(const std::string& path, const platform::SaveRead& read)
{
    const std::string problem = savedFileReadProblem(read);
    std::string aside;
    const bool moved = setUnreadSaveAside(path, problem, &aside);
    if (moved)
        logMessage("Save: '%s' is no saved file (%s); it is read as missing", path.c_str(), problem.c_str());
    else
        logMessage("Save: '%s' is no saved file (%s) and cannot be set aside; it is not read", path.c_str(),
                   problem.c_str());
    return moved;
}

bool setUnreadSaveAside(const std::string& path, const std::string& problem, std::string* asideName)
{
    UnreadSaveNotice notice;
    notice.path = path;
    notice.problem = problem;
    const bool moved = setSaveFileAside(path, &notice.aside);
    notice.outcome = moved ? UnreadSaveNotice::Outcome::kSetAside : UnreadSaveNotice::Outcome::kLeft;
    if (asideName != nullptr)
        *asideName = notice.aside;
    noteUnreadSave(std::move(notice));
    return moved;
}

platform::SaveRead readSavedFile(const std::string& path, std::string& out)
{
    const platform::SaveRead read = readSavedFileBytes(path, out);
    if (!read && read.result != platform::SaveRead::kMissing)
        logMessage("Save: the saved file '%s' cannot be read: %s", path.c_str(), savedFileReadProblem(read).c_str());
    return read;
}

bool setSaveFileAside(const std::string& path, std::string* asideName)
{
    platform::SaveFiles& files = platform::saveFiles();
    // The first name nothing has; a name taken between the look and the
    // rename is passed over like one taken before.
    std::string aside = path + ".damaged";
    for (int number = 2; !files.renameNoReplace(path, aside); ++number) {
        if (platform::SaveFiles::lastTrouble() != platform::SaveTrouble::kNameTaken) {
            logMessage("Save: cannot set the damaged file '%s' aside: %s", path.c_str(),
                       platform::SaveFiles::lastError().c_str());
            return false;
        }
        aside = path + ".damaged." + std::to_string(number);
    }
    files.syncFolder(saveFolderOf(path));
    // A file held where it lies has gone aside after all: the path is free.
    releaseDamagedSaveFile(path);
    logMessage("Save: the damaged file '%s' was set aside as '%s'", path.c_str(), aside.c_str());
    if (asideName != nullptr)
        *asideName = aside;
    return true;
}

void holdDamagedSaveFile(const std::string& path)
{
    HeldSaveFiles& held = heldSaveFiles();
    std::lock_guard<std::mutex> hold(held.lock);
    held.paths.insert(path);
}

void holdDamagedSaveFolder(const std::string& folder)
{
    HeldSaveFiles& held = heldSaveFiles();
    std::lock_guard<std::mutex> hold(held.lock);
    held.folders.insert(folder);
}

bool isHeldDamagedSaveFile(const std::string& path)
{
    return !heldEntryOf(path).empty();
}

void releaseDamagedSaveFile(const std::string& path)
{
    HeldSaveFiles& held = heldSaveFiles();
    std::lock_guard<std::mutex> hold(held.lock);
    held.paths.erase(path);
    held.folders.erase(path);
}

std::optional<SaveTroubleNotice> takeSaveTroubleToTell()
{
    SaveTroubleState& state = saveTroubleState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.told || !state.waiting)
        return std::nullopt;
    state.told = true;
    return std::exchange(state.waiting, std::nullopt);
}

void noteSaveTrouble(SaveTroubleNotice notice)
{
    SaveTroubleState& state = saveTroubleState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.told && !state.waiting)
        state.waiting = std::move(notice);
}

void markSaveTroubleTold()
{
    SaveTroubleState& state = saveTroubleState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.told = true;
    state.waiting.reset();
}

void resetSaveTrouble()
{
    SaveTroubleState& state = saveTroubleState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.told = false;
    state.waiting.reset();
    state.unread.reset();
}

void noteUnreadSave(UnreadSaveNotice notice)
{
    SaveTroubleState& state = saveTroubleState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.unread)
        ++state.unread->others;
    else
        state.unread = std::move(notice);
}

std::optional<UnreadSaveNotice> takeUnreadSaveToTell()
{
    SaveTroubleState& state = saveTroubleState();
    std::lock_guard<std::mutex> hold(state.lock);
    return std::exchange(state.unread, std::nullopt);
}

const char* saveTroubleReason(platform::SaveTrouble trouble)
{
    switch (trouble) {
    case platform::SaveTrouble::kDiskFull:
        return "the disk is full";
    case platform::SaveTrouble::kNoFolder:
        return "it does not exist and cannot be made";
    case platform::SaveTrouble::kNoRight:
        return "the game may not write there";
    default:
        return "it cannot be written";
    }
}

std::string saveTroubleReason(const SaveTroubleNotice& notice, const std::string& shownFolder)
{
    // A path by its part below the folder the warning shows, when inside.
    auto shown = [&shownFolder](std::string name) {
        if (!shownFolder.empty() && name.size() > shownFolder.size() + 1 &&
            name.compare(0, shownFolder.size(), shownFolder) == 0 && name[shownFolder.size()] == '/')
            name.erase(0, shownFolder.size() + 1);
        return name;
    };
    const std::string& named = !notice.heldFile.empty()       ? notice.heldFile
                               : !notice.fileInTheWay.empty() ? notice.fileInTheWay
                                                               : notice.strayEntry;
    if (named.empty()) {
        // A failure the player cannot mend by the words alone names the file
        // and the system's reason.
        if (mendable(notice.trouble) || notice.failedFile.empty())
            return saveTroubleReason(notice.trouble);
        return "\"" + shown(notice.failedFile) + "\" cannot be written" +
               (notice.cause.empty() ? std::string() : ": " + notice.cause);
    }
    const std::string name = shown(named);
    if (notice.heldFolder)
        return "the damaged saved game \"" + name + "\" cannot be set aside, and the game does not write into it";
    if (!notice.heldFile.empty())
        return "the damaged file \"" + name + "\" cannot be set aside, and the game does not write over it";
    if (notice.fileInTheWay.empty())
        return "\"" + name + "\" " + notice.strayProblem;
    return "the file \"" + name + "\" stands where a folder of that name should be";
}

std::string unreadSaveText(const UnreadSaveNotice& notice, const std::string& shownFolder)
{
    // A path by its part below the folder shown, when inside. The text is
    // built by appending.
    auto shown = [&shownFolder](std::string name) {
        if (!shownFolder.empty() && name.size() > shownFolder.size() + 1 &&
            name.compare(0, shownFolder.size(), shownFolder) == 0 && name[shownFolder.size()] == '/')
            name.erase(0, shownFolder.size() + 1);
        return name;
    };
    std::string text = "Part of your saved game could not be read in the game's folder\n";
    text += shownFolder;
    text += "\n(\"";
    text += shown(notice.path);
    text += "\": ";
    text += notice.problem.empty() ? std::string("it could not be read") : notice.problem;
    text += ").\n\n";
    switch (notice.outcome) {
    case UnreadSaveNotice::Outcome::kSetAside:
        text += "It was set aside as \"";
        text += shown(notice.aside);
        text += "\" (nothing of it is deleted), and the game goes on with what it could read.";
        break;
    case UnreadSaveNotice::Outcome::kLeft:
        text += "It could not be set aside and stays where it is; the game goes on with what it could read.";
        break;
    case UnreadSaveNotice::Outcome::kReadAs0:
        text += "That number is read as 0, and the rest of the file as it stands.";
        break;
    }
    if (notice.others > 0) {
        text += "\n\nThe log names ";
        text += std::to_string(notice.others);
        text += notice.others == 1 ? " more thing" : " more things";
        text += " that could not be read.";
    }
    return text;
}

std::string fileInTheWayOf(const std::string& path)
{
    const std::string folder = saveFolderOf(path);
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(part, error);
        if (!part.empty() && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
            return part;
        if (slash == std::string::npos)
            return std::string();
    }
}

bool isSetAsideName(const std::string& name)
{
    const size_t mark = name.rfind(".damaged");
    if (mark == std::string::npos)
        return false;
    const size_t end = mark + std::strlen(".damaged");
    if (end == name.size())
        return true;
    return name[end] == '.' && end + 1 < name.size() &&
           name.find_first_not_of("0123456789", end + 1) == std::string::npos;
}

SaveRotation::SaveRotation(const std::string& path)
{
    const std::string suffix = ".sav";
    const bool saved =
        path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string base = saved ? path.substr(0, path.size() - suffix.size()) : path;
    m_names = {path, base + ".temp", base + ".bak"};
}

bool writeRotatedSave(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return writeRotatedSave(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool writeRotatedSave(const std::string& path, std::string_view bytes)
{
    platform::SaveFiles& files = platform::saveFiles();
    const SaveRotation rotation(path);
    const std::string& temporary = rotation.temporary();
    const std::string& backup = rotation.backup();
    const bool lastHeld = isHeldDamagedSaveFile(path);
    const bool backupHeld = isHeldDamagedSaveFile(backup);
    if (lastHeld && backupHeld)
        return refuseForHeldFile(path, path, false);
    if (!clearFolderAtName(path, temporary) || !writeSaveFile(temporary, bytes))
        return false;
    // A held ".sav" keeps its place: the new save goes to the backup's name.
    const std::string target = lastHeld ? backup : path;
    // A held ".bak" keeps its place: the ".sav" is replaced directly. A
    // folder at the backup's name goes aside, as one at the temporary's.
    const bool keepsBackup = !lastHeld && !backupHeld && files.exists(path);
    if (keepsBackup && !clearFolderAtName(path, backup))
        return false;
    if (keepsBackup && !files.rename(path, backup)) {
        noteFailedStep(path, backup);
        logMessage("Save: cannot keep '%s' as the backup: %s", path.c_str(), platform::SaveFiles::lastError().c_str());
        return false;
    }
    if (!files.rename(temporary, target)) {
        noteFailedStep(path, target);
        logMessage("Save: cannot put '%s' in place: %s", target.c_str(), platform::SaveFiles::lastError().c_str());
        return false;
    }
    files.syncFolder(saveFolderOf(path));
    return true;
}

SaveRecovery recoverRotatedSave(const std::string& path)
{
    platform::SaveFiles& files = platform::saveFiles();
    // Whatever stands there is read (a link leading nowhere, a pipe: read as
    // damaged and set aside), never replaced by a backup unseen.
    if (savedFileStands(path))
        return SaveRecovery::kPresent;
    // The files after the ".sav" in the order a load takes them.
    const SaveRotation rotation(path);
    for (size_t turn = 1; turn < rotation.loadOrder().size(); ++turn) {
        const std::string& candidate = rotation.loadOrder()[turn];
        if (isHeldDamagedSaveFile(candidate))
            continue;
        if (savedFileStands(candidate) && files.rename(candidate, path)) {
            files.syncFolder(saveFolderOf(path));
            logMessage("Save: '%s' was missing and is restored from '%s'", path.c_str(), candidate.c_str());
            return SaveRecovery::kRecovered;
        }
    }
    return SaveRecovery::kNothing;
}
