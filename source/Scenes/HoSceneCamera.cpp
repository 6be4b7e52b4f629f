/*
 * Folds the scene's script variables, its camera element, the zoom and the shake into one stored
 * view, and maps pointer positions back into the scene. bind fetches the variables and the
 * element. After that updateShake and setZoom only store numbers, which reach the view at the next
 * updateView, and applyWorldView hands the window whatever that call left in m_view. screenToScene
 * doesn't use m_view: it reads the element and the zoom as they stand at the time of the call.
 */
#include "Scenes/HoSceneCamera.h"

#include <algorithm>
#include <cmath>

#include "Engine/Window/KWindow.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptVariable.h"

namespace {

// The constants of the shake, as single floats.
constexpr float kTwoPi = 6.2831855f;
constexpr float kE = 2.7182817f;

// Overwrites whatever the variable held with the initial value. The returned pointer still belongs
// to the script variable, so the camera may use it only as long as that variable keeps its value
// object.
EValue* bindVariable(HoScriptContext* context, const char* name, float initial)
{
    HoScriptVariable* variable = context->getVariable(name);
    if (variable == nullptr || variable->value == nullptr)
        return nullptr;
    variable->value->setNumber(initial);
    return variable->value;
}

} // namespace

HoSceneCamera::HoSceneCamera(HoScene* scene) : m_scene(scene)
{
    m_zoomCentreX = screenMetrics.offsetX + screenMetrics.centreX;
    m_zoomCentreY = screenMetrics.offsetY + screenMetrics.centreY;
    m_scaleValue.setNumber(0.0f);
    m_xValue.setNumber(0.0f);
    m_yValue.setNumber(0.0f);
}

void HoSceneCamera::bind()
{
    if (m_scene == nullptr)
        return;
    if (HoScriptContext* context = m_scene->scriptContext) {
        m_cameraX = bindVariable(context, "#CAMERA_X", 0.0f);
        m_cameraY = bindVariable(context, "#CAMERA_Y", 0.0f);
        m_cameraScale = bindVariable(context, "#CAMERA_SCALE", 1.0f);
    }
    // Looked up even when the scene has no script context, so an element can steer the view
    // without any variables bound.
    m_element = m_scene->findElement("CAMERA");
}

void HoSceneCamera::reset()
{
    const ScreenMetrics& m = screenMetrics;
    m_zoom = 1.0f;
    // With offset 0, centre 400 and width 1400 this picks max(400, 1000) = 1000; at width 800 both
    // terms are 400.
    m_zoomCentreX = std::max(m.offsetX + m.centreX, m.offsetX + m.screenWidth - m.centreX);
    m_zoomCentreY = std::max(m.offsetY + m.centreY, m.offsetY + m.screenHeight - m.centreY);
    m_shakeOffsetX = 0.0f;
    m_shakeOffsetY = 0.0f;
}

void HoSceneCamera::updateShake(float seconds, const HoCameraBounce& bounce)
{
    // The vertical term only ever lifts the view (absolute sine); the
    // horizontal one swings both ways.
    if (bounce.yFrequency != 0.0f && bounce.yAmplitude != 0.0f) {
        // At frequency 2, decay 1 and amplitude 10, the wave after 0.125 s is sin(pi/2) = 1,
        // damped to about 0.88, which gives a lift of about 8.8 pixels.
        const float wave = std::fabs(std::sin(kTwoPi * seconds * bounce.yFrequency));
        // updateView subtracts the same variable, so while its value is unchanged the two cancel
        // and only the damped wave remains.
        m_shakeOffsetY = numberOr(m_cameraY, 0.0f) - wave * std::pow(kE, -bounce.yDecay * seconds) * bounce.yAmplitude;
    }
    if (bounce.xFrequency != 0.0f && bounce.xAmplitude != 0.0f) {
        // A cosine, so the horizontal swing starts at full amplitude at second 0, whereas the
        // vertical one starts at 0.
        const float wave = std::cos(kTwoPi * seconds * bounce.xFrequency);
        m_shakeOffsetX = numberOr(m_cameraX, 0.0f) - wave * std::pow(kE, -bounce.xDecay * seconds) * bounce.xAmplitude;
    }
}

ESceneElement* HoSceneCamera::activeElement() const
{
    // A camera element of scale 0 would scale the view to infinity (and map
    // every pointer position onto one point): it counts as absent.
    if (m_element == nullptr || !m_element->visible || m_element->absolute.scaleX.numberOr(0.0f) == 0.0f)
        return nullptr;
    return m_element;
}

