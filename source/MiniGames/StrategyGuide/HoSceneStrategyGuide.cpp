/*
 * Shows the guide held in `book` as either a table of contents or one page of steps with
 * screenshots. load() fills the book and makes the contents entries, setup() finds the template
 * elements and installs the script callbacks, and setupLate() cuts the book to the limits of that
 * moment. A page turn changes currentChapter and currentPage and then calls showCurrent(), which
 * redraws from them; chapter -1 stands for the contents. Frames carry pictures while the scene is
 * in use: restoreKeptPictures() must run before loadPageImages(), and m_locked records which
 * frames hold a lock, so that no lock is given back twice.
 */
#include "Content/HoContent.h"
#include "MiniGames/StrategyGuide/HoSceneStrategyGuide.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/SceneTypeResolver.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace {

// Constructed during static initialization, which enters the class under its name with the
// function that makes it; no other code here refers to the object.
[[maybe_unused]] const SceneKindRegistration registration("HoSceneStrategyGuide", &makeSceneOfKind<HoSceneStrategyGuide>);

const char* const kGuideFile = "data/strategy_guide/guide.xml";
// 8u << 20 is 8388608 bytes; readGuideFile() refuses a larger file instead of reading part of it.
constexpr uint32_t kMaxGuideFile = 8u << 20;
// The longest screenshot path kept.
constexpr size_t kMaxScreenPath = 258;

// The callbacks get no scene of their own, so it is taken from the script context. The dynamic
// cast gives null when the script belongs to another kind of scene, and the callback then does
// nothing.
HoSceneStrategyGuide* guideOf(void* context)
{
    auto* script = static_cast<HoScriptContext*>(context);
    return script != nullptr ? dynamic_cast<HoSceneStrategyGuide*>(script->scene()) : nullptr;
}

// A call argument truncated towards zero; 0 when it is not a number.
int32_t truncatedArgument(void* context, void* argument, int32_t index)
{
    auto* script = static_cast<HoScriptContext*>(context);
    auto* call = static_cast<HoScriptCommand*>(argument);
    if (script == nullptr || call == nullptr)
        return 0;
    const EValue* value = script->resolveValue(call->parameter(index), false);
    // NaN has to be refused here: it fails both range comparisons below and would reach the
    // integer cast, which is undefined for it.
    if (value == nullptr || !value->isNumber() || std::isnan(value->payload.number))
        return 0;
    const double number = std::trunc(static_cast<double>(value->payload.number));
    // Clamped before the cast, since converting a double outside the int32_t range is undefined.
    // 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
    if (number >= 2147483647.0)
        return 2147483647;
    if (number <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(number);
}

// A limit variable truncated; -1 when below 1 or not a number.
int32_t limitOf(const EValue* value)
{
    // Written as a negated comparison so that NaN also counts as no limit. 0.5 gives -1, while 1.9
    // passes and is cut to 1.
    if (value == nullptr || !value->isNumber() || !(value->payload.number >= 1.0f))
        return -1;
    // As a float, 2147483647 rounds up to 2147483648, so the comparison catches exactly the values
    // that the cast could not hold.
    return value->payload.number >= 2147483647.0f ? 2147483647 : static_cast<int32_t>(value->payload.number);
}

void show(ESceneElement* element, bool visible)
{
    if (element != nullptr)
        element->setVisible(visible);
}

} // namespace

HoSceneStrategyGuide::HoSceneStrategyGuide(HoContent* content) : HoScene(content)
{
    kindName = "HoSceneStrategyGuide";
    contentsEntries.setGrowStep(10);
}

HoSceneStrategyGuide::~HoSceneStrategyGuide()
{
    // Pictures made in setup() are owned here, while the elements hold plain pointers to them.
    // Each such pointer is cleared and a lock still held is given back before the picture is
    // deleted, because the base class destructor runs after this one and must not meet a dangling
    // renderable.
    for (int32_t i = 0; i < kImageFrames; ++i) {
        if (m_madePictures[i] != nullptr) {
            for (ESceneElement* element : elements)
                if (element != nullptr && element->renderable == m_madePictures[i])
                    element->setRenderable(nullptr);
            if (m_locked[i])
                m_madePictures[i]->unlockResources();
            delete m_madePictures[i];
        }
    }
}

