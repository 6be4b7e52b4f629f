#include "Platform/D3D9/D3D9ShaderCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv/unified1/spirv.hpp>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define HO_HELPER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HO_HELPER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(HO_HELPER_ADDRESS_SANITIZER)
// The sanitizer's allocator: its hooks and its count of the bytes allocated
// (its interface header for them is not installed everywhere).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace platform {

namespace {

std::mutex compilerLock;

std::string wordsString(const uint32_t* w, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        for (int b = 0; b < 4; ++b) {
            const char c = static_cast<char>((w[i] >> (8 * b)) & 0xFF);
            if (c == 0)
                return s;
            s += c;
        }
    }
    return s;
}

// Gives every member of the uniform blocks its own constant register: the
// one the source names with register(cN), else the next free one in
// declaration order. Written into the member offsets (register × 16).
void assignConstantRegisters(const std::string& source, std::vector<uint32_t>& spv)
{
    std::set<uint32_t> blocks;
    std::map<std::pair<uint32_t, uint32_t>, std::string> names;
    std::vector<std::pair<size_t, std::pair<uint32_t, uint32_t>>> offsets; // word index of the offset, member
    for (size_t i = 5; i < spv.size();) {
        const uint32_t len = spv[i] >> 16, op = spv[i] & 0xFFFF;
        if (len == 0 || i + len > spv.size())
            break;
        const uint32_t* a = spv.data() + i + 1;
        if (op == spv::OpDecorate && len >= 3 && a[1] == spv::DecorationBlock)
            blocks.insert(a[0]);
        else if (op == spv::OpMemberName && len >= 4)
            names[{a[0], a[1]}] = wordsString(a + 2, len - 3);
        else if (op == spv::OpMemberDecorate && len >= 5 && a[2] == spv::DecorationOffset)
            offsets.push_back({i + 4, {a[0], a[1]}});
        i += len;
    }
    for (uint32_t block : blocks) {
        std::map<uint32_t, size_t> members; // member → offset word
        for (const auto& [at, member] : offsets) {
            if (member.first == block)
                members[member.second] = at;
        }
        std::map<uint32_t, uint32_t> chosen;
        std::set<uint32_t> taken;
        for (const auto& [member, at] : members) {
            const std::string& name = names[{block, member}];
            if (name.empty())
                continue;
            const std::regex explicitRegister("\\b" + name + "\\s*:\\s*register\\s*\\(\\s*c([0-9]+)\\s*\\)");
            std::smatch m;
            if (std::regex_search(source, m, explicitRegister)) {
                const uint32_t reg = static_cast<uint32_t>(std::stoul(m[1].str()));
                chosen[member] = reg;
                taken.insert(reg);
            }
        }
        uint32_t next = 0;
        for (const auto& [member, at] : members) {
            uint32_t reg;
            if (auto it = chosen.find(member); it != chosen.end()) {
                reg = it->second;
            } else {
                while (taken.count(next))
                    ++next;
                reg = next;
                taken.insert(reg);
            }
            spv[at] = reg * 16;
        }
    }
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool compileHere(const std::string& source, const std::string& name, const std::string& entry,
                 std::vector<uint8_t>& code, std::string& errors)
{
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;

    glslang::TShader shader(EShLangFragment);
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    const char* label = name.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &label, 1);
    shader.setEntryPoint(entry.c_str());
    shader.setSourceEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1(); // keeps the semantics of inputs and outputs
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    const auto messages =
        static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgHlslDX9Compatible | EShMsgHlslOffsets);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        errors = trimmed(shader.getInfoLog());
        if (errors.empty())
            errors = name + ": compilation failed";
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.getIntermediate(EShLangFragment)) {
        errors = trimmed(program.getInfoLog());
        if (errors.empty())
            errors = name + ": linking failed";
        return false;
    }
    std::vector<uint32_t> spv;
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    options.validate = false;
    glslang::GlslangToSpv(*program.getIntermediate(EShLangFragment), spv, &options);
    if (spv.empty()) {
        errors = name + ": no code generated";
        return false;
    }
    assignConstantRegisters(source, spv);
    code.resize(spv.size() * 4);
    std::memcpy(code.data(), spv.data(), code.size());
    return true;
}

