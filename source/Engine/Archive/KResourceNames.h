#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
