/*
 * Scrolls a credits sheet up the screen with a small pool of line elements that are used again and
 * again. setup finds the template elements and script functions, setupLate reads the sheet and
 * builds the pool, and onEnter restarts from the first entry. tick moves the lines, reports those
 * entering or leaving the visible band and refills a line that has passed the top. Filling goes
 * through assignLine, which shares two cursors with the rest: nextEntry, the entry to show next,
 * and lastLine, the pool line filled last, from which the new position is measured.
 */
#include "Content/HoContent.h"
#include "MiniGames/Credits/ESceneCredits.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>

#include "Engine/System/KLog.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/SceneTypeResolver.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

namespace {

// The object exists for its constructor, which runs during static initialization; no code refers
// to it by name.
[[maybe_unused]] const SceneKindRegistration registration("ESceneCredits", &makeSceneOfKind<ESceneCredits>);

// The largest credits file read.
constexpr uint32_t kMaxCreditsFile = 8u << 20;

// A line takes the look of its template: size, scale, text colour, font and
// the text switches. Not its opacity or activity: a template is often kept
// out of sight, and a line keeps the fade its script gave it.
void takeLook(ESceneElement* line, const ESceneElement* look)
{
    line->copySizeAndScaleFrom(*look);
    line->copyTextStyleFrom(*look);
    line->copyTextLayoutFrom(*look);
}

float fontHeight(HoEngine* engine, int32_t font)
{
    // The face's height is divided by the text scale to get scene units: 60 at a scale of 2 gives
    // 30. Without a font the height is 0.
    KTextFace* face = engine != nullptr ? engine->getFont(font) : nullptr;
    const float scale = textScale > 0.0f ? textScale : 1.0f;
    return face != nullptr ? static_cast<float>(face->getHeight()) / scale : 0.0f;
}

} // namespace

ESceneCredits::ESceneCredits(HoContent* content) : HoScene(content)
{
    kindName = "ESceneCredits";
}

ESceneCredits::~ESceneCredits() { releaseFont(); }

// May be called repeatedly: the flag lets each retain be released once. It uses the stored font
// index, as the text element may be gone or have another font by now.
void ESceneCredits::releaseFont()
{
    if (m_fontRetained)
        if (HoEngine* engine = HoEngine::current())
            engine->retainFont(m_retainedFont, false);
    m_fontRetained = false;
}

void ESceneCredits::unload()
{
    releaseFont();
    entries.clear();
    lines.clear();
    target = title = text = nullptr;
    fnEnd = fnTextEnter = fnTextLeave = fnTextSet = nullptr;
    speed = paused = verticalOffset = horizontalOffset = nullptr;
    nextEntry = 0;
    lastLine = 0;
    // loadCredits only ever lowers the count, so it has to be put back before another sheet is
    // loaded.
    lineCount = kMaxLines;
    std::fill(std::begin(lineVisible), std::end(lineVisible), false);
    HoScene::unload();
}

float ESceneCredits::numberOf(const EValue* value, float fallback)
{
    return value != nullptr && value->isNumber() ? value->payload.number : fallback;
}

// A number in the target's cy takes precedence over its y; without a target the start is 0. startX
// works the same way.
float ESceneCredits::startY() const
{
    if (target == nullptr)
        return 0.0f;
    return target->cy.isNumber() ? target->cy.payload.number : target->y.numberOr(0.0f);
}

float ESceneCredits::startX() const
{
    if (target == nullptr)
        return 0.0f;
    return target->cx.isNumber() ? target->cx.payload.number : target->x.numberOr(0.0f);
}

void ESceneCredits::setup()
{
    HoScene::setup();
    target = findElement("e_credits_target");
    title = findElement("e_credits_title");
    text = findElement("e_credits_text");
    if (scriptContext != nullptr) {
        fnEnd = scriptContext->getFunction("e_on_end_credits");
        fnTextEnter = scriptContext->getFunction("e_on_text_enter");
        fnTextLeave = scriptContext->getFunction("e_on_text_leave");
        fnTextSet = scriptContext->getFunction("e_on_text_set");
    }
}

