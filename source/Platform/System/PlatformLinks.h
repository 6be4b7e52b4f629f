#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts programs without a shell: every argument reaches the program as it
// stands, so no text can add a command, a redirection or an option the
// caller did not put there on purpose.
class ProcessSpawner {
public:
    virtual ~ProcessSpawner() = default;

    // arguments[0] is the program, looked up on PATH. Does not wait for the
    // program; returns false when it could not be started.
    virtual bool spawn(const std::vector<std::string>& arguments) = 0;
};

// The spawner in use: posix_spawnp unless a test installs its own.
// setProcessSpawner does not take ownership; nullptr restores the default.
ProcessSpawner& processSpawner();
void setProcessSpawner(ProcessSpawner* spawner);

// Opens a document or a link with the desktop's preferred program:
// "xdg-open" with the text as its one argument. False when it could not be
// started.
bool openLink(const std::string& text);

} // namespace platform