std::string HoSceneStrategyGuide::screenPath(const std::string& name)
{
    std::string path = "data/strategy_guide/screens/" + name;
    // The limit is for the whole path: the folder takes 28 characters, so a name loses whatever
    // lies beyond its 230th. registerScreens() and loadPageImages() both build their paths here,
    // which keeps the configuration key equal to the path that is loaded.
    if (path.size() > kMaxScreenPath)
        path.resize(kMaxScreenPath);
    return path;
}

bool HoSceneStrategyGuide::readGuideFile(std::string& text, std::string* problem)
{
    FileBuffer file;
    if (!file.readFile(kGuideFile, kMaxGuideFile)) {
        // Only an oversized file fills `problem`. For any other failure it stays empty, and
        // loadGuide() chooses its log message by that.
        if (problem != nullptr && file.tooLarge)
            *problem = "it is " + fileSizeText(file.foundSize) + ", more than the " + fileSizeText(kMaxGuideFile) +
                       " a guide may have";
        return false;
    }
    text.assign(file.data, size_t(file.size));
    return true;
}

bool HoSceneStrategyGuide::loadGuide()
{
    // When the file cannot be read, only the chapters are gone: the contents of an earlier read
    // and contentsShown stay as they were.
    book.chapters.clear();
    std::string text;
    std::string problem;
    // A damaged guide is named once, however often the scene opens.
    if (!readGuideFile(text, &problem)) {
        if (problem.empty())
            logMessage("Strategy guide: cannot read %s", kGuideFile);
        else
            logDamagedFile(kGuideFile, problem);
        return false;
    }
    const int32_t steps = limitOf(existingVariable("#e_limit_guide_steps"));
    const int32_t images = limitOf(existingVariable("#e_limit_guide_imgs"));
    // readStrategyGuide() resets the book before it parses, so after a failure hasContents is
    // false and showCurrent() draws nothing.
    if (!readStrategyGuide(text.data(), text.size(), steps, images, book, &problem)) {
        const std::string binary = binaryTextProblem(text);
        logDamagedFile(kGuideFile,
                       !binary.empty() ? binary : "it is no guide (XML with an \"xml\" root): it is " + problem);
        // The file itself was read, so the result is true although the book is empty.
        return true;
    }
    // Every screenshot the file names, kept or not, is a picture of the
    // screenshots' folder.
    std::vector<std::string> screens;
    listStrategyGuideScreens(text.data(), text.size(), screens);
    for (const std::string& screen : screens) {
        const std::string screenProblem = strategyGuideScreenProblem(screen);
        // A bad name is only logged; the screenshot stays in the book and is still loaded when its
        // page is shown.
        if (!screenProblem.empty())
            logDamagedFile(kGuideFile, screenProblem);
    }
    // The reader puts all contents entries on a single page, hence pages[0]. setupLate() may lower
    // this count later, without removing entries or elements.
    contentsShown = book.hasContents && !book.contents.pages.empty()
                        ? static_cast<int32_t>(book.contents.pages[0].steps.size())
                        : 0;
    return true;
}

void HoSceneStrategyGuide::load()
{
    // The order matters: buildContents() needs the scene's elements from the base class and the
    // entries that loadGuide() reads.
    HoScene::load();
    loadGuide();
    buildContents();
}

