/*
 * Turns the text of an animation file into named lists of frame textures and shows the frame that
 * belongs to a given time. Both load entries end in readText, which drops the old animations, lets
 * a short-lived AnimationReader fill m_animations and makes the first one current. getFrameRect
 * then stores a frame index in the current animation; getTexture, getGraphic and drawWith only
 * read that index, so a new time must pass through getFrameRect before they show its frame.
 * lockResources retains the textures and may swap entries in the lists, and clearAnimations undoes
 * locks still held before deleting them.
 */
#include "Scenes/HoAnimatedImage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"
#include "Framework/EValue.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "Framework/KVector2.h"
#include "Framework/ParseDecimal.h"
#include "Framework/TextLineReader.h"
#include "Framework/TextTokenizer.h"
#include "Scenes/HoSceneImage.h"

namespace {

// Hundredths of a second of one run, rounded; 0 for a duration that rounds
// to no time, is negative or is not a sane number: such an animation shows
// its first frame and never divides by its length.
int64_t runTime(float duration)
{
    const double hundredths = std::round(double(duration) * 100.0);
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0. The
    // upper bound keeps the result within 32 bits, which getLoopTime relies on for its cast. A
    // duration of 0.25 gives 25; 0.004 gives 0.4, which rounds to 0.
    if (!(hundredths >= 1.0 && hundredths < 1.0e9))
        return 0;
    return int64_t(hundredths);
}

std::string joinPath(const char* folder, const std::string& name)
{
    // Without a folder the name stays as it is, with no leading slash.
    if (folder == nullptr || folder[0] == '\0')
        return name;
    return std::string(folder) + "/" + name;
}

// The start of a text for a log line: its first 40 characters, "..." after a
// cut.
std::string quoteStart(const std::string& text)
{
    return "'" + text.substr(0, 40) + (text.size() > 40 ? "...'" : "'");
}

// Builds the animations of one file; holds the per-file limits and the first
// sign of damage met, which it logs at the end.
class AnimationReader {
public:
    // The folder and path pointers and the array reference are kept, not copied, so they must
    // outlive the reader. A problem passed in counts as the first one, and note() then ignores
    // whatever reading finds.
    AnimationReader(const char* folder, const char* path, EArray<HoAnimatedImage::Animation*>& animations,
                    const std::string& problem)
        : m_folder(folder), m_path(path), m_animations(animations), m_problem(problem)
    {
    }
    // Logging happens here, so at most one line appears per file, and only once the reader goes
    // out of scope.
    ~AnimationReader()
    {
        if (!m_problem.empty())
            logDamagedFile(m_path, m_problem);
    }
    // A copy would log the same damage a second time from its own destructor.
    AnimationReader(const AnimationReader&) = delete;
    AnimationReader& operator=(const AnimationReader&) = delete;

