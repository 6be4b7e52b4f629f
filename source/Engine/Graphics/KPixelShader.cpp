/*
 * Picks the pixel shader class for the current renderer and gives the implementations a common way
 * to read a shader file. readShaderText puts a path through isShaderPathAllowed before the
 * resource loader sees it, and hands the bytes back as text. reportBinaryShaderText then judges
 * such a text; it only logs and returns its verdict, so the caller decides whether to go on.
 */
#include "Engine/Graphics/KPixelShader.h"

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/Graphics/KPixelShaderD3D9.h"
#include "Engine/Graphics/KPixelShaderGL.h"
#include "Engine/System/KDamagedFile.h"

#include <new>

KPixelShader* createPixelShader()
{
    switch (rendererKind) {
    case 0:
    case 3:
        return new (std::nothrow) KPixelShaderD3D9();
    case 1:
        return new (std::nothrow) KPixelShaderGL();
    default:
        return nullptr;
    }
}

bool isShaderPathAllowed(const char* path)
{
    if (!path || !*path)
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return false;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':')
        return false;
    // A ".." component: between separators, or at either end.
    const char* start = path;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            // In "a/../b" the second '/' closes a component of exactly two dots, so the path is
            // refused; "a/..b" passes, because its last component has three characters.
            if (p - start == 2 && start[0] == '.' && start[1] == '.')
                return false;
            if (*p == '\0')
                break;
            start = p + 1;
        }
    }
    return true;
}

bool readShaderText(const char* path, std::string& text)
{
    if (!isShaderPathAllowed(path))
        return false;
    char* data = nullptr;
    uint32_t size = 0;
    if (!loadResource(path, &data, &size) || !data)
        return false;
    text.assign(data, size);
    delete[] data;
    return size > 0;
}

bool reportBinaryShaderText(const char* path, const std::string& text)
{
    const std::string problem = binaryTextProblem(text);
    if (problem.empty())
        return true;
    logDamagedFile(path ? path : "", problem);
    return false;
}