void HoSceneStrategyGuide::buildContents()
{
    if (!book.hasContents || book.contents.pages.empty())
        return;
    ESceneElement* templ = findElement("sg_toc_text");
    contentsTextElement = templ;
    if (templ == nullptr) {
        ready = false;
        return;
    }
    HoEngine* engine = HoEngine::current();
    KTextFace* face = engine != nullptr ? engine->getFont(templ->fontIndex) : nullptr;
    // Without a usable font the template itself is switched to font 1, so that the row height
    // measured below belongs to the font the template then has.
    if (face == nullptr) {
        templ->setFont(1);
        face = engine != nullptr ? engine->getFont(1) : nullptr;
    }
    // The font height is divided by the text scale to get scene units: a height of 40 at scale 2
    // gives rows of 20. A scale of zero or less counts as 1, which also avoids a division by zero.
    const float scale = textScale > 0.0f ? textScale : 1.0f;
    const float lineHeight = face != nullptr ? static_cast<float>(face->getHeight()) / scale : 0.0f;
    const float x0 = templ->x.numberOr(0.0f) + templ->textOffsetX.numberOr(0.0f);
    // The first row's centre: the top edge of the template's box plus half a line, because the
    // entries get a centred pivot. With y 300, height 200, scale 1, pivot 0.5, no offset and rows
    // of 20 this is 300 - 100 + 10 = 210, and the next rows lie at 230 and 250.
    float y = templ->textOffsetY.numberOr(0.0f) + templ->y.numberOr(0.0f) -
              templ->baseHeight * templ->sy.numberOr(1.0f) * templ->absolute.pivotY.numberOr(0.5f) + lineHeight / 2.0f;
    const std::vector<std::string>& entries = book.contents.pages[0].steps;
    // Entries are made once; a guide read again reuses them.
    for (size_t i = size_t(contentsEntries.count()); i < entries.size(); ++i) {
        char entryName[32];
        // Numbered from 1, so the first entry is "e_sg_toc_01".
        std::snprintf(entryName, sizeof entryName, "e_sg_toc_%02d", static_cast<int>(i + 1));
        auto* entry = new ESceneElement;
        entry->initialize(this, internName(entryName));
        // The entry must be in the scene's elements and in its update order; contentsEntries
        // merely remembers it so that showCurrent() can show or hide it, and the destructor here
        // does not delete it.
        addElement(entry);
        updateOrder.append(entry);
        // Named "_NN" as the scene file's numbered elements, it has their index.
        entry->setIndex(static_cast<float>(i + 1));
        entry->setPosition(x0, y + lineHeight * static_cast<float>(i));
        entry->copyZFrom(*templ);
        entry->copySizeAndScaleFrom(*templ);
        // Not the template's opacity or activity: an entry shows whole.
        entry->copyTextStyleFrom(*templ);
        entry->setLineHeight(lineHeight);
        entry->setCentredPivot();
        entry->setText(internName(entries[i].c_str()));
        contentsEntries.append(entry);
    }
}

void HoSceneStrategyGuide::setup()
{
    HoScene::setup();
    titleElement = findElement("sg_title");
    textElement = findElement("sg_text");
    contentsTitleElement = findElement("sg_toc_title");
    contentsTextElement = findElement("sg_toc_text");
    bool all = titleElement != nullptr && textElement != nullptr && contentsTitleElement != nullptr &&
               contentsTextElement != nullptr;
    for (int32_t i = 0; i < kImageFrames; ++i) {
        char frameName[32];
        std::snprintf(frameName, sizeof frameName, "sg_image_%02d", i + 1);
        imageElements[i] = findElement(frameName);
        all = all && imageElements[i] != nullptr;
    }
    // Returning here leaves `ready` unset, so showCurrent() draws nothing, and neither the script
    // callbacks nor the screenshot names are installed.
    if (!all) {
        logMessage("Strategy guide: scene %s lacks one of its nine template elements", name != nullptr ? name : "");
        return;
    }
    ready = true;
    for (int32_t i = 0; i < kImageFrames; ++i) {
        ESceneElement* frame = imageElements[i];
        // A frame without a renderable gets an empty picture owned by this scene, and a frame with
        // a picture has it taken off and remembered. Both are attached later by
        // restoreKeptPictures(). A frame holding another kind of renderable keeps it, has no kept
        // picture and is skipped by loadPageImages().
        if (frame->renderable == nullptr) {
            auto* picture = new HoSceneImage();
            picture->load(internName(""));
            m_madePictures[i] = picture;
            keptPictures[i] = picture;
        } else if (frame->renderable->kind() == kRenderablePicture) {
            keptPictures[i] = frame->renderable;
            frame->setRenderable(nullptr);
        }
    }
    if (scriptContext != nullptr) {
        static const struct {
            const char* name;
            HoScriptNativeCallback callback;
        } kNatives[] = {{"e_sg_next_page", nativeNextPage},
                        {"e_sg_prev_page", nativePrevPage},
                        {"e_sg_goto_toc", nativeGotoToc},
                        {"e_sg_goto_page", nativeGotoPage}};
        for (const auto& native : kNatives) {
            HoScriptFunction* function = scriptContext->getFunction(native.name);
            function->nativeCallback = native.callback;
            // No user data is needed, since guideOf() finds the scene through the script context.
            function->userData = nullptr;
        }
    }
    HoEngine* engine = HoEngine::current();
    registerScreens(engine != nullptr ? engine->getTexturesConfig() : nullptr);
}

