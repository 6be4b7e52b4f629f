// Drawing of an element: render hooks, the picture with its crop, highlight
// and glow passes, and the text.

#include <cmath>
#include <cstring>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Engine/Text/KTextEncoding.h"
#include "Engine/Text/KTextFace.h"
#include "Framework/HoEngine.h"
#include "Framework/HoTexture.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoEffect.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Scenes/HoScenePlayer.h"
#include "Scenes/HoShader.h"
#include "Scenes/HoTextEdit.h"
#include "Scenes/MaskClip.h"
#include "Scenes/MeshWarp.h"
#include "Scenes/Spine/SpineElement.h"

namespace {

// t is not clamped: 0 gives from, 1 gives to, and a value outside 0..1 lands beyond the ends. From
// x = 10 to x = 30 with t = 0.25 the result is 15.
KVector2 lerp(const KVector2& from, const KVector2& to, float t)
{
    return KVector2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
}

// The source rectangle as a quad: top-left, top-right, bottom-right,
// bottom-left.
void sourceQuad(const HoFrameRect& rect, KVector2 out[4])
{
    // This is the same corner order drawPicture uses for its screen corners, so index i of one
    // quad belongs to index i of the other. Changing one order alone would twist or mirror the
    // picture.
    out[0] = KVector2(rect.x1, rect.y1);
    out[1] = KVector2(rect.x2, rect.y1);
    out[2] = KVector2(rect.x2, rect.y2);
    out[3] = KVector2(rect.x1, rect.y2);
}

// A picture quad cut to the element's mask, with the mask picture's alpha.
void drawMaskedPicture(ESceneElement* element, float drawAlpha, KVector2 corners[4], HoFrameRect source)
{
    KGraphic* graphic = element->renderable->getGraphic();
    if (HoTexture* texture = element->renderable->getTexture()) {
        // A false result ends the draw before the batch is flushed or the blit colour changes.
        if (!texture->clipToTrim(source.x1, source.y1, source.x2, source.y2, corners))
            return;
        texture->setBlendMode(element->renderable->blendMode());
    } else {
        graphic->setBlendingFactors(4, 5);
    }
    // What is queued so far goes out before the blit colour changes and the masked quad is drawn
    // on the graphic, which keeps the drawing order.
    flushCoreBatch();
    // A colour channel that holds no number counts as 1, so an untinted element keeps the
    // picture's own colours.
    graphic->setBlitColor(element->r.numberOr(1.0f), element->g.numberOr(1.0f), element->b.numberOr(1.0f), drawAlpha);
    drawQuadThroughMask(graphic, source, corners, element->maskElement);
}

} // namespace

// The plain way to draw: resources are neither locked nor unlocked here, and the glow pass is left
// out. drawPicture may still leave m_glowPending set together with its recorded quad.
void ESceneElement::render(float drawAlpha)
{
    draw(drawAlpha, false, 1);
}

// Tests the upright bounding box of the four corners against the view, so a turned quad can pass
// although only its box touches the screen. A box that ends exactly on the left or top limit
// counts as visible; one that starts exactly on the right or bottom limit does not.
bool ESceneElement::isQuadOnScreen(const HoScene* owner, const KVector2 corners[4], bool afterFirstStep)
{
    float left = corners[0].x;
    float right = corners[0].x;
    float top = corners[0].y;
    float bottom = corners[0].y;
    for (int i = 1; i < 4; ++i) {
        left = std::fmin(left, corners[i].x);
        right = std::fmax(right, corners[i].x);
        top = std::fmin(top, corners[i].y);
        bottom = std::fmax(bottom, corners[i].y);
    }
    // These values stand for a view without zoom or pan and stay in force when there is no owner
    // or camera. With afterFirstStep set, the camera is also ignored until the scene's
    // frameCounter is above 0.
    float zoom = 1.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    if (owner != nullptr && owner->camera != nullptr && (!afterFirstStep || owner->frameCounter > 0)) {
        // A view not computed yet has scale 0: the plain view stands in.
        const HoCameraView& view = owner->camera->view();
        if (view.scale != 0.0f) {
            zoom = view.scale;
            vx = view.x;
            vy = view.y;
        }
    }
    // The wider of the two widths is the right limit. With a width of 1000, zoom 2 and vx 100, the
    // limits in x are -50 (-100 / 2) and 1950 (1000 * 2 - 100 / 2).
    const float wideWidth = std::fmax(screenMetrics.wideWidth, screenMetrics.screenWidth);
    return left < wideWidth * zoom - vx / zoom && top < screenMetrics.screenHeight * zoom - vy / zoom &&
           right >= -vx / zoom && bottom >= -vy / zoom;
}

