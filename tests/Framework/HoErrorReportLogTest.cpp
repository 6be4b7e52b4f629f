/*
 * Checks that HoErrorReportLog keeps repeated error texts from filling the log. A text is logged
 * when it first comes, again when its count reaches 10, 100 and 1000, and a flush adds the final
 * counts. Each test writes through the global log into a file of its own folder, then closes that
 * file and compares its lines.
 */
#include "Framework/HoErrorReportLog.h"

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "TestSupport.h"

namespace {

// The log written to a file of the test's own folder, read back as lines
// without their time stamps.
class ErrorReportLogFile {
public:
    // The log is global, so it is reset before the file is opened and again at the end; otherwise
    // text from another test could end up here.
    ErrorReportLogFile()
    {
        logReset();
        logOpenFile((dir / "log.txt").c_str());
    }
    ~ErrorReportLogFile() { logReset(); }
    std::vector<std::string> lines()
    {
        // Closes the file so that everything is on disk before it is read. Reports added later no
        // longer reach it, so this is called once, at the end of a test.
        logOpenFile(nullptr);
        std::istringstream text(testsupport::readFile(dir / "log.txt"));
        std::vector<std::string> result;
        // The stamp takes the first ten characters. A line of exactly ten becomes empty, and a
        // shorter one is kept whole.
        for (std::string line; std::getline(text, line);)
            result.push_back(line.size() >= 10 ? line.substr(10) : line);
        return result;
    }

    testsupport::TempDir dir;
};

TEST(HoErrorReportLogTest, ATextIsLoggedOnceAndItsRepeatsCounted)
{
    ErrorReportLogFile file;
    HoErrorReportLog log;
    // The first text comes 1234 times and so passes 10, 100 and 1000; the second comes 3 times and
    // passes none of them, so its count appears only with the flush.
    for (int i = 0; i < 1234; ++i) {
        log.add("Error in script hall, line 3: Unknown command");
        if (i < 3)
            log.add("Error: ERROR: First parameter is not element");
    }
    // A null text is logged as an empty one, which is the empty line expected below. It came only
    // once, so the flush reports no count for it.
    log.add(nullptr);
    log.flush();
    // The second flush has nothing left to report and adds no line.
    log.flush();
    // Logged in full again, as the flush has forgotten it.
    log.add("Error: ERROR: First parameter is not element");
    EXPECT_EQ(file.lines(), (std::vector<std::string>{
                                "Error in script hall, line 3: Unknown command",
                                "Error: ERROR: First parameter is not element",
                                "Error in script hall, line 3: Unknown command (reported 10 times)",
                                "Error in script hall, line 3: Unknown command (reported 100 times)",
                                "Error in script hall, line 3: Unknown command (reported 1000 times)",
                                "",
                                "Error in script hall, line 3: Unknown command (reported 1234 times)",
                                "Error: ERROR: First parameter is not element (reported 3 times)",
                                "Error: ERROR: First parameter is not element",
                            }))
        << "a flush logs each count once and forgets the texts";
}

TEST(HoErrorReportLogTest, TextsBeyondTheRememberedOnesAreLoggedEachTime)
{
    ErrorReportLogFile file;
    HoErrorReportLog log;
    // Fills the memory with different texts. "fault 7" below must be one of them, so the limit has
    // to be above 7.
    for (size_t i = 0; i < HoErrorReportLog::kRememberedTexts; ++i)
        log.add(("fault " + std::to_string(i)).c_str());
    log.add("one too many");
    log.add("one too many");
    // Still remembered, so this repeat is only counted and shows up in the flush.
    log.add("fault 7");
    log.flush();
    std::vector<std::string> lines = file.lines();
    // One line for each remembered text, two for the text that found no room, and one for the
    // count of "fault 7".
    ASSERT_EQ(lines.size(), HoErrorReportLog::kRememberedTexts + 3);
    EXPECT_EQ(lines[HoErrorReportLog::kRememberedTexts], "one too many");
    EXPECT_EQ(lines[HoErrorReportLog::kRememberedTexts + 1], "one too many");
    EXPECT_EQ(lines.back(), "fault 7 (reported 2 times)");
}

TEST(HoErrorReportLogTest, ReportsFromSeveralThreadsAreAllCounted)
{
    ErrorReportLogFile file;
    HoErrorReportLog log;
    std::vector<std::thread> threads;
    // Four threads with 250 reports make exactly 1000. A lost update would leave out the last
    // line, and the order of the threads does not matter because the texts are equal.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log] {
            for (int i = 0; i < 250; ++i)
                log.add("Error loading sound data/sounds/rain.ogg");
        });
    for (std::thread& thread : threads)
        thread.join();
    // Adds no line here: the total of 1000 was already logged when it was reached.
    log.flush();
    EXPECT_EQ(file.lines(), (std::vector<std::string>{
                                "Error loading sound data/sounds/rain.ogg",
                                "Error loading sound data/sounds/rain.ogg (reported 10 times)",
                                "Error loading sound data/sounds/rain.ogg (reported 100 times)",
                                "Error loading sound data/sounds/rain.ogg (reported 1000 times)",
                            }));
}

} // namespace
