/*
 * Turns the guide's XML into a StrategyGuideBook, lists the screenshots it names and judges
 * whether such a name stays in its folder. Both reading functions go through parse(), which
 * accepts only well-formed XML with an "xml" root, and each call builds its own document, so no
 * state is shared between calls. readStrategyGuide() counts its limits over the whole book while
 * reading, whereas applyStrategyGuideLimits() shortens a book that has already been read. The list
 * of screenshots ignores those limits and is bounded by kMaxGuideItems alone.
 */
#include "MiniGames/StrategyGuide/StrategyGuideReader.h"

#include <pugixml.hpp>

#include "Framework/XmlErrors.h"

namespace {

// The first character-data child of a node, or the empty text.
const char* firstText(pugi::xml_node node)
{
    // Only direct children count, and the first run of text wins: whatever follows a nested
    // element is left out. A missing node has no children and gives the empty text. The pointer
    // belongs to the document, so callers copy it into a string while the document lives.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return child.value();
    return "";
}

bool parse(pugi::xml_document& document, const char* data, size_t size, std::string* problem = nullptr)
{
    // Null data is parsed as empty text, which pugixml refuses for having no document element.
    if (data == nullptr)
        size = 0;
    const pugi::xml_parse_result parsed = document.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        if (problem != nullptr)
            *problem = describeXmlError(parsed, data, size);
        return false;
    }
    if (!document.child("xml")) {
        if (problem != nullptr)
            *problem = std::string("XML whose root is \"") + document.document_element().name() +
                       "\" instead of \"xml\"";
        return false;
    }
    return true;
}

// A limit below 1 is none (-1).
int64_t limitOf(int32_t value)
{
    // Unlimited has to differ from used up: a counter of -1 is not decremented and so cannot reach
    // the 0 that stops the reading.
    return value < 1 ? -1 : value;
}

} // namespace

bool readStrategyGuide(const char* data, size_t size, int32_t stepLimit, int32_t imageLimit,
                       StrategyGuideBook& book, std::string* problem)
{
    // Emptied before parsing, so a failure does not leave an older guide behind.
    book = StrategyGuideBook();
    pugi::xml_document document;
    if (!parse(document, data, size, problem))
        return false;
    const pugi::xml_node root = document.child("xml");
    int64_t stepsLeft = limitOf(stepLimit);
    int64_t imagesLeft = limitOf(imageLimit);
    // Items read so far, against kMaxGuideItems.
    int64_t items = 0;
    // Without a "guide" element the loop does not run; the call still succeeds, with no chapters.
    for (pugi::xml_node chapterNode = root.child("guide").child("chapter"); chapterNode && items < kMaxGuideItems;
         chapterNode = chapterNode.next_sibling("chapter")) {
        StrategyGuideChapter chapter;
        chapter.title = firstText(chapterNode.child("h2"));
        for (pugi::xml_node pageNode = chapterNode.child("page"); pageNode && items < kMaxGuideItems;
             pageNode = pageNode.next_sibling("page")) {
            StrategyGuidePage page;
            for (pugi::xml_node li = pageNode.child("ul").child("li"); li && items < kMaxGuideItems;
                 li = li.next_sibling("li")) {
                // Once the steps are used up, later pages stay empty and are dropped below. With a
                // limit of 3 and three pages of two steps, the first page keeps two, the second
                // keeps one and the third disappears.
                if (stepsLeft == 0)
                    break;
                page.steps.emplace_back(firstText(li));
                ++items;
                if (stepsLeft > 0)
                    --stepsLeft;
            }
            // The screenshots of a dropped page are not read, so they use up nothing of the image
            // limit.
            if (page.steps.empty())
                continue;
            for (pugi::xml_node img = pageNode.child("img"); img && items < kMaxGuideItems;
                 img = img.next_sibling("img")) {
                if (imagesLeft == 0)
                    break;
                page.images.emplace_back(img.attribute("src").value());
                ++items;
                if (imagesLeft > 0)
                    --imagesLeft;
            }
            chapter.pages.push_back(std::move(page));
            // Pages and chapters count as items beside steps and screenshots: one chapter with a
            // single page of two steps and one screenshot makes 2 + 1 + 1 + 1 = 5.
            ++items;
        }
        // Chapters without pages are left out, so each stored chapter has a first and a last page;
        // previousPage() in the scene relies on that.
        if (!chapter.pages.empty())
            book.chapters.push_back(std::move(chapter));
        ++items;
    }
    const pugi::xml_node toc = root.child("toc");
    if (toc) {
        book.hasContents = true;
        book.contents.title = firstText(toc.child("h2"));
        StrategyGuidePage entries;
        // One entry per kept chapter, the first ones.
        for (pugi::xml_node li = toc.child("ul").child("li");
             li && entries.steps.size() < book.chapters.size(); li = li.next_sibling("li"))
            entries.steps.emplace_back(firstText(li));
        // Added even when it has no entries, so a book with contents has a pages[0].
        book.contents.pages.push_back(std::move(entries));
    }
    return true;
}

