/*
 * Draws a running emitter's live particles as rotated textured quads, then its children. A
 * particle's place, size, angle, colour and alpha are computed afresh on each draw from its birth
 * values, its random draws and its age, so drawing does not advance the motion. The one thing
 * stored back is the owner's scale on a particle. Values shared by the whole cloud, such as
 * picture, base position and owner colour, are settled once before the particle loop.
 */
#include "Scenes/HoParticleSystemInstance.h"

#include <cmath>

#include "Framework/HoEngine.h"
#include "Framework/KVector2.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticle.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoSceneImage.h"

namespace {

inline float lerp(float from, float to, float t)
{
    return from + (to - from) * t;
}

// range holds the least and greatest start value, then the least and greatest end value. The
// particle's draw picks a point in both pairs, and progress moves between them: {10, 20, 0, 4}
// with draw 0.5 runs from 15 to 2, and is 8.5 at progress 0.5.
inline float rangeAt(const float range[4], float draw, float progress)
{
    return lerp(lerp(range[0], range[1], draw), lerp(range[2], range[3], draw), progress);
}

// The triangle wave of a particle's sideways motion: from -A/2 up to A/2 and
// back over each period. A period of 0 has no wave.
float waveOffset(const float amplitudeRange[4], float amplitudeDraw, const float periodRange[4], float periodDraw,
                 float age, float progress)
{
    const float period = rangeAt(periodRange, periodDraw, progress);
    // Keeps a zero, infinite or NaN period out of fmod and the division, which would turn the
    // position into NaN.
    if (!(period != 0) || !std::isfinite(period))
        return 0;
    const float amplitude = rangeAt(amplitudeRange, amplitudeDraw, progress);
    const float phase = std::fmod(age, period) / period;
    // With amplitude 10 and period 40: age 0 gives -5, age 10 gives 0, age 20 gives 5, age 30
    // gives 0 again.
    return amplitude * 2 * (phase > 0.5f ? 1 - phase : phase) - amplitude / 2;
}

} // namespace

// The owner's picture wins when asked for; otherwise it is the fallback for a definition without a
// picture.
HoRenderable* HoParticleSystemInstance::pictureFor(const HoParticleSystem& used, bool useOwnerPicture) const
{
    HoRenderable* ownerPicture = m_owner != nullptr ? m_owner->renderable : nullptr;
    if (useOwnerPicture && ownerPicture != nullptr)
        return ownerPicture;
    return used.picture != nullptr ? used.picture : ownerPicture;
}