    void read(const char* text)
    {
        // "default" exists before any line is read, so frame lines ahead of the first Animation
        // line have a place to go and m_animations has an entry even for an empty text. The array
        // owns it from the append on; clearAnimations deletes it.
        auto* first = new HoAnimatedImage::Animation;
        first->name = "default";
        m_animations.append(first);
        m_filling = first;

        TextLineReader lines;
        lines.setText(text);
        TextTokenizer tokens;
        tokens.setSeparator('=');
        while (lines.readLine()) {
            tokens.setText(lines.line());
            if (!tokens.nextToken())
                continue;
            const std::string key = tokens.token();
            const bool hasValue = tokens.nextToken();
            const std::string value = hasValue ? tokens.token() : std::string();
            if (key == "Duration") {
                const float duration = hasValue ? parseDecimalFloat(value.c_str()) : 1.0f;
                // No time at all stands still on purpose; a duration that
                // rounds to none otherwise is no length of a run.
                if (duration != 0.0f && runTime(duration) == 0)
                    note("its duration " + value + " is out of range (0.01 to 10000000 seconds)");
                // The duration is stored even when it was noted as out of range; runTime turns it
                // into 0 later and the animation stands on its first frame. m_filling is null
                // after a refused animation name, and the line then has no effect beyond the note.
                if (m_filling != nullptr)
                    m_filling->duration = duration;
            } else if (key == "Loops") {
                const int32_t loops = hasValue ? parseDecimalInt(value.c_str()) : 1;
                if (loops != 0 && loops != 1)
                    note("its Loops value " + value + " is out of range (0 or 1)");
                if (m_filling != nullptr)
                    m_filling->loops = loops == 1;
            } else if (key == "Animation") {
                startAnimation(value);
            } else if (m_filling != nullptr) {
                // Any other key is taken as a picture name, so a misspelt keyword ends up here as
                // well.
                addFrameLine(key, hasValue, value);
            }
        }
    }

private:
    void startAnimation(const std::string& name)
    {
        // Keeps m_filling as it is: after "Animation=walk" a line "Animation=default" goes on
        // filling "walk", and after a refused name the lines stay skipped.
        if (name == "default")
            return;
        if (name.size() > size_t(HoAnimatedImage::kMaxNameLength)) {
            note("its animation name " + quoteStart(name) + " is longer than " +
                 std::to_string(HoAnimatedImage::kMaxNameLength) + " characters; the animation is skipped");
            // Null makes read() drop the following lines until an accepted Animation line;
            // otherwise they would be added to the animation before.
            m_filling = nullptr;
            return;
        }
        auto* animation = new HoAnimatedImage::Animation;
        animation->name = name;
        // A repeated name makes a second entry. Selection by name finds the earlier one; the later
        // one can be reached by index.
        m_animations.append(animation);
        m_filling = animation;
    }

    void addFrameLine(const std::string& key, bool hasValue, const std::string& value)
    {
        std::string picture = joinPath(m_folder, key);
        for (char& c : picture)
            if (c == '\\')
                c = '/';

        if (!hasValue) {
            addFrames(picture, 1);
            return;
        }
        if (value[0] == 'x') {
            // "x3" appends the picture three times. A count below 1 is noted and adds nothing; one
            // above the limit is noted and then cut by addFrames.
            const int32_t count = parseDecimalInt(value.c_str() + 1);
            if (count < 1 || count > HoAnimatedImage::kMaxFrames)
                note("its frame count " + value + " of '" + key + "' is out of range (1 to " +
                     std::to_string(HoAnimatedImage::kMaxFrames) + ")");
            addFrames(picture, int64_t(count));
            return;
        }
        const size_t colon = value.find(':');
        // "8:10" splits into "8" and "10". Without a colon the find result is npos, so the whole
        // value becomes the first number and the last number equals it.
        const std::string firstText = value.substr(0, colon);
        const std::string lastText = colon == std::string::npos ? std::string() : value.substr(colon + 1);
        const int32_t first = parseDecimalInt(firstText.c_str());
        // A missing first number (":7") or a negative one makes the line a single frame, with the
        // picture name taken unchanged.
        if (firstText.empty() || first < 0) {
            addFrames(picture, 1);
            return;
        }
        const int32_t last = lastText.empty() ? first : parseDecimalInt(lastText.c_str());
        // The number goes where the picture's own name (not its folder) has
        // "xx".
        const size_t nameStart = picture.size() - key.size();
        // Replacing backslashes kept the length, so the key still fills the end of the path. With
        // folder "anims" and key "fire_xx.png" the search starts at 17 - 11 = 6, and an "xx" in
        // the folder is never replaced.
        const size_t marker = picture.find("xx", nameStart);
        if (marker == std::string::npos) {
            // This goes to the engine's error report, not to note(), so it does not take the place
            // of the file's first damage. The line adds no frames.
            const std::string message = std::string("ERROR FOR AIMATION DEFINITION IN ") + m_path +
                                        ": Texture name must have defined xx substring.";
            if (HoEngine* engine = HoEngine::current())
                engine->reportError(message.c_str());
            return;
        }
        const std::string range = std::to_string(first) + "-" + std::to_string(last) + " of '" + key + "'";
        if (last < first)
            note("its frame range " + range + " is out of range (the last frame comes before the first)");
        else if (int64_t(last) - first >= HoAnimatedImage::kMaxFrames)
            note("its frame range " + range + " is out of range (at most " +
                 std::to_string(HoAnimatedImage::kMaxFrames) + " frames)");
        const std::string before = picture.substr(0, marker);
        const std::string after = picture.substr(marker + 2);
        // The 64-bit counter cannot overflow when last is the largest 32-bit number. The distance
        // test is needed besides addFrames' own limit, because a number whose texture is null adds
        // no frame and would not use up that limit. "fire_xx.png=8:10" asks for fire_08.png,
        // fire_09.png and fire_10.png; a last number below the first runs no step.
        for (int64_t k = first; k <= last && k - first < HoAnimatedImage::kMaxFrames; ++k) {
            char number[16];
            std::snprintf(number, sizeof number, "%02d", int(k));
            if (!addFrames(before + number + after, 1))
                break;
        }
    }

