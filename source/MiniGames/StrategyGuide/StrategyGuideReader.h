#pragma once

// The strategy guide file "data/strategy_guide/guide.xml": a root "xml"
// holding "guide" (its "chapter"s, each with a title "h2" and "page"s of
// steps, the "li" of the page's first "ul", and screenshots "img src=...")
// and "toc" (the table of contents: a title "h2" and one entry per "li" of
// its first "ul").
//
// Pure data: no scene, no engine. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StrategyGuidePage {
    // Picture file names under "data/strategy_guide/screens/".
    std::vector<std::string> images;
    std::vector<std::string> steps;
};

struct StrategyGuideChapter {
    std::string title;
    std::vector<StrategyGuidePage> pages;
};

struct StrategyGuideBook {
    std::vector<StrategyGuideChapter> chapters;
    bool hasContents = false;
    // The contents: a title and one entry per kept chapter at most.
    StrategyGuideChapter contents;
};

// The most steps, pages, chapters and screenshots one guide holds; a larger
// file is read up to them.
constexpr int32_t kMaxGuideItems = 100000;

// Reads the guide into `book` (emptied first). `stepLimit` and `imageLimit`
// (below 1: none) limit the steps and screenshots of the whole guide kept. A
// page without steps is dropped with its screenshots, a chapter without pages
// is dropped. False when the text is no XML or has no "xml" root; `problem`,
// when given, then says which ("not well-formed XML (...)", or the root it
// has instead).
bool readStrategyGuide(const char* data, size_t size, int32_t stepLimit, int32_t imageLimit,
                       StrategyGuideBook& book, std::string* problem = nullptr);

// Every "src" of every "img" of every page of every chapter, in order
// (the empty name for an "img" without one), without limits. False when the
// text is no XML or has no "xml" root.
bool listStrategyGuideScreens(const char* data, size_t size, std::vector<std::string>& screens);

// Why a screenshot name of the guide names no picture of the screenshots'
// folder "data/strategy_guide/screens/", as a phrase for the damaged-file
// line ("its picture '../x.png' leaves the game folder"): an empty name, an
// absolute path, or a path whose ".." leads out of that folder. Empty for a
// good name.
std::string strategyGuideScreenProblem(const std::string& name);

// Cuts a guide read without limits at the limits (below 1: none): from the
// stepLimit-th step on every later step, page and chapter goes; from the
// imageLimit-th screenshot the later screenshots of that page go. Returns the
// number of chapters left after the step cut, or -1 when no step limit
// applies.
int32_t applyStrategyGuideLimits(StrategyGuideBook& book, int32_t stepLimit, int32_t imageLimit);
