#include "Engine/Graphics/KPixelShaderD3D9.h"

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KGraphicD3D9.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Platform/D3D9/D3D9Device.h"
#include "Platform/D3D9/D3D9ShaderCompiler.h"

namespace {

KObjectList<KPixelShaderD3D9> shaders;
bool supportLogged = false;

// The device the Direct3D 9 renderer draws on (none while no window is
// bound to it).
platform::D3D9Device* gameDevice()
{
    return KGraphicD3D9::boundDevice();
}

// Whether a file starts with a pixel-shader version token (0xFFFF in its high
// half, little-endian), which no shader source does.
bool isPixelShaderByteCode(const std::string& file)
{
    return file.size() >= 4 && static_cast<uint8_t>(file[2]) == 0xFF && static_cast<uint8_t>(file[3]) == 0xFF;
}

} // namespace

KPixelShaderD3D9::KPixelShaderD3D9()
{
    shaders.append(this);
}

KPixelShaderD3D9::~KPixelShaderD3D9()
{
    freeShader();
    shaders.remove(this);
}

void KPixelShaderD3D9::freeShader()
{
    m_object.reset();
    m_byteCode.clear();
    m_byteCode.shrink_to_fit();
}

bool KPixelShaderD3D9::makeDeviceObject(platform::D3D9Device* device)
{
    m_object.reset();
    if (!device)
        return false;
    const platform::D3D9Result r = device->createPixelShader(m_byteCode, m_object);
    if (platform::d3d9Failed(r)) {
        logMessage("D3D9: CreatePixelShader returned 0x%X, ERROR", r);
        // What the pixel-shader stage refused in the code, and in which file,
        // as a line of its own.
        if (!device->shaderError().empty())
            logMessage("D3D9: pixel shader refused: %s: %s", m_path.c_str(), device->shaderError().c_str());
        m_object.reset();
        return false;
    }
    return true;
}

bool KPixelShaderD3D9::loadShader(const char* path)
{
    freeShader();
    std::string bytes;
    if (!readShaderText(path, bytes))
        return false;
    m_path = path;
    m_byteCode.assign(bytes.begin(), bytes.end());
    if (makeDeviceObject(gameDevice()) && !supportLogged) {
        logMessage("D3D9: pixel shaders are supported");
        supportLogged = true;
    }
    return true;
}

bool KPixelShaderD3D9::compileShaderFile(const char* path)
{
    // The source is a data file: it is read through the archives like every
    // other, and a path that would leave the data is refused.
    std::string source;
    std::string errors;
    std::vector<uint8_t> code;
    bool compiled = false;
    if (!isShaderPathAllowed(path)) {
        errors = std::string("refused shader path ") + (path ? path : "(null)");
    } else if (!readShaderText(path, source)) {
        errors = std::string("cannot read ") + path;
    } else if (isPixelShaderByteCode(source)) {
        // Already compiled (a description may name the byte code a game
        // ships): the device checks it like code read by loadShader.
        code.assign(source.begin(), source.end());
        compiled = true;
    } else {
        // Neither byte code nor text (random bytes, byte code without its
        // version token): said once; the compiler's failure follows.
        reportBinaryShaderText(path, source);
        compiled = platform::compileShaderSource(source, path, "main", "ps_2_0", code, errors);
    }
    if (!compiled) {
        if (errors.empty())
            logMessage("D3DX: Shader compilation failed with error: Invalid compile. Unkown. %s ", path ? path : "");
        else
            logMessage("D3DX: Shader compilation failed with error: %s", errors.c_str());
        return false;
    }
    m_object.reset();
    // The compiled code is kept, so the shader comes back after a device
    // reset like one loaded from byte code.
    m_byteCode = std::move(code);
    m_path = path;
    if (!makeDeviceObject(gameDevice())) {
        m_byteCode.clear();
        return false;
    }
    return true;
}

void KPixelShaderD3D9::releaseAll()
{
    for (KPixelShaderD3D9* s = shaders.head(); s; s = KObjectList<KPixelShaderD3D9>::next(s))
        s->m_object.reset();
}

void KPixelShaderD3D9::recreateAll()
{
    platform::D3D9Device* device = gameDevice();
    for (KPixelShaderD3D9* s = shaders.head(); s; s = KObjectList<KPixelShaderD3D9>::next(s)) {
        if (s->hasByteCode())
            s->makeDeviceObject(device);
    }
}

void KPixelShaderD3D9::resetSupportLine()
{
    supportLogged = false;
}

void releasePixelShaders()
{
    KPixelShaderD3D9::releaseAll();
}

void recreatePixelShaders()
{
    KPixelShaderD3D9::recreateAll();
}

std::shared_ptr<platform::D3D9PixelShader> pixelShaderDeviceObject(KPixelShader* shader)
{
    auto* d3d9 = dynamic_cast<KPixelShaderD3D9*>(shader);
    return d3d9 ? d3d9->deviceObject() : nullptr;
}
