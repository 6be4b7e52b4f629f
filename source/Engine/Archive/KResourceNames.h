#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Name rules shared by the archive kinds. Archive names use '/' and compare
// without regard to ASCII case (games are authored on a case-blind system).

// The name in lower case (ASCII letters only), the key of the archives' indexes.
std::string foldResourceName(std::string_view name);

bool resourceNamesEqual(std::string_view a, std::string_view b);

// A requested name as the archives see it: at most maxLength bytes (stopping
// at a NUL), every '\' turned into '/'.
std::string requestedResourceName(const char* name, size_t maxLength);

// The folder-listing rule: when name lies directly inside folder (compared
// without case), sets rest to the part after the folder and its '/' and
// returns true. The rest holds no '/', or only one at its end (a folder entry).
// An empty folder or one ending in '/' is a plain prefix; otherwise the name
// must continue with '/' after it, so "data" does not list "database.txt".
bool resourceListedName(std::string_view folder, std::string_view name, std::string_view* rest);

// Whether an archive's entry name leaves the archive: an absolute name (one
// that begins with '/' or '\', or with a drive letter and ':') or one with a
// ".." part. Such an entry would answer for a path outside the data folder.
bool resourceNameLeavesArchive(std::string_view name);

// The entries of an archive whose names leave it: they are left out, and
// once the archive is read one line names the archive and the first of them
// ("Data: the file '<archive>' is damaged: its entry '../x' leaves the
// package; it is left out", or "its entries '../x' and 2 more leave ...").
class KResourceLeavingEntries {
public:
    // True when the name leaves its archive: the caller leaves the entry out.
    bool leaves(std::string_view name);
    // Logs the line when an entry was left out (once per archive and line).
    void report(const std::string& archivePath) const;

private:
    std::string m_first;
    size_t m_count = 0;
};

// An archive's entries in directory order with an index by folded name. A
// look-up gives the first entry of the name (files and folders, or files
// only), as a walk in directory order without regard to case would. Entries
// need `name` and `isFolder`. The owner guards it with its lock.
template <class Entry> class KResourceEntryList {
public:
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    void add(Entry entry)
    {
        Slot& slot = m_index[foldResourceName(entry.name)];
        const int32_t number = static_cast<int32_t>(m_entries.size());
        if (slot.first < 0)
            slot.first = number;
        if (slot.firstFile < 0 && !entry.isFolder)
            slot.firstFile = number;
        m_entries.push_back(std::move(entry));
    }

    // `name` as the caller asked for it; cut to maxLength like the stored names.
    const Entry* find(const char* name, size_t maxLength, bool filesOnly) const
    {
        auto found = m_index.find(foldResourceName(requestedResourceName(name, maxLength)));
        if (found == m_index.end())
            return nullptr;
        const int32_t number = filesOnly ? found->second.firstFile : found->second.first;
        return number < 0 ? nullptr : &m_entries[static_cast<size_t>(number)];
    }

    size_t size() const { return m_entries.size(); }
    typename std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
    struct Slot {
        int32_t first = -1;     // first entry of the name, file or folder
        int32_t firstFile = -1; // first file entry of the name
    };
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, Slot> m_index;
};

// The listing of an archive's folder: the entries (each with `name` and
// `isFolder`) lying directly inside folder are collected under the archive's
// lock, then handed to the callback without it, so the callback may ask the
// archive again. Returns false when the callback stopped the listing.
template <class Entries, class Callback>
bool listResourceFolder(const Entries& entries, std::shared_mutex& lock, const std::string& folder, Callback callback,
                        void* userData)
{
    struct Listed {
        std::string name;
        bool isFolder;
    };
    std::vector<Listed> listed;
    {
        std::shared_lock guard(lock);
        for (const auto& entry : entries) {
            std::string_view rest;
            if (resourceListedName(folder, entry.name, &rest))
                listed.push_back({std::string(rest), entry.isFolder});
        }
    }
    for (const Listed& item : listed) {
        if (callback && !callback(item.name.c_str(), item.isFolder, userData))
            return false;
    }
    return true;
}
