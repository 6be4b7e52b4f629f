#pragma once

#include <string>
#include <vector>

namespace platform {

// A modal warning message with one button. The default implementation shows
// an SDL message box; a headless run or a test installs a RecordingMessageBox.
// Called on the main thread only.
class MessageBox {
public:
    virtual ~MessageBox() = default;

    // Shows the message and returns when the player has closed it. Returns
    // false when no box could be shown (no display); the caller goes on.
    virtual bool show(const std::string& caption, const std::string& text, const std::string& buttonText) = 0;
};

// Keeps every message instead of showing it.
class RecordingMessageBox : public MessageBox {
public:
    struct Message {
        std::string caption;
        std::string text;
        std::string buttonText;
    };

    bool show(const std::string& caption, const std::string& text, const std::string& buttonText) override;

    std::vector<Message> messages;
};

// The message box in use. setMessageBox does not take ownership; nullptr
// restores the default.
MessageBox& messageBox();
void setMessageBox(MessageBox* box);

} // namespace platform