void HoSceneStrategyGuide::registerScreens(HoConfiguration* textures)
{
    if (textures == nullptr)
        return;
    std::string text;
    std::vector<std::string> screens;
    // The names come from the file and not from `book`, which lacks the screenshots dropped by a
    // limit or with a page without steps. onOpen() may read the guide again under other limits and
    // keep some of those.
    if (!readGuideFile(text) || !listStrategyGuideScreens(text.data(), text.size(), screens))
        return;
    // One find-or-add under one hold of the lock: no other thread adds the
    // same name in between. The entries stay in memory; the data folder is
    // not written.
    std::lock_guard<std::recursive_mutex> hold(configurationLock());
    for (const std::string& screen : screens) {
        const std::string key = screenPath(screen);
        // A screenshot used on several pages is found here the second time, so it gets one entry.
        HoConfigurationValue* value = textures->findValue(key.c_str());
        if (value == nullptr)
            value = textures->addValue(key.c_str());
        if (value != nullptr)
            value->setText("file");
    }
}

void HoSceneStrategyGuide::setupLate()
{
    // The variables may have changed since load() read the guide with them. This step can only cut
    // further: what a lower limit dropped earlier comes back only when loadGuide() reads the file
    // again.
    const int32_t steps = limitOf(existingVariable("#e_limit_guide_steps"));
    const int32_t images = limitOf(existingVariable("#e_limit_guide_imgs"));
    const int32_t kept = applyStrategyGuideLimits(book, steps, images);
    // -1 means that the step limit was not reached and leaves the count alone. With five entries
    // and a limit reached in the third chapter, three entries stay visible.
    if (kept >= 0 && kept < contentsShown)
        contentsShown = kept;
}

const StrategyGuidePage* HoSceneStrategyGuide::pageAt(int32_t chapter, int32_t page) const
{
    // Chapter -1, the contents, ends here too. Its image count is therefore 0, and loading or
    // releasing its screenshots does nothing.
    if (chapter < 0 || chapter >= static_cast<int32_t>(book.chapters.size()))
        return nullptr;
    const std::vector<StrategyGuidePage>& pages = book.chapters[size_t(chapter)].pages;
    if (page < 0 || page >= static_cast<int32_t>(pages.size()))
        return nullptr;
    return &pages[size_t(page)];
}

int32_t HoSceneStrategyGuide::imageCount(int32_t chapter, int32_t page) const
{
    const StrategyGuidePage* found = pageAt(chapter, page);
    if (found == nullptr)
        return 0;
    const int32_t count = static_cast<int32_t>(found->images.size());
    // A page that names seven screenshots shows its first five; the others are neither loaded nor
    // locked.
    return count < kImageFrames ? count : kImageFrames;
}

void HoSceneStrategyGuide::loadPageImages(int32_t chapter, int32_t page)
{
    const StrategyGuidePage* found = pageAt(chapter, page);
    const int32_t count = imageCount(chapter, page);
    for (int32_t i = 0; i < count; ++i) {
        ESceneElement* frame = imageElements[i];
        // The kind is checked before the static cast. A frame that was emptied by
        // clearImageElements(), or that holds something else, is skipped.
        auto* picture = frame != nullptr && frame->renderable != nullptr && frame->renderable->kind() == kRenderablePicture
                            ? static_cast<HoSceneImage*>(frame->renderable)
                            : nullptr;
        if (picture == nullptr)
            continue;
        // The old lock is given back before another file is loaded into the same picture, so a
        // frame holds one lock at most. This happens when onEnter() has already loaded the page
        // that is loaded again.
        if (m_locked[i])
            picture->unlockResources();
        picture->load(internName(screenPath(found->images[size_t(i)]).c_str()));
        picture->lockResources();
        m_locked[i] = true;
    }
}

void HoSceneStrategyGuide::releasePageImages(int32_t chapter, int32_t page)
{
    const int32_t count = imageCount(chapter, page);
    for (int32_t i = 0; i < count; ++i) {
        ESceneElement* frame = imageElements[i];
        // The page only tells how many frames to visit; m_locked decides whether one is released.
        // A second call for the same page therefore unlocks nothing.
        if (frame != nullptr && frame->renderable != nullptr && m_locked[i]) {
            frame->renderable->unlockResources();
            m_locked[i] = false;
        }
    }
}

