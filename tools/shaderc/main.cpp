// The shader compiler's helper: compiles one HLSL pixel shader sent on its
// standard input and sends the result on its standard output, so that a
// source the compiler crashes on ends this process, never the game's. The
// runtime starts it (compileShaderSource); it is not meant to be run by hand.

#include "Platform/D3D9/D3D9ShaderCompiler.h"

#include <unistd.h>

int main()
{
    const int code = platform::runShaderCompilerHelper(STDIN_FILENO, STDOUT_FILENO);
    // Straight out: nothing of the process is worth tidying, and a leak check
    // at exit would only slow the runtime's wait.
    ::_exit(code);
}