    // Appends `count` frames of one picture; false once the limit is met.
    bool addFrames(const std::string& picture, int64_t count)
    {
        if (count <= 0)
            return true;
        // Tested before the texture is requested, so a full file asks for no further pictures.
        // m_filling is not tested here: read() calls addFrameLine only while it is set.
        if (!belowLimit())
            return false;
        HoEngine* engine = HoEngine::current();
        HoTexture* texture =
            engine != nullptr ? engine->getTexture(gameStringTable().internString(picture.c_str())) : nullptr;
        // A picture without a texture is skipped and not counted, and true lets a range go on with
        // its next number.
        if (texture == nullptr)
            return true;
        for (int64_t i = 0; i < count; ++i) {
            if (!belowLimit())
                return false;
            m_filling->frames.append(texture);
            ++m_frameCount;
        }
        return true;
    }

    // Whether another frame fits into the file's limit; the first refusal
    // is logged.
    bool belowLimit()
    {
        if (m_frameCount < HoAnimatedImage::kMaxFrames)
            return true;
        note("it has more than " + std::to_string(HoAnimatedImage::kMaxFrames) + " frames; the rest are skipped");
        return false;
    }

    // Keeps the first sign of damage; reading goes on.
    void note(const std::string& reason)
    {
        // Later faults are dropped, which is why callers note the more specific reason before
        // addFrames can note the frame limit.
        if (m_problem.empty())
            m_problem = reason;
    }

    const char* m_folder;
    const char* m_path;
    EArray<HoAnimatedImage::Animation*>& m_animations;
    HoAnimatedImage::Animation* m_filling = nullptr;
    int32_t m_frameCount = 0;
    std::string m_problem;
};

} // namespace

HoAnimatedImage::HoAnimatedImage() : HoRenderable(kRenderableAnimation) {}

HoAnimatedImage::~HoAnimatedImage() { clearAnimations(); }

void HoAnimatedImage::clearAnimations()
{
    // Each pass gives back one lock, and this must come before deleteAll because unlockResources
    // walks the frame lists. unlockResources does nothing without a manager; the loop still ends
    // because locks are counted only with a manager set, and readText replaces the manager after
    // this call.
    while (m_lockCount > 0)
        unlockResources();
    m_animations.deleteAll();
    m_current = nullptr;
}

void HoAnimatedImage::loadAnimationFile(const char* folder, const char* file)
{
    const std::string path = joinPath(folder, file != nullptr ? file : "");
    FileBuffer buffer;
    if (!buffer.readFile(path.c_str())) {
        // The names are kept even though nothing was read; with no current animation, getTexture
        // returns null without reporting.
        clearAnimations();
        m_name = file != nullptr ? gameStringTable().internString(file) : nullptr;
        m_folder = folder != nullptr ? gameStringTable().internString(folder) : nullptr;
        return;
    }
    // The text ends at its first zero byte: the bytes are looked at whole.
    const std::string_view bytes(buffer.data, size_t(buffer.size));
    readText(folder, file, path.c_str(), buffer.data, bytes.empty() ? "it is empty" : binaryTextProblem(bytes));
}

