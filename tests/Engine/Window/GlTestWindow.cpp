// The OpenGL driver (Mesa) keeps a few bytes it never frees once it has been
// loaded; the OpenGL tests load it. The C library keeps the search path it
// builds from LOCPATH each time a locale is made (only the tests that make
// their own locales set it), and SDL loads D-Bus under a real X display.
// Only those allocations are left out of the leak report, so the suite
// passes under the sanitizers without a suppressions file
// (tests/lsan.supp holds the same list for other tools).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libdbus-1.so\n"
           "leak:__argz_add_sep\n";
}
