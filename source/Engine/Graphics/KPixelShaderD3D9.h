#pragma once

#include "Engine/Graphics/KPixelShader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class D3D9Device;
class D3D9PixelShader;
} // namespace platform

// The Direct3D 9 pixel shader ("ps_2_0"), made on the device of the game
// window (a KWindowD3D9). compileShaderFile compiles HLSL source (read
// through the archives) for the device's pixel-shader stage, and takes a file
// that is already ps_2_0 byte code as it is; loadShader takes byte code. Both keep their code, so a device reset remakes either.
//
// Code the device refuses is logged with the file it came from ("D3D9: pixel
// shader refused: <path>: <reason>": byte code cut short, naming registers
// ps_2_0 does not have, ...); a source file that is neither text nor byte
// code is reported damaged once ("Data: the file '<path>' is damaged: ...").
class KPixelShaderD3D9 : public KPixelShader {
public:
    KPixelShaderD3D9();
    ~KPixelShaderD3D9() override;

    // Byte code through the archives; true once read, even when the device
    // cannot make the shader (logged). The code is kept for device resets.
    bool loadShader(const char* path) override;
    bool compileShaderFile(const char* path) override;
    void freeShader() override;

    // The device object, or none (what the window sets on the device).
    std::shared_ptr<platform::D3D9PixelShader> deviceObject() const { return m_object; }
    bool hasByteCode() const { return !m_byteCode.empty(); }

    // Device reset: every shader drops its device object; those holding code
    // (loaded or compiled) make it again ("D3D9: CreatePixelShader returned
    // 0x%X, ERROR" on failure).
    static void releaseAll();
    static void recreateAll();
    // Forgets that the support line was logged (tests).
    static void resetSupportLine();

private:
    bool makeDeviceObject(platform::D3D9Device* device);

    std::shared_ptr<platform::D3D9PixelShader> m_object;
    std::vector<uint8_t> m_byteCode;
    // The data path the code came from (for the log).
    std::string m_path;
};

// The renderer-wide operations the window calls around a device reset, and
// the device object the window sets for a shader (none for a shader of
// another renderer or without one).
void releasePixelShaders();
void recreatePixelShaders();
std::shared_ptr<platform::D3D9PixelShader> pixelShaderDeviceObject(KPixelShader* shader);
