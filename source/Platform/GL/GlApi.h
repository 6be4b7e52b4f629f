/*
 * Gives the renderer its own OpenGL vocabulary: scalar types, enumerants and a struct of function
 * pointers, none of which needs a system OpenGL header. One list macro drives the struct's members
 * here and both the signature checks and the loading in GlApi.cpp, so a function is added by
 * adding a row. A caller first makes a context current, then calls loadGlFunctions, and after that
 * calls through glApi(). Entries marked as not required may be null even then, so the matching
 * flag in glCapabilities() is to be tested before they are used.
 */
#pragma once

// The OpenGL entry points the engine's OpenGL renderer calls, loaded from the
// current context's driver, and the few enumerants it passes. The engine
// reaches OpenGL only through this table: no OpenGL header is included
// outside source/Platform/.
//
// Threads: the table is filled on the main thread when a context is made
// current for the first time and is read-only afterwards; every call must be
// made on the thread whose context is current (the main thread).

#include <cstddef>
#include <cstdint>

namespace platform {
namespace gl {

using Enum = unsigned int;
using Bitfield = unsigned int;
using Uint = unsigned int;
using Int = int;
using Sizei = int;
using Boolean = unsigned char;
using Float = float;
using Double = double;
using Char = char;
using Ubyte = unsigned char;
using Sizeiptr = ptrdiff_t;

// Enumerants (values as the OpenGL registry fixes them; the loader checks
// them against the system headers).
constexpr Enum POINTS = 0x0000, LINES = 0x0001, TRIANGLES = 0x0004, TRIANGLE_STRIP = 0x0005, TRIANGLE_FAN = 0x0006,
               QUADS = 0x0007;
// Factors for BlendFunc. ZERO and ONE share their values with POINTS and LINES, and since Enum is
// a plain unsigned int the compiler will not notice a constant passed to the wrong parameter.
constexpr Enum ZERO = 0, ONE = 1, SRC_COLOR = 0x0300, ONE_MINUS_SRC_COLOR = 0x0301, SRC_ALPHA = 0x0302,
               ONE_MINUS_SRC_ALPHA = 0x0303, DST_ALPHA = 0x0304, ONE_MINUS_DST_ALPHA = 0x0305, DST_COLOR = 0x0306,
               ONE_MINUS_DST_COLOR = 0x0307, SRC_ALPHA_SATURATE = 0x0308;
// Comparisons for DepthFunc and StencilFunc. The values 0x0204 to 0x0206, which OpenGL uses for
// the greater, not-equal and greater-or-equal tests, have no constant here.
constexpr Enum NEVER = 0x0200, LESS = 0x0201, EQUAL = 0x0202, LEQUAL = 0x0203, ALWAYS = 0x0207;
// Actions for StencilOp, which also accepts ZERO from the blend factors above.
constexpr Enum KEEP = 0x1E00, REPLACE = 0x1E01;
// CW and CCW go to FrontFace and say which winding counts as the front; FRONT and BACK go to
// CullFace and say which side is dropped. Changing either one alone flips what is visible.
// FRONT_AND_BACK also serves as the face argument of the material calls.
constexpr Enum CW = 0x0900, CCW = 0x0901, FRONT = 0x0404, BACK = 0x0405, FRONT_AND_BACK = 0x0408;
// Switches for Enable and Disable. The two texture names double as binding targets, and
// TEXTURE_RECTANGLE needs the nonSquareTextures capability. When both are enabled on a unit,
// fixed-function texturing takes the rectangle texture, so it has to be disabled again before a 2D
// one can show.
constexpr Enum CULL_FACE = 0x0B44, LIGHTING = 0x0B50, DEPTH_TEST = 0x0B71, STENCIL_TEST = 0x0B90,
               BLEND = 0x0BE2, SCISSOR_TEST = 0x0C11, TEXTURE_2D = 0x0DE1, TEXTURE_RECTANGLE = 0x84F5,
               NORMALIZE = 0x0BA1, COLOR_MATERIAL = 0x0B57;
// Further lights follow LIGHT0 in sequence, so light 3 is LIGHT0 + 3 = 0x4003. AMBIENT, DIFFUSE
// and SPECULAR serve both lights and materials, while EMISSION and SHININESS belong to materials.
// POSITION and SPOT_DIRECTION are transformed by the modelview matrix in force at the time of the
// call, so that matrix has to be set first.
constexpr Enum LIGHT0 = 0x4000, AMBIENT = 0x1200, DIFFUSE = 0x1201, SPECULAR = 0x1202, POSITION = 0x1203,
               SPOT_DIRECTION = 0x1204, SPOT_EXPONENT = 0x1205, SPOT_CUTOFF = 0x1206, CONSTANT_ATTENUATION = 0x1207,
               LINEAR_ATTENUATION = 0x1208, QUADRATIC_ATTENUATION = 0x1209, EMISSION = 0x1600, SHININESS = 0x1601,
               LIGHT_MODEL_AMBIENT = 0x0B53;
// Selects the stack that LoadMatrixf, PushMatrix, Translatef and the other matrix calls act on.
// The mode stays set until the next MatrixMode call.
constexpr Enum MODELVIEW = 0x1700, PROJECTION = 0x1701;
// Arrays for EnableClientState. TEXTURE_COORD_ARRAY applies to the unit chosen with
// ClientActiveTexture, not to the one chosen with ActiveTexture.
constexpr Enum VERTEX_ARRAY = 0x8074, NORMAL_ARRAY = 0x8075, COLOR_ARRAY = 0x8076, TEXTURE_COORD_ARRAY = 0x8078;
// Component types of vertex and pixel data. Together with BGRA, UNSIGNED_INT_8_8_8_8_REV treats a
// pixel as one 32-bit word with blue in the lowest byte and alpha in the highest, whatever the
// machine's byte order: 0x80FF0000 is pure red with alpha 0x80.
constexpr Enum BYTE = 0x1400, UNSIGNED_BYTE = 0x1401, INT = 0x1404, UNSIGNED_INT = 0x1405, FLOAT = 0x1406,
               UNSIGNED_INT_8_8_8_8_REV = 0x8367;
// RGB, RGBA, BGR and BGRA describe the layout of pixels in the caller's memory; the names that end
// in a bit count are internal formats, which say how the driver is to store them. TexImage2D takes
// one of each kind, and swapping them is an error the compiler cannot see.
constexpr Enum RGB = 0x1907, RGBA = 0x1908, BGR = 0x80E0, BGRA = 0x80E1, RGBA8 = 0x8058, RGB8 = 0x8051,
               DEPTH_COMPONENT16 = 0x81A5, DEPTH24_STENCIL8 = 0x88F0, STENCIL_INDEX8 = 0x8D48;
// Usable when compressedTextures is set. CompressedTexImage2D wants the exact byte count, with
// sizes rounded up to 4 x 4 blocks of 8 bytes for DXT1 and 16 for DXT5: a 10 x 6 DXT1 image has 3
// x 2 blocks and takes 48 bytes.
constexpr Enum COMPRESSED_RGB_S3TC_DXT1 = 0x83F0, COMPRESSED_RGBA_S3TC_DXT5 = 0x83F3;
// A new 2D texture starts with a minifying filter that needs mipmaps, so one with a single level
// counts as incomplete until TEXTURE_MIN_FILTER is set to NEAREST or LINEAR. Rectangle textures do
// not accept the two repeating wrap modes.
constexpr Enum TEXTURE_MAG_FILTER = 0x2800, TEXTURE_MIN_FILTER = 0x2801, TEXTURE_WRAP_S = 0x2802,
               TEXTURE_WRAP_T = 0x2803, NEAREST = 0x2600, LINEAR = 0x2601, CLAMP_TO_EDGE = 0x812F, REPEAT = 0x2901,
               MIRRORED_REPEAT = 0x8370;
// Queries for GetTexLevelParameteriv, answered for the texture bound to the given target.
constexpr Enum TEXTURE_WIDTH = 0x1000, TEXTURE_HEIGHT = 0x1001, TEXTURE_INTERNAL_FORMAT = 0x1003;
// Pixel store state, which persists between transfers. Rows are padded to an alignment of 4 by
// default: five RGB pixels take 15 bytes, but the next row is expected at byte 16.
// UNPACK_ROW_LENGTH counts pixels, not bytes, and 0 means that rows are as long as the image is
// wide.
constexpr Enum UNPACK_ALIGNMENT = 0x0CF5, PACK_ALIGNMENT = 0x0D05, UNPACK_ROW_LENGTH = 0x0CF2;
// Settings for TexEnvi, held separately by each texture unit. The COMBINE_, SOURCE and OPERAND
// values take effect while TEXTURE_ENV_MODE is COMBINE. MODULATE works both as a whole mode and as
// a combiner function. PREVIOUS is the result of the unit before, which on unit 0 is the primary
// colour.
constexpr Enum TEXTURE_ENV = 0x2300, TEXTURE_ENV_MODE = 0x2200, MODULATE = 0x2100, COMBINE = 0x8570,
               COMBINE_RGB = 0x8571, COMBINE_ALPHA = 0x8572, SOURCE0_RGB = 0x8580, SOURCE1_RGB = 0x8581,
               SOURCE0_ALPHA = 0x8588, SOURCE1_ALPHA = 0x8589, OPERAND0_RGB = 0x8590, OPERAND0_ALPHA = 0x8598,
               OPERAND1_ALPHA = 0x8599, PREVIOUS = 0x8578, TEXTURE = 0x1702, PRIMARY_COLOR = 0x8577;
// Units are numbered in sequence, so unit n is TEXTURE0 + n. TEXTURE1 can be selected when the
// multitexture capability is set.
constexpr Enum TEXTURE0 = 0x84C0, TEXTURE1 = 0x84C1;
// Bits to be or-ed for Clear; all three together give 0x4500. Clearing obeys the scissor rectangle
// and the colour and depth write masks, so a mask left off keeps the old contents.
constexpr Bitfield COLOR_BUFFER_BIT = 0x4000, DEPTH_BUFFER_BIT = 0x0100, STENCIL_BUFFER_BIT = 0x0400;
// For PushClientAttrib, which saves the vertex array pointers and enables; a matching
// PopClientAttrib has to follow, as the stack is shallow.
constexpr Bitfield CLIENT_VERTEX_ARRAY_BIT = 0x0002;
// Names for GetString. EXTENSIONS gives the single space-separated list that glHasExtension
// searches.
constexpr Enum VENDOR = 0x1F00, RENDERER = 0x1F01, VERSION = 0x1F02, EXTENSIONS = 0x1F03;
// Queries for GetIntegerv. VIEWPORT writes four integers, so it needs an array; the others here
// write one.
constexpr Enum MAX_TEXTURE_SIZE = 0x0D33, VIEWPORT = 0x0BA2, STENCIL_BITS = 0x0D57, MAX_TEXTURE_UNITS = 0x84E2;
// For use when framebufferObjects is set. DEPTH_STENCIL_ATTACHMENT binds one image to both the
// depth and the stencil point, as a DEPTH24_STENCIL8 buffer needs. Completeness depends on the
// driver as well as on the attachments, hence the status query.
constexpr Enum FRAMEBUFFER = 0x8D40, RENDERBUFFER = 0x8D41, COLOR_ATTACHMENT0 = 0x8CE0,
               DEPTH_ATTACHMENT = 0x8D00, DEPTH_STENCIL_ATTACHMENT = 0x821A, FRAMEBUFFER_COMPLETE = 0x8CD5;
// While a buffer is bound to ARRAY_BUFFER, the pointer arguments of VertexPointer and its
// relatives are read as byte offsets into it; arrays in ordinary memory need buffer 0 bound.
constexpr Enum ARRAY_BUFFER = 0x8892, STATIC_DRAW = 0x88E4;
// COMPILE_STATUS is asked of a shader and LINK_STATUS of a program, while INFO_LOG_LENGTH suits
// both and counts the terminating zero.
constexpr Enum FRAGMENT_SHADER = 0x8B30, VERTEX_SHADER = 0x8B31, COMPILE_STATUS = 0x8B81, LINK_STATUS = 0x8B82,
               INFO_LOG_LENGTH = 0x8B84;
// For the ARB assembly path. ProgramStringARB returns nothing, so success is read from
// PROGRAM_ERROR_POSITION_ARB, which is -1 when the program was accepted and otherwise the byte
// offset of the error.
constexpr Enum FRAGMENT_PROGRAM_ARB = 0x8804, PROGRAM_FORMAT_ASCII_ARB = 0x8875,
               PROGRAM_ERROR_POSITION_ARB = 0x864B, PROGRAM_ERROR_STRING_ARB = 0x8874;

// The table: X(result, name, parameters, required). "required" entries are
// those of OpenGL 1.3 that every driver has; a context whose driver lacks one
// is refused. The others may be null, and the capability that needs them is
// then reported missing.
#define HO_GL_FUNCTIONS(X)                                                                                         \
    X(Enum, GetError, (), true)                                                                                    \
    X(const Ubyte*, GetString, (Enum name), true)                                                                 \
    X(void, GetIntegerv, (Enum pname, Int* params), true)                                                          \
    X(void, Enable, (Enum cap), true)                                                                              \
    X(void, Disable, (Enum cap), true)                                                                             \
    X(void, Flush, (), true)                                                                                       \
    X(void, Finish, (), true)                                                                                      \
    X(void, Viewport, (Int x, Int y, Sizei width, Sizei height), true)                                             \
    X(void, Scissor, (Int x, Int y, Sizei width, Sizei height), true)                                              \
    X(void, ClearColor, (Float r, Float g, Float b, Float a), true)                                                \
    X(void, ClearDepth, (Double depth), true)                                                                      \
    X(void, ClearStencil, (Int s), true)                                                                           \
    X(void, Clear, (Bitfield mask), true)                                                                          \
    X(void, ColorMask, (Boolean r, Boolean g, Boolean b, Boolean a), true)                                         \
    X(void, DepthMask, (Boolean flag), true)                                                                       \
    X(void, DepthFunc, (Enum func), true)                                                                          \
    X(void, StencilFunc, (Enum func, Int ref, Uint mask), true)                                                    \
    X(void, StencilOp, (Enum fail, Enum zfail, Enum zpass), true)                                                  \
    X(void, CullFace, (Enum mode), true)                                                                           \
    X(void, FrontFace, (Enum mode), true)                                                                          \
    X(void, BlendFunc, (Enum sfactor, Enum dfactor), true)                                                         \
    X(void, Color4f, (Float r, Float g, Float b, Float a), true)                                                   \
    X(void, MatrixMode, (Enum mode), true)                                                                         \
    X(void, LoadIdentity, (), true)                                                                                \
    X(void, LoadMatrixf, (const Float* m), true)                                                                   \
    X(void, PushMatrix, (), true)                                                                                  \
    X(void, PopMatrix, (), true)                                                                                   \
    X(void, Translatef, (Float x, Float y, Float z), true)                                                         \
    X(void, Rotatef, (Float angle, Float x, Float y, Float z), true)                                                \
    X(void, Scalef, (Float x, Float y, Float z), true)                                                             \
    X(void, Lightfv, (Enum light, Enum pname, const Float* params), true)                                          \
    X(void, Lightf, (Enum light, Enum pname, Float param), true)                                                   \
    X(void, LightModelfv, (Enum pname, const Float* params), true)                                                 \
    X(void, Materialfv, (Enum face, Enum pname, const Float* params), true)                                        \
    X(void, Materialf, (Enum face, Enum pname, Float param), true)                                                 \
    X(void, GenTextures, (Sizei n, Uint* textures), true)                                                          \
    X(void, DeleteTextures, (Sizei n, const Uint* textures), true)                                                 \
    X(void, BindTexture, (Enum target, Uint texture), true)                                                        \
    X(void, TexImage2D, (Enum target, Int level, Int internalformat, Sizei width, Sizei height, Int border,        \
                         Enum format, Enum type, const void* pixels), true)                                        \
    X(void, TexSubImage2D, (Enum target, Int level, Int xoffset, Int yoffset, Sizei width, Sizei height,           \
                            Enum format, Enum type, const void* pixels), true)                                     \
    X(void, TexParameteri, (Enum target, Enum pname, Int param), true)                                             \
    X(void, TexEnvi, (Enum target, Enum pname, Int param), true)                                                   \
    X(void, GetTexImage, (Enum target, Int level, Enum format, Enum type, void* pixels), true)                      \
    X(void, GetTexLevelParameteriv, (Enum target, Int level, Enum pname, Int* params), true)                       \
    X(void, PixelStorei, (Enum pname, Int param), true)                                                            \
    X(void, ReadPixels, (Int x, Int y, Sizei width, Sizei height, Enum format, Enum type, void* pixels), true)     \
    X(void, EnableClientState, (Enum array), true)                                                                 \
    X(void, DisableClientState, (Enum array), true)                                                                \
    X(void, VertexPointer, (Int size, Enum type, Sizei stride, const void* pointer), true)                         \
    X(void, TexCoordPointer, (Int size, Enum type, Sizei stride, const void* pointer), true)                       \
    X(void, ColorPointer, (Int size, Enum type, Sizei stride, const void* pointer), true)                          \
    X(void, NormalPointer, (Enum type, Sizei stride, const void* pointer), true)                                   \
    X(void, DrawArrays, (Enum mode, Int first, Sizei count), true)                                                 \
    X(void, PushClientAttrib, (Bitfield mask), true)                                                               \
    X(void, PopClientAttrib, (), true)                                                                             \
    X(void, ActiveTexture, (Enum texture), true)                                                                   \
    X(void, ClientActiveTexture, (Enum texture), true)                                                             \
    X(void, CompressedTexImage2D, (Enum target, Int level, Enum internalformat, Sizei width, Sizei height,         \
                                   Int border, Sizei imageSize, const void* data), true)                           \
    X(void, GenFramebuffers, (Sizei n, Uint* ids), false)                                                          \
    X(void, DeleteFramebuffers, (Sizei n, const Uint* ids), false)                                                 \
    X(void, BindFramebuffer, (Enum target, Uint framebuffer), false)                                               \
    X(void, FramebufferTexture2D, (Enum target, Enum attachment, Enum textarget, Uint texture, Int level), false)  \
    X(Enum, CheckFramebufferStatus, (Enum target), false)                                                          \
    X(void, GenRenderbuffers, (Sizei n, Uint* ids), false)                                                         \
    X(void, DeleteRenderbuffers, (Sizei n, const Uint* ids), false)                                                \
    X(void, BindRenderbuffer, (Enum target, Uint renderbuffer), false)                                             \
    X(void, RenderbufferStorage, (Enum target, Enum internalformat, Sizei width, Sizei height), false)             \
    X(void, FramebufferRenderbuffer, (Enum target, Enum attachment, Enum rbtarget, Uint renderbuffer), false)      \
    X(void, GenBuffers, (Sizei n, Uint* buffers), false)                                                           \
    X(void, DeleteBuffers, (Sizei n, const Uint* buffers), false)                                                  \
    X(void, BindBuffer, (Enum target, Uint buffer), false)                                                         \
    X(void, BufferData, (Enum target, Sizeiptr size, const void* data, Enum usage), false)                         \
    X(Uint, CreateProgram, (), false)                                                                              \
    X(void, DeleteProgram, (Uint program), false)                                                                  \
    X(Uint, CreateShader, (Enum type), false)                                                                      \
    X(void, DeleteShader, (Uint shader), false)                                                                    \
    X(void, ShaderSource, (Uint shader, Sizei count, const Char* const* string, const Int* length), false)         \
    X(void, CompileShader, (Uint shader), false)                                                                   \
    X(void, GetShaderiv, (Uint shader, Enum pname, Int* params), false)                                            \
    X(void, GetShaderInfoLog, (Uint shader, Sizei bufSize, Sizei* length, Char* infoLog), false)                   \
    X(void, AttachShader, (Uint program, Uint shader), false)                                                      \
    X(void, LinkProgram, (Uint program), false)                                                                    \
    X(void, GetProgramiv, (Uint program, Enum pname, Int* params), false)                                          \
    X(void, GetProgramInfoLog, (Uint program, Sizei bufSize, Sizei* length, Char* infoLog), false)                 \
    X(void, UseProgram, (Uint program), false)                                                                     \
    X(Int, GetUniformLocation, (Uint program, const Char* name), false)                                            \
    X(void, Uniform1i, (Int location, Int v0), false)                                                              \
    X(void, Uniform4f, (Int location, Float v0, Float v1, Float v2, Float v3), false)                              \
    X(void, GenProgramsARB, (Sizei n, Uint* programs), false)                                                      \
    X(void, DeleteProgramsARB, (Sizei n, const Uint* programs), false)                                             \
    X(void, BindProgramARB, (Enum target, Uint program), false)                                                    \
    X(void, ProgramStringARB, (Enum target, Enum format, Sizei len, const void* string), false)                    \
    X(void, ProgramLocalParameter4fARB, (Enum target, Uint index, Float x, Float y, Float z, Float w), false)

// Holds one pointer per row of the list, named without the "gl" prefix, so a call reads
// glApi().Enable(...). Copying or clearing it is plain member assignment, which is how the loader
// replaces the whole table at once.
struct Api {
// Turns the row for Enable into: void (*Enable)(Enum cap) = nullptr. The null default lets the
// loader and the capability tests tell a missing entry from a loaded one.
#define HO_GL_MEMBER(result, name, params, required) result(*name) params = nullptr;
    HO_GL_FUNCTIONS(HO_GL_MEMBER)
#undef HO_GL_MEMBER
};

// What the current context offers, read once when the table is loaded.
struct Capabilities {
    // Set when the ARB, EXT or NV rectangle extension is listed. Such textures are addressed in
    // texels, not in the range 0 to 1.
    bool nonSquareTextures = false;  // rectangle textures
    // Needs an extension name and all ten framebuffer and renderbuffer entries of the table.
    bool framebufferObjects = false; // render targets
    // Taken from the number of fixed-function units; stays false if the driver rejects that query.
    bool multitexture = false;       // at least two texture units
    bool compressedTextures = false; // S3TC DXT1 and DXT5
    // True when the four buffer entry points were found.
    bool bufferObjects = false;
    // True when the whole set of shader, program and uniform entry points was found; one missing
    // pointer turns it off, so a caller need not test them singly.
    bool glsl = false;               // program and shader objects
    // Independent of glsl: a context may offer either one, both or neither.
    bool fragmentPrograms = false;   // ARB assembly fragment programs
    // Largest texture width or height the driver reports, in texels; 0 until a load succeeds.
    int maxTextureSize = 0;
    // Depth of the stencil buffer in the framebuffer bound during the load; 0 means there is none
    // or the query failed.
    int stencilBits = 0;
};

} // namespace gl

// The table of the current context; every entry is null until
// loadGlFunctions succeeded.
const gl::Api& glApi();
// Starts with all flags false and sizes 0, and returns to that after a failed load, so testing a
// flag before using its entry points also covers the case where nothing is loaded.
const gl::Capabilities& glCapabilities();
// Loads the table through the context that is current on this thread. False
// (and the table left empty) when there is no current context or a required
// entry point is missing.
bool loadGlFunctions();
// Whether the current context's extension list names an extension.
bool glHasExtension(const char* name);

} // namespace platform
