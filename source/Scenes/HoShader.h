#pragma once

// An element drawn through a pixel shader. The description file names the
// shader source per renderer ("pshader" for Direct3D 9, "pshader_gl" for
// OpenGL; "vshader" and "vshader_gl" are kept but not used) and declares
// parameters fed to the shader's constants at every draw:
//
//     pshader=data/shaders/wave.hlsl
//     param float2 centre=0.5,0.25
//     param time clock=1
//
// Types: float, float2, float4 (values), time (speed: the value grows by
// speed × seconds), pointer (the pointer position), random (lower, upper: a
// fresh value per draw). Direct3D 9 takes the values by register (the
// declaration's position among the parameters), OpenGL by name. Main thread
// only.

#include <memory>
#include <string>
#include <vector>

class ESceneElement;
class KPixelShader;
class KWindow;

class HoShaderParam {
public:
    enum Kind { kFloat, kFloat2, kFloat4, kTime, kPointer, kRandom, kGLTexture };
    Kind kind = kFloat;
    std::string name;
    int index = 0;
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Time: the speed.
    float speed = 1.0f;

    void update(float seconds, const ESceneElement* element);
    // The four floats sent to the shader now (a random value is drawn).
    void current(float out[4]) const;
};

struct HoShaderDescription {
    std::string pixelShader[2]; // Direct3D 9, OpenGL
    std::string vertexShader[2];
    std::vector<HoShaderParam> params;
};

// Parses a description's text for a renderer setting (1: OpenGL, which also
// gets the sampler parameter "texture"). False when the renderer's pixel
// shader path is empty.
bool parseShaderDescription(const std::string& text, int renderer, HoShaderDescription& out);

class HoShader {
public:
    HoShader();
    virtual ~HoShader();

    // Reads the description at the data path and compiles its pixel shader
    // for the current renderer. False ("Cannot parse shader" and the path in
    // the log, or the compiler's message) leaves the shader unusable. Under
    // Direct3D 9 the OpenGL shaders it names are read as well, only to say
    // once when one is damaged (reportDamagedGlslFiles).
    virtual bool load(const char* path, ESceneElement* element);
    // Sets the pixel shader on the window and feeds every parameter; the
    // core's batch is drawn first so that nothing queued before takes the
    // shader.
    virtual void begin();
    // Draws what was queued with the shader and removes it.
    virtual void end();
    // Advances the time parameters.
    virtual void update(float seconds);

    KPixelShader* pixelShader() const { return m_pixelShader.get(); }
    const HoShaderDescription& description() const { return m_description; }

private:
    KWindow* window() const;

    std::unique_ptr<KPixelShader> m_pixelShader;
    HoShaderDescription m_description;
    ESceneElement* m_element = nullptr;
    int m_renderer = 0;
};

// The scene reader's part: a shader loaded from the description, or null
// when it cannot be used (the element then draws without one).
HoShader* makeElementShader(const char* path, ESceneElement* element);
