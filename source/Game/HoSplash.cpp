/*
 * Plays the start-up logos by adding up frame time, drawing the current picture under a black
 * cover for the fades, and moving on when its time is over. While one logo shows, a worker thread
 * decodes the following one, and loadCurrentLogo then takes that picture over or loads the file
 * itself. takeDecodedLogo is the one place that joins the thread, so the fields the thread shares
 * are read only after it has run. The index and the chosen list are file-wide and outlive the
 * object.
 */
#include "Game/HoSplash.h"

#include "Engine/Graphics/KGraphic.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Game/HoGame.h"

#include <algorithm>
#include <string>

namespace {

constexpr const char* kStandardLogos[HoSplash::kLogoCount] = {
    "splash/splash.png",
    "data/splash/wpx.png",
    "data/splash/brevane.png",
    "data/splash/TarvokLogoStatic.png",
};
// Both lists need the same length and order, since one index serves either; only the second entry
// differs.
constexpr const char* kHdLogos[HoSplash::kLogoCount] = {
    "splash/splash.png",
    "data/splash/wpx_hd.png",
    "data/splash/brevane.png",
    "data/splash/TarvokLogoStatic.png",
};

int logoIndex = 0;
const char* const* logoList = kStandardLogos;

} // namespace

int HoSplash::currentLogo()
{
    return logoIndex;
}

const char* HoSplash::logoPath(int index)
{
    // The index 4 that currentLogo gives after the last logo yields null here.
    return index >= 0 && index < kLogoCount ? logoList[index] : nullptr;
}

void HoSplash::resetLogos()
{
    logoIndex = 0;
    logoList = kStandardLogos;
}

HoSplash::HoSplash(HoGame* game)
    : m_game(game)
{
    bool hd = game && game->getInfo().hdResolution && game->isHdGraphicsOption();
    logoList = hd ? kHdLogos : kStandardLogos;
    loadCurrentLogo();
}

HoSplash::~HoSplash()
{
    deletePicture();
    // No logo has the index -1, so this discards whatever was decoded ahead. The join inside is
    // essential: the thread writes to m_nextDecoded, and destroying a joinable std::thread ends
    // the process.
    delete takeDecodedLogo(-1);
}

void HoSplash::deletePicture()
{
    delete m_picture;
    m_picture = nullptr;
}

bool HoSplash::isFinished() const
{
    return m_elapsed >= kLogoMilliseconds;
}

void HoSplash::loadCurrentLogo()
{
    while (logoIndex < kLogoCount) {
        char path[kPathBufferSize];
        resolveDataPath(logoList[logoIndex], path, sizeof path);
        KGraphic* picture = takeDecodedLogo(logoIndex);
        // A picture decoded ahead only needs its upload; if its decoding failed, the logo is
        // skipped without a second try. With nothing decoded ahead, the file is loaded in full
        // here. If logo 2 fails, for example, logo 3 has no decoded picture and takes that second
        // way.
        const bool loaded = picture ? m_nextDecoded && picture->loadPicture(path, KGraphic::kLoadUploadDecoded)
                                    : (picture = createGraphic()) && picture->loadPicture(path, 0);
        if (loaded) {
            picture->setTextureQuality(true);
            picture->setTextureWrap(0);
            m_picture = picture;
            decodeNextLogo();
            return;
        }
        delete picture;
        ++logoIndex;
    }
}

void HoSplash::decodeNextLogo()
{
    delete takeDecodedLogo(-1);
    const int next = logoIndex + 1;
    if (next >= kLogoCount)
        return;
    KGraphic* picture = createGraphic();
    if (!picture)
        return;
    char resolved[kPathBufferSize];
    resolveDataPath(logoList[next], resolved, sizeof resolved);
    // These fields are set before the thread starts and left alone until the join, so they need no
    // lock.
    m_nextIndex = next;
    m_nextPicture = picture;
    m_nextDecoded = false;
    // The path is copied into the closure because the local buffer is gone once this method
    // returns.
    m_nextDecoder = std::thread([picture, path = std::string(resolved), decoded = &m_nextDecoded] {
        *decoded = picture->loadPicture(path.c_str(), KGraphic::kLoadDecodeOnly);
    });
}

