#pragma once

#include <string>

namespace platform {

// A one-line description of the operating system ("Linux 6.1.0 x86_64").
std::string describeSystem();

} // namespace platform
