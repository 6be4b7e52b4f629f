/*
 * Builds, feeds and frees OpenGL fragment programs of two kinds, ARB assembly and GLSL. One name,
 * m_program, holds either, and m_glsl tells which family of calls it belongs to. loadShader and
 * compileShaderFile drop the old program first and store a new name only once the driver has
 * accepted it. After that bind and unbind switch the program on and off, and the setters act only
 * on the kind they fit. The class checks shadersSupported before its OpenGL calls, as they need a
 * live context.
 */
#include "Engine/Graphics/KPixelShaderGL.h"

#include "Engine/Window/KWindowGL.h"
#include "Platform/GL/GlApi.h"

#include <cstdio>
#include <vector>

namespace gl = platform::gl;

namespace {

KObjectList<KPixelShaderGL> shaders;

const gl::Api& api()
{
    return platform::glApi();
}

// The information log of a shader or a program, at most 1023 characters.
template <class GetLog>
std::string infoLog(GetLog getLog)
{
    // The zeroed buffer and the limit of 1023 keep a closing zero in place. The length the driver
    // reports is clamped to 0 to 1023 before it is used, so the string cannot reach past the
    // buffer.
    char buffer[1024] = {};
    gl::Sizei length = 0;
    getLog(static_cast<gl::Sizei>(sizeof buffer - 1), &length, buffer);
    if (length < 0)
        length = 0;
    if (length > static_cast<gl::Sizei>(sizeof buffer - 1))
        length = sizeof buffer - 1;
    return std::string(buffer, static_cast<size_t>(length));
}

} // namespace

KPixelShaderGL::KPixelShaderGL()
{
    shaders.append(this);
}

KPixelShaderGL::~KPixelShaderGL()
{
    // The program goes while the object is still whole; after this the list no longer points to
    // it.
    freeShader();
    shaders.remove(this);
}

bool KPixelShaderGL::shadersSupported() const
{
    KWindowGL* window = getGLWindow();
    return window && window->hasContext() && window->getCapabilities().shaders;
}

void KPixelShaderGL::freeShader()
{
    // Without a window, context or shader support no OpenGL call can be made, so the name is
    // merely forgotten below.
    if (m_program != -1 && shadersSupported()) {
        KWindowGL* window = getGLWindow();
        // The window lets go of the shader while m_program and m_glsl are still set: unbind
        // returns at once when m_program is -1, and it needs m_glsl to choose its calls.
        if (window->getCurrentPixelShader() == this)
            window->setPixelShader(nullptr);
        const auto name = static_cast<gl::Uint>(m_program);
        if (m_glsl)
            api().DeleteProgram(name);
        else
            api().DeleteProgramsARB(1, &name);
    }
    m_program = -1;
    m_glsl = false;
}

