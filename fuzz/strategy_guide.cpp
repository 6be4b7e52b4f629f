// Reads arbitrary bytes as a strategy guide, with and without limits, cuts
// it at the limits again and checks that nothing the limits forbid is kept.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MiniGames/StrategyGuide/StrategyGuideReader.h"

namespace {

size_t countSteps(const StrategyGuideBook& book)
{
    size_t steps = 0;
    for (const StrategyGuideChapter& chapter : book.chapters) {
        if (chapter.pages.empty())
            __builtin_trap();
        for (const StrategyGuidePage& page : chapter.pages)
            steps += page.steps.size();
    }
    return steps;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (int32_t limit : {-1, 1, 3}) {
        StrategyGuideBook book;
        if (!readStrategyGuide(text, size, limit, limit, book))
            continue;
        if (limit > 0 && countSteps(book) > size_t(limit))
            __builtin_trap();
        if (book.hasContents && book.contents.pages[0].steps.size() > book.chapters.size())
            __builtin_trap();
        const int32_t kept = applyStrategyGuideLimits(book, limit, limit);
        if (kept > static_cast<int32_t>(book.chapters.size()))
            __builtin_trap();
        if (limit > 0 && countSteps(book) > size_t(limit))
            __builtin_trap();
    }
    std::vector<std::string> screens;
    listStrategyGuideScreens(text, size, screens);
    return 0;
}
