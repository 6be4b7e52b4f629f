#pragma once

// Helpers shared by the tests: temporary folders, files, and running the real
// tools (zip, tar, ImageMagick, Python) that make fixtures.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    // The path of a name inside the folder.
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Writes bytes or text to a file, creating its folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::string readFile(const std::filesystem::path& path);

// Runs a shell command line made by the test itself (never from data) in a
// folder; returns its exit status. Output goes to the test's log.
int runCommand(const std::string& commandLine, const std::filesystem::path& folder = {});

// Whether a tool can be run (e.g. "zip", "/usr/bin/convert", "/usr/bin/python3").
bool haveTool(const std::string& tool);

// What a test does when a tool, font or package it needs is missing: it is
// skipped, except under CI=true, where it fails, so that a machine without a
// package never passes silently. Used as
//   if (!haveTool("zip"))
//       HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
// and, like GTEST_SKIP, it returns from the function.
::testing::TestPartResult::Type missingToolResult();
const char* missingToolPrefix();
#define HO_SKIP_WITHOUT_TOOL()                                                                                     \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__, ::testsupport::missingToolPrefix(),                                \
                             ::testsupport::missingToolResult())

// Quotes a text for a shell command line.
std::string shellQuote(const std::string& text);

// Sets (or, with nullptr, removes) an environment variable for the life of
// the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The source tree's root (for files kept under tests/).
std::filesystem::path sourceDir();

// The build's own tools, by absolute path.
std::string fontmakerPath();
std::string sceneconvPath();
// The game program, built beside the test executable (empty when the test
// executable's own path cannot be read).
std::filesystem::path gameProgram();

// The demo game as the end-to-end tests play it: the source tree's demo
// folder, or, with HO_DEMO_LAZY_LOAD=1 in the environment, a copy made once
// per process whose data/game.cfg adds "lazy_load=1", so that the same
// suites play the demo with every scene family loaded on first use (ctest's
// "e2e_lazy" entries); HO_DEMO_LAZY_LOAD=single adds "single_scene=1" too,
// so that every room change unloads the other rooms' families. Only read,
// never written.
std::filesystem::path demoFolder();
// Whether the demo is played with lazy loading, and with one room loaded
// at a time (see demoFolder).
bool demoLazyLoad();
bool demoSingleScene();
// Copies the demo game (demoFolder's) into a new folder, to be changed by a
// test.
void copyDemo(const std::filesystem::path& to);

// Ends the test program with a message when the step it watches (from its
// making to its end) has not ended after a generous time: a step held for
// good (a read waiting on a named pipe nobody writes into) would otherwise
// hold the whole run without a word.
class HangWatchdog {
public:
    explicit HangWatchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(120))
        : m_thread([this, limit, what = std::move(what)] {
              std::unique_lock<std::mutex> hold(m_lock);
              if (!m_ended.wait_for(hold, limit, [this] { return m_done; })) {
                  std::fprintf(stderr, "\nThis hangs: %s\n", what.c_str());
                  std::abort();
              }
          })
    {
    }
    ~HangWatchdog()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace testsupport