bool ESceneCredits::loadCredits()
{
    const std::string path = folder + "/credits.xml";
    FileBuffer file;
    if (!file.readFile(path.c_str(), kMaxCreditsFile)) {
        if (file.tooLarge)
            logMessage("Credits: cannot read %s: it is %s, more than the %s a credits sheet may have", path.c_str(),
                       fileSizeText(file.foundSize).c_str(), fileSizeText(kMaxCreditsFile).c_str());
        else
            logMessage("Credits: cannot read %s", path.c_str());
        return false;
    }
    // Clamped before the cast, since converting a float outside the range of int32_t is undefined.
    const int32_t split = static_cast<int32_t>(std::clamp(numberOf(existingVariable("#e_split_num"), 10.0f),
                                                          -1.0e9f, 1.0e9f));
    const CreditsReadResult read = readCredits(file.data, size_t(file.size), split, entries);
    if (!read.parsed) {
        logMessage("Credits: %s is no XML spreadsheet: it is %s", path.c_str(), read.xmlError.c_str());
        entries.clear();
        return false;
    }
    if (read.truncated)
        logMessage("Credits: %s has more than %d rows; the rest are left out", path.c_str(), kMaxCreditsEntries);
    // A short sheet needs no more lines than it has entries; an empty one gets none.
    lineCount = std::min(lineCount, static_cast<int32_t>(entries.size()));
    return true;
}

// If the sheet or one of the three elements is missing, it returns before the pool is built, and
// tick does nothing while `lines` is empty.
void ESceneCredits::setupLate()
{
    if (!loadCredits() || target == nullptr || title == nullptr || text == nullptr) {
        if (target == nullptr || title == nullptr || text == nullptr)
            logMessage("Credits: scene %s lacks e_credits_target, e_credits_title or e_credits_text",
                       name != nullptr ? name : "");
        return;
    }
    HoEngine* engine = HoEngine::current();
    if (engine != nullptr) {
        // Lets go of an earlier font first, so that running this twice does not leave one
        // retained.
        releaseFont();
        engine->retainFont(text->fontIndex, true);
        m_fontRetained = true;
        m_retainedFont = text->fontIndex;
    }
    // The templates get the height of one line of their font; the lines copy it in takeLook, and
    // the default spacing is worked out from it.
    text->setBaseSize(text->baseWidth, fontHeight(engine, text->fontIndex));
    title->setBaseSize(title->baseWidth, fontHeight(engine, title->fontIndex));
    recycleLimit = -10.0f;
    lines.assign(kMaxLines, nullptr);
    if (scriptContext != nullptr) {
        // Pointers to the script values are kept, not the numbers, so a script can change speed,
        // pause or spacing while the credits run. The two limits below are read only once.
        speed = scriptContext->getVariable("#e_speed")->value;
        paused = scriptContext->getVariable("#e_paused")->value;
        verticalOffset = scriptContext->getVariable("#e_vertical_offset")->value;
        horizontalOffset = scriptContext->getVariable("#e_horizontal_offset")->value;
    }
    topLimit = numberOf(existingVariable("#e_top_limit"), 0.0f);
    bottomLimit = numberOf(existingVariable("#e_bottom_limit"), screenMetrics.screenHeight);
    for (int32_t i = 0; i < lineCount; ++i) {
        char lineName[32];
        std::snprintf(lineName, sizeof lineName, "e_credits_%02d", i + 1);
        auto* line = new ESceneElement;
        line->initialize(this, internName(lineName));
        // The name is interned because lineName is a local buffer that ends with this pass of the
        // loop.
        addElement(line);
        updateOrder.append(line);
        // Must come before assignLine, which measures from the line filled last; for the first
        // line that is the line itself.
        line->setY(startY());
        lines[size_t(i)] = line;
        assignLine(i);
    }
}

void ESceneCredits::onEnter()
{
    HoScene::onEnter();
    nextEntry = 0;
    lastLine = 0;
    // tick clears fnEnd once it has called it, so it is fetched again for each showing.
    if (scriptContext != nullptr)
        fnEnd = scriptContext->getFunction("e_on_end_credits");
    for (int32_t i = 0; i < static_cast<int32_t>(lines.size()) && i < lineCount; ++i) {
        if (lines[size_t(i)] == nullptr)
            continue;
        lines[size_t(i)]->setY(startY());
        assignLine(i);
    }
}

// Passes the line and its text by writing them into the function's formal parameters before the
// call. A parameter the function does not declare is skipped.
void ESceneCredits::callWithLine(HoScriptFunction* function, ESceneElement* line)
{
    if (function == nullptr || line == nullptr)
        return;
    if (EValue* first = function->formalParameterValue(1))
        first->setObject(line, vtElement);
    if (EValue* second = function->formalParameterValue(2))
        *second = line->text;
    function->call(false, nullptr);
}