void HoSceneStrategyGuide::clearImageElements()
{
    for (int32_t i = 0; i < kImageFrames; ++i) {
        if (imageElements[i] == nullptr)
            continue;
        // The unlock goes through the frame's renderable, so it must come before the picture is
        // taken off. All frames are visited, whatever the current page uses.
        if (m_locked[i] && imageElements[i]->renderable != nullptr) {
            imageElements[i]->renderable->unlockResources();
            m_locked[i] = false;
        }
        // Only frames with a kept picture are emptied, because restoreKeptPictures() could not
        // give the others anything back.
        if (keptPictures[i] != nullptr)
            imageElements[i]->setRenderable(nullptr);
    }
}

void HoSceneStrategyGuide::restoreKeptPictures()
{
    for (int32_t i = 0; i < kImageFrames; ++i)
        if (imageElements[i] != nullptr && imageElements[i]->renderable == nullptr && keptPictures[i] != nullptr)
            imageElements[i]->setRenderable(keptPictures[i]);
}

void HoSceneStrategyGuide::unlockResources()
{
    // The screenshot locks are given back and the frames emptied before the base class unlocks its
    // own resources.
    clearImageElements();
    HoScene::unlockResources();
}

void HoSceneStrategyGuide::onEnter()
{
    HoScene::onEnter();
    // Must precede the loading, which skips frames without a picture.
    restoreKeptPictures();
    loadPageImages(currentChapter, currentPage);
    showCurrent();
}

void HoSceneStrategyGuide::onOpen()
{
    HoScene::onOpen();
    // Read again on each opening, so that limits changed in the meantime take effect. The contents
    // elements are not rebuilt here.
    loadGuide();
    setupLate();
    // The new book may be shorter than the one last shown; a page that no longer exists falls back
    // to the contents.
    if (currentChapter >= static_cast<int32_t>(book.chapters.size()) || pageAt(currentChapter, currentPage) == nullptr) {
        currentChapter = -1;
        currentPage = 0;
    }
    restoreKeptPictures();
    loadPageImages(currentChapter, currentPage);
    showCurrent();
}

void HoSceneStrategyGuide::onLeave()
{
    HoScene::onLeave();
    // currentChapter and currentPage are left alone, so that onEnter() can load the same page
    // again.
    releasePageImages(currentChapter, currentPage);
    clearImageElements();
}

void HoSceneStrategyGuide::onClosed()
{
    HoScene::onClosed();
    // When onLeave() has already run, m_locked is false for the released frames and nothing is
    // unlocked again.
    releasePageImages(currentChapter, currentPage);
    clearImageElements();
}

void HoSceneStrategyGuide::setVariable(const char* variable, float value)
{
    if (scriptContext != nullptr)
        scriptContext->getVariable(variable)->value->setNumber(value);
}

void HoSceneStrategyGuide::showCurrent()
{
    // A guide without a table of contents is not drawn at all, even when it has chapters.
    if (!book.hasContents || !ready)
        return;
    // Everything is hidden first, so the two branches below need to show only their own elements.
    show(titleElement, false);
    show(textElement, false);
    for (ESceneElement* frame : imageElements)
        show(frame, false);
    show(contentsTitleElement, false);
    show(contentsTextElement, false);
    for (ESceneElement* entry : contentsEntries)
        show(entry, false);

    const StrategyGuidePage* page = pageAt(currentChapter, currentPage);
    // A page that cannot be found is treated like the contents, and the chapter is set to match
    // what is drawn.
    if (currentChapter < 0 || page == nullptr) {
        currentChapter = -1;
        contentsTitleElement->setText(internName(book.contents.title.c_str()));
        show(contentsTitleElement, true);
        show(contentsTextElement, true);
        // Both bounds are needed: a limit can make contentsShown smaller than the number of
        // elements, and a guide read again in onOpen() can make it larger.
        for (int32_t i = 0; i < contentsShown && i < contentsEntries.count(); ++i)
            show(contentsEntries[i], true);
        setVariable("#e_sg_chapter_current_page", -1.0f);
    } else {
        const StrategyGuideChapter& chapter = book.chapters[size_t(currentChapter)];
        titleElement->setText(internName(chapter.title.c_str()));
        pageText.clear();
        for (const std::string& step : page->steps)
            pageText += step + "\n";
        textElement->setText(internName(pageText.c_str()));
        show(titleElement, true);
        show(textElement, true);
        for (int32_t i = 0; i < imageCount(currentChapter, currentPage); ++i)
            show(imageElements[i], true);
        // Scripts see pages counted from 1: currentPage 0 is reported as 1.
        setVariable("#e_sg_chapter_current_page", static_cast<float>(currentPage + 1));
        setVariable("#e_sg_chapter_total_pages", static_cast<float>(chapter.pages.size()));
    }
    // The old page is released by its own screenshot count before the new one is loaded. Going
    // from three screenshots to one unlocks frames 0 to 2 and then locks frame 0 alone; without
    // this, frames 1 and 2 would stay locked.
    if (shownChapter >= 0)
        releasePageImages(shownChapter, shownPage);
    loadPageImages(currentChapter, currentPage);
    shownChapter = currentChapter;
    shownPage = currentPage;
}