void HoAnimatedImage::readAnimationText(const char* folder, const char* file, const char* path, const char* text)
{
    // The view ends at the first zero byte, so unlike loadAnimationFile this check cannot see
    // bytes behind it.
    const std::string_view bytes(text != nullptr ? text : "");
    readText(folder, file, path, text, bytes.empty() ? "it is empty" : binaryTextProblem(bytes));
}

void HoAnimatedImage::readText(const char* folder, const char* file, const char* path, const char* text,
                               const std::string& problem)
{
    clearAnimations();
    m_name = file != nullptr ? gameStringTable().internString(file) : nullptr;
    m_folder = folder != nullptr ? gameStringTable().internString(folder) : nullptr;
    HoEngine* engine = HoEngine::current();
    m_manager = engine != nullptr ? engine->getResourceManager() : nullptr;

    {
        // The inner scope ends the reader, and so writes its log line, before the function goes
        // on. m_folder is passed rather than folder because it is the interned name.
        AnimationReader reader(m_folder, path != nullptr ? path : "", m_animations, problem);
        reader.read(text != nullptr ? text : "");
    }
    m_current = m_animations[0];
}

bool HoAnimatedImage::selectAnimation(int32_t index)
{
    if (index < 0 || index >= m_animations.count())
        return false;
    Animation* chosen = m_animations[index];
    // The old animation is reset first, which also covers choosing the current one again: it
    // simply restarts. Clearing errorReported lets getTexture report an empty animation once more.
    if (m_current != nullptr) {
        m_current->frame = 0;
        m_current->finished = false;
    }
    chosen->frame = 0;
    chosen->finished = false;
    chosen->errorReported = false;
    m_current = chosen;
    return true;
}

bool HoAnimatedImage::selectAnimation(const char* name)
{
    if (name == nullptr)
        return false;
    for (int32_t i = 0; i < m_animations.count(); ++i)
        if (m_animations[i]->name == name)
            return selectAnimation(i);
    return false;
}

bool HoAnimatedImage::selectAnimation(const EValue& value)
{
    if (value.type == vtNumber) {
        const float number = value.payload.number;
        // Converting a float outside the int32_t range is undefined, so the range is tested first,
        // in a form that also refuses NaN. 2.9 selects index 2, and -0.5 truncates to 0 and
        // selects the first animation.
        if (!(number > -2.0e9f && number < 2.0e9f))
            return false;
        return selectAnimation(int32_t(number));
    }
    if (value.type == vtText)
        return selectAnimation(value.payload.text);
    return false;
}

HoTexture* HoAnimatedImage::currentFrameTexture() const
{
    // The upper test also covers an animation without frames, whose frame 0 is not below a count
    // of 0.
    if (m_current == nullptr || m_current->frame < 0 || m_current->frame >= m_current->frames.count())
        return nullptr;
    return m_current->frames[m_current->frame];
}

HoTexture* HoAnimatedImage::getTexture()
{
    if (m_current == nullptr)
        return nullptr;
    HoTexture* texture = currentFrameTexture();
    if (texture == nullptr && !m_current->errorReported) {
        // Once while the animation stays current: a frame loop would
        // otherwise fill the log with the same line.
        m_current->errorReported = true;
        const std::string message = std::string("Error i anim file: ") + (m_name != nullptr ? m_name : "");
        if (HoEngine* engine = HoEngine::current())
            engine->reportError(message.c_str());
        logMessage("%s", message.c_str());
    }
    return texture;
}

KGraphic* HoAnimatedImage::getGraphic()
{
    HoTexture* texture = getTexture();
    return texture != nullptr ? texture->surface() : nullptr;
}