bool listStrategyGuideScreens(const char* data, size_t size, std::vector<std::string>& screens)
{
    screens.clear();
    pugi::xml_document document;
    if (!parse(document, data, size))
        return false;
    // Pages without steps are included here, and a name used twice is listed twice.
    for (pugi::xml_node chapter = document.child("xml").child("guide").child("chapter"); chapter;
         chapter = chapter.next_sibling("chapter"))
        for (pugi::xml_node page = chapter.child("page"); page; page = page.next_sibling("page"))
            for (pugi::xml_node img = page.child("img"); img && screens.size() < size_t(kMaxGuideItems);
                 img = img.next_sibling("img"))
                screens.emplace_back(img.attribute("src").value());
    return true;
}

std::string strategyGuideScreenProblem(const std::string& name)
{
    if (name.empty())
        return "one of its pictures has an empty name";
    const std::string quoted = "its picture '" + name + "'";
    // A leading slash or backslash, or a colon as the second character as in "c:x.png", marks a
    // path that does not start from the screenshots' folder.
    if (name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':'))
        return quoted + " leaves the game folder (an absolute path)";
    // The screenshots' folder lies three folders below the game folder.
    constexpr int32_t kScreensDepth = 3;
    // Counts how many folders below the game folder the path has got to. "a/../b.png" goes 4, 3, 4
    // and is accepted. "../x.png" drops to 2 and is reported as leaving the screenshots' folder,
    // and a fourth ".." in a row gives -1, which is outside the game folder.
    int32_t depth = kScreensDepth;
    bool leftScreens = false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0)
                return quoted + " leaves the game folder";
            // Remembered once set, so a path that goes up and comes back, such as
            // "../screens/a.png", is reported too.
            leftScreens = leftScreens || depth < kScreensDepth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        // After the last part `end` is the length of the name, so `start` moves past it and the
        // loop ends.
        start = end + 1;
    }
    if (leftScreens)
        return quoted + " leaves the folder of the screenshots";
    return std::string();
}

int32_t applyStrategyGuideLimits(StrategyGuideBook& book, int32_t stepLimit, int32_t imageLimit)
{
    // -1 is returned when the step limit is absent or not reached; otherwise the result is the
    // number of chapters left, at least 1. It also serves as the stop condition of the two outer
    // loops.
    int32_t kept = -1;
    if (stepLimit > 0) {
        int64_t counted = 0;
        for (size_t c = 0; c < book.chapters.size() && kept < 0; ++c) {
            StrategyGuideChapter& chapter = book.chapters[c];
            for (size_t p = 0; p < chapter.pages.size() && kept < 0; ++p) {
                StrategyGuidePage& page = chapter.pages[p];
                for (size_t s = 0; s < page.steps.size(); ++s) {
                    // Steps are counted across pages and chapters. With a limit of 3 and two pages
                    // of two steps, the third is the first step of the second page: that page
                    // keeps one step, and all later pages and chapters go.
                    if (++counted < stepLimit)
                        continue;
                    // Shrinking a vector does not move the elements that remain, so `page` and
                    // `chapter` stay valid through these three cuts.
                    page.steps.resize(s + 1);
                    chapter.pages.resize(p + 1);
                    book.chapters.resize(c + 1);
                    kept = static_cast<int32_t>(c + 1);
                    break;
                }
            }
        }
    }
    if (imageLimit > 0) {
        int64_t counted = 0;
        bool done = false;
        for (StrategyGuideChapter& chapter : book.chapters) {
            for (StrategyGuidePage& page : chapter.pages) {
                for (size_t i = 0; i < page.images.size(); ++i) {
                    if (++counted < imageLimit)
                        continue;
                    page.images.resize(i + 1);
                    done = true;
                    break;
                }
                if (done)
                    break;
            }
            if (done)
                break;
        }
    }
    return kept;
}
