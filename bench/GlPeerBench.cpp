// The peer of the software display device's reference frame: the same frame
// at 1024 x 768 drawn by Mesa's llvmpipe through plain OpenGL 1.x (one opaque
// full-screen textured quad, 8 full-screen alpha-blended quads sampled with
// linear filtering from a 512 x 512 picture, then 300 alpha-blended 64 x 64
// sprites), each frame ended by glFinish so the rasteriser's work is done.
//
// llvmpipe reads LP_NUM_THREADS once, when its screen is created, and keeps
// one screen per display connection for the life of the process. So each
// thread count draws in a child process of its own: the child creates the
// context with the variable set, draws one frame per request and answers with
// the frame's time, which the benchmark takes as its manual iteration time.
// Skips (never fails) when no display, no GL context or no llvmpipe is there.

#include <SDL.h>
#include <GL/gl.h>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 1024, kHeight = 768;

// Requests from the benchmark to the drawing child, one byte each.
constexpr char kDrawFrame = 'F';
constexpr char kQuit = 'Q';

// Reads exactly size bytes; false on end of stream or error.
bool readAll(int fd, void* data, size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes exactly size bytes to a socket; never raises SIGPIPE when the other
// side is gone.
bool sendAll(int fd, const void* data, size_t size)
{
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The child's first answer: an empty error means it is ready to draw.
void sendStatus(int fd, const std::string& error, int rasterThreads)
{
    const uint32_t length = static_cast<uint32_t>(error.size());
    const int32_t threads = rasterThreads;
    sendAll(fd, &length, sizeof length);
    sendAll(fd, error.data(), error.size());
    sendAll(fd, &threads, sizeof threads);
}

// The same pictures as the software device's benchmark: A8R8G8B8 words, that
// is B, G, R, A bytes in memory on a little-endian machine.
std::vector<uint32_t> makePicture(uint32_t w, uint32_t h, uint32_t seed, bool alpha)
{
    std::vector<uint32_t> pixels(size_t(w) * h);
    uint32_t state = seed;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t a = alpha ? ((x * 255 / w) & 0xFF) : 0xFF;
            pixels[size_t(y) * w + x] = (a << 24) | (state >> 8 & 0xFFFFFF);
        }
    }
    return pixels;
}

GLuint uploadTexture(uint32_t w, uint32_t h, uint32_t seed, bool alpha, GLint filter)
{
    const std::vector<uint32_t> pixels = makePicture(w, h, seed, alpha);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    return name;
}

// Pixel corners in window coordinates, y down, as the software device's
// pre-transformed vertices (whose -0.5 shift GL's pixel centres already have).
void quad(float x0, float y0, float x1, float y1, float u1, float v1, uint32_t argb)
{
    glColor4ub(GLubyte(argb >> 16), GLubyte(argb >> 8), GLubyte(argb), GLubyte(argb >> 24));
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(u1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(0, v1);
    glVertex2f(x0, y1);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glEnd();
}

struct Scene {
    GLuint background = 0, layer = 0, sprite = 0;
    std::vector<std::pair<float, float>> spots;
};

Scene makeScene()
{
    Scene scene;
    // Filtering is a texture setting in GL 1.x: point for the background and
    // the sprites, linear for the layer, as the software device samples them.
    scene.background = uploadTexture(1024, 1024, 1, false, GL_NEAREST);
    scene.layer = uploadTexture(512, 512, 2, true, GL_LINEAR);
    scene.sprite = uploadTexture(64, 64, 3, true, GL_NEAREST);
    uint32_t seed = 7;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>((seed >> 8) % (kWidth - 64));
        seed = seed * 1664525u + 1013904223u;
        const float y = static_cast<float>((seed >> 8) % (kHeight - 64));
        scene.spots.emplace_back(x, y);
    }
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return scene;
}

