/*
 * Gives the tests their surroundings: scratch folders, file reading and writing, shell commands,
 * temporary environment values, and the paths of the demo and the built programs. Shell work goes
 * through runCommand, with shellQuote wrapping the folder or tool name put into the line. The demo
 * functions read the environment anew at each call, but the lazy-loading copy of the demo is built
 * once per process and keeps the mode it was built with.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

namespace testsupport {

TempDir::TempDir()
{
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        m_path = base / ("hotest-" + std::to_string(getpid()) + "-" + std::to_string(device()));
        // True only when a folder was really made, so a name already taken leads to another random
        // number; other errors throw.
        if (std::filesystem::create_directories(m_path))
            break;
    }
}

TempDir::~TempDir()
{
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, with no error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped
        // quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

int runCommand(const std::string& commandLine, const std::filesystem::path& folder)
{
    std::string line = commandLine;
    // The && keeps a simple command from running in the wrong folder when cd fails; cd's own
    // status is then returned.
    if (!folder.empty())
        line = "cd " + shellQuote(folder.string()) + " && " + line;
    int status = std::system(line.c_str());
    if (status == -1)
        return -1;
    // A shell ended by a signal has no exit status, so it gives -1, like a shell that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const std::string& tool)
{
    return runCommand("command -v " + shellQuote(tool) + " > /dev/null 2>&1") == 0;
}

namespace {

bool missingToolFails()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

} // namespace

::testing::TestPartResult::Type missingToolResult()
{
    return missingToolFails() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

const char* missingToolPrefix()
{
    return missingToolFails() ? "Missing on this machine (CI=true needs every tool the tests use)" : "";
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name)
{
    // Copied before the change, since setenv may invalidate getenv's pointer. An unset variable
    // leaves m_old empty, which the destructor tells apart from one set to "".
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

std::filesystem::path sourceDir()
{
    return HO_TEST_SOURCE_DIR;
}

std::string fontmakerPath()
{
    return HO_FONTMAKER_PATH;
}

std::string sceneconvPath()
{
    return HO_SCENECONV_PATH;
}

namespace {

// "1" or "single" (see demoFolder); "" otherwise.
std::string demoLazyMode()
{
    const char* value = std::getenv("HO_DEMO_LAZY_LOAD");
    const std::string mode = value != nullptr ? value : "";
    return mode == "1" || mode == "single" ? mode : "";
}

} // namespace

bool demoLazyLoad()
{
    return !demoLazyMode().empty();
}

bool demoSingleScene()
{
    return demoLazyMode() == "single";
}

std::filesystem::path demoFolder()
{
    const std::filesystem::path source = sourceDir() / "demo";
    if (!demoLazyLoad())
        return source;
    // Made at the first call and removed at exit.
    static const TempDir copy;
    // Initialised after `copy`, which it needs, and only once, so later calls return the same
    // folder.
    static const std::filesystem::path folder = [&] {
        const std::filesystem::path demo = copy / "demo";
        std::filesystem::copy(source, demo, std::filesystem::copy_options::recursive);
        const std::filesystem::path config = demo / "data" / "game.cfg";
        // The old text is read in full before writeFile truncates the file. The leading newline
        // keeps lazy_load off the end of a last line that has no line end.
        writeFile(config, readFile(config) + "\nlazy_load=1\n" + (demoSingleScene() ? "single_scene=1\n" : ""));
        return demo;
    }();
    return folder;
}

void copyDemo(const std::filesystem::path& to)
{
    std::filesystem::copy(demoFolder(), to, std::filesystem::copy_options::recursive);
}

std::filesystem::path gameProgram()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path() / "hogame";
}

} // namespace testsupport
