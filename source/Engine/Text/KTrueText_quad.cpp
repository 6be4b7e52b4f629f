// Text mapped onto a free quadrilateral (KTextFace::drawStringOnQuad).

#include <cmath>

#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/Text/KTrueText.h"

namespace {

constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kTab = 0x09;
constexpr uint32_t kLineFeed = 0x0A;
constexpr int kMaxBreaks = 100;

struct Vec {
    float x = 0;
    float y = 0;
};

Vec operator+(Vec p, Vec q) { return {p.x + q.x, p.y + q.y}; }
Vec operator-(Vec p, Vec q) { return {p.x - q.x, p.y - q.y}; }
Vec operator*(Vec p, float s) { return {p.x * s, p.y * s}; }
float length(Vec p) { return std::sqrt(p.x * p.x + p.y * p.y); }
// The unit vector along p; zero for a zero vector.
Vec unit(Vec p, float len) { return len > 0 ? p * (1.0f / len) : Vec{}; }

bool isBreakAfter(uint32_t c) { return c == kSpace || c == kTab || c == kLineFeed; }

// Maps a whole glyph onto the corners q0..q3, which take its top left, top
// right, bottom right and bottom left.
void blitGlyph(const KTrueTextGlyph* glyph, Vec q0, Vec q1, Vec q2, Vec q3)
{
    textBatch->blitQuadToQuad(glyph->left, glyph->top, glyph->right + 1, glyph->top, glyph->right + 1,
                              glyph->bottom + 1, glyph->left, glyph->bottom + 1, q0.x, q0.y, q1.x, q1.y, q2.x, q2.y,
                              q3.x, q3.y);
}

} // namespace

void KTrueText::drawStringOnQuad(const char* text, float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4, float spacing, int encoding, bool rotateGlyphs, bool centre,
                                 bool wrap)
{
    if (!text || m_glyphCount <= 0)
        return;
    encoding = resolveTextEncoding(encoding);
    const Vec p1{x1, y1};
    const Vec p2{x2, y2};
    const Vec p3{x3, y3};
    const Vec p4{x4, y4};
    const float topLength = length(p2 - p1);
    const Vec uT = unit(p2 - p1, topLength);
    const float bottomLength = length(p3 - p4);
    const Vec uB = unit(p3 - p4, bottomLength);
    const Vec uL = unit(p4 - p1, length(p4 - p1));
    const Vec leftMiddle = (p1 + p4) * 0.5f;
    const float middleWidth = length((p2 + p3) * 0.5f - leftMiddle);
    if (!(middleWidth > 0))
        return;
    const auto lineHeight = static_cast<float>(m_lineHeight);

    float pen = 0;
    if (centre) {
        const float textWidth = rotateGlyphs ? static_cast<float>(countCharacters(text, encoding)) * lineHeight
                                             : getStringWidth(text, spacing, 1.0f, encoding);
        pen = (middleWidth - textWidth) * 0.5f;
    }

    // Break positions (character indexes before which a new line starts),
    // decided before drawing.
    int32_t breaks[kMaxBreaks];
    int breakCount = 0;
    if (wrap) {
        float running = 0;
        int32_t opportunity = -1;
        float runningAtOpportunity = 0;
        int32_t lineStart = 0;
        int32_t position = 0;
        for (int32_t k = 0;; ++k) {
            const uint32_t c = decodeCharacter(encoding, text, position);
            if (c == 0 || breakCount >= kMaxBreaks)
                break;
            if (localizationCharset == 1 && !isBreakAfter(c) && k > lineStart) {
                opportunity = k;
                runningAtOpportunity = running;
            }
            float width = 0;
            if (const KTrueTextGlyph* glyph = glyphFor(c))
                width = glyph->advance + spacing;
            running += width;
            if (isBreakAfter(c)) {
                opportunity = k + 1;
                runningAtOpportunity = running;
            }
            if (running > middleWidth || c == kLineFeed) {
                if (opportunity > lineStart) {
                    breaks[breakCount++] = opportunity;
                    running -= runningAtOpportunity;
                    lineStart = opportunity;
                } else if (k > lineStart) {
                    // A line with no break opportunity is broken before the
                    // character that overflows it.
                    breaks[breakCount++] = k;
                    running = width;
                    lineStart = k;
                }
                opportunity = -1;
            }
        }
    }

    const Vec origin = wrap ? p1 : leftMiddle - uL * (lineHeight * 0.5f);
    float lineOffset = 0;
    int nextBreak = 0;
    int32_t openPage = 0;
    bool open = false;
    int32_t position = 0;
    for (int32_t k = 0;; ++k) {
        const uint32_t c = decodeCharacter(encoding, text, position);
        if (c == 0)
            break;
        if (nextBreak < breakCount && breaks[nextBreak] == k) {
            pen = 0;
            lineOffset += lineHeight;
            ++nextBreak;
        }
        // A blank that ends a wrapped line is not drawn.
        if (nextBreak < breakCount && breaks[nextBreak] == k + 1 && isBreakAfter(c))
            continue;
        const KTrueTextGlyph* glyph = glyphFor(c);
        if (!glyph)
            continue;
        if (!(open && glyph->page == openPage)) {
            // Quad text is drawn in the face's colour, whatever the page
            // picture was last tinted with.
            if (KGraphic* page = getPage(glyph->page))
                page->setBlitColor(m_color[0], m_color[1], m_color[2], m_color[3]);
            switchPage(glyph->page, openPage, open);
        }
        const float gw = glyph->right + 1 - glyph->left;
        const float gh = glyph->bottom + 1 - glyph->top;
        // Unrotated glyphs are centred on the quad's middle by their line
        // height, rotated ones by their own width.
        const Vec o = wrap || !rotateGlyphs ? origin : leftMiddle - uL * (gw * 0.5f);
        const float a = pen / middleWidth;
        const float b = (pen + (rotateGlyphs ? gh : gw)) / middleWidth;
        // The glyph's cell on the quad: shifted across the line by its offset
        // and as deep as its height, or its width when turned.
        const Vec shift = rotateGlyphs ? uL * -glyph->xOffset : uL * (lineOffset + glyph->yOffset);
        const Vec o2 = o + uL * (rotateGlyphs ? gw : gh);
        const Vec topLeft = o + uT * (a * topLength) + shift;
        const Vec topRight = o + uT * (b * topLength) + shift;
        const Vec bottomRight = o2 + uB * (b * bottomLength) + shift;
        const Vec bottomLeft = o2 + uB * (a * bottomLength) + shift;
        if (!rotateGlyphs) {
            if (open)
                blitGlyph(glyph, topLeft, topRight, bottomRight, bottomLeft);
            pen += glyph->advance + spacing;
        } else {
            // A quarter turn: the glyph's top edge runs down the quad's left.
            if (open)
                blitGlyph(glyph, bottomLeft, topLeft, topRight, bottomRight);
            pen += lineHeight + spacing;
        }
        if (c == kSpace)
            pen += m_spaceWidth;
    }
    endOpenBatch(open);
}
