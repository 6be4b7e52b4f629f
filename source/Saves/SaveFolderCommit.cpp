#include "Saves/SaveFolderCommit.h"

#include <filesystem>

#include "Engine/System/KLog.h"
#include "Framework/FileBuffer.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/SaveFile.h"

namespace {

constexpr const char* kRecordHeader = "save commit 1";
constexpr const char* kTemporarySuffix = ".tmp";

bool endsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::char_traits<char>::length(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// A name a record may give: a relative path below the folder, each part a
// plain name, no control characters.
bool plainRelativeName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.back() == '/')
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\')
            return false;
    return true;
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
    for (size_t i = 0; i < names.size(); ++i)
        if (!plainRelativeName(names[i]))
            return "its line " + std::to_string(i + 2) + " is not a name inside the folder";
    return std::string();
}

// Why the record cannot be taken as it stands, or empty with its names. A
// record larger than the bound is refused by its size before it is read.
std::string readRecord(const std::string& record, std::vector<std::string>& names)
{
    platform::SaveFiles& files = platform::saveFiles();
    const platform::SaveEntry entry = files.entry(record);
    if (entry.kind == platform::SaveEntryKind::kFile && entry.size > kMaxSaveCommitRecordBytes)
        return "it is " + fileSizeText(entry.size) + ", more than the " + fileSizeText(kMaxSaveCommitRecordBytes) +
               " a commit record may have";
    std::string text;
    if (!files.readAll(record, text))
        return "it cannot be read: " + platform::SaveFiles::lastError();
    return recordProblem(text, names);
}

// Puts the files a record names in place; false when one cannot be.
bool rollForward(const std::string& folder, const std::vector<std::string>& names)
{
    platform::SaveFiles& files = platform::saveFiles();
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string staged = path + kTemporarySuffix;
        // Put in place already before the save was cut short.
        if (!files.exists(staged))
            continue;
        if (!files.rename(staged, path)) {
            logMessage("Save: cannot put '%s' in place: %s", path.c_str(), platform::SaveFiles::lastError().c_str());
            return false;
        }
    }
    return files.syncFolder(folder);
}

// Removes the temporaries a save cut short left at the top of the folder;
// how many.
int removeLeftovers(const std::string& folder)
{
    platform::SaveFiles& files = platform::saveFiles();
    const std::string recordTemporary = std::string(kSaveCommitRecord) + kTemporarySuffix;
    std::vector<std::string> leftovers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code kindError;
        if (!entry.is_regular_file(kindError))
            continue;
        if (name == recordTemporary || endsWith(name, ".sav.tmp"))
            leftovers.push_back(folder + "/" + name);
    }
    int removed = 0;
    for (const std::string& path : leftovers)
        if (files.remove(path))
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

} // namespace

SaveFolderState recoverSaveFolder(const std::string& folder)
{
    platform::SaveFiles& files = platform::saveFiles();
    const std::string record = folder + "/" + kSaveCommitRecord;
    SaveFolderState state = SaveFolderState::kWhole;
    if (files.exists(record)) {
        std::vector<std::string> names;
        const std::string problem = readRecord(record, names);
        if (problem.empty()) {
            if (!rollForward(folder, names)) {
                logMessage("Save: the save in '%s' that was cut short cannot be completed", folder.c_str());
                return SaveFolderState::kStuck;
            }
            if (!files.remove(record) || !files.syncFolder(folder)) {
                logMessage("Save: cannot remove the commit record of '%s': %s", folder.c_str(),
                           platform::SaveFiles::lastError().c_str());
                return SaveFolderState::kStuck;
            }
            logMessage("Save: the save in '%s' that was cut short after it was made is put in place (%d files)",
                       folder.c_str(), static_cast<int>(names.size()));
            state = SaveFolderState::kCompleted;
        } else {
            // Never written so: the record is renamed into place whole. Kept
            // for a look, and its save taken as never made.
            logMessage("Save: the commit record '%s' is damaged: %s; its save counts as never made", record.c_str(),
                       problem.c_str());
            if (!setSaveFileAside(record, true))
                return SaveFolderState::kStuck;
        }
    }
    const int removed = removeLeftovers(folder);
    if (removed > 0) {
        logMessage("Save: %d files of a save in '%s' that was cut short before it was made are removed", removed,
                   folder.c_str());
        if (state == SaveFolderState::kWhole)
            state = SaveFolderState::kCleared;
    }
    return state;
}

bool writeSaveFolder(const std::string& folder, const std::vector<SaveFolderFile>& files)
{
    if (files.empty())
        return true;
    for (const SaveFolderFile& file : files)
        if (!plainRelativeName(file.name)) {
            logMessage("Save: cannot write '%s' into '%s': not a name inside the folder", file.name.c_str(),
                       folder.c_str());
            return false;
        }
    // A record the next opening would refuse is never written.
    const std::string text = recordText(files);
    if (text.size() > kMaxSaveCommitRecordBytes) {
        logMessage("Save: cannot write %d files into '%s' as one save: their commit record would be %s, more than "
                   "the %s a commit record may have",
                   static_cast<int>(files.size()), folder.c_str(), fileSizeText(text.size()).c_str(),
                   fileSizeText(kMaxSaveCommitRecordBytes).c_str());
        return false;
    }
    // A save cut short earlier is finished first: writing over its files
    // would mix the two (and a record left behind would later put its older
    // files over the new ones).
    if (recoverSaveFolder(folder) == SaveFolderState::kStuck)
        return false;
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
    if (!writeSaveFile(folder + "/" + kSaveCommitRecord, text)) {
        removeStaged(staged);
        return false;
    }
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const SaveFolderFile& file : files)
        names.push_back(file.name);
    if (!rollForward(folder, names)) {
        // The record stays: the next opening of the folder finishes it.
        logMessage("Save: the save in '%s' is made but not yet in place: %s", folder.c_str(),
                   platform::SaveFiles::lastError().c_str());
        return false;
    }
    const std::string record = folder + "/" + kSaveCommitRecord;
    if (!disk.remove(record) || !disk.syncFolder(folder)) {
        logMessage("Save: cannot remove the commit record of '%s': %s", folder.c_str(),
                   platform::SaveFiles::lastError().c_str());
        return false;
    }
    return true;
}