void drawFrame(const Scene& scene)
{
    glBindTexture(GL_TEXTURE_2D, scene.background);
    glDisable(GL_BLEND);
    quad(0, 0, kWidth, kHeight, 1.0f, 0.75f, 0xFFFFFFFFu);
    glBindTexture(GL_TEXTURE_2D, scene.layer);
    glEnable(GL_BLEND);
    for (int i = 0; i < 8; ++i)
        quad(0, 0, kWidth, kHeight, 0.8f, 0.75f, 0x80FFFFFFu);
    glBindTexture(GL_TEXTURE_2D, scene.sprite);
    for (const auto& [x, y] : scene.spots)
        quad(x, y, x + 64, y + 64, 1.0f, 1.0f, 0xFFFFFFFFu);
    glFinish();
}

// llvmpipe names its rasteriser threads "llvmpipe-N".
int countRasterThreads()
{
    int count = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char name[64] = {};
            if (std::fgets(name, sizeof name, f) && std::strncmp(name, "llvmpipe-", 9) == 0)
                ++count;
            std::fclose(f);
        }
    }
    ::closedir(dir);
    return count;
}

// The child's whole life: never returns to the benchmark's code.
[[noreturn]] void runChild(int fd, int threads)
{
    const std::string count = std::to_string(threads);
    ::setenv("LP_NUM_THREADS", count.c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    // A driver without OpenGL, forced for the benchmarks that need no
    // screen, would leave the peer without a context.
    if (const char* driver = std::getenv("SDL_VIDEODRIVER");
        driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        ::unsetenv("SDL_VIDEODRIVER");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        sendStatus(fd, std::string("no display: ") + SDL_GetError(), 0);
        ::_exit(1);
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("GlPeerBench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth,
                                          kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        sendStatus(fd, std::string("no GL context: ") + SDL_GetError(), 0);
        ::_exit(1);
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer || !std::strstr(renderer, "llvmpipe")) {
        sendStatus(fd, std::string("not llvmpipe: ") + (renderer ? renderer : "no renderer"), 0);
        ::_exit(1);
    }
    const Scene scene = makeScene();
    // One frame first, so shader compilation and texture residency are not
    // counted as drawing.
    drawFrame(scene);
    if (glGetError() != GL_NO_ERROR) {
        sendStatus(fd, "GL error drawing the frame", 0);
        ::_exit(1);
    }
    sendStatus(fd, "", countRasterThreads());

    char request = 0;
    while (readAll(fd, &request, 1) && request == kDrawFrame) {
        const auto start = std::chrono::steady_clock::now();
        drawFrame(scene);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!sendAll(fd, &seconds, sizeof seconds))
            break;
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    // _exit: the child must not run the benchmark's exit handlers or flush
    // the output it inherited.
    ::_exit(0);
}

void GlPeerReferenceFrame(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        state.SkipWithError("cannot start the drawing process");
        return;
    }
    if (child == 0) {
        ::close(fds[0]);
        runChild(fds[1], threads);
    }
    ::close(fds[1]);
    const int fd = fds[0];

    uint32_t length = 0;
    std::string error;
    int32_t rasterThreads = 0;
    bool ready = readAll(fd, &length, sizeof length) && length < 4096;
    if (ready) {
        error.resize(length);
        ready = readAll(fd, error.data(), length) && readAll(fd, &rasterThreads, sizeof rasterThreads);
    }
    if (!ready || !error.empty()) {
        ::close(fd);
        ::waitpid(child, nullptr, 0);
        state.SkipWithError(ready ? error.c_str() : "the drawing process failed");
        return;
    }

    bool lost = false;
    for (auto _ : state) {
        double seconds = 0;
        if (!sendAll(fd, &kDrawFrame, 1) || !readAll(fd, &seconds, sizeof seconds)) {
            lost = true;
            state.SkipWithError("the drawing process stopped");
            break;
        }
        state.SetIterationTime(seconds);
    }
    sendAll(fd, &kQuit, 1);
    ::close(fd);
    ::waitpid(child, nullptr, 0);
    if (lost)
        return;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 8.3e6 / 1e6,
                                                  benchmark::Counter::kIsRate);
    state.counters["lpThreads"] = rasterThreads;
    state.SetLabel("llvmpipe");
}

// Argument: LP_NUM_THREADS of the drawing process.
BENCHMARK(GlPeerReferenceFrame)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
