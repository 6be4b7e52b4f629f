#include "Engine/System/KLog.h"

int main()
{
    logSetConsole(true);
    logMessage("Game: starting");
    return 0;
}