// How long a compilation may take before it counts as hung.
constexpr int kCompileTimeoutMs = 20000;

// The helper's exit code when its compilation needed more memory than its
// limit.
constexpr int kHelperOutOfMemory = 3;

// Ends the helper with kHelperOutOfMemory (an allocation failed).
[[noreturn]] void endOutOfMemory()
{
    ::_exit(kHelperOutOfMemory);
}

#if defined(HO_HELPER_ADDRESS_SANITIZER)
size_t helperAllocationLimit = 0;

void checkHelperAllocation(const volatile void*, size_t)
{
    if (__sanitizer_get_current_allocated_bytes() > helperAllocationLimit)
        endOutOfMemory();
}

void ignoreHelperFree(const volatile void*) {}

#else
// The private writable memory this process maps (its heap, arenas and
// stacks: what RLIMIT_DATA counts), in bytes; 0 when it cannot be read.
uint64_t dataInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "VmData:") == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024u;
    }
    return 0;
}
#endif

// Limits the memory the rest of the helper's work may take to `megabytes`
// over what it holds now (the compiler it readied is not counted); an
// allocation past it ends the helper with kHelperOutOfMemory.
void limitHelperMemory(uint32_t megabytes)
{
    const uint64_t bytes = uint64_t(megabytes) * 1024u * 1024u;
#if defined(HO_HELPER_ADDRESS_SANITIZER)
    // Under the address sanitizer every allocation maps shadow memory as
    // well and one that fails is reported at length (or hangs the report):
    // the limit counts what is allocated instead, after each allocation.
    helperAllocationLimit = __sanitizer_get_current_allocated_bytes() + bytes;
    __sanitizer_install_malloc_and_free_hooks(checkHelperAllocation, ignoreHelperFree);
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0)
        return;
    const uint64_t wanted = dataInUse() + bytes;
    if (limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max)
        limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_DATA, &limit);
    std::set_new_handler(endOutOfMemory);
#endif
}

