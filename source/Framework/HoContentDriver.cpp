#include "Framework/HoContentDriver.h"

namespace {

// Constant-initialised, so a driver installed before main is never undone by
// this file's own start-up.
HoContentDriver* installedDriver = nullptr;

} // namespace

void setContentDriver(HoContentDriver* driver)
{
    installedDriver = driver;
}

HoContentDriver* contentDriver()
{
    return installedDriver;
}
