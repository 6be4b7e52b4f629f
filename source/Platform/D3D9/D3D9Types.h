#pragma once

// Types of the software display device that stands in for the Direct3D 9
// device the engine draws through. The numeric values are those the engine's
// graphics code passes and logs (result codes print as "0x%X", formats as
// "%d"), so a log of this device reads like one of the original back end.

#include <cstdint>
#include <type_traits>

namespace platform {

// Result of every device call: 0 is success, anything else a failure code.
using D3D9Result = uint32_t;

constexpr D3D9Result kD3D9Ok = 0;
constexpr D3D9Result kD3D9InvalidCall = 0x8876086Cu;
constexpr D3D9Result kD3D9OutOfVideoMemory = 0x8876017Cu;
constexpr D3D9Result kD3D9DeviceLost = 0x88760868u;
constexpr D3D9Result kD3D9DeviceNotReset = 0x88760869u;
constexpr D3D9Result kD3D9NotAvailable = 0x8876086Au;
constexpr D3D9Result kD3D9OutOfMemory = 0x8007000Eu;
constexpr D3D9Result kD3D9Fail = 0x80004005u;

inline bool d3d9Failed(D3D9Result r) { return r != kD3D9Ok; }

enum class D3D9Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    D24S8 = 75,
    Dxt1 = 0x31545844u, // "DXT1"
    Dxt5 = 0x35545844u, // "DXT5"
};

enum class D3D9Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

// Usage bits of textures and vertex buffers.
constexpr uint32_t kD3D9UsageRenderTarget = 0x1;
constexpr uint32_t kD3D9UsageWriteOnly = 0x8;
constexpr uint32_t kD3D9UsageDynamic = 0x200;

// Lock flags.
constexpr uint32_t kD3D9LockDiscard = 0x2000;
constexpr uint32_t kD3D9LockNoOverwrite = 0x1000;
constexpr uint32_t kD3D9LockNoSysLock = 0x800;
constexpr uint32_t kD3D9LockReadOnly = 0x10;

// Clear flags.
constexpr uint32_t kD3D9ClearTarget = 0x1;
constexpr uint32_t kD3D9ClearZBuffer = 0x2;
constexpr uint32_t kD3D9ClearStencil = 0x4;

// Flexible vertex format bits. Components are laid out in this order:
// position (XYZ: 3 floats, or XYZRHW: 4 floats), normal (3 floats), diffuse
// ARGB word, specular ARGB word, then 0 to 2 pairs of texture coordinates.
constexpr uint32_t kD3D9FvfXyz = 0x002;
constexpr uint32_t kD3D9FvfXyzRhw = 0x004;
constexpr uint32_t kD3D9FvfPositionMask = 0x00E;
constexpr uint32_t kD3D9FvfNormal = 0x010;
constexpr uint32_t kD3D9FvfDiffuse = 0x040;
constexpr uint32_t kD3D9FvfSpecular = 0x080;
constexpr uint32_t kD3D9FvfTex1 = 0x100;
constexpr uint32_t kD3D9FvfTex2 = 0x200;
constexpr uint32_t kD3D9FvfTexCountMask = 0xF00;
constexpr uint32_t kD3D9FvfTexCountShift = 8;

// Device creation flags.
constexpr uint32_t kD3D9CreateMultithreaded = 0x4;
constexpr uint32_t kD3D9CreateSoftwareVertexProcessing = 0x20;
constexpr uint32_t kD3D9CreateHardwareVertexProcessing = 0x40;

// Present flags and intervals.
constexpr uint32_t kD3D9PresentFlagLockableBackBuffer = 0x1;
constexpr uint32_t kD3D9PresentIntervalDefault = 0;
constexpr uint32_t kD3D9PresentIntervalOne = 1;
constexpr uint32_t kD3D9PresentIntervalImmediate = 0x80000000u;

enum class D3D9SwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };

enum class D3D9PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

enum class D3D9RenderState : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ShadeMode = 9,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    LastPixel = 16,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    DitherEnable = 26,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    StencilEnable = 52,
    StencilFail = 53,
    StencilZFail = 54,
    StencilPass = 55,
    StencilFunc = 56,
    StencilRef = 57,
    StencilMask = 58,
    StencilWriteMask = 59,
    TextureFactor = 60,
    Clipping = 136,
    Lighting = 137,
    Ambient = 139,
    ColorVertex = 141,
    NormalizeNormals = 143,
    DiffuseMaterialSource = 145,
    SpecularMaterialSource = 146,
    AmbientMaterialSource = 147,
    EmissiveMaterialSource = 148,
    ColorWriteEnable = 168,
    BlendOp = 171,
    ScissorTestEnable = 174,
};
constexpr uint32_t kD3D9RenderStateCount = 256;

enum class D3D9Blend : uint32_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
};

