/*
 * Builds the system description from uname, or gives "Unknown" when that call fails.
 */
#include "Platform/System/PlatformInfo.h"

#include <sys/utsname.h>

namespace platform {

std::string describeSystem()
{
    struct utsname name {};
    if (uname(&name) != 0)
        return "Unknown";
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

} // namespace platform
