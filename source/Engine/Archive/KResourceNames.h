#pragma once

#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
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
