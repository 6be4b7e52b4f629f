/*
 * Draws the engine's batched quads and its text, and keeps the transform stack that both can be
 * drawn under. Quads gather in one shared batch for a bound surface and blend mode, and a change
 * of either draws what was gathered before starting again. Transform pushes are recorded as
 * groups, so that a pop undoes exactly one recorded group. The text calls map their positions and
 * spacing up by the text scale and draw under a window transform that scales down by the same
 * factor. Neither the transform calls nor the text calls here flush the batch themselves; a caller
 * that depends on the order calls flushBatch() first.
 */
#include "Framework/HoEngine.h"

#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTextFace.h"
#include "Engine/Window/KWindow.h"
#include "Framework/HoGameShell.h"
#include "Framework/HoTexture.h"

namespace {

// A null colour counts as invisible, so callers can pass null to leave out the outline or the text
// itself.
bool visible(const float colour[4])
{
    return colour != nullptr && colour[3] > 0.0f;
}

// Reads four floats without a null check; the callers here test visible() first.
void setColour(KTextFace* face, const float colour[4])
{
    face->setBlitColor(colour[0], colour[1], colour[2], colour[3]);
}

bool textIsScaled()
{
    return textScale != 1.0f;
}

// The design width and height the text positions are mapped around.
float designWidth()
{
    HoGameShell* game = HoGameShell::instance();
    return game != nullptr ? game->getInfo().wideScreenWidth : screenMetrics.wideWidth;
}

float designHeight()
{
    HoGameShell* game = HoGameShell::instance();
    return game != nullptr ? game->getInfo().screenHeight : screenMetrics.screenHeight;
}

// Scales a length, not a position, so there is no centre to map around: a spacing of 4 at text
// scale 2 becomes 8.
float textSize(float size)
{
    return textIsScaled() ? size * textScale : size;
}

// Pushes the text scale for the life of the object when the text scale is
// not 1.
class TextScaleScope {
public:
    // The engine is remembered only if the scale was pushed. The destructor goes by that pointer
    // and not by textScale, so pushes and pops stay paired even if textScale changes during the
    // scope.
    explicit TextScaleScope(HoEngine* engine) : m_engine(textIsScaled() ? engine : nullptr)
    {
        if (m_engine != nullptr)
            m_engine->pushTextScale();
    }
    ~TextScaleScope()
    {
        if (m_engine != nullptr)
            m_engine->popTextScale();
    }
    // A copy would pop a second time and take transform groups that belong to someone else.
    TextScaleScope(const TextScaleScope&) = delete;
    TextScaleScope& operator=(const TextScaleScope&) = delete;

private:
    HoEngine* m_engine;
};

// Draws a multiline block at every offset (i, j) of -n..n (n at least 1).
template <typename Draw>
void drawOutline(int outlineWidth, Draw draw)
{
    // A width of 0 or less still gives a one-unit outline; an invisible outline colour is what
    // turns it off. Width 1 makes 9 draws and width 2 makes 25, the centre included, so the cost
    // grows with the square of the width.
    const int n = outlineWidth < 1 ? 1 : outlineWidth;
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j)
            draw(static_cast<float>(i), static_cast<float>(j));
}

} // namespace

// ---- the shared batch ----

void HoEngine::initBatch()
{
    delete m_batch;
    m_batch = createBatch();
    if (m_batch != nullptr)
        m_batch->allocate(kBatchQuads);
    setTextureRenderBatch(m_batch);
    // The new batch has nothing begun on it. With the old surface still noted as bound, the next
    // bind of that surface would return early and never call beginBatch().
    m_boundSurface = nullptr;
    m_boundBlendMode = 0;
    clearKeyState();
}

void HoEngine::bindBatchTexture(HoTexture* texture, int blendMode)
{
    if (texture == nullptr || texture->surface() == nullptr || m_batch == nullptr)
        return;
    KGraphic* surface = texture->surface();
    if (surface == m_boundSurface && blendMode == m_boundBlendMode)
        return;
    // The open batch is drawn first, also when only the mode changes: its
    // quads were added for the factors bound before.
    if (m_boundSurface != nullptr)
        m_batch->endBatch();
    m_boundSurface = surface;
    m_boundBlendMode = blendMode;
    texture->setBlendMode(blendMode);
    m_batch->beginBatch(surface);
}

