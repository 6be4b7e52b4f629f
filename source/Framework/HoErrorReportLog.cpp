/*
 * Counts repeated report texts under one lock: m_index maps a text to its position in m_texts,
 * which keeps the order of arrival, so the two are filled and cleared together.
 */
#include "Framework/HoErrorReportLog.h"

#include "Engine/System/KLog.h"

namespace {

// Whether the count is 10, 100, 1000 ...
bool isPowerOfTen(uint32_t count)
{
    // Keeps 0 out of the loop below, which would never end on it. 1000 divides down to 1 and
    // passes; 120 stops at 12 and fails.
    if (count < 10)
        return false;
    while (count % 10 == 0)
        count /= 10;
    return count == 1;
}

} // namespace

void HoErrorReportLog::add(const char* text)
{
    std::string key = text != nullptr ? text : "";
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_index.find(key);
    if (found == m_index.end()) {
        logMessage("%s", key.c_str());
        if (m_texts.size() >= kRememberedTexts)
            return;
        // The position is the size before the append, and the key is moved away only after the
        // index has copied it.
        m_index.emplace(key, m_texts.size());
        m_texts.emplace_back(std::move(key), Entry{1, 1});
        return;
    }
    Entry& entry = m_texts[found->second].second;
    // The count stops at its maximum instead of wrapping to 0.
    if (entry.count == UINT32_MAX)
        return;
    ++entry.count;
    if (isPowerOfTen(entry.count)) {
        logMessage("%s (reported %u times)", found->first.c_str(), unsigned(entry.count));
        entry.logged = entry.count;
    }
}

void HoErrorReportLog::flush()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& [text, entry] : m_texts)
        if (entry.count > entry.logged)
            logMessage("%s (reported %u times)", text.c_str(), unsigned(entry.count));
    m_texts.clear();
    m_index.clear();
}
