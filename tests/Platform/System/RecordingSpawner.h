#pragma once

// A process spawner that starts nothing and keeps the command lines it was
// given, for tests of what would be run (links opened, programs started).

#include <string>
#include <vector>

#include "Platform/System/PlatformLinks.h"

namespace testsupport {

class RecordingSpawner : public platform::ProcessSpawner {
public:
    bool spawn(const std::vector<std::string>& arguments) override
    {
        calls.push_back(arguments);
        return true;
    }
    std::vector<std::vector<std::string>> calls;
};

} // namespace testsupport