void HoEngine::flushBatch()
{
    if (m_boundSurface == nullptr)
        return;
    if (m_batch != nullptr)
        m_batch->endBatch();
    // With no surface bound, the next bindBatchTexture() cannot match and begins a new batch, even
    // for the same texture and blend mode. The blend mode can therefore stay as it was.
    m_boundSurface = nullptr;
}

// ---- transform groups ----

void HoEngine::pushRotation(float degrees)
{
    if (KWindow* window = getGameWindow())
        window->pushRotation(degrees, 0.0f, 0.0f, 1.0f);
    // The group is recorded even without a window, so that each push still has its matching
    // popTransforms().
    m_transformCounts.append(1);
}

void HoEngine::pushTranslation(float x, float y)
{
    if (KWindow* window = getGameWindow())
        window->pushTranslation(x, y, 0.0f);
    m_transformCounts.append(1);
}

void HoEngine::pushScaling(float x, float y)
{
    if (KWindow* window = getGameWindow())
        window->pushScaling(x, y, 1.0f);
    m_transformCounts.append(1);
}

void HoEngine::popTransforms()
{
    if (m_transformCounts.count() == 0)
        return;
    // The group leaves the list whether or not there is a window to pop from.
    const int count = m_transformCounts.removeAt(m_transformCounts.count() - 1);
    KWindow* window = getGameWindow();
    for (int i = 0; i < count && window != nullptr; ++i)
        window->popTransform();
}

void HoEngine::pushTextScale()
{
    // The two translations keep the centre fixed while the scaling shrinks around it. With text
    // scale 2 and a centre of 400, a point at 600 lands on (600 - 400) / 2 + 400 = 500. textScale
    // must not be 0 here.
    const float centreX = screenMetrics.centreX + screenMetrics.offsetX;
    const float centreY = screenMetrics.centreY;
    const float inverse = 1.0f / textScale;
    pushTranslation(centreX, centreY);
    pushScaling(inverse, inverse);
    pushTranslation(-centreX, -centreY);
    applyGameClip();
}

void HoEngine::popTextScale()
{
    // One call for each of the three groups pushTextScale() recorded. Any group pushed in between
    // has to be popped before this.
    popTransforms();
    popTransforms();
    popTransforms();
    applyGameClip();
}

void HoEngine::applyGameClip()
{
    if (m_game == nullptr || !m_game->isClipEnabled())
        return;
    KWindow* window = getGameWindow();
    if (window == nullptr)
        return;
    int x1, y1, x2, y2;
    m_game->getClip(x1, y1, x2, y2);
    window->setClipRect(true, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                        static_cast<float>(y2));
}

float HoEngine::textX(float x)
{
    if (!textIsScaled())
        return x;
    const float half = designWidth() / 2.0f;
    // Moves x away from the middle of the design width. At text scale 2 and width 800, 500 becomes
    // 600, which pushTextScale() brings back to 500 when its centre is also 400.
    return (x - half) * textScale + half;
}

float HoEngine::textY(float y)
{
    if (!textIsScaled())
        return y;
    const float half = designHeight() / 2.0f;
    return (y - half) * textScale + half;
}

// ---- text ----

void HoEngine::drawText(KTextFace* face, const char* text, float x, float y, const float colour[4])
{
    if (face == nullptr || !visible(colour))
        return;
    TextScaleScope scope(this);
    setColour(face, colour);
    face->drawStringFromLeft(text, roundToInt(textX(x)), roundToInt(textY(y)), 0.0f, -1);
}

void HoEngine::drawTextOutlined(KTextFace* face, const char* text, int alignment, float x, float y,
                                const float outlineColour[4], const float textColour[4])
{
    if (face == nullptr || (alignment != 0 && alignment != 2))
        return;
    TextScaleScope scope(this);
    const int px = roundToInt(textX(x));
    const int py = roundToInt(textY(y));
    auto drawAt = [&](int ax, int ay) {
        if (alignment == 0)
            face->drawStringFromLeft(text, ax, ay, 0.0f, -1);
        else
            face->drawStringCentered(text, ax, ax, ay, 0.0f);
    };
    if (visible(outlineColour)) {
        setColour(face, outlineColour);
        // Steps of 2 skip 0, so the outline is four diagonal copies. The offsets are added after
        // the mapping, so the window transform shrinks them along with the text.
        for (int dx = -1; dx <= 1; dx += 2)
            for (int dy = -1; dy <= 1; dy += 2)
                drawAt(px + dx, py + dy);
    }
    if (visible(textColour)) {
        setColour(face, textColour);
        drawAt(px, py);
    }
}

