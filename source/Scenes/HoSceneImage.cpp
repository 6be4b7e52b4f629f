/*
 * Keeps one picture or sprite sheet with its optional hover picture, works out which cell shows at
 * a given time, and draws it as a textured quad. Naming a picture looks up both textures; locking
 * then retains them and unlocking releases them, and naming it anew first gives back the locks
 * still held. Drawing mirrors the caller's source corners, sends the quad to the engine's batch,
 * and adds the hover quad on top while the look has a glow. Cell choice and loop position share
 * one run-time calculation, so both use the same period. The list of live pictures is the only
 * state shared between threads, and each access to it takes the lock.
 */
#include "Scenes/HoSceneImage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "Framework/KVector2.h"

namespace {

// The list of live pictures: the loader thread makes pictures while the main
// thread makes and deletes others, so the list is locked.
std::mutex& liveListLock()
{
    static std::mutex lock;
    return lock;
}

KObjectList<HoSceneImage>& liveList()
{
    static KObjectList<HoSceneImage> list;
    return list;
}

// x mod m in 0..m-1 for m > 0, also for negative x.
int64_t wrapIndex(int64_t x, int64_t m) { return ((x % m) + m) % m; }

// Hundredths of a second that `frames` cells take at `speed` cells per
// second, rounded; kept within int32 so that an absurd speed cannot overflow.
int32_t sheetRunTime(int32_t frames, float speed)
{
    // 8 cells at 10 per second give 80. Callers check that the speed is above 0 first, so there is
    // no division by zero.
    const double run = std::round(double(frames) * 100.0 / double(speed));
    // Written as a negated less-than so that infinity and NaN also take the cap. The cap plus an
    // int16 delay still fits in int32.
    if (!(run < 1.0e9))
        return 1000000000;
    return int32_t(run);
}

} // namespace

HoSceneImage::HoSceneImage() : HoRenderable(kRenderablePicture)
{
    std::lock_guard<std::mutex> hold(liveListLock());
    liveList().append(this);
}

HoSceneImage::~HoSceneImage()
{
    std::lock_guard<std::mutex> hold(liveListLock());
    liveList().remove(this);
}

int HoSceneImage::liveCount()
{
    std::lock_guard<std::mutex> hold(liveListLock());
    return liveList().count();
}

HoSceneImage* HoSceneImage::firstLive()
{
    // The lock covers only this step, not a whole walk: the caller must keep the returned picture
    // alive until it has passed it to next().
    std::lock_guard<std::mutex> hold(liveListLock());
    return liveList().head();
}

HoSceneImage* HoSceneImage::next(const HoSceneImage* image)
{
    std::lock_guard<std::mutex> hold(liveListLock());
    return KObjectList<HoSceneImage>::next(image);
}

const char* HoSceneImage::hoverName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // "door.png" becomes "door_h.png". The result is interned because this local string ends with
    // the call.
    std::string hover(name);
    const size_t dot = hover.rfind('.');
    if (dot != std::string::npos)
        hover.insert(dot, "_h");
    return gameStringTable().internString(hover.c_str());
}

void HoSceneImage::load(const char* name)
{
    // Must run before the pointers below are overwritten, since the releases need the old textures
    // and manager. The loop ends because a lock is counted only when there is a manager, and the
    // manager is cleared only after it.
    while (m_lockCount > 0)
        unlockResources();
    m_blendMode = 0;
    m_columns = 1;
    m_rows = 1;
    m_startFrame = 0;
    m_framesPerSecond = 0.0f;
    m_startDelay = 0;
    m_texture = nullptr;
    m_hoverTexture = nullptr;
    m_manager = nullptr;
    m_name = name != nullptr ? gameStringTable().internString(name) : nullptr;

    HoEngine* engine = HoEngine::current();
    if (m_name == nullptr || engine == nullptr)
        return;
    m_manager = engine->getResourceManager();
    m_texture = engine->getTexture(m_name);

    const HoConfiguration* hoverList = engine->getHoverConfig();
    if (hasHoverPicture(hoverList, m_name)) {
        m_hoverTexture = engine->getTexture(hoverName(m_name));
        // Without a hover list every image tries a hover picture; most have none.
        if (m_hoverTexture != nullptr && (hoverList == nullptr || hoverList->values().count() == 0))
            m_hoverTexture->setOptional(true);
    }
}

bool HoSceneImage::hasHoverPicture(const HoConfiguration* hoverList, const char* name)
{
    if (hoverList == nullptr || hoverList->values().count() == 0)
        return true;
    // The default of 0 makes a name without an entry count as one without a hover picture.
    return hoverList->getNumber(name, 0.0f) > 0.0f;
}

KGraphic* HoSceneImage::getGraphic() { return m_texture != nullptr ? m_texture->surface() : nullptr; }