// Puts the next entry into the given pool line, placed relative to the line filled last, and
// advances both cursors. When no entries are left it changes nothing, and the line keeps its old
// text.
void ESceneCredits::assignLine(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(lines.size()) || nextEntry < 0 ||
        nextEntry >= static_cast<int32_t>(entries.size()))
        return;
    ESceneElement* line = lines[size_t(index)];
    ESceneElement* previous = lastLine >= 0 && lastLine < static_cast<int32_t>(lines.size()) ? lines[size_t(lastLine)]
                                                                                            : nullptr;
    if (line == nullptr || target == nullptr || title == nullptr || text == nullptr)
        return;
    if (previous == nullptr)
        previous = line;
    const CreditsEnty& entry = entries[size_t(nextEntry)];
    const ESceneElement* look = entry.bold ? title : text;
    const float columnWidth = numberOf(horizontalOffset, 300.0f);
    line->setX(static_cast<float>(entry.column) * columnWidth + startX());
    const int32_t previousColumn = nextEntry > 0 ? entries[size_t(nextEntry - 1)].column : 0;
    const float previousY = previous->y.numberOr(startY());
    // A side column different from the one before stays on the same height; anything else starts a
    // new row. Columns 0, -1, 1, 1, -1 give two rows, the second beginning at the repeated 1.
    if (entry.column != 0 && entry.column != previousColumn)
        line->setY(previousY);
    else
        line->setY(previousY + numberOf(verticalOffset, 2.0f * previous->baseHeight + 10.0f));
    // Has to come before the measuring below: it resets the height left by the line's former text
    // and sets the font to measure with.
    takeLook(line, look);
    line->copyZFrom(*target);
    if (entry.hasText && !entry.text.empty()) {
        HoEngine* engine = HoEngine::current();
        KTextFace* face = engine != nullptr ? engine->getFont(line->fontIndex) : nullptr;
        if (face != nullptr) {
            const float scale = textScale > 0.0f ? textScale : 1.0f;
            // The font measures in scaled units, so the width is multiplied by the scale and the
            // resulting height divided by it. Long text wraps within the width and makes the line
            // taller.
            const int32_t width = static_cast<int32_t>(line->baseWidth * scale);
            const float height = static_cast<float>(face->getMultilineHeight(entry.text.c_str(), -1, 0, width, 0,
                                                                             kTextAlignCentered, 0.0f, -1.0f)) /
                                 scale;
            line->setBaseSize(line->baseWidth, height);
        }
    }
    // Set before the callback, which passes the line's text on to the script.
    line->setText(internName(entry.text.c_str()));
    callWithLine(fnTextSet, line);
    lastLine = index;
    // Marks the line as not yet seen, so tick reports its new text when it enters the band.
    lineVisible[index] = false;
    ++nextEntry;
}

void ESceneCredits::tick()
{
    HoScene::tick();
    if (lines.empty() || numberOf(paused, 0.0f) >= 0.5f)
        return;
    const float step = numberOf(speed, 1.0f);
    for (int32_t i = 0; i < lineCount && i < static_cast<int32_t>(lines.size()); ++i) {
        ESceneElement* line = lines[size_t(i)];
        if (line == nullptr)
            continue;
        if (line->y.isNumber())
            line->setY(line->y.payload.number - step);
        const float centre = line->y.numberOr(0.0f);
        const float half = line->baseHeight * 0.5f;
        // True while any part of the line overlaps the band between the two limits, not just its
        // centre.
        const bool inside = bottomLimit > centre - half && topLimit < centre + half;
        if (!lineVisible[i] && inside) {
            lineVisible[i] = true;
            callWithLine(fnTextEnter, line);
        } else if (lineVisible[i] && !inside) {
            lineVisible[i] = false;
            callWithLine(fnTextLeave, line);
        }
        // Comes after the leave report, so the script still gets the old text. With a limit of -10
        // and a height of 40, a line is refilled once its centre is above -30.
        if (nextEntry < static_cast<int32_t>(entries.size()) && recycleLimit > centre + half)
            assignLine(i);
    }
    // The credits end when no entry is waiting and the lower edge of the line filled last has
    // passed the recycling limit.
    if (nextEntry >= static_cast<int32_t>(entries.size()) && fnEnd != nullptr && lastLine >= 0 &&
        lastLine < static_cast<int32_t>(lines.size()) && lines[size_t(lastLine)] != nullptr) {
        const ESceneElement* last = lines[size_t(lastLine)];
        if (last->y.numberOr(0.0f) + last->baseHeight * 0.5f < recycleLimit) {
            HoScriptFunction* end = fnEnd;
            // Cleared before the call so that the end is reported once, and so that a value
            // fetched by onEnter during the call is not wiped afterwards.
            fnEnd = nullptr;
            end->call(true, nullptr);
        }
    }
}