void HoSceneCamera::updateView()
{
    const ScreenMetrics& m = screenMetrics;
    float baseX = 0.0f;
    float baseY = 0.0f;
    float baseScale = 1.0f;
    float angle = 0.0f;
    float extraX = 0.0f;
    if (ESceneElement* element = activeElement()) {
        // activeElement has already ruled out a scale of 0, so the division holds. An element of
        // scale 2 gives k = 0.5; with its cx 100 right of the centre, baseX is -50.
        const float k = 1.0f / element->absolute.scaleX.numberOr(0.0f);
        baseX = -(element->cx.numberOr(0.0f) - m.centreX) * k;
        baseY = -(element->cy.numberOr(0.0f) - m.centreY) * k;
        baseScale = k;
        angle = element->angle.numberOr(0.0f);
        extraX = m.offsetX;
    }
    const float s = numberOr(m_cameraScale, 0.0f);
    const float x = numberOr(m_cameraX, 0.0f);
    const float y = numberOr(m_cameraY, 0.0f);
    // The script's scale multiplies the element's part but not the pan or the shake, while the
    // zoom multiplies all three. The zoom centre's shift and extraX stay outside the zoom.
    m_view.x = m.centreX - m_zoomCentreX + (s * baseX - x + m_shakeOffsetX) * m_zoom + extraX;
    m_view.scale = s * baseScale * m_zoom;
    m_view.y = (s * baseY - y + m_shakeOffsetY) * m_zoom + (m.centreY - m_zoomCentreY);
    m_view.angle = angle;
}

void HoSceneCamera::applyWorldView(KWindow* window) const
{
    if (window != nullptr)
        window->setWorldView(m_view.x, -m_view.y, m_view.angle, m_view.scale, false);
}

void HoSceneCamera::resetWorldView(KWindow* window)
{
    if (window != nullptr)
        window->setWorldView(0.0f, 0.0f, 0.0f, 1.0f, false);
}

KVector2 HoSceneCamera::screenToScene(KVector2 point) const
{
    const ScreenMetrics& m = screenMetrics;
    float x = point.x - m.offsetX;
    float y = point.y - m.offsetY;
    if (ESceneElement* element = activeElement()) {
        const float a = element->angle.numberOr(0.0f);
        const float s = element->absolute.scaleX.numberOr(0.0f);
        // Multiplies by the element's scale where updateView divides by it: at scale 2, a point
        // 100 pixels from the centre lies 200 scene units from the element's position. The turn by
        // the negated angle follows, about the screen's centre.
        const float u = (x - m.centreX) * s + (element->cx.numberOr(0.0f) + m.offsetX) - m.centreX;
        const float w = (y - m.centreY) * s + (element->cy.numberOr(0.0f) + m.offsetY) - m.centreY;
        const float sine = tableSin(-a);
        const float cosine = tableCos(-a);
        x = w * sine + u * cosine + m.centreX;
        y = m.centreY + (w * cosine - u * sine);
    }
    if (m_zoom != 1.0f) {
        // At zoom 2, centre 400, zoom centre 500 and offset 0, an x of 600 becomes 50 + 400 + 100
        // = 550.
        const float g = 1.0f / m_zoom;
        x = (m_zoomCentreX - m.centreX) * g + m.centreX + (x - m.centreX) * g - m.offsetX;
        y = (m_zoomCentreY - m.centreY) * g + m.centreY + (y - m.centreY) * g;
    }
    return KVector2(x, y);
}

EValue* HoSceneCamera::getProperty(const char* name)
{
    // The keys are interned once and compared by address below, so equal text at another address
    // doesn't match.
    static const char* const scaleKey = gameStringTable().internString("scale");
    static const char* const xKey = gameStringTable().internString("x");
    static const char* const yKey = gameStringTable().internString("y");
    if (name == nullptr)
        return nullptr;
    if (name == scaleKey) {
        // Refreshed on each request, so a pointer kept from an earlier call shows the zoom as of
        // the latest request for "scale", not the current one.
        m_scaleValue.setNumber(m_zoom);
        return &m_scaleValue;
    }
    if (name == xKey) {
        m_xValue.setNumber(m_zoomCentreX);
        return &m_xValue;
    }
    if (name == yKey) {
        m_yValue.setNumber(m_zoomCentreY);
        return &m_yValue;
    }
    return nullptr;
}

void HoSceneCamera::setZoom(float zoom, float centreX, float centreY)
{
    // Stored without a check or clamp. The zoom must not be 0, because screenToScene divides by
    // it.
    m_zoom = zoom;
    m_zoomCentreX = centreX;
    m_zoomCentreY = centreY;
}