enum class D3D9BlendOp : uint32_t { Add = 1 };

enum class D3D9Cmp : uint32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class D3D9StencilOp : uint32_t {
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};

enum class D3D9Cull : uint32_t { None = 1, Clockwise = 2, CounterClockwise = 3 };
enum class D3D9ShadeMode : uint32_t { Flat = 1, Gouraud = 2 };
enum class D3D9MaterialSource : uint32_t { Material = 0, Color1 = 1, Color2 = 2 };

enum class D3D9TextureStageState : uint32_t {
    ColorOp = 1,
    ColorArg1 = 2,
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
    TexCoordIndex = 11,
};
constexpr uint32_t kD3D9TextureStageStateCount = 33;

enum class D3D9TextureOp : uint32_t {
    Disable = 1,
    SelectArg1 = 2,
    SelectArg2 = 3,
    Modulate = 4,
    Modulate2x = 5,
    Modulate4x = 6,
    Add = 7,
    AddSigned = 8,
    Subtract = 10,
};

// Texture stage arguments; the two modifier bits may be or-ed in.
constexpr uint32_t kD3D9TaDiffuse = 0;
constexpr uint32_t kD3D9TaCurrent = 1;
constexpr uint32_t kD3D9TaTexture = 2;
constexpr uint32_t kD3D9TaTFactor = 3;
constexpr uint32_t kD3D9TaSelectMask = 0xF;
constexpr uint32_t kD3D9TaComplement = 0x10;
constexpr uint32_t kD3D9TaAlphaReplicate = 0x20;

enum class D3D9SamplerState : uint32_t {
    AddressU = 1,
    AddressV = 2,
    AddressW = 3,
    BorderColor = 4,
    MagFilter = 5,
    MinFilter = 6,
    MipFilter = 7,
};
constexpr uint32_t kD3D9SamplerStateCount = 14;

enum class D3D9TextureFilter : uint32_t { None = 0, Point = 1, Linear = 2 };
enum class D3D9TextureAddress : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4 };

enum class D3D9TransformKind : uint32_t { View = 2, Projection = 3, World = 256 };

enum class D3D9ResourceType : uint32_t { Surface = 1, Texture = 3, VertexBuffer = 6 };

enum class D3D9LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };

// Number of texture stages and samplers the device has.
constexpr int kD3D9StageCount = 2;
constexpr int kD3D9MaxLights = 8;
constexpr int kD3D9PixelShaderConstants = 32;

// A 4 x 4 float matrix of row vectors: a point p becomes p · M; m[row][col].
struct D3D9Matrix {
    float m[4][4];
};

struct D3D9Vector3 {
    float x, y, z;
};

struct D3D9ColorValue {
    float r, g, b, a;
};

struct D3D9Rect {
    int32_t left, top, right, bottom;
};

struct D3D9Viewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
};

struct D3D9LockedRect {
    int32_t pitch; // bytes from one row to the next (a row of 4x4 blocks for DXT)
    void* bits;
};

struct D3D9SurfaceDesc {
    D3D9Format format;
    D3D9ResourceType type;
    uint32_t usage;
    D3D9Pool pool;
    uint32_t width, height;
};

struct D3D9Light {
    D3D9LightType type;
    D3D9ColorValue diffuse, specular, ambient;
    D3D9Vector3 position, direction;
    float range, falloff;
    float attenuation0, attenuation1, attenuation2;
    float theta, phi;
};

struct D3D9Material {
    D3D9ColorValue diffuse, ambient, specular, emissive;
    float power;
};

struct D3D9DisplayMode {
    uint32_t width, height, refreshRate;
    D3D9Format format;
};

struct D3D9PresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    D3D9Format backBufferFormat = D3D9Format::X8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multiSampleType = 0;
    uint32_t multiSampleQuality = 0;
    D3D9SwapEffect swapEffect = D3D9SwapEffect::Discard;
    bool windowed = true;
    bool enableAutoDepthStencil = true;
    D3D9Format autoDepthStencilFormat = D3D9Format::D24S8;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = kD3D9PresentIntervalOne;
};

// What a device can do. The defaults describe a capable card; tests change
// them on the interface before a device is made.
struct D3D9Caps {
    uint32_t vertexProcessingCaps = 0x17B; // non-zero: hardware vertex processing is offered
    bool squareTexturesOnly = false;
    uint32_t maxTextureWidth = 8192;
    uint32_t maxTextureHeight = 8192;
    uint32_t maxSimultaneousTextures = kD3D9StageCount;
    uint32_t maxActiveLights = kD3D9MaxLights;
    uint32_t pixelShaderVersion = 0xFFFF0200u; // ps_2_0; 0: no pixel shaders
};

struct D3D9CreationParameters {
    uint32_t adapter;
    uint32_t behaviorFlags;
};

} // namespace platform
