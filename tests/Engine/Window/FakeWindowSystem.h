#pragma once

// A scripted window system for the window and input tests: a desktop of a
// chosen size, a queue of messages, a focus flag, a cursor and key states the
// test sets, and a record of what the window asked for.

#include "Platform/Window/WindowSystem.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

class FakeWindowSystem : public platform::WindowSystem {
public:
    platform::DisplayMode desktop{1920, 1080, 60, 32};
    std::vector<platform::DisplayMode> modes{{800, 600, 60, 32}, {1024, 768, 60, 32}, {1920, 1080, 60, 32}};
    platform::WindowFrame frame{3, 26, 3, 3};
    bool created = false;
    bool fullscreenStyle = false;
    int createdWidth = 0, createdHeight = 0;
    int placements = 0;
    bool focus = true;
    bool minimized = false;
    // The window shows on no screen (a driver without a display).
    bool headless = false;
    bool quit = false;
    bool screenSaverAllowed = true;
    std::deque<platform::WindowMessage> messages;
    // Called when the window waits for a message and none is queued.
    std::function<void()> onWait;
    // Called when the window looks for a message and none is queued.
    std::function<void()> onPoll;
    // Called after every present.
    std::function<void()> onPresent;
    int cursorX = 0, cursorY = 0;
    int cursorShown = 1;
    std::vector<std::pair<int, int>> warps;
    bool confined = false;
    platform::CursorRect confinedRect{};
    std::set<int> keysDown;
    std::set<int> keysToggled;
    bool swapped = false;
    std::string clipboard;
    int clipboardImages = 0;
    int frames = 0;
    std::vector<uint32_t> lastFrame;
    uint32_t frameWidth = 0, frameHeight = 0;
    std::string title;

    platform::DisplayMode desktopMode() override { return desktop; }
    std::vector<platform::DisplayMode> displayModes() override { return modes; }
    platform::WindowFrame windowedFrame() override { return frame; }
    bool changeDisplayMode(int width, int height, int) override
    {
        for (const auto& m : modes)
            if (m.width == width && m.height == height)
                return true;
        return false;
    }
    bool createWindow(const char* t, int, int, int width, int height, bool fullscreen) override
    {
        created = true;
        title = t;
        createdWidth = width;
        createdHeight = height;
        fullscreenStyle = fullscreen;
        return true;
    }
    void destroyWindow() override { created = false; }
    bool windowExists() const override { return created; }
    void setTitle(const char* t) override { title = t; }
    void placeWindow(bool fullscreen, int, int, int width, int height) override
    {
        fullscreenStyle = fullscreen;
        createdWidth = width;
        createdHeight = height;
        ++placements;
    }
    void showWindow() override { minimized = false; }
    void minimizeWindow() override { minimized = true; }
    void restoreWindow() override { minimized = false; }
    bool hasFocus() override { return created && focus && !minimized; }
    bool isHeadless() const override { return headless; }
    void setScreenSaverAllowed(bool allowed) override { screenSaverAllowed = allowed; }
    bool pollMessage(platform::WindowMessage& m) override
    {
        if (messages.empty() && onPoll)
            onPoll();
        if (messages.empty())
            return false;
        m = messages.front();
        messages.pop_front();
        return true;
    }
    bool waitMessage(platform::WindowMessage& m, int) override
    {
        if (messages.empty() && onWait)
            onWait();
        return pollMessage(m);
    }
    void postQuit() override { quit = true; }
    bool quitPosted() const override { return quit; }
    void cursorPosition(int& x, int& y) override
    {
        x = cursorX;
        y = cursorY;
    }
    void setCursorPosition(int x, int y) override
    {
        cursorX = x;
        cursorY = y;
        warps.emplace_back(x, y);
    }
    void showCursor(bool shown) override { cursorShown = shown ? 1 : 0; }
    void confineCursor(const platform::CursorRect* rect) override
    {
        confined = rect != nullptr;
        if (rect)
            confinedRect = *rect;
    }
    bool isKeyDown(int vk) override { return keysDown.count(vk) != 0; }
    bool isKeyToggled(int vk) override { return keysToggled.count(vk) != 0; }
    bool buttonsSwapped() override { return swapped; }
    bool clipboardText(std::string& text) override
    {
        if (clipboard.empty())
            return false;
        text = clipboard;
        return true;
    }
    bool setClipboardImage(const uint32_t*, int, int) override
    {
        ++clipboardImages;
        return true;
    }
    // Every present counts as a frame and leaves its whole picture in
    // lastFrame. A frame like the last one or one with a few changed rows
    // copies only what changed (the end-to-end tests present thousands of
    // frames; a row copy is a memcpy, which the address sanitizer passes to
    // the C library, where its memmove is a byte loop).
    bool presentFrame(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) override
    {
        ++frames;
        frameWidth = width;
        frameHeight = height;
        lastFrame.resize(static_cast<size_t>(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            copyFrameRow(pixels, width, pitch, y);
        presented();
        return true;
    }
    bool presentSameFrame() override
    {
        ++frames;
        presented();
        return true;
    }
    bool presentChangedRows(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
                            const platform::D3D9RowSpan* rows) override
    {
        if (width != frameWidth || height != frameHeight || lastFrame.size() != static_cast<size_t>(width) * height)
            return presentFrame(pixels, width, height, pitch);
        ++frames;
        for (uint32_t y = 0; y < height; ++y) {
            const platform::D3D9RowSpan& span = rows[y];
            if (!span.empty())
                std::memcpy(lastFrame.data() + static_cast<size_t>(y) * width + span.x0,
                            pixels + static_cast<size_t>(y) * pitch + span.x0,
                            static_cast<size_t>(span.x1 - span.x0) * sizeof(uint32_t));
        }
        presented();
        return true;
    }

    void post(uint32_t message, uint32_t wParam = 0, int32_t lParam = 0)
    {
        messages.push_back({message, wParam, lParam});
    }

private:
    void presented()
    {
        if (onPresent)
            onPresent();
    }
    void copyFrameRow(const uint32_t* pixels, uint32_t width, uint32_t pitch, uint32_t y)
    {
        std::memcpy(lastFrame.data() + static_cast<size_t>(y) * width, pixels + static_cast<size_t>(y) * pitch,
                    static_cast<size_t>(width) * sizeof(uint32_t));
    }
};
