#pragma once

#include <cstddef>
#include <ctime>
#include <string>

// The engine log. Every line is "%02d:%02d:%02d: %s\n" in local time.
//
// Lines go to the log file once one is open, and to the standard error stream
// while the console flag is set. Lines logged before a file is open are kept
// in an 8192-byte early buffer (once full, nothing more is stored there) and
// are written at the head of the file when it opens.
//
// Every log function here is safe to call from any thread; lines never
// interleave. The single-instance probe at the end is for the main thread.

// printf-style. A message longer than 2047 characters is cut to 2047; the line
// still ends with its line feed.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens the log file at a UTF-8 path, made afresh (what stood at the name is
// removed, a link never written through, and the log says so: see
// Engine/System/KStateFile.h), and writes the early buffer into it. Returns
// false when the file cannot be created (why in errno); the log then keeps
// buffering. Passing nullptr closes the file.
bool logOpenFile(const char* path);

void logSetConsole(bool enabled);
bool logConsoleEnabled();

// The local time of a line. Tests inject a fixed clock; nullptr restores the
// real one.
using KLogClock = std::tm (*)();
void logSetClock(KLogClock clock);

// What the early buffer holds (for tests and for crash reports).
std::string logEarlyBuffer();

// Forgets the early buffer, closes the file, clears the console flag, the
// injected clock and the damaged files already reported. For tests.
void logReset();

constexpr std::size_t kLogEarlyBufferSize = 8192;
constexpr std::size_t kLogMaxMessage = 2047;

// The single-instance probe, run once at start by the game.
//
// Builds the window-class name "__nirvo_wclass_%ws__" from the first 255
// bytes of the safe game name (each byte widened with its sign, so a name
// always gives the same class name), then takes the game's instance lock: a
// file named after the class name with ".lock" appended, in the current
// game's state folder (the application-data folder before there is one).
// Returns true when another running instance holds the lock: this process
// should end. The lock is kept until the process ends. When the lock file
// cannot be made the probe answers false, so the game still starts, and the
// log says why ("System: the single-instance lock ... cannot be taken").
bool checkSingleInstance(const char* safeGameName);

// The window-class name (UTF-16, at most 255 units) built by
// checkSingleInstance; empty before.
const std::u16string& getWindowClassName();
bool isWindowClassNameBuilt();