// Any non-zero ignoreCamera number skips the test, so such an element is never culled.
// PlainViewScope is stricter and reacts only to exactly 1.
bool ESceneElement::isOnScreen(const KVector2 corners[4]) const
{
    return ignoreCamera.numberOr(0.0f) != 0.0f || isQuadOnScreen(scene, corners, true);
}

namespace {

// An element whose "ignore_camera" is 1 draws in the plain view (the
// screen offsets, no turn, scale 1: the view of a scene without camera
// element, zoom or pan) while its scene's draw holds the camera's view;
// that view comes back when the element is drawn.
class PlainViewScope {
public:
    // Each early return leaves m_camera null, which tells the destructor that there is nothing to
    // restore.
    PlainViewScope(HoScene* scene, const EValue& ignoreCamera)
    {
        if (scene == nullptr || !scene->camera || !scene->camera->viewApplied() || !ignoreCamera.isNumber() ||
            ignoreCamera.payload.number != 1.0f)
            return;
        m_window = scene->window != nullptr ? scene->window : getGameWindow();
        if (m_window == nullptr)
            return;
        // Set only once a window is known, so a non-null m_camera also guarantees a non-null
        // m_window for the destructor.
        m_camera = scene->camera.get();
        m_window->setWorldView(-screenMetrics.offsetX, screenMetrics.offsetY, 0.0f, 1.0f, false);
    }
    // Runs on every way out of ESceneElement::draw, so the elements drawn next get the camera's
    // view back without each return having to restore it.
    ~PlainViewScope()
    {
        if (m_camera != nullptr)
            m_camera->applyWorldView(m_window);
    }
    // A copy would put the camera's view back a second time, possibly in the middle of another
    // element's draw.
    PlainViewScope(const PlainViewScope&) = delete;
    PlainViewScope& operator=(const PlainViewScope&) = delete;

private:
    // Not owned: the scene holds the camera, which has to stay alive until this scope ends.
    HoSceneCamera* m_camera = nullptr;
    KWindow* m_window = nullptr;
};

} // namespace

// Runs the scene's and the hooks' preparations, settles whether the element shows at all, then
// draws its content, text edit, text and glow in that order, later ones on top. With lockOnDemand
// the draw also locks resources when they are needed and unlocks them for an invisible element.
void ESceneElement::draw(float drawAlpha, bool lockOnDemand, int32_t noGlow)
{
    if (scene != nullptr)
        scene->drawBeforeElement(this, drawAlpha);
    // A hook that returns false cancels the whole draw; no lock, view change or shader is active
    // yet, so nothing has to be undone. The next pointer is read after beforeDraw returns, so a
    // hook must still exist at that point.
    for (ESceneElementRenderHook* hook = renderHooks; hook != nullptr; hook = hook->next) {
        if (!hook->beforeDraw(this, drawAlpha))
            return;
    }
    // Unlike an invisible element, one hidden by its content gets its resources locked, so they
    // are ready when it shows again.
    if (hiddenByContent) {
        if (lockOnDemand && !resourcesLocked)
            lockResources();
        return;
    }
    // Created after the hooks, which therefore run in the camera's view. It must stay a named
    // local: a temporary would restore the view at once.
    const PlainViewScope plainView(scene, ignoreCamera);

    // This comes before the visible test, so an effect takes over even for an invisible element,
    // and the locking and shader steps below are skipped.
    if (renderEffect != nullptr) {
        // The effect draws the element in its place, or someone else draws
        // it and the element stays hidden.
        if (renderEffect->drawnByElement)
            renderEffect->render(drawAlpha);
        return;
    }

    if (!visible) {
        if (lockOnDemand && (renderable != nullptr || video != nullptr) && resourcesLocked)
            unlockResources();
        return;
    }

    if (lockOnDemand && !resourcesLocked)
        lockResources();
    // From here on every return has to end the shader first, or it would stay active for whatever
    // is drawn next.
    if (shader != nullptr)
        shader->begin();
    // Cleared on each draw that gets this far, so a picture that is culled or faded out this time
    // cannot glow with corners from an earlier frame.
    m_glowPending = false;
    // A picture the player rubs away is all the element shows.
    if (renderable != nullptr && renderable->kind() == kRenderableDrawable) {
        // The drawable gets no source or corner quads. Text, text edit and glow are skipped as
        // well.
        renderable->draw(this, drawAlpha, nullptr, nullptr);
        if (shader != nullptr)
            shader->end();
        return;
    }
    switchCropElement(cropElement, scene);
    // Only the first source that applies draws: the callback, then video, then particles, then the
    // picture, then Spine. The video and particle calls report by their result whether they took
    // the draw, so their order matters.
    if (drawCallback != nullptr)
        drawCallback(this, drawAlpha);
    else if (elementDrawVideo(this, drawAlpha) || elementDrawParticles(this, drawAlpha))
        ;
    else if (renderable != nullptr)
        drawPicture(drawAlpha);
    else
        elementDrawSpine(this, drawAlpha);

    if (textEdit != nullptr)
        textEdit->draw(alpha.numberOr(0.0f) * drawAlpha);
    if (textKey.isText() || text.isText()) {
        drawText(drawAlpha);
    }
    if (shader != nullptr)
        shader->end();

    // The shader has ended by now, so the glow is drawn without it and on top of the text. The
    // element must still be highlighted or moved at this point.
    if (noGlow == 0 && m_glowPending) {
        HoScenePlayer* content = elementPlayer(this);
        if (content != nullptr &&
            (content->clickState().highlightedElement(0) == this ||
             content->clickState().highlightedElement(1) == this ||
             content->clickState().highlightedElement(2) == this || content->clickState().movedElement() == this))
            drawGlow();
    }
}

