#pragma once

// The in-game strategy guide: a book of chapters, each a run of pages of
// walkthrough steps with up to five screenshots, and a table of contents.
// All of it comes from "data/strategy_guide/guide.xml" (StrategyGuideReader.h);
// the screenshots are pictures under "data/strategy_guide/screens/".
//
// The scene file supplies nine template elements: "sg_title", "sg_text",
// "sg_toc_title", "sg_toc_text" and the frames "sg_image_01" ..
// "sg_image_05". The scene script turns the pages with the native functions
// "e_sg_next_page", "e_sg_prev_page", "e_sg_goto_toc" and "e_sg_goto_page"
// (chapter, page) and reads "#e_sg_chapter_current_page" (-1 on the
// contents) and "#e_sg_chapter_total_pages". "#e_limit_guide_steps" and
// "#e_limit_guide_imgs" limit the steps and screenshots kept.
//
// Threads: built by the content loader like every scene, then the main
// thread only. The screenshot names are entered into the engine's texture
// configuration (in memory) under the configuration lock.

#include <cstdint>
#include <string>

#include "Framework/EArray.h"
#include "MiniGames/StrategyGuide/StrategyGuideReader.h"
#include "Scenes/HoScene.h"

class HoContent;
class HoConfiguration;
class HoRenderable;
class HoSceneImage;

class HoSceneStrategyGuide : public HoScene {
public:
    static constexpr int32_t kImageFrames = 5;

    explicit HoSceneStrategyGuide(HoContent* content = nullptr);
    ~HoSceneStrategyGuide() override;

    void load() override;
    void setup() override;
    void setupLate() override;
    void unlockResources() override;
    void onEnter() override;
    void onLeave() override;
    void onOpen() override;
    void onClosed() override;

    // Reads the guide file with the limits of now; true when it could be
    // read (false, with a log line, when it is missing or no guide).
    bool loadGuide();
    // Makes one element per contents entry under "sg_toc_text".
    void buildContents();
    // Shows the contents or the page of now.
    void showCurrent();
    // Enters every screenshot name into the texture configuration (kept in
    // memory: a name found there is read from its own file, never from an
    // atlas).
    void registerScreens(HoConfiguration* textures);

    // The page turns of the native functions.
    void nextPage();
    void previousPage();
    void gotoContents();
    void gotoPage(int32_t chapter, int32_t page);

    StrategyGuideBook book;
    ESceneElement* titleElement = nullptr;
    ESceneElement* textElement = nullptr;
    ESceneElement* contentsTitleElement = nullptr;
    ESceneElement* contentsTextElement = nullptr;
    bool ready = false;
    EArray<ESceneElement*> contentsEntries;
    ESceneElement* imageElements[kImageFrames] = {};
    HoRenderable* keptPictures[kImageFrames] = {};
    int32_t currentChapter = -1;
    int32_t contentsShown = 0;
    int32_t currentPage = 0;
    int32_t shownChapter = -1;
    int32_t shownPage = 0;
    std::string pageText;

    // The screenshot file of a name: "data/strategy_guide/screens/" + name,
    // cut to 258 characters.
    static std::string screenPath(const std::string& name);

private:
    // The page of a chapter, or null.
    const StrategyGuidePage* pageAt(int32_t chapter, int32_t page) const;
    // The number of screenshots shown for a page (at most kImageFrames).
    int32_t imageCount(int32_t chapter, int32_t page) const;
    void loadPageImages(int32_t chapter, int32_t page);
    void releasePageImages(int32_t chapter, int32_t page);
    void clearImageElements();
    void restoreKeptPictures();
    void setVariable(const char* name, float value);
    // The guide file read whole; false when missing or too large (then
    // `problem` gets "it is <size>, more than ...").
    static bool readGuideFile(std::string& text, std::string* problem = nullptr);

    static void nativeNextPage(void* context, void* argument);
    static void nativePrevPage(void* context, void* argument);
    static void nativeGotoToc(void* context, void* argument);
    static void nativeGotoPage(void* context, void* argument);

    // Pictures made for frames that had none (owned).
    HoSceneImage* m_madePictures[kImageFrames] = {};
    // The screenshots locked now, per frame.
    bool m_locked[kImageFrames] = {};
};
