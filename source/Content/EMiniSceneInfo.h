#pragma once

#include <cstdint>

class ESceneElement;
class HoScene;

// One mini scene open over the current scene (a close-up, zoom zone,
// inventory close-up, menu or dialogue): an entry of the content's lower or
// upper stack. Made and deleted by the content; main thread only.
class EMiniSceneInfo {
public:
    // The record's state.
    static constexpr int32_t kShown = 0;
    static constexpr int32_t kClosing = 1;
    static constexpr int32_t kOpening = 3;

    // The scene (not owned); null once the record has finished closing, and
    // the content then deletes the record.
    HoScene* scene = nullptr;
    // The element whose click opened it, or null (not owned).
    ESceneElement* opener = nullptr;
    int32_t state = kOpening;
    // Logic steps taken of `total`.
    int32_t step = 0;
    int32_t total = 0;
    // 0 closed .. 1 fully open.
    float progress = 0.0f;
    // The alpha the scene is drawn with.
    float alpha = 0.0f;
    // Opened without the black backdrop ("open_transparent").
    bool transparent = false;
};
