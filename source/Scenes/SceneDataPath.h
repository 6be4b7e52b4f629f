#pragma once

// Path rules for the data paths that scene files name: such a path never
// leaves the data folder. Paths use '/'; '\' counts as '/'.

#include <string>

// Whether a data path may be opened: not empty, not absolute ('/' or '\'
// first, or a drive letter) and without a ".." component.
bool isSceneDataPathAllowed(const std::string& path);

// Joins a relative path to a folder: each ".." component removes one folder
// level, "." components are dropped. False (out untouched) when the result
// would leave the data folder or either part is absolute.
bool joinSceneDataPath(const std::string& folder, const std::string& relative, std::string& out);