void HoSceneImage::getFrameRect(int32_t time, HoFrameRect& rect)
{
    const KGraphic* surface = getGraphic();
    const float width = surface != nullptr ? m_texture->width() : 0.0f;
    const float height = surface != nullptr ? m_texture->height() : 0.0f;
    const int32_t cells = int32_t(m_columns) * int32_t(m_rows);
    if (cells <= 1 || m_columns < 1 || m_rows < 1) {
        rect = {0.0f, 0.0f, width, height};
        return;
    }

    int64_t cell = 0;
    const int64_t delay = m_startDelay;
    if (delay >= 0) {
        // Without a positive speed the period is the delay alone, so r below stays negative and
        // the first cell is kept; the division is reached only when the run has a length. With 8
        // cells, speed 10 and delay 50 the period is 130: time 90 gives r = 40 and cell 8 * 40 /
        // 80 = 4.
        const int64_t period = m_framesPerSecond > 0.0f ? delay + sheetRunTime(cells, m_framesPerSecond) : delay;
        if (period >= 1) {
            // The % operator keeps the sign of a negative time, so that is wrapped into the period
            // first.
            const int64_t t = time < 0 ? wrapIndex(time, period) : time;
            const int64_t r = t % period - delay;
            // period > delay here: r >= 0 means t mod period >= delay.
            cell = r < 0 ? 0 : int64_t(cells) * r / (period - delay);
        }
    }
    // A negative start cell counts back from the last cell.
    cell = wrapIndex(cell + m_startFrame, cells);

    const float cellWidth = width / float(m_columns);
    const float cellHeight = height / float(m_rows);
    // Cells are numbered along each row from the top. In a 4 x 2 sheet of 400 by 200, cell 5 is
    // column 1, row 1, with the rectangle 100, 100 to 200, 200.
    const float column = float(cell % m_columns);
    const float row = float(cell / m_columns);
    rect = {column * cellWidth, row * cellHeight, (column + 1.0f) * cellWidth, (row + 1.0f) * cellHeight};
}

bool HoSceneImage::getLoopTime(int32_t time, int32_t& position)
{
    position = 0;
    const int32_t cells = int32_t(m_columns) * int32_t(m_rows);
    if (cells <= 1 || m_columns < 1 || m_rows < 1 || m_startDelay < 0 || !(m_framesPerSecond > 0.0f))
        return false;
    // With 8 cells, speed 10 and delay 50 the period is 130, so time 300 gives position 40.
    const int64_t period = int64_t(m_startDelay) + sheetRunTime(cells, m_framesPerSecond);
    // A sheet so fast that its loop rounds to no time at all stays on its
    // first position.
    if (period >= 1)
        position = int32_t(std::llabs(int64_t(time) % period));
    return true;
}

void HoSceneImage::lockResources()
{
    if (m_manager == nullptr)
        return;
    m_manager->retain(m_texture);
    m_manager->retain(m_hoverTexture);
    // While this count is above 0 the texture pointers must not change, or unlocking would release
    // something other than what was retained here.
    ++m_lockCount;
}

void HoSceneImage::unlockResources()
{
    if (m_manager == nullptr || m_lockCount == 0)
        return;
    --m_lockCount;
    m_manager->release(m_texture);
    m_manager->release(m_hoverTexture);
}

void HoSceneImage::mirrorQuad(const HoElementLook& look, const KVector2* source, KVector2* mirrored)
{
    for (int i = 0; i < 4; ++i)
        mirrored[i] = source[i];
    // Corners run top left, top right, bottom right, bottom left. With both flips the order
    // becomes 2, 3, 0, 1, a half turn.
    if (look.flipX) {
        std::swap(mirrored[0], mirrored[1]);
        std::swap(mirrored[2], mirrored[3]);
    }
    if (look.flipY) {
        std::swap(mirrored[0], mirrored[3]);
        std::swap(mirrored[1], mirrored[2]);
    }
}

void HoSceneImage::drawTextureQuad(HoTexture* texture, int blendMode, float r, float g, float b, float a,
                                   const KVector2* source, const KVector2* destination)
{
    HoEngine* engine = HoEngine::current();
    if (engine == nullptr || texture == nullptr || texture->surface() == nullptr)
        return;
    engine->bindBatchTexture(texture, blendMode);
    // The colour is set on the surface, not passed with the quad, so it is set again before each
    // one.
    texture->surface()->setBlitColor(r, g, b, a);
    texture->batchStretchAlphaRectFx(source[0].x, source[0].y, source[1].x, source[1].y, source[2].x, source[2].y,
                                     source[3].x, source[3].y, destination[0].x, destination[0].y,
                                     destination[1].x, destination[1].y, destination[2].x, destination[2].y,
                                     destination[3].x, destination[3].y);
}

void HoSceneImage::draw(ESceneElement* element, float alpha, const KVector2* source, const KVector2* destination)
{
    drawWith(HoElementLook::of(element), alpha, source, destination);
}

void HoSceneImage::drawWith(const HoElementLook& look, float alpha, const KVector2* source,
                            const KVector2* destination)
{
    KGraphic* surface = getGraphic();
    if (surface == nullptr)
        return;
    KVector2 mirrored[4];
    mirrorQuad(look, source, mirrored);
    surface->setTextureQuality(true);
    drawTextureQuad(m_texture, m_blendMode, look.r, look.g, look.b, alpha, mirrored, destination);

    if (m_hoverTexture == nullptr || m_hoverTexture->surface() == nullptr || !(look.hoverGlow > 0.0f))
        return;
    // The hover picture follows the frame, not the mirroring.
    HoFrameRect frame;
    // The cell comes from the look's own time, not from the caller's source quad, and is measured
    // on the main picture, so the hover sheet needs the same layout.
    getFrameRect(roundToInt(look.currentTime), frame);
    const KVector2 hoverSource[4] = {{frame.x1, frame.y1}, {frame.x2, frame.y1}, {frame.x2, frame.y2},
                                     {frame.x1, frame.y2}};
    drawTextureQuad(m_hoverTexture, m_blendMode, look.r, look.g, look.b, alpha * look.hoverGlow, hoverSource,
                    destination);
}

void HoSceneImage::collectAssets(EArray<const char*>& assets)
{
    if (m_texture != nullptr)
        assets.append(m_texture->name());
    if (m_hoverTexture != nullptr)
        assets.append(m_hoverTexture->name());
}
