/*
 * Opens the FFmpeg and libtheora shared libraries at run time and looks up their functions by
 * name, filling one table of function pointers for each group. A request first checks the switch
 * that simulates a missing library, then takes the shared lock, runs the group's loader if it has
 * not been tried, and returns the table or the stored reason. The format group is reached only
 * through the codec group, so that one must succeed first.
 */
#include "Platform/Video/VideoLibraries.h"

#include <dlfcn.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// The major version comes from the headers compiled against, so the loaded library matches their
// struct layouts: with major 60, avcodec gives "libavcodec.so.60".
#define HO_VIDEO_SONAME(library, major) "lib" #library ".so." AV_STRINGIFY(major)

constexpr const char* kAvutil = HO_VIDEO_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kAvcodec = HO_VIDEO_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = HO_VIDEO_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* kSwscale = HO_VIDEO_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR);
// The decoder's interface has kept its library version 1 since it came.
constexpr const char* kTheoradec = "libtheoradec.so.1";

// One group of libraries: its calls once loaded, or why there are none.
template <class Calls>
struct Group {
    // Set before loading starts, so a failed load is not attempted again.
    bool tried = false;
    bool ok = false;
    Calls calls;
    std::string problem;
};

std::mutex g_lock;
Group<FfmpegCodecCalls> g_codec;
Group<FfmpegFormatCalls> g_format;
Group<TheoraCalls> g_theora;
std::atomic<bool> g_ffmpegMissing{false};
std::atomic<bool> g_theoraMissing{false};

// Shared by the message builder and isMissingLibraryError, which recognises the failure by this
// text.
constexpr const char* kCannotLoad = " cannot be loaded (";

std::string cannotLoad(const char* name, const char* reason)
{
    return std::string("the video library ") + name + kCannotLoad + reason + ")";
}

// Opens the libraries in order (each after those it stands on); false with
// the loader's reason in `problem`.
bool openLibraries(std::initializer_list<const char*> names, std::vector<void*>& handles, std::string& problem)
{
    for (const char* name : names) {
        void* handle = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror may return null, which must not reach a std::string.
            const char* reason = ::dlerror();
            problem = cannotLoad(name, reason != nullptr ? reason : "no reason given");
            return false;
        }
        // The handles are never closed: the function pointers stay valid only while the libraries
        // are loaded.
        handles.push_back(handle);
    }
    return true;
}

// Finds `name` in the handles; false with `problem` set when none has it.
template <class Function>
bool findCall(const std::vector<void*>& handles, const char* name, Function& call, std::string& problem)
{
    for (void* handle : handles) {
        if (void* found = ::dlsym(handle, name)) {
            call = reinterpret_cast<Function>(found);
            return true;
        }
    }
    // Keeps the first missing name when several calls are absent.
    if (problem.empty())
        problem = std::string("the video libraries lack the call ") + name + " (another version?)";
    return false;
}

// The search stands before `&& all`, so the remaining calls are still looked up after one fails.
#define HO_VIDEO_FIND_CALL(name) all = findCall(handles, #name, group.calls.name, group.problem) && all;

void loadCodec()
{
    auto& group = g_codec;
    group.tried = true;
    std::vector<void*> handles;
    if (!openLibraries({kAvutil, kAvcodec}, handles, group.problem))
        return;
    bool all = true;
    HO_VIDEO_CODEC_CALLS(HO_VIDEO_FIND_CALL)
    if (!all)
        return;
    // The layer reports failures to its caller; the libraries keep still.
    group.calls.av_log_set_level(AV_LOG_QUIET);
    group.ok = true;
}

void loadFormat()
{
    auto& group = g_format;
    group.tried = true;
    std::vector<void*> handles;
    if (!openLibraries({kAvformat, kSwscale}, handles, group.problem))
        return;
    bool all = true;
    HO_VIDEO_FORMAT_CALLS(HO_VIDEO_FIND_CALL)
    group.ok = all;
}

void loadTheora()
{
    auto& group = g_theora;
    group.tried = true;
    std::vector<void*> handles;
    if (!openLibraries({kTheoradec}, handles, group.problem))
        return;
    bool all = true;
    HO_VIDEO_THEORA_CALLS(HO_VIDEO_FIND_CALL)
    group.ok = all;
}

#undef HO_VIDEO_FIND_CALL

template <class Calls>
const Calls* callsOf(Group<Calls>& group, void (*load)(), std::string* error)
{
    // The loader runs under this lock, which is not recursive, so a loader must not ask for
    // another group through here. The returned table outlives the lock because the group is static
    // and is not written again once tried.
    std::lock_guard<std::mutex> hold(g_lock);
    if (!group.tried)
        load();
    if (!group.ok) {
        if (error != nullptr)
            *error = group.problem;
        return nullptr;
    }
    return &group.calls;
}

bool simulatedMissing(const std::atomic<bool>& missing, const char* name, std::string* error)
{
    if (!missing.load())
        return false;
    if (error != nullptr)
        *error = cannotLoad(name, "missing for the test");
    return true;
}

} // namespace

const FfmpegCodecCalls* ffmpegCodecCalls(std::string* error)
{
    if (simulatedMissing(g_ffmpegMissing, kAvcodec, error))
        return nullptr;
    return callsOf(g_codec, &loadCodec, error);
}

const FfmpegFormatCalls* ffmpegFormatCalls(std::string* error)
{
    // Takes and releases the lock before callsOf takes it again; the simulated FFmpeg absence is
    // also covered by this call.
    if (ffmpegCodecCalls(error) == nullptr)
        return nullptr;
    return callsOf(g_format, &loadFormat, error);
}

const TheoraCalls* theoraCalls(std::string* error)
{
    if (simulatedMissing(g_theoraMissing, kTheoradec, error))
        return nullptr;
    return callsOf(g_theora, &loadTheora, error);
}

LoadedVideoLibraries loadedVideoLibraries()
{
    // Reports real loads only: it starts none and ignores the simulated absences.
    std::lock_guard<std::mutex> hold(g_lock);
    return {g_codec.ok, g_format.ok, g_theora.ok};
}

bool isMissingLibraryError(const std::string& error)
{
    // A library that opened but lacks a call gives a different message, so this is false for it.
    return error.find(kCannotLoad) != std::string::npos;
}

void simulateMissingVideoLibraries(bool ffmpeg, bool theora)
{
    // Loaded groups are left alone, so clearing a flag makes them available again, and tables
    // already handed out keep working.
    g_ffmpegMissing.store(ffmpeg);
    g_theoraMissing.store(theora);
}

} // namespace platform