// Works out the source rectangle and the screen corners, crops both by the same fractions, then
// draws the picture and its highlight. The glow is only recorded here, for drawGlow to draw later.
void ESceneElement::drawPicture(float drawAlpha)
{
    // An alpha without a number counts as 0 and hides the picture. Alpha 0.02 with drawAlpha 0.04
    // gives 0.0008, which is below the limit and is skipped.
    const float pictureAlpha = alpha.numberOr(0.0f) * drawAlpha;
    if (pictureAlpha < 0.001f)
        return;
    HoScenePlayer* content = elementPlayer(this);

    const bool flying = hoInfo != nullptr && hoInfo->flying && hoInfo->mode != 0;
    if (flying) {
        EValue* pair = cropPairX();
        // The left crop edge follows the flight: with flyStart 0, flyEnd 800 and flyProgress 200
        // it becomes 0.25. A negative mode or an empty span gives 0, which also avoids a division
        // by zero. This has to happen before the crop below is applied.
        const float span = hoInfo->flyEnd - hoInfo->flyStart;
        if (pair != nullptr)
            pair[0].setNumber(hoInfo->mode < 0 || span == 0.0f ? 0.0f : hoInfo->flyProgress / span);
    }

    HoFrameRect source;
    renderable->getFrameRect(elementDrawFrameTime(this), source);

    KVector2 corners[4];
    absolute.corners(corners);
    // Fractions of the frame: a source from 100 to 300 cropped to 0.25..0.75 becomes 150..250. The
    // corners move along the picture's own top and bottom edges, so the crop also holds for a
    // turned picture.
    if (cropX != nullptr) {
        const float x1 = cropX[0].numberOr(0.0f);
        const float x2 = cropX[1].numberOr(1.0f);
        const float width = source.x2 - source.x1;
        const float left = source.x1;
        source.x1 = left + width * x1;
        source.x2 = left + width * x2;
        // Copies are needed because corners is overwritten while later lines still interpolate
        // between the old points.
        const KVector2 tl = corners[0], tr = corners[1], br = corners[2], bl = corners[3];
        corners[0] = lerp(tl, tr, x1);
        corners[1] = lerp(tl, tr, x2);
        corners[3] = lerp(bl, br, x1);
        corners[2] = lerp(bl, br, x2);
    }
    // Works on the corners already cropped in x, this time along the left and right edges. With y1
    // = 0.5 a source from 0 to 80 starts at 40, and the top corners move halfway down.
    if (cropY != nullptr) {
        const float y1 = cropY[0].numberOr(0.0f);
        const float y2 = cropY[1].numberOr(1.0f);
        const float height = source.y2 - source.y1;
        const float top = source.y1;
        source.y1 = top + height * y1;
        source.y2 = top + height * y2;
        const KVector2 tl = corners[0], tr = corners[1], br = corners[2], bl = corners[3];
        corners[0] = lerp(tl, bl, y1);
        corners[3] = lerp(tl, bl, y2);
        corners[1] = lerp(tr, br, y1);
        corners[2] = lerp(tr, br, y2);
    }
    // Tested after cropping, so only the part that remains counts. Returning here also leaves
    // m_glowPending false.
    if (!isOnScreen(corners))
        return;

    if (maskElement != nullptr && renderable->getGraphic() != nullptr)
        drawMaskedPicture(this, pictureAlpha, corners, source);
    else
        drawPictureQuad(renderable, pictureAlpha, corners, source);
    // The highlight fades with the picture it brightens.
    const float strength = highlight.numberOr(0.0f);
    // The sign picks the blend and the size scales the opacity: with a picture alpha of 0.8, a
    // highlight of -0.5 erases at 0.4. The blend mode belongs to the renderable, so the old one is
    // put back for later draws.
    if (strength != 0.0f) {
        const uint8_t mode = renderable->blendMode();
        renderable->setBlendMode(strength > 0.0f ? kTextureBlendAdditive : kTextureBlendErase);
        drawPictureQuad(renderable, pictureAlpha * std::fabs(strength), corners, source);
        renderable->setBlendMode(mode);
    }
    if (flying)
        flushCoreBatch();

    if (content != nullptr &&
        (content->clickState().movedElement() == this || content->clickState().highlightedElement(1) == this ||
         content->clickState().highlightedElement(2) == this)) {
        // The corners and the source rectangle are locals, so the cropped values are copied into
        // the element for drawGlow, which runs after this method has returned.
        m_glowPending = true;
        for (int i = 0; i < 4; ++i)
            m_glowCorners[i] = corners[i];
        m_glowSource[0] = source.x1;
        m_glowSource[1] = source.y1;
        m_glowSource[2] = source.x2;
        m_glowSource[3] = source.y2;
    }
}

