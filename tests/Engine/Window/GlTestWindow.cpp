// The OpenGL driver (Mesa) keeps a few bytes it never frees once it has been
// loaded; the OpenGL tests load it. Only the driver's own allocations are
// left out of the leak report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n";
}