void HoEngine::drawTextBlockOutlined(KTextFace* face, const char* text, int shownCharacters, float x1, float x2,
                                     float y, const float outlineColour[4], const float textColour[4],
                                     float spacing, int outlineWidth, bool alignRight)
{
    if (face == nullptr)
        return;
    TextScaleScope scope(this);
    const float left = textX(x1);
    const float right = textX(x2);
    const float top = textY(y);
    const float space = textSize(spacing);
    const int mode = alignRight ? kTextAlignRight : kTextAlignLeft;
    if (visible(outlineColour)) {
        setColour(face, outlineColour);
        drawOutline(outlineWidth, [&](float i, float j) {
            face->drawMultiline(text, shownCharacters, left + i, right + i, top + j, mode, space, -1.0f);
        });
    }
    if (visible(textColour)) {
        setColour(face, textColour);
        face->drawMultiline(text, shownCharacters, left, right, top, mode, space, -1.0f);
    }
}

void HoEngine::drawTextBlockCentered(KTextFace* face, const char* text, int shownCharacters, float x1, float x2,
                                     float y, const float outlineColour[4], const float textColour[4],
                                     float spacing, int outlineWidth)
{
    if (face == nullptr)
        return;
    TextScaleScope scope(this);
    const float left = textX(x1);
    const float right = textX(x2);
    const float space = textSize(spacing);
    // y is the middle of the block: a height of 60 around a mapped y of 300 puts the top at 270.
    // The measurement does not use shownCharacters, so the block stays in place while text is
    // being revealed.
    const int height =
        face->getMultilineHeight(text, -1, 0, roundToInt(right - left), 0, kTextAlignCentered, 0.0f, -1.0f);
    const float top = textY(y) - static_cast<float>(height) / 2.0f;
    if (visible(outlineColour)) {
        setColour(face, outlineColour);
        drawOutline(outlineWidth, [&](float i, float j) {
            face->drawMultiline2(text, shownCharacters, left + i, right + i, top + j, kTextAlignCentered, space,
                                 -1.0f);
        });
    }
    if (visible(textColour)) {
        setColour(face, textColour);
        face->drawMultiline2(text, shownCharacters, left, right, top, kTextAlignCentered, space, -1.0f);
    }
}

void HoEngine::drawTextOnQuad(KTextFace* face, const char* text, const float corners[8], float spacing, bool rotate,
                              bool centre, bool wrap)
{
    if (face == nullptr || corners == nullptr)
        return;
    TextScaleScope scope(this);
    // The corners are four x, y pairs, mapped one by one. No colour is set here, so the face draws
    // with the one it already has.
    face->drawStringOnQuad(text, textX(corners[0]), textY(corners[1]), textX(corners[2]), textY(corners[3]),
                           textX(corners[4]), textY(corners[5]), textX(corners[6]), textY(corners[7]),
                           textSize(spacing), -1, rotate, centre, wrap);
}

void drawTextWithCaret(KTextFace* face, const char* text, float x1, float y1, float x2, float y2, float dx, float dy,
                       float spacing, int32_t caretIndex, KTextCaretCallback caretCallback, void* textField)
{
    HoEngine* engine = HoEngine::current();
    if (face == nullptr || engine == nullptr)
        return;
    // The scope needs an engine to push through, hence the early return without one. The box
    // corners are mapped as positions, while dx, dy and the spacing are only scaled as lengths.
    TextScaleScope scope(engine);
    face->drawTextBoxF(text, HoEngine::textX(x1), HoEngine::textY(y1), HoEngine::textX(x2), HoEngine::textY(y2),
                       textSize(dx), textSize(dy), textSize(spacing), caretIndex, caretCallback, textField, -1);
}