// ---- page turns ----

void HoSceneStrategyGuide::nextPage()
{
    const int32_t chapters = static_cast<int32_t>(book.chapters.size());
    if (currentChapter < 0) {
        // From the contents, the next page is the first chapter's first.
        if (chapters > 0) {
            currentChapter = 0;
            currentPage = 0;
        }
    } else if (currentChapter < chapters &&
               currentPage < static_cast<int32_t>(book.chapters[size_t(currentChapter)].pages.size()) - 1) {
        ++currentPage;
    } else if (currentChapter < chapters - 1) {
        // At the end of a chapter the next one starts at its first page. With chapters of two and
        // three pages the turns run (0,0), (0,1), (1,0), (1,1), (1,2), and on the last page
        // neither branch applies, so it is simply redrawn.
        ++currentChapter;
        currentPage = 0;
    }
    showCurrent();
}

void HoSceneStrategyGuide::previousPage()
{
    if (currentPage > 0) {
        --currentPage;
    } else if (currentChapter > 0 && currentChapter - 1 < static_cast<int32_t>(book.chapters.size())) {
        --currentChapter;
        // Going back enters the previous chapter at its last page. The reader and the limits keep
        // at least one page per chapter, so the result is not negative.
        currentPage = static_cast<int32_t>(book.chapters[size_t(currentChapter)].pages.size()) - 1;
    }
    showCurrent();
}

void HoSceneStrategyGuide::gotoContents()
{
    // This is enough to select the contents, since pageAt() finds no page for a negative chapter.
    currentChapter = -1;
    showCurrent();
}

void HoSceneStrategyGuide::gotoPage(int32_t chapter, int32_t page)
{
    // Both numbers count from 0. An unknown chapter leaves the current page as it is, while an
    // unknown page opens the chapter at its start: page 5 of a three-page chapter becomes page 0.
    if (chapter >= 0 && chapter < static_cast<int32_t>(book.chapters.size())) {
        const int32_t pages = static_cast<int32_t>(book.chapters[size_t(chapter)].pages.size());
        currentChapter = chapter;
        currentPage = page >= 0 && page < pages ? page : 0;
    }
    showCurrent();
}

void HoSceneStrategyGuide::nativeNextPage(void* context, void*)
{
    if (HoSceneStrategyGuide* scene = guideOf(context))
        scene->nextPage();
}

void HoSceneStrategyGuide::nativePrevPage(void* context, void*)
{
    if (HoSceneStrategyGuide* scene = guideOf(context))
        scene->previousPage();
}

void HoSceneStrategyGuide::nativeGotoToc(void* context, void*)
{
    if (HoSceneStrategyGuide* scene = guideOf(context))
        scene->gotoContents();
}

void HoSceneStrategyGuide::nativeGotoPage(void* context, void* argument)
{
    // An argument that is not a number becomes 0 and so selects the first chapter or page. A
    // script that starts from "#e_sg_chapter_current_page" must subtract 1, as that variable
    // counts from 1.
    if (HoSceneStrategyGuide* scene = guideOf(context))
        scene->gotoPage(truncatedArgument(context, argument, 1), truncatedArgument(context, argument, 2));
}
