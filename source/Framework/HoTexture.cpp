/*
 * Loads picture files into graphics surfaces and passes drawing on to the surface or to one shared
 * render batch. A picture decoded ahead is parked by setDecodedAhead and used up by the next load,
 * which otherwise decodes and uploads in one step. Release, unload and destruction delete the
 * surface, so stretchAlphaRectFx and setBlendMode test it for null first. The free functions at
 * the end turn a setting into a code and choose between an atlas texture and a plain one.
 */
#include "Framework/HoTexture.h"

#include <atomic>
#include <string_view>

#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoAtlas.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoResourceManager.h"

namespace {

std::atomic<KBatch*> renderBatch{nullptr};

} // namespace

void setTextureRenderBatch(KBatch* batch)
{
    renderBatch.store(batch);
}

KBatch* textureRenderBatch()
{
    return renderBatch.load();
}

HoTexture::DecodedAhead::~DecodedAhead()
{
    // Non-null only when no load took the surface over, since load clears the pointer when it
    // does.
    delete surface;
}

HoTexture::~HoTexture()
{
    delete m_surface;
    m_surface = nullptr;
}

void HoTexture::release()
{
    delete m_surface;
    m_surface = nullptr;
    m_ahead.reset();
}

void HoTexture::setDecodedAhead(std::unique_ptr<DecodedAhead> ahead)
{
    // A picture parked earlier and not yet loaded is deleted here together with its surface.
    m_ahead = std::move(ahead);
}

int32_t HoTexture::getReloadMode()
{
    return kReloadWhenChanged;
}

void HoTexture::load()
{
    // The old surface and size go before anything can fail, so every early return below leaves an
    // empty texture.
    delete m_surface;
    m_surface = nullptr;
    m_width = 0.0f;
    m_height = 0.0f;

    char resolved[kSharedPathSize];
    resolveDataPath(path() != nullptr ? path() : "", resolved, sizeof resolved);
    // Moving it out means a decoded picture serves one load at most. If its path or file time no
    // longer matches, it is deleted with its surface when this function returns.
    std::unique_ptr<DecodedAhead> ahead = std::move(m_ahead);
    KGraphic* surface = nullptr;
    bool loaded = false;
    if (ahead != nullptr && ahead->surface != nullptr && ahead->resolvedPath == resolved &&
        ahead->fileTime == storedTime()) {
        // Decoded ahead: only the upload is left (a picture that failed to
        // decode has logged why already).
        surface = ahead->surface;
        // Ownership passes to the local pointer. Without this line the DecodedAhead destructor
        // would delete the surface that m_surface goes on to hold.
        ahead->surface = nullptr;
        loaded = ahead->decoded && surface->loadPicture(resolved, KGraphic::kLoadUploadDecoded);
    } else {
        surface = createGraphic();
        if (surface == nullptr)
            return;
        loaded = surface->loadPicture(resolved, KGraphic::kLoadDecodeAndUpload);
    }
    if (!loaded) {
        logMessage("Resource: cannot load picture '%s'", resolved);
        delete surface;
        setStoredTime(0);
        return;
    }
    surface->setTextureQuality(true);
    surface->setTextureWrap(KGraphic::kWrapClamp);
    // Stored only after the upload succeeded, so a non-null m_surface holds a loaded picture.
    m_surface = surface;
    m_width = surface->getWidth();
    m_height = surface->getHeight();
}

void HoTexture::reportMissingFile(const char* resolvedPath)
{
    if (!m_optional)
        logMessage("Resource: missing picture '%s'", resolvedPath);
}

void HoTexture::unload()
{
    delete m_surface;
    m_surface = nullptr;
    m_ahead.reset();
    m_width = 0.0f;
    m_height = 0.0f;
}

bool HoTexture::clipToTrim(float&, float&, float&, float&, KVector2*)
{
    return true;
}

void HoTexture::batchStretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4,
                                        float sy4, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3,
                                        float dx4, float dy4)
{
    if (KBatch* batch = textureRenderBatch())
        batch->blitQuadToQuad(sx1, sy1, sx2, sy2, sx3, sy3, sx4, sy4, dx1, dy1, dx2, dy2, dx3, dy3, dx4, dy4);
}

void HoTexture::stretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                   float dy2, float alpha, float angle, bool flipX, bool flipY, float pivotX,
                                   float pivotY)
{
    if (m_surface != nullptr)
        m_surface->stretchAlphaRectFx(sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2, alpha, angle, flipX, flipY, pivotX,
                                      pivotY);
}

void HoTexture::setBlendMode(int32_t mode)
{
    if (m_surface == nullptr)
        return;
    switch (mode) {
    case kTextureBlendErase:
        // The source colour counts for nothing and the destination is scaled by one minus source
        // alpha: alpha 0.25 keeps 75% of what was there.
        m_surface->setBlendingFactors(KGraphic::kBlendZero, KGraphic::kBlendInvSrcAlpha);
        break;
    case kTextureBlendAdditive:
        m_surface->setBlendingFactors(KGraphic::kBlendSrcAlpha, KGraphic::kBlendOne);
        break;
    case kTextureBlendInvert:
        m_surface->setBlendingFactors(KGraphic::kBlendDestColor, KGraphic::kBlendInvDestColor);
        break;
    default:
        m_surface->setBlendingFactors(KGraphic::kBlendSrcAlpha, KGraphic::kBlendInvSrcAlpha);
        break;
    }
}

int32_t atlasFormatSettingCode(char* text)
{
    if (text == nullptr)
        return 0;
    // Only A to Z are folded, whatever the locale, and the caller's buffer must be writable. "PnG"
    // becomes "png" and gives 2, while " png" with a leading space matches nothing and gives 0.
    for (char* c = text; *c != '\0'; ++c)
        if (*c >= 'A' && *c <= 'Z')
            *c = char(*c - 'A' + 'a');
    std::string_view name(text);
    if (name == "dds")
        return 0;
    if (name == "png")
        return 2;
    if (name == "pvrt")
        return 1;
    if (name == "pkm")
        return 3;
    if (name == "tga")
        return 4;
    return 0;
}

HoTexture* chooseTexture(HoResourceManager* manager, const EArray<HoAtlas*>* atlases,
                         const HoConfiguration* plainOnly, bool atlasesOn, const char* name, bool allowAtlas)
{
    if (manager == nullptr || name == nullptr)
        return nullptr;
    // The tests run from cheap to costly, and the atlas search comes last. A null plainOnly
    // excludes no name.
    if (allowAtlas && atlasesOn && (plainOnly == nullptr || plainOnly->findValue(name) == nullptr) &&
        findAtlasTextureInfo(atlases, name) != nullptr)
        return manager->getAtlasTexture(name);
    return manager->getTexture(name, 0, true);
}