bool KPixelShaderGL::loadShader(const char* path)
{
    // A lack of support returns before freeShader and so leaves an earlier program in place; a
    // failure further down leaves the shader without one.
    if (!shadersSupported() || !platform::glCapabilities().fragmentPrograms)
        return false;
    freeShader();
    std::string text;
    if (!loadSourceText(path, text))
        return false;
    reportBinaryShaderText(path, text);
    gl::Uint name = 0;
    api().GenProgramsARB(1, &name);
    api().BindProgramARB(gl::FRAGMENT_PROGRAM_ARB, name);
    // Error flags left by earlier calls are emptied here, so that the GetError after
    // ProgramStringARB speaks of this program only.
    while (api().GetError() != 0) {
    }
    api().ProgramStringARB(gl::FRAGMENT_PROGRAM_ARB, gl::PROGRAM_FORMAT_ASCII_ARB,
                           static_cast<gl::Sizei>(text.size()), text.data());
    // A program the driver refuses would otherwise pass as loaded and draw
    // nothing.
    gl::Int errorPosition = -1;
    // The position stays -1 for an accepted program; otherwise it is the offset in the text where
    // the driver stopped. Either sign, an error flag or a position, counts as a refusal.
    api().GetIntegerv(gl::PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    const bool failed = api().GetError() != 0 || errorPosition != -1;
    api().BindProgramARB(gl::FRAGMENT_PROGRAM_ARB, 0);
    if (failed) {
        const auto* message = reinterpret_cast<const char*>(api().GetString(gl::PROGRAM_ERROR_STRING_ARB));
        std::fprintf(stderr, "%s: fragment program error at %d\n%s\n", path, errorPosition, message ? message : "");
        api().DeleteProgramsARB(1, &name);
        return false;
    }
    m_program = static_cast<int>(name);
    m_glsl = false;
    return true;
}

bool KPixelShaderGL::compileShaderFile(const char* path)
{
    if (!shadersSupported() || !platform::glCapabilities().glsl)
        return false;
    freeShader();
    const std::string vertexPath = getDefaultVertexShaderPath(path);
    std::string vertexText, fragmentText;
    // A null path ends here: its vertex path is plain "default_vertex.vsh", but readShaderText
    // refuses the null fragment path. That is why this message guards `path`.
    if (!loadSourceText(vertexPath.c_str(), vertexText) || !loadSourceText(path, fragmentText)) {
        std::fprintf(stderr, "%s: GLSL error\n%s\n", path ? path : "", "Cannot load vertex and fragment shaders");
        return false;
    }
    // Binary data is only reported; the build goes on, and the compiler has the last word.
    reportBinaryShaderText(vertexPath.c_str(), vertexText);
    reportBinaryShaderText(path, fragmentText);
    const gl::Uint program = api().CreateProgram();
    const gl::Uint vertex = api().CreateShader(gl::VERTEX_SHADER);
    const gl::Uint fragment = api().CreateShader(gl::FRAGMENT_SHADER);
    const char* vertexSource = vertexText.c_str();
    const char* fragmentSource = fragmentText.c_str();
    // With no lengths given, OpenGL reads each source up to its first zero byte, which c_str
    // guarantees at the end.
    api().ShaderSource(vertex, 1, &vertexSource, nullptr);
    api().CompileShader(vertex);
    api().ShaderSource(fragment, 1, &fragmentSource, nullptr);
    api().CompileShader(fragment);

    // Every failure below releases what was made (the program and both
    // shaders) so that a shader that fails to build leaks nothing.
    auto fail = [&](const char* what, const std::string& log) {
        std::fprintf(stderr, "%s: GLSL %s error\n%s\n", path, what, log.c_str());
        api().DeleteShader(vertex);
        api().DeleteShader(fragment);
        api().DeleteProgram(program);
        return false;
    };
    gl::Int status = 0;
    api().GetShaderiv(vertex, gl::COMPILE_STATUS, &status);
    // The vertex shader is judged first, so when both fail to compile only its log is printed.
    if (status != 1)
        return fail("vertex", infoLog([&](gl::Sizei n, gl::Sizei* l, char* b) { api().GetShaderInfoLog(vertex, n, l, b); }));
    status = 0;
    api().GetShaderiv(fragment, gl::COMPILE_STATUS, &status);
    if (status != 1)
        return fail("fragment",
                    infoLog([&](gl::Sizei n, gl::Sizei* l, char* b) { api().GetShaderInfoLog(fragment, n, l, b); }));
    api().AttachShader(program, vertex);
    api().AttachShader(program, fragment);
    api().LinkProgram(program);
    // A program that does not link cannot be used: it is reported like a
    // compile error instead of being kept.
    status = 0;
    api().GetProgramiv(program, gl::LINK_STATUS, &status);
    if (status != 1)
        return fail("link", infoLog([&](gl::Sizei n, gl::Sizei* l, char* b) { api().GetProgramInfoLog(program, n, l, b); }));
    // The program keeps its shaders; they go with it.
    api().DeleteShader(vertex);
    api().DeleteShader(fragment);
    m_program = static_cast<int>(program);
    m_glsl = true;
    return true;
}

void KPixelShaderGL::setLocalParameter(int index, float x, float y, float z, float w)
{
    // m_glsl must be false here, as local parameters exist for ARB programs only; uniforms are the
    // GLSL counterpart.
    if (!shadersSupported() || m_program == -1 || m_glsl || index < 0)
        return;
    api().BindProgramARB(gl::FRAGMENT_PROGRAM_ARB, static_cast<gl::Uint>(m_program));
    api().ProgramLocalParameter4fARB(gl::FRAGMENT_PROGRAM_ARB, static_cast<gl::Uint>(index), x, y, z, w);
}

int KPixelShaderGL::getUniformLocation(const char* name)
{
    // Returning -1 for a missing program, an ARB program or a null name matches what OpenGL gives
    // for an unknown uniform, so the setters need a single test.
    if (!shadersSupported() || m_program == -1 || !m_glsl || !name)
        return -1;
    return api().GetUniformLocation(static_cast<gl::Uint>(m_program), name);
}

void KPixelShaderGL::setUniform4ByName(const char* name, float x, float y, float z, float w)
{
    const int location = getUniformLocation(name);
    if (location < 0)
        return;
    // Uniforms go to the program in use: this one, for the call.
    api().UseProgram(static_cast<gl::Uint>(m_program));
    api().Uniform4f(location, x, y, z, w);
    // The window needs no null check: a location of 0 or more means that shadersSupported has just
    // found it.
    KPixelShaderGL* current = getGLWindow()->getCurrentPixelShader();
    // Puts back what the window had in use. Another GLSL shader gets its program again; with an
    // ARB shader or none current, the GLSL program in use becomes 0.
    if (current != this)
        api().UseProgram(current && current->m_glsl ? static_cast<gl::Uint>(current->m_program) : 0);
}

void KPixelShaderGL::setUniformByName(const char* name, int value)
{
    const int location = getUniformLocation(name);
    if (location < 0)
        return;
    api().UseProgram(static_cast<gl::Uint>(m_program));
    // A sampler takes its texture unit as an integer; OpenGL refuses the float calls for it.
    api().Uniform1i(location, value);
    KPixelShaderGL* current = getGLWindow()->getCurrentPixelShader();
    if (current != this)
        api().UseProgram(current && current->m_glsl ? static_cast<gl::Uint>(current->m_program) : 0);
}

bool KPixelShaderGL::loadSourceText(const char* path, std::string& text)
{
    return readShaderText(path, text);
}

std::string KPixelShaderGL::getDefaultVertexShaderPath(const char* path)
{
    return defaultVertexShaderPath(path);
}

std::string defaultVertexShaderPath(const char* path)
{
    std::string folder = path ? path : "";
    const size_t slash = folder.find_last_of('/');
    // "fx/glow.psh" has its last '/' at 2, so the first 3 characters, "fx/", are kept and the
    // result is "fx/default_vertex.vsh". A path without '/' gives the bare file name; '\' does not
    // count as a separator here.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return folder + "default_vertex.vsh";
}

void reportDamagedGlslFiles(const char* path)
{
    std::string text;
    const std::string vertexPath = defaultVertexShaderPath(path);
    // The two files are checked separately, so a missing vertex shader does not keep the fragment
    // shader from being checked.
    if (readShaderText(vertexPath.c_str(), text))
        reportBinaryShaderText(vertexPath.c_str(), text);
    if (readShaderText(path, text))
        reportBinaryShaderText(path, text);
}

void KPixelShaderGL::bind()
{
    if (!shadersSupported() || m_program == -1)
        return;
    if (m_glsl) {
        api().UseProgram(static_cast<gl::Uint>(m_program));
    } else {
        // An ARB program takes effect only while its target is enabled; a GLSL program needs just
        // UseProgram.
        api().Enable(gl::FRAGMENT_PROGRAM_ARB);
        api().BindProgramARB(gl::FRAGMENT_PROGRAM_ARB, static_cast<gl::Uint>(m_program));
    }
}

void KPixelShaderGL::unbind()
{
    // Must run before freeShader clears the name, or the program's state would not be switched off
    // here.
    if (!shadersSupported() || m_program == -1)
        return;
    if (m_glsl) {
        api().UseProgram(0);
    } else {
        api().BindProgramARB(gl::FRAGMENT_PROGRAM_ARB, 0);
        api().Disable(gl::FRAGMENT_PROGRAM_ARB);
    }
}