// Draws the recorded quad once more, additively, at a fixed opacity of 0.1 that does not depend on
// the element's alpha. It does not check m_glowPending itself; the caller must, or the corners may
// be stale.
void ESceneElement::drawGlow()
{
    if (renderable == nullptr)
        return;
    // Flushing here and again after the quad gives the glow a batch of its own, sent while the
    // additive mode is still set.
    flushCoreBatch();
    const uint8_t mode = renderable->blendMode();
    renderable->setBlendMode(kTextureBlendAdditive);
    HoFrameRect source;
    source.x1 = m_glowSource[0];
    source.y1 = m_glowSource[1];
    source.x2 = m_glowSource[2];
    source.y2 = m_glowSource[3];
    drawPictureQuad(renderable, 0.1f, m_glowCorners, source);
    flushCoreBatch();
    renderable->setBlendMode(mode);
}

void ESceneElement::drawPictureQuad(HoRenderable* picture, float drawAlpha, const KVector2 corners[4],
                                    const HoFrameRect& source)
{
    if (picture == nullptr)
        return;
    // Picture, highlight and glow passes that come through here all take the warp when one is set,
    // so they keep the same shape.
    if (meshWarps(warpSettings)) {
        meshWarpDraw(this, corners, drawAlpha, source);
        return;
    }
    KVector2 sourceCorners[4];
    sourceQuad(source, sourceCorners);
    picture->draw(this, drawAlpha, sourceCorners, corners);
}

