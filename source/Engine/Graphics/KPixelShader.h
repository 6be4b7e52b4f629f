#pragma once

#include "Engine/System/KObjectListable.h"

#include <string>

// A device program that replaces the fixed colour stage while it is set on
// the window (KWindow::setPixelShader). Element shaders compile one when they
// load, set it around their draw and feed its constants.
//
// Paths are data paths, read through the mounted archives (then the data
// folder). Paths that come from data must stay inside the data: absolute
// paths and ".." components are refused.
//
// Each implementation keeps a process-wide list of its shaders. Main thread
// only.
class KPixelShader : public KObjectListable {
public:
    KPixelShader() = default;
    // Releases the device object and any byte code; leaves the list.
    ~KPixelShader() override = default;

    // A precompiled shader: Direct3D 9 byte code, or OpenGL fragment-program
    // text. False for a missing or empty file.
    virtual bool loadShader(const char* path) = 0;
    // A shader compiled from source text. False (with the compiler's
    // message) when it cannot be compiled.
    virtual bool compileShaderFile(const char* path) = 0;
    // Releases the device object (and the byte code).
    virtual void freeShader() = 0;
};

// A new shader for the current rendererKind: Direct3D 9 for 0 and 3, OpenGL
// for 1, nullptr otherwise. The caller owns it.
KPixelShader* createPixelShader();

// Whether a data path may be opened for a shader: not empty, not absolute
// ('/' or '\' first, or a drive letter) and without a ".." component.
bool isShaderPathAllowed(const char* path);

// The whole file at a data path (archives first, then the data folder) as
// text; false for a refused path, a missing file or an empty one.
bool readShaderText(const char* path, std::string& text);

// Says once, naming the file, when the text of a shader source read from
// `path` holds binary data ("Data: the file '<path>' is damaged: it holds
// binary data where text is expected (...)"). True for text.
bool reportBinaryShaderText(const char* path, const std::string& text);