void HoAnimatedImage::getFrameRect(int32_t time, HoFrameRect& rect)
{
    rect = {};
    if (m_current == nullptr)
        return;
    Animation& animation = *m_current;
    const int32_t count = animation.frames.count();
    // A non-looping animation is updated until it has reached its last frame; after that the
    // stored index stays, whatever time is passed.
    if (animation.loops || !animation.finished) {
        const int64_t total = runTime(animation.duration);
        if (total == 0 || count == 0) {
            animation.frame = 0;
        } else {
            // Time is in hundredths of a second. With duration 1.0 and 4 frames, time 260 gives
            // position 60 and step 25, and 60 / 25 = 2.4 picks frame 2. A negative time counts by
            // its distance from zero, so -30 gives position 30; the 64-bit type keeps the smallest
            // int32_t from overflowing.
            const int64_t position = std::llabs(int64_t(time) % total);
            const float step = animation.duration * 100.0f / float(count);
            int64_t frame = int64_t(float(position) / step);
            // Float rounding must not carry the index past the end of the list.
            if (frame > count - 1)
                frame = count - 1;
            animation.frame = int32_t(frame);
            // Set for looping animations too, where the test above ignores it.
            if (animation.frame == count - 1)
                animation.finished = true;
        }
    }
    const HoTexture* texture = currentFrameTexture();
    if (texture != nullptr && texture->surface() != nullptr)
        rect = {0.0f, 0.0f, texture->width(), texture->height()};
}

bool HoAnimatedImage::getLoopTime(int32_t time, int32_t& position)
{
    position = 0;
    if (m_current == nullptr)
        return false;
    const int64_t total = runTime(m_current->duration);
    if (total > 0)
        position = int32_t(std::llabs(int64_t(time) % total));
    // A run without length still gives true, with position 0.
    return true;
}

void HoAnimatedImage::lockResources()
{
    if (m_manager == nullptr)
        return;
    for (Animation* animation : m_animations) {
        // The loop takes each entry by reference so that a replacement lands in the list itself;
        // unlockResources then releases the texture that was retained. A picture that fills
        // several frames is retained once for each of them.
        for (HoTexture*& frame : animation->frames) {
            m_manager->retain(frame);
            if (frame->type() == kResourceAtlasTexture && frame->surface() == nullptr) {
                m_manager->release(frame);
                frame = m_manager->getTexture(frame->name(), 0, true);
                m_manager->retain(frame);
            }
        }
    }
    ++m_lockCount;
}

void HoAnimatedImage::unlockResources()
{
    if (m_manager == nullptr || m_lockCount == 0)
        return;
    --m_lockCount;
    // Mirrors one lockResources call: one release for each list entry. The lists must therefore
    // not gain or lose entries between the two.
    for (Animation* animation : m_animations)
        for (HoTexture* frame : animation->frames)
            m_manager->release(frame);
}

void HoAnimatedImage::draw(ESceneElement* element, float alpha, const KVector2* source, const KVector2* destination)
{
    drawWith(HoElementLook::of(element), alpha, source, destination);
}

void HoAnimatedImage::drawWith(const HoElementLook& look, float alpha, const KVector2* source,
                               const KVector2* destination)
{
    HoTexture* texture = getTexture();
    if (texture == nullptr || texture->surface() == nullptr)
        return;
    // The corners go into a local array, so the caller's source quad stays unchanged.
    KVector2 mirrored[4];
    HoSceneImage::mirrorQuad(look, source, mirrored);
    HoSceneImage::drawTextureQuad(texture, m_blendMode, look.r, look.g, look.b, alpha, mirrored, destination);
}

void HoAnimatedImage::collectAssets(EArray<const char*>& assets)
{
    for (Animation* animation : m_animations)
        for (HoTexture* frame : animation->frames)
            if (assets.indexOf(frame->name()) < 0)
                assets.append(frame->name());
}
