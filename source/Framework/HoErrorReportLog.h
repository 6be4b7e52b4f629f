#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The log side of the core's error report. A text is logged ("%s") the first
// time it comes; later reports of the same text are counted, and the count
// is logged as "%s (reported %u times)" when it reaches 10, 100, 1000 ...
// and, for a count not logged yet, at flush (the core's end). So a script
// fault that recurs every step leaves a few lines, not one a step.
//
// At most kRememberedTexts different texts are remembered; a text beyond
// them is logged each time. Safe from any thread.
class HoErrorReportLog {
public:
    static constexpr size_t kRememberedTexts = 1024;

    void add(const char* text);
    // Logs the counts not logged yet, in the order the texts first came,
    // and forgets every text.
    void flush();

private:
    struct Entry {
        uint32_t count = 0;
        uint32_t logged = 0; // the count of the last line logged
    };

    std::mutex m_lock;
    std::unordered_map<std::string, size_t> m_index;
    std::vector<std::pair<std::string, Entry>> m_texts;
};
