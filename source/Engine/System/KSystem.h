#pragma once

#include <cstddef>
#include <cstdio>

// The engine's services over the operating system: the start-up probe and its
// counterpart at exit, the millisecond clock, data-relative paths, UTF-8 and
// UTF-16 conversion, the user's folders, opening links, message boxes, file
// and folder tests.
//
// Text is UTF-8 everywhere; paths use '/'.
//
// Threads: getMilliseconds, the data-path readers, resolveDataPath into a
// caller's buffer, the conversions, fileExists, openFileUtf8,
// enumerateFolder and roundToInt are safe from any thread. Functions that
// return the shared path buffer (resolveDataPath without a buffer,
// resolveRelativePath, getAppDataFolder, getDocumentsFolder) and the message
// functions are for the main thread; each such call overwrites the buffer, so
// callers copy what they keep.

// Size of a caller's path buffer when none is given to resolveDataPath.
constexpr std::size_t kPathBufferSize = 260;
// Size of the shared path buffer (results are cut to one byte less).
constexpr std::size_t kSharedPathSize = 4096;
// Size of the shared message buffer read by showMessageDialog.
constexpr std::size_t kMessageBufferSize = 1024;

// The one-time start-up: names the system, starts the clock, takes the data
// path (the current folder), reads the user name and makes the data folder an
// archive of its own. Logs "System: running on %s", the clock line and
// "System: data path is %s". Registers shutdownEngine to run at exit. Later
// calls do nothing. Call it on the main thread before other threads start.
void initializeSystem();
bool isSystemInitialized();

// The counterpart at exit: releases the archives and clears the initialised
// flag. Running it twice is harmless.
void shutdownEngine();

// Milliseconds since the clock started (the first call of initializeSystem,
// getMilliseconds or any data-path function). Wraps after about 24.8 days.
int getMilliseconds();

// The data folder: the current folder when the system first needed it.
const char* getDataPath();
// One line describing the operating system ("Linux 6.1.0 x86_64").
const char* getSystemDescription();
// The Windows version code of the original platform; 0 here.
int getSystemVersionCode();
// The login name of the user; empty when unknown.
const char* getUserName();

// Turns a path relative to the data folder into a path of the file system.
// '\' in the path becomes '/'. A path that already begins with the data
// folder, the application-data folder or the documents folder is kept as it
// is (the state and player folders are built from those). Otherwise one
// leading '/', ':' or '\' is skipped and the rest is joined to the data path
// with '/'. The result is cut to outSize - 1 bytes; without a buffer it goes
// to the shared path buffer. Returns the buffer.
char* resolveDataPath(const char* path, char* out = nullptr, std::size_t outSize = kPathBufferSize);

// Joins a relative path to a base folder: for each "../" in the relative path
// the base loses its last folder and the relative path its first three
// characters. Inputs are cut to 259 bytes, the result ("%s/%s") as well; it
// goes to the shared path buffer.
char* resolveRelativePath(const char* relative, const char* base);

// UTF-8 to UTF-16: a line feed becomes CR LF, code points above U+FFFF become
// surrogate pairs. Code points are written whole while they fit into
// outUnits - 2 units; the terminator always fits. Returns the bytes written,
// terminator included (0 when outUnits is 0).
int convertUtf8ToUtf16(char16_t* out, const char* text, int outUnits);

// UTF-16 to UTF-8: surrogate pairs join, lone surrogates are written as
// three-byte forms, a line feed becomes CR LF. A code point is written only
// whole; the terminator always fits. Returns the bytes written, terminator
// included (0 when outBytes is 0).
int convertUtf16ToUtf8(char* out, const char16_t* text, int outBytes);

// fopen with a UTF-8 name; null when the file cannot be opened.
std::FILE* openFileUtf8(const char* name, const char* mode);

// The user's application-data folder, created when missing (in the shared
// path buffer). When the system cannot tell it, the data folder.
const char* getAppDataFolder();

// The user's documents folder, created when missing (in the shared path
// buffer). When the system cannot tell it, the data folder.
const char* getDocumentsFolder();

// Opens a document or a link with the desktop's program. The text is handed
// over as one argument, never through a shell. No result.
void shellOpen(const char* text);

// A modal warning with one OK button; the caption and text also go to the
// log. Returns when the player closes it.
void showMessageBox(const char* caption, const char* text);

// A modal warning for long texts: the body is the shared message buffer
// (getMessageBuffer), the one button carries buttonText. Returns 0 when the
// button or the close box ends it.
int showMessageDialog(const char* caption, const char* buttonText);

// The shared message buffer of showMessageDialog (kMessageBufferSize bytes).
char* getMessageBuffer();

// Run before and after every message box: the window leaves fullscreen and
// shows a hidden cursor, then hides it again. Either may be null.
using KModalHook = void (*)();
void setMessageBoxHooks(KModalHook before, KModalHook after);

// True when a file or folder exists at the UTF-8 path.
bool fileExists(const char* path);

// Creates the folder at the UTF-8 path with any missing parents; true when
// it exists afterwards (an existing folder counts as made).
bool createFolders(const char* path);

// Walks a folder's entries ("." and ".." included), calling back with the
// entry name, whether it is a folder, and the user data, until the callback
// returns false. Nothing happens when the folder or the callback is null.
using KFolderCallback = bool (*)(const char* name, bool isFolder, void* userData);
void enumerateFolder(const char* folder, KFolderCallback callback, void* userData);

// Nearest whole number, halves away from zero (x > 0: x + 0.5, else x - 0.5,
// truncated): the one rounding of the game layer, of script numbers as of
// options, coordinates and times. Values beyond the 32-bit range are brought
// to its ends, NaN to 0.
int roundToInt(float value);
// Whole part (truncated toward zero); `fallback` for NaN, the infinities and
// values outside the 32-bit range.
int truncateToInt(float value, int fallback);
