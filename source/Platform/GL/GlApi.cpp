/*
 * Fills a table of OpenGL function pointers from the driver and works out which optional features
 * the current context offers. Compile-time checks first compare the renderer's own types,
 * signatures and enumerant values with the system headers, so a mismatch stops the build. At run
 * time loadGlFunctions gathers the pointers in a local table, publishes it, then probes the driver
 * through it to fill the capabilities. Both results live in file-level objects that the accessors
 * return by reference, so the load has to succeed with a current context before a caller uses an
 * entry.
 */
#include "Platform/GL/GlApi.h"

// glext.h declares prototypes for the newer entry points only when this macro is set before the
// include; the signature check below takes their addresses.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cstring>
#include <type_traits>

namespace platform {

// The table's types and enumerants are the system headers' own.
static_assert(std::is_same_v<gl::Enum, GLenum> && std::is_same_v<gl::Uint, GLuint> &&
              std::is_same_v<gl::Int, GLint> && std::is_same_v<gl::Sizei, GLsizei> &&
              std::is_same_v<gl::Boolean, GLboolean> && std::is_same_v<gl::Float, GLfloat> &&
              std::is_same_v<gl::Double, GLdouble> && std::is_same_v<gl::Bitfield, GLbitfield> &&
              std::is_same_v<gl::Sizeiptr, GLsizeiptr> && std::is_same_v<gl::Char, GLchar> &&
              std::is_same_v<gl::Ubyte, GLubyte>);

// Compares a table member's pointer type with the type of the header's prototype, for example
// gl::Api::Enable with &::glEnable. The operand of decltype is not evaluated, so the check needs
// the declaration but creates no link dependency on the function.
#define HO_GL_CHECK_SIGNATURE(result, name, params, required)                                                      \
    static_assert(std::is_same_v<decltype(gl::Api::name), decltype(&::gl##name)>, "gl" #name);
// Expands to one assertion per row of the list, so a new row is checked here without further work.
HO_GL_FUNCTIONS(HO_GL_CHECK_SIGNATURE)
#undef HO_GL_CHECK_SIGNATURE

#define HO_GL_CHECK_ENUM(ours, theirs) static_assert(gl::ours == theirs, #theirs);
HO_GL_CHECK_ENUM(POINTS, GL_POINTS)
HO_GL_CHECK_ENUM(LINES, GL_LINES)
HO_GL_CHECK_ENUM(TRIANGLES, GL_TRIANGLES)
HO_GL_CHECK_ENUM(TRIANGLE_STRIP, GL_TRIANGLE_STRIP)
HO_GL_CHECK_ENUM(TRIANGLE_FAN, GL_TRIANGLE_FAN)
HO_GL_CHECK_ENUM(QUADS, GL_QUADS)
HO_GL_CHECK_ENUM(SRC_COLOR, GL_SRC_COLOR)
HO_GL_CHECK_ENUM(ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR)
HO_GL_CHECK_ENUM(SRC_ALPHA, GL_SRC_ALPHA)
HO_GL_CHECK_ENUM(ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)
HO_GL_CHECK_ENUM(DST_ALPHA, GL_DST_ALPHA)
HO_GL_CHECK_ENUM(ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA)
HO_GL_CHECK_ENUM(DST_COLOR, GL_DST_COLOR)
HO_GL_CHECK_ENUM(ONE_MINUS_DST_COLOR, GL_ONE_MINUS_DST_COLOR)
HO_GL_CHECK_ENUM(SRC_ALPHA_SATURATE, GL_SRC_ALPHA_SATURATE)
HO_GL_CHECK_ENUM(NEVER, GL_NEVER)
HO_GL_CHECK_ENUM(LESS, GL_LESS)
HO_GL_CHECK_ENUM(EQUAL, GL_EQUAL)
HO_GL_CHECK_ENUM(LEQUAL, GL_LEQUAL)
HO_GL_CHECK_ENUM(ALWAYS, GL_ALWAYS)
HO_GL_CHECK_ENUM(KEEP, GL_KEEP)
HO_GL_CHECK_ENUM(REPLACE, GL_REPLACE)
HO_GL_CHECK_ENUM(CW, GL_CW)
HO_GL_CHECK_ENUM(CCW, GL_CCW)
HO_GL_CHECK_ENUM(FRONT, GL_FRONT)
HO_GL_CHECK_ENUM(BACK, GL_BACK)
HO_GL_CHECK_ENUM(FRONT_AND_BACK, GL_FRONT_AND_BACK)
HO_GL_CHECK_ENUM(CULL_FACE, GL_CULL_FACE)
HO_GL_CHECK_ENUM(LIGHTING, GL_LIGHTING)
HO_GL_CHECK_ENUM(DEPTH_TEST, GL_DEPTH_TEST)
HO_GL_CHECK_ENUM(STENCIL_TEST, GL_STENCIL_TEST)
HO_GL_CHECK_ENUM(BLEND, GL_BLEND)
HO_GL_CHECK_ENUM(SCISSOR_TEST, GL_SCISSOR_TEST)
HO_GL_CHECK_ENUM(TEXTURE_2D, GL_TEXTURE_2D)
HO_GL_CHECK_ENUM(TEXTURE_RECTANGLE, GL_TEXTURE_RECTANGLE_ARB)
HO_GL_CHECK_ENUM(NORMALIZE, GL_NORMALIZE)
HO_GL_CHECK_ENUM(COLOR_MATERIAL, GL_COLOR_MATERIAL)
HO_GL_CHECK_ENUM(LIGHT0, GL_LIGHT0)
HO_GL_CHECK_ENUM(AMBIENT, GL_AMBIENT)
HO_GL_CHECK_ENUM(DIFFUSE, GL_DIFFUSE)
HO_GL_CHECK_ENUM(SPECULAR, GL_SPECULAR)
HO_GL_CHECK_ENUM(POSITION, GL_POSITION)
HO_GL_CHECK_ENUM(SPOT_DIRECTION, GL_SPOT_DIRECTION)
HO_GL_CHECK_ENUM(SPOT_EXPONENT, GL_SPOT_EXPONENT)
HO_GL_CHECK_ENUM(SPOT_CUTOFF, GL_SPOT_CUTOFF)
HO_GL_CHECK_ENUM(CONSTANT_ATTENUATION, GL_CONSTANT_ATTENUATION)
HO_GL_CHECK_ENUM(LINEAR_ATTENUATION, GL_LINEAR_ATTENUATION)
HO_GL_CHECK_ENUM(QUADRATIC_ATTENUATION, GL_QUADRATIC_ATTENUATION)
HO_GL_CHECK_ENUM(EMISSION, GL_EMISSION)
HO_GL_CHECK_ENUM(SHININESS, GL_SHININESS)
HO_GL_CHECK_ENUM(LIGHT_MODEL_AMBIENT, GL_LIGHT_MODEL_AMBIENT)
HO_GL_CHECK_ENUM(MODELVIEW, GL_MODELVIEW)
HO_GL_CHECK_ENUM(PROJECTION, GL_PROJECTION)
HO_GL_CHECK_ENUM(VERTEX_ARRAY, GL_VERTEX_ARRAY)
HO_GL_CHECK_ENUM(NORMAL_ARRAY, GL_NORMAL_ARRAY)
HO_GL_CHECK_ENUM(COLOR_ARRAY, GL_COLOR_ARRAY)
HO_GL_CHECK_ENUM(TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY)
HO_GL_CHECK_ENUM(BYTE, GL_BYTE)
HO_GL_CHECK_ENUM(UNSIGNED_BYTE, GL_UNSIGNED_BYTE)
HO_GL_CHECK_ENUM(INT, GL_INT)
HO_GL_CHECK_ENUM(UNSIGNED_INT, GL_UNSIGNED_INT)
HO_GL_CHECK_ENUM(FLOAT, GL_FLOAT)
HO_GL_CHECK_ENUM(UNSIGNED_INT_8_8_8_8_REV, GL_UNSIGNED_INT_8_8_8_8_REV)
HO_GL_CHECK_ENUM(RGB, GL_RGB)
HO_GL_CHECK_ENUM(RGBA, GL_RGBA)
HO_GL_CHECK_ENUM(BGR, GL_BGR)
HO_GL_CHECK_ENUM(BGRA, GL_BGRA)
HO_GL_CHECK_ENUM(RGBA8, GL_RGBA8)
HO_GL_CHECK_ENUM(RGB8, GL_RGB8)
HO_GL_CHECK_ENUM(DEPTH_COMPONENT16, GL_DEPTH_COMPONENT16)
HO_GL_CHECK_ENUM(DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8)
HO_GL_CHECK_ENUM(STENCIL_INDEX8, GL_STENCIL_INDEX8)
HO_GL_CHECK_ENUM(COMPRESSED_RGB_S3TC_DXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT)
HO_GL_CHECK_ENUM(COMPRESSED_RGBA_S3TC_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)
HO_GL_CHECK_ENUM(TEXTURE_MAG_FILTER, GL_TEXTURE_MAG_FILTER)
HO_GL_CHECK_ENUM(TEXTURE_MIN_FILTER, GL_TEXTURE_MIN_FILTER)
HO_GL_CHECK_ENUM(TEXTURE_WRAP_S, GL_TEXTURE_WRAP_S)
HO_GL_CHECK_ENUM(TEXTURE_WRAP_T, GL_TEXTURE_WRAP_T)
HO_GL_CHECK_ENUM(NEAREST, GL_NEAREST)
HO_GL_CHECK_ENUM(LINEAR, GL_LINEAR)
HO_GL_CHECK_ENUM(CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)
HO_GL_CHECK_ENUM(REPEAT, GL_REPEAT)
HO_GL_CHECK_ENUM(MIRRORED_REPEAT, GL_MIRRORED_REPEAT)
HO_GL_CHECK_ENUM(TEXTURE_WIDTH, GL_TEXTURE_WIDTH)
HO_GL_CHECK_ENUM(TEXTURE_HEIGHT, GL_TEXTURE_HEIGHT)
HO_GL_CHECK_ENUM(TEXTURE_INTERNAL_FORMAT, GL_TEXTURE_INTERNAL_FORMAT)
HO_GL_CHECK_ENUM(UNPACK_ALIGNMENT, GL_UNPACK_ALIGNMENT)
HO_GL_CHECK_ENUM(PACK_ALIGNMENT, GL_PACK_ALIGNMENT)
HO_GL_CHECK_ENUM(UNPACK_ROW_LENGTH, GL_UNPACK_ROW_LENGTH)
HO_GL_CHECK_ENUM(TEXTURE_ENV, GL_TEXTURE_ENV)
HO_GL_CHECK_ENUM(TEXTURE_ENV_MODE, GL_TEXTURE_ENV_MODE)
HO_GL_CHECK_ENUM(MODULATE, GL_MODULATE)
HO_GL_CHECK_ENUM(COMBINE, GL_COMBINE)
HO_GL_CHECK_ENUM(COMBINE_RGB, GL_COMBINE_RGB)
HO_GL_CHECK_ENUM(COMBINE_ALPHA, GL_COMBINE_ALPHA)
HO_GL_CHECK_ENUM(SOURCE0_RGB, GL_SOURCE0_RGB)
HO_GL_CHECK_ENUM(SOURCE1_RGB, GL_SOURCE1_RGB)
HO_GL_CHECK_ENUM(SOURCE0_ALPHA, GL_SOURCE0_ALPHA)
HO_GL_CHECK_ENUM(SOURCE1_ALPHA, GL_SOURCE1_ALPHA)
HO_GL_CHECK_ENUM(OPERAND0_RGB, GL_OPERAND0_RGB)
HO_GL_CHECK_ENUM(OPERAND0_ALPHA, GL_OPERAND0_ALPHA)
HO_GL_CHECK_ENUM(OPERAND1_ALPHA, GL_OPERAND1_ALPHA)
HO_GL_CHECK_ENUM(PREVIOUS, GL_PREVIOUS)
HO_GL_CHECK_ENUM(TEXTURE, GL_TEXTURE)
HO_GL_CHECK_ENUM(PRIMARY_COLOR, GL_PRIMARY_COLOR)
HO_GL_CHECK_ENUM(TEXTURE0, GL_TEXTURE0)
HO_GL_CHECK_ENUM(TEXTURE1, GL_TEXTURE1)
HO_GL_CHECK_ENUM(COLOR_BUFFER_BIT, GL_COLOR_BUFFER_BIT)
HO_GL_CHECK_ENUM(CLIENT_VERTEX_ARRAY_BIT, GL_CLIENT_VERTEX_ARRAY_BIT)
HO_GL_CHECK_ENUM(DEPTH_BUFFER_BIT, GL_DEPTH_BUFFER_BIT)
HO_GL_CHECK_ENUM(STENCIL_BUFFER_BIT, GL_STENCIL_BUFFER_BIT)
HO_GL_CHECK_ENUM(VENDOR, GL_VENDOR)
HO_GL_CHECK_ENUM(RENDERER, GL_RENDERER)
HO_GL_CHECK_ENUM(VERSION, GL_VERSION)
HO_GL_CHECK_ENUM(EXTENSIONS, GL_EXTENSIONS)
HO_GL_CHECK_ENUM(MAX_TEXTURE_SIZE, GL_MAX_TEXTURE_SIZE)
HO_GL_CHECK_ENUM(VIEWPORT, GL_VIEWPORT)
HO_GL_CHECK_ENUM(STENCIL_BITS, GL_STENCIL_BITS)
HO_GL_CHECK_ENUM(MAX_TEXTURE_UNITS, GL_MAX_TEXTURE_UNITS)
HO_GL_CHECK_ENUM(FRAMEBUFFER, GL_FRAMEBUFFER)
HO_GL_CHECK_ENUM(RENDERBUFFER, GL_RENDERBUFFER)
HO_GL_CHECK_ENUM(COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT0)
HO_GL_CHECK_ENUM(DEPTH_ATTACHMENT, GL_DEPTH_ATTACHMENT)
HO_GL_CHECK_ENUM(DEPTH_STENCIL_ATTACHMENT, GL_DEPTH_STENCIL_ATTACHMENT)
HO_GL_CHECK_ENUM(FRAMEBUFFER_COMPLETE, GL_FRAMEBUFFER_COMPLETE)
HO_GL_CHECK_ENUM(ARRAY_BUFFER, GL_ARRAY_BUFFER)
HO_GL_CHECK_ENUM(STATIC_DRAW, GL_STATIC_DRAW)
HO_GL_CHECK_ENUM(FRAGMENT_SHADER, GL_FRAGMENT_SHADER)
HO_GL_CHECK_ENUM(VERTEX_SHADER, GL_VERTEX_SHADER)
HO_GL_CHECK_ENUM(COMPILE_STATUS, GL_COMPILE_STATUS)
HO_GL_CHECK_ENUM(LINK_STATUS, GL_LINK_STATUS)
HO_GL_CHECK_ENUM(INFO_LOG_LENGTH, GL_INFO_LOG_LENGTH)
HO_GL_CHECK_ENUM(FRAGMENT_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB)
HO_GL_CHECK_ENUM(PROGRAM_FORMAT_ASCII_ARB, GL_PROGRAM_FORMAT_ASCII_ARB)
HO_GL_CHECK_ENUM(PROGRAM_ERROR_POSITION_ARB, GL_PROGRAM_ERROR_POSITION_ARB)
HO_GL_CHECK_ENUM(PROGRAM_ERROR_STRING_ARB, GL_PROGRAM_ERROR_STRING_ARB)
#undef HO_GL_CHECK_ENUM

namespace {

// Assigned as a whole by loadGlFunctions, either from a complete load or back to nulls, so a
// half-filled table is not published.
gl::Api table;
// Describes the context that table was loaded from; the two are set and cleared together in
// loadGlFunctions.
gl::Capabilities capabilities;

} // namespace

// The reference stays valid across reloads because the table is overwritten in place, but a
// function pointer copied out of it keeps its old value.
const gl::Api& glApi()
{
    return table;
}

// Reads as all false and zero before the first successful load and again after a failed one.
const gl::Capabilities& glCapabilities()
{
    return capabilities;
}

// Searches the driver's space-separated extension string for a whole entry. It reads the
// file-level table, so during a load it works only once that table has been assigned.
bool glHasExtension(const char* name)
{
    // Before a load GetString is null, which makes the answer false instead of a crash. An empty
    // name is refused because strstr would match it at once and the loop, stepping by a length of
    // 0, would not advance.
    if (!table.GetString || !name || !*name)
        return false;
    const char* list = reinterpret_cast<const char*>(table.GetString(GL_EXTENSIONS));
    // GetString returns null on error, for instance in a core profile context, where this query no
    // longer exists; the extension then counts as absent.
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    // Stepping over the whole match cannot skip a later entry: for a name without spaces, the
    // matched text holds no space, so no new entry begins inside it.
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        // A bare strstr hit may be part of a longer name. Looking for "GL_EXT_texture" in
        // "GL_EXT_texture3D GL_EXT_texture" hits the first entry, where the next character is '3',
        // and goes on to the second, which ends at the terminator.
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// Works in a fixed order: check the context, load into a local copy, publish the table, then
// probe. The probing uses the published table, through glHasExtension as well as directly, so it
// cannot move ahead of that assignment.
bool loadGlFunctions()
{
    // Entry points are looked up for the current context. Without one, the old pointers are
    // dropped too, so that callers do not keep using those of an earlier context.
    if (!SDL_GL_GetCurrentContext()) {
        table = {};
        capabilities = {};
        return false;
    }
    gl::Api loaded;
    bool complete = true;
// The lookup adds the "gl" prefix that the member names leave out, so Enable is found as
// "glEnable". A missing optional entry just stays null; a missing required one clears the flag,
// while the remaining rows are still looked up.
#define HO_GL_LOAD(result, name, params, required)                                                                 \
    loaded.name = reinterpret_cast<decltype(loaded.name)>(SDL_GL_GetProcAddress("gl" #name));                     \
    if (required && !loaded.name)                                                                                  \
        complete = false;
    HO_GL_FUNCTIONS(HO_GL_LOAD)
#undef HO_GL_LOAD
    if (!complete) {
        // A refused context also discards a table loaded earlier, leaving the same empty state as
        // when there is no context.
        table = {};
        capabilities = {};
        return false;
    }
    // Has to come before the probing below: glHasExtension reads this table and would answer false
    // while GetString is null.
    table = loaded;

    gl::Capabilities caps;
    // Any one of the three names will do, since they are different names for the same rectangle
    // texture feature.
    caps.nonSquareTextures = glHasExtension("GL_ARB_texture_rectangle") || glHasExtension("GL_EXT_texture_rectangle") ||
                             glHasExtension("GL_NV_texture_rectangle");
    // Both the extension and the pointers are asked for, because some platforms return a non-null
    // address even for functions the context does not support. The looked-up names carry no EXT
    // suffix, so a driver that offers only the suffixed ones leaves them null and the flag false.
    caps.framebufferObjects = (glHasExtension("GL_ARB_framebuffer_object") || glHasExtension("GL_EXT_framebuffer_object")) &&
                              table.GenFramebuffers && table.DeleteFramebuffers && table.BindFramebuffer &&
                              table.FramebufferTexture2D && table.CheckFramebufferStatus && table.GenRenderbuffers &&
                              table.DeleteRenderbuffers && table.BindRenderbuffer && table.RenderbufferStorage &&
                              table.FramebufferRenderbuffer;
    // GetIntegerv leaves its output untouched on error, so the starting value of 1 makes a context
    // that rejects this query report no multitexture.
    GLint units = 1;
    table.GetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    caps.multitexture = units >= 2;
    caps.compressedTextures = glHasExtension("GL_EXT_texture_compression_s3tc");
    // Decided by the pointers alone, with no look at the extension list, as is the GLSL flag
    // below.
    caps.bufferObjects = table.GenBuffers && table.DeleteBuffers && table.BindBuffer && table.BufferData;
    caps.glsl = table.CreateProgram && table.DeleteProgram && table.CreateShader && table.DeleteShader &&
                table.ShaderSource && table.CompileShader && table.GetShaderiv && table.GetShaderInfoLog &&
                table.AttachShader && table.LinkProgram && table.GetProgramiv && table.GetProgramInfoLog &&
                table.UseProgram && table.GetUniformLocation && table.Uniform1i && table.Uniform4f;
    // The extension name must be listed and the five ARB entry points present before the flag is
    // set.
    caps.fragmentPrograms = glHasExtension("GL_ARB_fragment_program") && table.GenProgramsARB &&
                            table.DeleteProgramsARB && table.BindProgramARB && table.ProgramStringARB &&
                            table.ProgramLocalParameter4fARB;
    GLint value = 0;
    table.GetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    caps.maxTextureSize = value;
    // Reset so that a rejected stencil query yields 0 bits and not the texture size still held in
    // the variable.
    value = 0;
    table.GetIntegerv(GL_STENCIL_BITS, &value);
    caps.stencilBits = value;
    // Empties the error flags the probing queries may have raised; otherwise the renderer's first
    // GetError would report an error it did not cause. Several flags can be pending, hence the
    // loop.
    while (table.GetError() != GL_NO_ERROR) {
    }
    // Published last, once all fields are worked out.
    capabilities = caps;
    return true;
}

} // namespace platform
