#pragma once

#include "Engine/Graphics/KPixelShader.h"

#include <string>

// The OpenGL pixel shader: an ARB assembly fragment program (loadShader) or
// a GLSL program of a vertex and a fragment shader (compileShaderFile). It
// needs the OpenGL window (KWindowGL) and its shader support; without them
// every operation fails or does nothing.
//
// Compiler and linker messages go to the standard error stream as
// "%s: GLSL ... error\n%s\n" (path, message).
class KPixelShaderGL : public KPixelShader {
public:
    KPixelShaderGL();
    ~KPixelShaderGL() override;

    // ARB fragment-program text through the archives. False (the message on
    // the standard error stream) when the driver refuses the program.
    bool loadShader(const char* path) override;
    // The GLSL fragment shader at `path` with the vertex shader
    // getDefaultVertexShaderPath(path); both must compile and link.
    bool compileShaderFile(const char* path) override;
    void freeShader() override;

    // The fragment program's local parameter `index` (ARB programs only).
    virtual void setLocalParameter(int index, float x, float y, float z, float w);
    // Sets a uniform of the GLSL program; an unknown name does nothing.
    virtual void setUniform4ByName(const char* name, float x, float y, float z, float w);
    // Sets an integer uniform (a sampler's texture unit).
    virtual void setUniformByName(const char* name, int value);
    // The whole source text at a data path (refused paths fail).
    virtual bool loadSourceText(const char* path, std::string& text);
    // The folder of `path` with its closing '/', then "default_vertex.vsh".
    virtual std::string getDefaultVertexShaderPath(const char* path);
    // The GLSL uniform's location, -1 when unknown.
    virtual int getUniformLocation(const char* name);

    // The program name; -1 for none.
    int getProgram() const { return m_program; }
    bool hasProgram() const { return m_program != -1; }
    bool isGlsl() const { return m_glsl; }
    // The window puts the program in use and takes it away again.
    void bind();
    void unbind();

private:
    bool shadersSupported() const;

    int m_program = -1;
    bool m_glsl = false;
};

// The folder of `path` with its closing '/', then "default_vertex.vsh" (what
// KPixelShaderGL::getDefaultVertexShaderPath gives).
std::string defaultVertexShaderPath(const char* path);

// Reads the GLSL fragment shader at `path` and its vertex shader as
// compileShaderFile would, and says once of each that holds binary data that
// it is damaged (reportBinaryShaderText); a missing or refused file says
// nothing. Needs no window: the Direct3D 9 renderer, which never compiles
// them, checks the OpenGL shaders a description names this way, so that a
// damaged one is heard of whichever renderer plays.
void reportDamagedGlslFiles(const char* path);
