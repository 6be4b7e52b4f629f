#pragma once

#include <string>
#include <string_view>

// Word about damaged game files. A game maker who ships a broken file must
// learn which one: a reader that finds a file plainly damaged (binary where
// text is expected, cut short, a number out of its range, a path that leaves
// its root) still reads what it can, as it always did, and says so once.

// Logs "Data: the file '<path>' is damaged: <what>" the first time this path
// is reported with this reason since the start (or since logReset); later
// reports of the same pair say nothing. Safe from any thread.
void logDamagedFile(const std::string& path, const std::string& what);

// Forgets what was reported, so the next report of a pair logs again. The
// log's own reset calls it.
void resetDamagedFileReports();

// Why bytes that should be text are not: "it holds binary data where text
// is expected (the byte 0x00 at offset 12)" for the first NUL byte or control
// character other than tab, line feed, vertical tab, form feed, carriage
// return and the old end-of-file mark 0x1A; empty for text. Text starting
// with a UTF-16 byte-order mark is taken as text.
std::string binaryTextProblem(std::string_view bytes);
