/*
 * Checks how a link is handed to an outside program. One test puts a script named xdg-open first
 * on PATH and reads the arguments it recorded; another installs a spawner object that only
 * remembers its arguments. PATH and the spawner are process-wide, so each test puts them back.
 */
#include "Platform/System/PlatformLinks.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

using testsupport::TempDir;

// Puts a folder in front of PATH for the life of the object.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& folder)
    {
        // The text is copied because the setenv below may invalidate the pointer from getenv. An
        // empty optional means PATH was not set, which the destructor restores with unsetenv.
        if (const char* old = std::getenv("PATH"))
            m_old = old;
        // The colon is added only when there is an old value, since an empty PATH element would
        // mean the current folder.
        std::string value = folder + (m_old ? ":" + *m_old : std::string());
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath()
    {
        if (m_old)
            setenv("PATH", m_old->c_str(), 1);
        else
            unsetenv("PATH");
    }

private:
    std::optional<std::string> m_old;
};

// The started program runs on its own, so its output is polled for up to 500 * 10 ms, about 5
// seconds. Running out of time gives an empty string.
std::string waitForFile(const std::filesystem::path& path)
{
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(path)) {
            std::string text = testsupport::readFile(path);
            // The file exists before it is complete; the closing "end" line tells that everything
            // was written.
            if (!text.empty() && text.back() == '\n' && text.find("end\n") != std::string::npos)
                return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// A stand-in "xdg-open" that writes the arguments it received, one per line.
TEST(PlatformLinksTest, OpenLinkStartsXdgOpenWithTheTextAsItsOnlyArgument)
{
    if (!testsupport::haveTool("sh"))
        HO_SKIP_WITHOUT_TOOL() << "no shell to write the stand-in program";
    TempDir dir;
    const auto record = dir / "arguments.txt";
    testsupport::writeFile(dir / "bin/xdg-open",
                           "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo end; } > " +
                               testsupport::shellQuote(record.string()) + "\n");
    std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
    ScopedPath path((dir / "bin").string());

    // The link holds spaces, quotes and command syntax that a shell would act on. It must arrive
    // as one unchanged argument, so the record starts with a count of 1 and no "pwned" file
    // appears.
    const std::string link = "https://example.com/a b?x=1&y=$(touch " + (dir / "pwned").string() + ");`id`|cat";
    ASSERT_TRUE(platform::openLink(link));
    EXPECT_EQ(waitForFile(record), "1\n" + link + "\nend\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(PlatformLinksTest, AMissingProgramIsReported)
{
    TempDir dir;
    ScopedPath path(dir.str());
    EXPECT_FALSE(platform::processSpawner().spawn({"no-such-program-here-at-all"}));
    EXPECT_FALSE(platform::processSpawner().spawn({}));
}

class CountingSpawner : public platform::ProcessSpawner {
public:
    bool spawn(const std::vector<std::string>& arguments) override
    {
        last = arguments;
        // Reporting failure lets the test see that openLink passes the spawner's result on.
        return false;
    }
    std::vector<std::string> last;
};

TEST(PlatformLinksTest, AnInstalledSpawnerReplacesTheDefault)
{
    CountingSpawner spawner;
    platform::setProcessSpawner(&spawner);
    EXPECT_FALSE(platform::openLink("-x"));
    // The default is put back before the local spawner is destroyed, as the installed pointer
    // would otherwise dangle.
    platform::setProcessSpawner(nullptr);
    EXPECT_EQ(spawner.last, (std::vector<std::string>{"xdg-open", "-x"}));
}

} // namespace
