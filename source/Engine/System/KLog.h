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
// Every function here is safe to call from any thread; lines never interleave.

// printf-style. A message longer than 2047 characters is cut to 2047; the line
// still ends with its line feed.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens (truncates) the log file at a UTF-8 path and writes the early buffer
// into it. Returns false when the file cannot be created; the log then keeps
// buffering. Passing nullptr closes the file.
bool logOpenFile(const char* path);

void logSetConsole(bool enabled);

// The local time of a line. Tests inject a fixed clock; nullptr restores the
// real one.
using KLogClock = std::tm (*)();
void logSetClock(KLogClock clock);

// What the early buffer holds (for tests and for crash reports).
std::string logEarlyBuffer();

// Forgets the early buffer, closes the file, clears the console flag and the
// injected clock. For tests.
void logReset();

constexpr std::size_t kLogEarlyBufferSize = 8192;
constexpr std::size_t kLogMaxMessage = 2047;
