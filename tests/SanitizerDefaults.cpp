// Options every sanitized program of this project starts with (the
// environment's ASAN_OPTIONS and LSAN_OPTIONS still come after and win).
//
// The sanitizer runtime of GCC 12 takes a dynamic thread-local block that
// happens to start at one particular offset in its page for an old C
// library's block with a header, and reads the two words before it as the
// block's bounds. The leak check at exit then walks a range that is not
// there and its tracer dies ("Tracer caught signal 11") after every test has
// passed. Threads with dynamic thread-local storage (the OpenMP workers of
// the texture compressor and the resampler, the GL driver's threads) make
// that a matter of chance under load. Without the interception the leak
// check still scans each thread's static TLS and stack.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