KGraphic* HoSplash::takeDecodedLogo(int index)
{
    if (m_nextDecoder.joinable())
        m_nextDecoder.join();
    KGraphic* picture = m_nextPicture;
    if (m_nextIndex != index) {
        delete picture;
        picture = nullptr;
    }
    m_nextPicture = nullptr;
    m_nextIndex = -1;
    return picture;
}

void HoSplash::getPlacement(float& x1, float& y1, float& x2, float& y2) const
{
    x1 = y1 = x2 = y2 = 0.0f;
    if (!m_picture)
        return;
    float width = m_picture->getWidth();
    float height = m_picture->getHeight();
    if (width <= 0.0f || height <= 0.0f)
        return;
    // The smaller ratio makes the whole picture fit. A 1024 x 768 picture on a 1920 x 1080 screen
    // gets min(1.875, 1.40625) = 1.40625, is drawn 1440 x 1080, and runs from x 240 to 1680.
    float scale = std::min(screenMetrics.screenWidth / width, screenMetrics.screenHeight / height);
    float drawnWidth = width * scale;
    float drawnHeight = height * scale;
    x1 = (screenMetrics.screenWidth - drawnWidth) / 2.0f;
    y1 = (screenMetrics.screenHeight - drawnHeight) / 2.0f;
    x2 = x1 + drawnWidth;
    y2 = y1 + drawnHeight;
}

void HoSplash::update()
{
    KWindow* window = m_game ? m_game->window() : nullptr;
    if (window) {
        if (logoIndex == 1)
            window->setClearColor(0.0f, 53.0f / 255.0f, 101.0f / 255.0f, 1.0f);
        window->setWorldView(0.0f, 0.0f, 0.0f, 1.0f, true);
    }

    double frameTime = m_frameTime ? m_frameTime() : (m_game ? m_game->getLastFrameTime() : 0.0);
    // A frame time of zero or less still adds 0.01 ms, so the splash cannot stand still.
    m_elapsed += frameTime > 0.0 ? frameTime : 0.01;
    if (isMouseButtonDown() && m_elapsed > kFadeInEnd && m_elapsed < kFadeOutStart)
        m_elapsed = kFadeOutStart;

    if (!m_picture)
        return;

    float x1, y1, x2, y2;
    getPlacement(x1, y1, x2, y2);
    m_picture->setBlitColor(1.0f, 1.0f, 1.0f, 1.0f);
    m_picture->stretchAlphaRectFx(0.0f, 0.0f, m_picture->getWidth(), m_picture->getHeight(), x1, y1, x2, y2, 1.0f,
                                  0.0f);

    // The fade is a black rectangle over the picture. At 250 ms the visibility is 0.25 and the
    // cover's alpha 0.75; at 3500 ms both are 0.5.
    double visibility = 1.0;
    if (m_elapsed < kFadeInEnd)
        visibility = m_elapsed * 0.001;
    else if (m_elapsed > kFadeOutStart)
        visibility = std::max(0.0, (kLogoMilliseconds - m_elapsed) * 0.001);
    if (visibility < 1.0)
        m_picture->fillRect(0.0f, 0.0f, screenMetrics.screenWidth, screenMetrics.screenHeight, 0.0f, 0.0f, 0.0f,
                            static_cast<float>(1.0 - visibility));

    if (m_elapsed >= kLogoMilliseconds && logoIndex < kLogoCount) {
        deletePicture();
        ++logoIndex;
        loadCurrentLogo();
        // The time restarts only when another logo loaded. Otherwise it stays at 4000 or more,
        // which is what isFinished tests.
        if (m_picture)
            m_elapsed = 0.0;
    }
}
