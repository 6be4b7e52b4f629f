#include "Platform/System/PlatformLinks.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {

namespace {

class PosixSpawner : public ProcessSpawner {
public:
    bool spawn(const std::vector<std::string>& arguments) override
    {
        if (arguments.empty())
            return false;
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        pid_t child = 0;
        if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        // The program runs on its own; reap it when it ends so that it does
        // not stay behind as a zombie for the rest of the game.
        try {
            std::thread([child] {
                int status = 0;
                while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (...) {
        }
        return true;
    }
};

PosixSpawner defaultSpawner;
ProcessSpawner* currentSpawner = nullptr;

} // namespace

ProcessSpawner& processSpawner()
{
    return currentSpawner ? *currentSpawner : defaultSpawner;
}

void setProcessSpawner(ProcessSpawner* spawner)
{
    currentSpawner = spawner;
}

bool openLink(const std::string& text)
{
    return processSpawner().spawn({"xdg-open", text});
}

} // namespace platform