void HoParticleSystemInstance::render(float alpha, bool, bool useOwnerPicture)
{
    const HoParticleSystem* used = definition();
    // Returning here skips the children too, whereas a missing picture below skips just this
    // emitter's own particles.
    if (!m_running || used == nullptr || used->invalid)
        return;
    HoEngine* core = HoEngine::current();
    HoRenderable* picture = pictureFor(*used, useOwnerPicture);
    if (core != nullptr && picture != nullptr && picture->getGraphic() != nullptr) {
        const int blendMode = picture->blendMode();
        core->bindBatchTexture(picture->getTexture(), blendMode);

        // With option B the base is the offset alone, so moving the emitter or the position
        // element does not drag particles already born.
        const bool stayPut = used->option('B') != 0;
        const bool square = used->option('A') != 0;
        float baseX = m_offsetX, baseY = m_offsetY;
        if (!stayPut) {
            baseX += m_emitterX;
            baseY += m_emitterY;
            if (m_positionElement != nullptr) {
                baseX += m_positionElement->absolute.x.numberOr(0);
                baseY += m_positionElement->absolute.y.numberOr(0);
            }
        }
        float ownerAlpha = 1;
        // This alpha is read from the followed element, not from m_owner.
        if (used->option('I') != 0 && m_positionElement != nullptr)
            ownerAlpha = m_positionElement->alpha.numberOr(1);
        // The owner's colour, when it has one, replaces the definition's.
        bool fixedColour = false;
        float fixedRed = 1, fixedGreen = 1, fixedBlue = 1, fixedAlpha = 1;
        if (m_owner != nullptr) {
            if (m_owner->hasForcedColor) {
                fixedColour = true;
                fixedRed = m_owner->forcedR;
                fixedGreen = m_owner->forcedG;
                fixedBlue = m_owner->forcedB;
                fixedAlpha = m_owner->forcedA;
            } else {
                // An owner colour of 1, 1, 1 counts as no colour and leaves the definition's in
                // force. In this branch fixedAlpha stays 1; a forced colour brings its own alpha.
                const float r = m_owner->r.numberOr(1), g = m_owner->g.numberOr(1), b = m_owner->b.numberOr(1);
                if (r != 1 || g != 1 || b != 1) {
                    fixedColour = true;
                    fixedRed = r;
                    fixedGreen = g;
                    fixedBlue = b;
                }
            }
        }

        for (int32_t i = m_particles.count() - 1; i >= 0; --i) {
            HoParticle& particle = *m_particles[i];
            const float q = particle.progress;
            const float age = static_cast<float>(particle.age);
            // Closed form of motion under constant acceleration: with velocity 2, gravity 0.1 and
            // age 10 the particle has moved 20 + 5 = 25 pixels.
            float x = particle.startX + baseX + particle.velocityX * age + used->gravityX * age * age / 2;
            float y = particle.startY + baseY + particle.velocityY * age + used->gravityY * age * age / 2;
            if (used->waveX)
                x += waveOffset(used->waveAmplitudeX, particle.waveAmplitudeXDraw, used->wavePeriodX,
                                particle.wavePeriodXDraw, age, q);
            if (used->waveY)
                y += waveOffset(used->waveAmplitudeY, particle.waveAmplitudeYDraw, used->wavePeriodY,
                                particle.wavePeriodYDraw, age, q);

            float halfWidth = rangeAt(used->width, particle.widthDraw, q) / 2;
            float halfHeight = square ? halfWidth : rangeAt(used->height, particle.heightDraw, q) / 2;
            if (used->scaleWithOwner && m_owner != nullptr) {
                // A stored scale of -1 stands for not taken yet. With keepOwnerScale the particle
                // holds the scale found at its first draw; without it, the scale follows the owner
                // on each draw.
                if (particle.ownerScaleX == -1 || !used->keepOwnerScale) {
                    particle.ownerScaleX = m_owner->absolute.scaleX.numberOr(1);
                    particle.ownerScaleY = m_owner->absolute.scaleY.numberOr(1);
                }
                halfWidth *= particle.ownerScaleX;
                halfHeight *= particle.ownerScaleY;
            }
            const float angle = rangeAt(used->rotation, particle.rotationDraw, q);

            float particleAlpha = lerp(used->alpha[0], used->alpha[1], q);
            // While progress stays within 0 to 1, a fade length of 0 does not enter its branch, so
            // neither division is by zero. With fadeIn 0.2, progress 0.05 gives a quarter of the
            // alpha.
            if (q < used->fadeIn)
                particleAlpha *= q / used->fadeIn;
            if (q > 1 - used->fadeOut)
                particleAlpha *= (1 - q) / used->fadeOut;
            particleAlpha *= ownerAlpha;

            float r, g, b;
            if (fixedColour) {
                r = fixedRed;
                g = fixedGreen;
                b = fixedBlue;
                particleAlpha *= fixedAlpha;
            } else {
                r = lerp(used->red[0], used->red[1], q);
                g = lerp(used->green[0], used->green[1], q);
                b = lerp(used->blue[0], used->blue[1], q);
            }
            const float a = m_colourFactor * particleAlpha * alpha;

            // The quad about the particle's place, turned counter-clockwise
            // on the screen (y grows downward).
            const float c = tableCos(angle), s = tableSin(angle);
            // At 90 degrees and halfWidth 10, ux is 0 and uy is -10: the right end of the top edge
            // points up the screen.
            const float ux = halfWidth * c, uy = -halfWidth * s;  // half of the top edge
            const float vx = halfHeight * s, vy = halfHeight * c; // half of the left edge, downward
            // Corners run top left, top right, bottom right, bottom left, the same order as source
            // below; changing one without the other would twist or mirror the picture.
            const KVector2 corners[4] = {{x - ux - vx, y - uy - vy},
                                         {x + ux - vx, y + uy - vy},
                                         {x + ux + vx, y + uy + vy},
                                         {x - ux + vx, y - uy + vy}};
            HoFrameRect frame;
            // The frame is chosen by the particle's own age, so particles of different ages can
            // show different frames of one animation.
            picture->getFrameRect(particle.age, frame);
            const KVector2 source[4] = {{frame.x1, frame.y1}, {frame.x2, frame.y1}, {frame.x2, frame.y2},
                                        {frame.x1, frame.y2}};
            HoSceneImage::drawTextureQuad(picture->getTexture(), blendMode, r, g, b, a, source, corners);
        }
        if (core->getBoundSurface() != nullptr)
            core->flushBatch();
    }
    // Children get the caller's alpha without this emitter's m_colourFactor; each applies its own
    // factor.
    for (HoParticleSystemInstance* child : m_children)
        child->render(alpha, false, useOwnerPicture);
}