// Sends all of `data` on a socket, waiting at most `timeoutMs` at a time for
// room.
bool sendAll(int fd, const void* data, size_t size, int timeoutMs)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        pollfd waitFor{fd, POLLOUT, 0};
        const int ready = ::poll(&waitFor, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads until the end of the stream (or a full `limit` bytes).
bool readAll(int fd, std::string& out, size_t limit)
{
    char buffer[16384];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// The helper program that compiles in a process of its own: HO_SHADER_COMPILER
// when set (empty: none), else "hoshaderc" beside the running program.
const std::string& helperPath()
{
    static const std::string path = [] {
        if (const char* chosen = std::getenv("HO_SHADER_COMPILER"))
            return std::string(chosen);
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return std::string();
        std::string p(self, static_cast<size_t>(n));
        p = p.substr(0, p.rfind('/') + 1) + "hoshaderc";
        return ::access(p.c_str(), X_OK) == 0 ? p : std::string();
    }();
    return path;
}

// A helper process with a socket on its standard input and output.
struct HelperProcess {
    pid_t pid = -1;
    int socket = -1;
};

// Starts the helper program; false when it cannot be started.
bool startHelper(HelperProcess& helper)
{
    const std::string& path = helperPath();
    if (path.empty())
        return false;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (spawned != 0) {
        ::close(sv[0]);
        return false;
    }
    helper.pid = child;
    helper.socket = sv[0];
    return true;
}

// Ends a helper that is not needed any more (or hangs) and collects it.
void stopHelper(HelperProcess& helper, bool kill)
{
    ::close(helper.socket);
    if (kill)
        ::kill(helper.pid, SIGKILL);
    int status = 0;
    while (::waitpid(helper.pid, &status, 0) < 0 && errno == EINTR) {
    }
    helper = HelperProcess();
}

// The helper started ahead of its request (prepareShaderCompiler): it
// readies the compiler while the game goes on.
std::mutex waitingLock;
HelperProcess waitingHelper;

// The HLSL front end crashes on some malformed sources (a broken parameter
// list of the entry point, found by fuzzing) and a shader file comes from
// the game's data: the compilation runs in the helper program, so a bad file
// costs its shader, never the game. Each helper compiles one request; it is
// started afresh (never a copy of this process: a copy made while another
// thread holds a lock, of the allocator for one, would wait on it for ever),
// and the next one is started as this one is taken, so that its compiler is
// ready by the time the next shader comes. It reads
// [source size:4][name size:4][entry size:4][memory limit in MB:4][source]
// [name][entry] and sends back [ok:1][code size:4][errors size:4][code][errors].
// The limits: kCompileTimeoutMs for the whole exchange, and the memory
// limit, which the helper sets on itself (RLIMIT_DATA over what it holds
// when the request comes, so that the compiler it readied meanwhile is not
// counted) before it compiles; past it the helper ends with
// kHelperOutOfMemory.
// Returns false when no helper could be started. `fresh`: a newly started
// helper takes the request, not the waiting one.
bool compileInHelper(const std::string& source, const std::string& name, const std::string& entry,
                     uint32_t memoryLimitMb, std::vector<uint8_t>& code, std::string& errors, bool& ok,
                     bool fresh = false)
{
    HelperProcess helper;
    if (!fresh) {
        std::lock_guard<std::mutex> lock(waitingLock);
        std::swap(helper, waitingHelper);
    }
    const bool startedAhead = helper.pid >= 0;
    if (!startedAhead && !startHelper(helper))
        return false;
    // A second try with a fresh helper; when none starts, the source is not
    // compiled here either (it may be one the compiler crashes on).
    auto again = [&] {
        if (!compileInHelper(source, name, entry, memoryLimitMb, code, errors, ok, true)) {
            ok = false;
            errors = name + ": the shader compiler could not be started again";
        }
        return true;
    };
    const uint32_t request[4] = {static_cast<uint32_t>(source.size()), static_cast<uint32_t>(name.size()),
                                 static_cast<uint32_t>(entry.size()), memoryLimitMb};
    bool hung = !(sendAll(helper.socket, request, sizeof request, kCompileTimeoutMs) &&
                  sendAll(helper.socket, source.data(), source.size(), kCompileTimeoutMs) &&
                  sendAll(helper.socket, name.data(), name.size(), kCompileTimeoutMs) &&
                  sendAll(helper.socket, entry.data(), entry.size(), kCompileTimeoutMs));
    if (hung && startedAhead) {
        // The helper started ahead is gone (ended from outside): a fresh one
        // takes the request.
        stopHelper(helper, true);
        return again();
    }
    ::shutdown(helper.socket, SHUT_WR);
    prepareShaderCompiler();
    std::string reply;
    while (!hung) {
        pollfd waitFor{helper.socket, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, kCompileTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            hung = true;
            break;
        }
        char buffer[16384];
        const ssize_t n = ::read(helper.socket, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    const pid_t child = helper.pid;
    ::close(helper.socket);
    if (hung)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    uint32_t sizes[2] = {0, 0};
    const bool complete = !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0 && reply.size() >= 1 + sizeof sizes &&
                          (std::memcpy(sizes, reply.data() + 1, sizeof sizes),
                           reply.size() == 1 + sizeof sizes + uint64_t(sizes[0]) + sizes[1]);
    // Only a helper that read the request sets its limit: this one ended on
    // the source, and a second try would only take as long again.
    const bool outOfMemory = !hung && WIFEXITED(status) && WEXITSTATUS(status) == kHelperOutOfMemory;
    if (!complete && !hung && !outOfMemory && startedAhead) {
        // It may have ended before it read the request (ended from outside)
        // as well as on the source: a fresh helper says which.
        return again();
    }
    if (!complete) {
        ok = false;
        if (hung)
            errors = name + ": the shader compiler did not finish";
        else if (outOfMemory)
            errors = name + ": the shader compiler ran out of memory (" + std::to_string(memoryLimitMb) + " MB)";
        else
            errors = name + ": the shader compiler failed on this source";
        return true;
    }
    ok = reply[0] == 1;
    const char* body = reply.data() + 1 + sizeof sizes;
    code.assign(body, body + sizes[0]);
    errors.assign(body + sizes[0], sizes[1]);
    return true;
}

} // namespace

bool compileShaderSource(const std::string& source, const std::string& name, const std::string& entry,
                         const std::string& profile, std::vector<uint8_t>& code, std::string& errors,
                         uint32_t memoryLimitMb)
{
    code.clear();
    errors.clear();
    if (profile != "ps_2_0") {
        errors = name + ": profile " + profile + " is not supported";
        return false;
    }
    // glslang reads past a NUL inside the text into its own faults; no
    // shader source holds one.
    if (source.find('\0') != std::string::npos) {
        errors = name + ": the source holds a NUL character";
        return false;
    }
    bool ok = false;
    if (compileInHelper(source, name, entry, memoryLimitMb, code, errors, ok))
        return ok;
    // No helper to be had: compile here, one compilation at a time.
    std::lock_guard<std::mutex> lock(compilerLock);
    return compileHere(source, name, entry, code, errors);
}

bool compileShaderFromFile(const std::string& path, const std::string& entry, const std::string& profile,
                           std::vector<uint8_t>& code, std::string& errors)
{
    code.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors = path + ": cannot open the file";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return compileShaderSource(text.str(), path, entry, profile, code, errors);
}

void prepareShaderCompiler()
{
    std::lock_guard<std::mutex> lock(waitingLock);
    if (waitingHelper.pid < 0)
        startHelper(waitingHelper);
}

int runShaderCompilerHelper(int in, int out)
{
    // A crash ends the helper quietly; the program that started it reports it.
    for (int deadly : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::signal(deadly, SIG_DFL);
    // The compiler's built-in tables take most of a compilation's time: a
    // shader of the same kind is compiled while the request comes. A helper
    // whose request never comes (its program ended) ends as soon as it knows.
    std::thread warmUp([] {
        std::vector<uint8_t> unused;
        std::string errors;
        compileHere("float4 main(float2 uv : TEXCOORD0) : COLOR { return uv.xyxy; }", "warm-up", "main", unused,
                    errors);
    });
    std::string header;
    uint32_t sizes[4] = {0, 0, 0, 0};
    std::string body;
    bool read = readAll(in, header, sizeof sizes) && header.size() == sizeof sizes;
    if (read) {
        std::memcpy(sizes, header.data(), sizeof sizes);
        const size_t total = uint64_t(sizes[0]) + sizes[1] + sizes[2];
        read = readAll(in, body, total) && body.size() == total;
    }
    if (!read) {
        warmUp.detach();
        return 1; // the caller ends the process, the warm-up with it
    }
    warmUp.join();
    limitHelperMemory(sizes[3]);
    const std::string source = body.substr(0, sizes[0]);
    const std::string name = body.substr(sizes[0], sizes[1]);
    const std::string entry = body.substr(uint64_t(sizes[0]) + sizes[1]);
    std::vector<uint8_t> code;
    std::string errors;
    const uint8_t ok = compileHere(source, name, entry, code, errors) ? 1 : 0;
    const uint32_t replySizes[2] = {static_cast<uint32_t>(code.size()), static_cast<uint32_t>(errors.size())};
    const bool sent = writeAll(out, &ok, 1) && writeAll(out, replySizes, sizeof replySizes) &&
                      writeAll(out, code.data(), code.size()) && writeAll(out, errors.data(), errors.size());
    return sent ? 0 : 1;
}

} // namespace platform