// Finds the font and the string, sets up transforms and line spacing, draws on a quad or as a
// block, and then undoes the setup. All early returns come before the first change of state; a
// return added further down would have to restore it.
void ESceneElement::drawText(float drawAlpha)
{
    KVector2 corners[4];
    absolute.corners(corners);
    // The element's box decides, not the extent of the text, so text that overhangs the box
    // disappears with it.
    if (!isOnScreen(corners))
        return;
    const float textAlpha = alpha.numberOr(0.0f) * drawAlpha;
    if (textAlpha < 0.0001f)
        return;
    HoEngine* core = HoEngine::current();
    if (core == nullptr)
        return;
    KTextFace* face = core->getFont(fontIndex);
    if (face == nullptr)
        return;
    // The face reads its texts in its own encoding.
    const int encoding = face->getDefaultEncoding();
    // Must live as long as shown, which may point into its buffer.
    KConvertedText converted;
    const char* shown = nullptr;
    // A literal text wins over a key when both are set.
    if (text.isText()) {
        converted = convertUtf8ToEncoding(text.payload.text, encoding);
        shown = converted.data();
    } else if (textKey.isText()) {
        shown = core->getLocalizedText(textKey.payload.text, encoding);
    }
    if (shown == nullptr)
        return;

    // Pictures queued earlier go out before the transforms are pushed, so that the text's scale
    // and turn do not apply to them.
    core->flushBatch();
    const float absX = absolute.x.numberOr(0.0f);
    const float absY = absolute.y.numberOr(0.0f);
    const float scaleX = absolute.scaleX.numberOr(0.0f);
    const float scaleY = absolute.scaleY.numberOr(0.0f);
    const float turn = absolute.angle.numberOr(0.0f);
    float boxWidth = absolute.width.numberOr(0.0f);
    float boxHeight = absolute.height.numberOr(0.0f);
    // The scale pushed below multiplies the box again, so it is divided out first: width 200 at
    // scaleX 2 is laid out as 100 and appears as 200. A zero scale leaves the size as it is.
    if (textScales) {
        if (scaleX != 0.0f)
            boxWidth /= scaleX;
        if (scaleY != 0.0f)
            boxHeight /= scaleY;
    }
    const float pivotX = absolute.pivotX.numberOr(0.5f);
    const float pivotY = absolute.pivotY.numberOr(0.5f);
    // textY is the top of the box unless textCentred is set: y 300, pivotY 0.5 and height 80 give
    // 260. Centred text keeps the element's own y.
    float textY = absY + textOffsetY.numberOr(0.0f);
    if (!textCentred)
        textY -= pivotY * boxHeight;

    const bool turns = textRotates && std::fabs(turn) > 0.01f;
    // Remembered because the number of pushes below varies; the end of the method pops back to
    // exactly this count.
    const int32_t groupsBefore = core->transformGroupCount();
    // Moving to the element's position, turning and scaling there, and moving back keeps that
    // point fixed, so the text turns and grows around it.
    if (textScales) {
        core->pushTranslation(absX, absY);
        if (turns)
            core->pushRotation(turn);
        core->pushScaling(scaleX, scaleY);
        core->pushTranslation(-absX, -absY);
    } else if (turns) {
        core->pushTranslation(absX, absY);
        core->pushRotation(turn);
        core->pushTranslation(-absX, -absY);
    }

    const float textColour[4] = {textColorR.numberOr(1.0f), textColorG.numberOr(1.0f), textColorB.numberOr(1.0f),
                                 textAlpha};
    // "vspace" is the gap between lines while this text draws; the font's
    // own gap comes back afterwards. The record's outline size is the
    // spacing between characters and its outline mode the outline's width.
    const float fontLineSpacing = face->getLineSpacing();
    if (vspace.isNumber())
        face->setLineSpacing(vspace.payload.number);
    // Text on a quad needs textRotates and a first hotspot of exactly four points. Without them
    // textQuadOnly means that no text is drawn at all.
    if (textRotates && hotspotCount > 0 && hotspots != nullptr && hotspots[0].count == 4 &&
        hotspots[0].points != nullptr) {
        float quad[8];
        // Turns each hotspot point around the element's position. With c = 0 and s = 1 the point
        // (10, 0) lands at (absX, absY - 10).
        const float c = tableCos(turn);
        const float s = tableSin(turn);
        for (int i = 0; i < 4; ++i) {
            const KVector2& p = hotspots[0].points[i];
            quad[i * 2] = absX + p.x * c + p.y * s;
            quad[i * 2 + 1] = absY - p.x * s + p.y * c;
        }
        face->setBlitColor(textColour[0], textColour[1], textColour[2], textColour[3]);
        core->drawTextOnQuad(face, shown, quad, textOutlineSize, textQuadOnly, textCentred, textQuadFlag);
    } else if (!textQuadOnly) {
        HoScenePlayer* content = elementPlayer(this);
        const bool hovered = (content != nullptr && content->clickState().hoveredElement() == this) ||
                             textHoverForce.numberOr(0.0f) == 1.0f;
        // A hovered text gets an outline at half its own colour, so 0.8 becomes 0.4; otherwise the
        // outline is black. An outline mode of 0 or less makes it fully transparent.
        const float outline[4] = {hovered ? textColour[0] * 0.5f : 0.0f, hovered ? textColour[1] * 0.5f : 0.0f,
                                  hovered ? textColour[2] * 0.5f : 0.0f, textOutlineMode > 0 ? textAlpha : 0.0f};
        const int32_t shownCharacters = roundToInt(charsCount.numberOr(-1.0f));
        // With absX 400, pivotX 0.5, a box width of 200 and no offset, the block spans 300 to 500.
        const float left = textOffsetX.numberOr(0.0f) + absX - pivotX * boxWidth;
        if (textCentred)
            core->drawTextBlockCentered(face, shown, shownCharacters, left, left + boxWidth, textY, outline, textColour,
                                        textOutlineSize, textOutlineMode);
        else
            core->drawTextBlockOutlined(face, shown, shownCharacters, left, left + boxWidth, textY, outline,
                                        textColour, textOutlineSize, textOutlineMode, textBlockFlag);
    }
    // The text must leave the batch while its transforms are still in force; only then are the
    // line spacing and the transform stack put back.
    core->flushBatch();
    face->setLineSpacing(fontLineSpacing);
    while (core->transformGroupCount() > groupsBefore)
        core->popTransforms();
}
