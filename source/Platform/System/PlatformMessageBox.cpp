/*
 * Shows warning boxes through SDL and hands callers either the installed box or the default one.
 * The installed pointer is looked at on each messageBox() call and is not owned, so that box must
 * live until it is replaced.
 */
#include "Platform/System/PlatformMessageBox.h"

#include <SDL.h>

namespace platform {

namespace {

class SdlMessageBox : public MessageBox {
public:
    bool show(const std::string& caption, const std::string& text, const std::string& buttonText) override
    {
        // Without a button text, SDL supplies the button's label.
        if (buttonText.empty())
            return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption.c_str(), text.c_str(), nullptr) == 0;

        SDL_MessageBoxButtonData button{};
        // Return and Escape both press the one button, so either key closes the box.
        button.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        button.buttonid = 0;
        button.text = buttonText.c_str();

        SDL_MessageBoxData data{};
        data.flags = SDL_MESSAGEBOX_WARNING;
        data.title = caption.c_str();
        data.message = text.c_str();
        data.numbuttons = 1;
        data.buttons = &button;
        int pressed = -1;
        return SDL_ShowMessageBox(&data, &pressed) == 0;
    }
};

SdlMessageBox defaultBox;
MessageBox* currentBox = nullptr;

} // namespace

bool RecordingMessageBox::show(const std::string& caption, const std::string& text, const std::string& buttonText)
{
    messages.push_back({caption, text, buttonText});
    return true;
}

MessageBox& messageBox()
{
    return currentBox ? *currentBox : defaultBox;
}

void setMessageBox(MessageBox* box)
{
    currentBox = box;
}

} // namespace platform
