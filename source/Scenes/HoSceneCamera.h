#pragma once

// The camera of one scene: the scene variables "#CAMERA_X", "#CAMERA_Y" and
// "#CAMERA_SCALE", an optional element named "CAMERA", a zoom about a centre
// and a damped shake ("bounce") give the world view with which the scene is
// drawn, and the reverse conversion turns pointer positions into scene
// coordinates.
//
// Units: positions are game pixels (design space, y downward); angles are
// degrees, counter-clockwise on the screen; shake time is seconds. The screen
// metrics (centre and offsets) are read from `screenMetrics` when used, so a
// camera follows a change of the window's layout.
//
// Threads: main thread only (made by the scene's set-up, which may run on the
// content loader thread while the scene is not yet current).

#include <cstdint>

#include "Framework/EValue.h"
#include "Framework/KVector2.h"

class ESceneElement;
class HoScene;
class KWindow;

// The bounce settings of the game configuration. The content owns one and
// hands it to the current scene's camera every logic step.
struct HoCameraBounce {
    bool enabled = false;   // "camera_bounce"
    float xAmplitude = 0.0f; // "camera_bounce_x_amplitude", pixels
    float xDecay = 1.0f;     // "camera_bounce_x_decay", per second
    float xFrequency = 0.0f; // "camera_bounce_x_frequency", per second
    float yAmplitude = 0.0f; // "camera_bounce_y_amplitude"
    float yDecay = 1.0f;     // "camera_bounce_y_decay"
    float yFrequency = 0.0f; // "camera_bounce_y_frequency"
};

// The view transform of one frame, as handed to the window: the window's
// world view is (x, -y, angle, scale).
struct HoCameraView {
    float x = 0.0f;
    float y = 0.0f;
    float scale = 0.0f;
    float angle = 0.0f;
};

class HoSceneCamera {
public:
    // Zoom 1 about the centre of the visible screen; no element, no
    // variables; shake offsets, view and the three script values 0. The scene
    // is not owned and must outlive the camera.
    explicit HoSceneCamera(HoScene* scene);
    HoSceneCamera(const HoSceneCamera&) = delete;
    HoSceneCamera& operator=(const HoSceneCamera&) = delete;

    // Binds "#CAMERA_X" and "#CAMERA_Y" (set to 0) and "#CAMERA_SCALE" (set
    // to 1) in the scene's script context (nothing is bound when the scene has
    // none) and takes the scene's element "CAMERA" when there is one. Called
    // once by the scene's set-up, right after construction.
    void bind();

    // On entering the scene: zoom 1, the zoom centre at the screen's centre
    // (or the larger far-side centre of a wide design), no shake.
    void reset();

    // Once per logic step while the content's bounce is on: `seconds` since
    // the bounce began. An axis whose frequency or amplitude is 0 keeps its
    // last offset.
    void updateShake(float seconds, const HoCameraBounce& bounce);

    // Computes the view transform of this frame; the scene calls it at the
    // start of every draw.
    void updateView();
    // Sets the window's world view to the current view transform, and back
    // to no offset, no turn and scale 1.
    void applyWorldView(KWindow* window) const;
    // Whether the scene's draw under way holds this camera's view on its
    // window (set and cleared by the draw).
    bool viewApplied() const { return m_viewApplied; }
    void setViewApplied(bool applied) { m_viewApplied = applied; }
    static void resetWorldView(KWindow* window);

    // A screen point (game pixels as the pointer reports them) in scene
    // coordinates: the reverse of the camera element's turn and scale and of
    // the zoom.
    KVector2 screenToScene(KVector2 point) const;

    // The scene's properties "scale", "x" and "y": the zoom and the zoom
    // centre, copied into values of the camera that a caller may read; writing
    // to them changes nothing. Null for any other name (interned names only).
    EValue* getProperty(const char* name);

    // The zoom transitions of the content move the zoom and its centre
    // (scene coordinates).
    void setZoom(float zoom, float centreX, float centreY);

    HoScene* scene() const { return m_scene; }
    ESceneElement* element() const { return m_element; }
    // The camera element when it exists and is visible, else null.
    ESceneElement* activeElement() const;
    float zoom() const { return m_zoom; }
    float zoomCentreX() const { return m_zoomCentreX; }
    float zoomCentreY() const { return m_zoomCentreY; }
    float shakeOffsetX() const { return m_shakeOffsetX; }
    float shakeOffsetY() const { return m_shakeOffsetY; }
    // The view transform of the last updateView.
    const HoCameraView& view() const { return m_view; }
    // The bound variables' values; null before bind.
    EValue* cameraX() const { return m_cameraX; }
    EValue* cameraY() const { return m_cameraY; }
    EValue* cameraScale() const { return m_cameraScale; }

private:
    HoScene* m_scene;
    ESceneElement* m_element = nullptr;
    EValue* m_cameraX = nullptr;
    EValue* m_cameraY = nullptr;
    EValue* m_cameraScale = nullptr;
    float m_zoom = 1.0f;
    float m_zoomCentreX = 0.0f;
    float m_zoomCentreY = 0.0f;
    float m_shakeOffsetY = 0.0f;
    float m_shakeOffsetX = 0.0f;
    EValue m_scaleValue;
    EValue m_xValue;
    EValue m_yValue;
    HoCameraView m_view;
    bool m_viewApplied = false;
};
