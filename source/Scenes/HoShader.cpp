/*
 * Turns a shader description into a compiled pixel shader with a list of parameters, and applies
 * it around an element's drawing. load parses the text and compiles the path chosen for the
 * renderer; update advances the clock and pointer parameters, and begin sends the current values
 * to the window, where the shader stays until end takes it off. These steps share the parameter
 * list in the description: update writes it, begin reads it. The renderer is noted once at load,
 * so later calls feed the shader the way it was compiled.
 */
#include "Scenes/HoShader.h"

#include <cstring>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/Graphics/KPixelShader.h"
#include "Engine/Graphics/KPixelShaderGL.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGameShell.h"
#include "Framework/ParseDecimal.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoScene.h"

namespace {

constexpr int kRendererGL = 1;

// Splits at any of the separators (and, with `controls`, at characters below
// 32); empty pieces are dropped.
std::vector<std::string> split(const std::string& text, const char* separators, bool controls)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        // strchr also finds the terminator, so a zero character cuts even without `controls`.
        const bool cut = std::strchr(separators, c) != nullptr || (controls && static_cast<unsigned char>(c) < 32);
        if (!cut) {
            piece += c;
            continue;
        }
        if (!piece.empty())
            pieces.push_back(piece);
        piece.clear();
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// Returns a reference into `pieces` when the index exists, so the vector has to outlive its use; a
// missing piece reads as a static empty string.
const std::string& pieceOr(const std::vector<std::string>& pieces, size_t index)
{
    static const std::string empty;
    return index < pieces.size() ? pieces[index] : empty;
}

void flushCoreBatch()
{
    if (HoEngine* core = HoEngine::current())
        core->flushBatch();
}

} // namespace

void HoShaderParam::update(float seconds, const ESceneElement* element)
{
    if (kind == kTime)
        values[0] += speed * seconds;
    else if (kind == kPointer)
        elementContentPointer(element, values[0], values[1]);
}

void HoShaderParam::current(float out[4]) const
{
    out[0] = values[0];
    out[1] = out[2] = out[3] = 0.0f;
    switch (kind) {
    case kFloat2:
    case kPointer:
        out[1] = values[1];
        break;
    case kFloat4:
        for (int i = 1; i < 4; ++i)
            out[i] = values[i];
        break;
    case kRandom:
        // Lower 2, upper 6 and a random 0.25 give 3. The result is not stored, so two calls can
        // differ.
        out[0] = values[0] + (values[1] - values[0]) * randomUnitFloat();
        break;
    default:
        break;
    }
}

bool parseShaderDescription(const std::string& text, int renderer, HoShaderDescription& out)
{
    out = HoShaderDescription();
    size_t start = 0;
    // `start` equals the size when the text is empty or ends with a line feed: one empty line is
    // then read, matches no key and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Spaces are not trimmed, so "pshader = a" has the key "pshader " and matches nothing. A
        // second '=' cuts too: "pshader=a=b" yields the path "a".
        const std::vector<std::string> tokens = split(line, "=", true);
        const std::string& key = pieceOr(tokens, 0);
        // A line without '=' has no value: its path is empty.
        const std::string& value = pieceOr(tokens, 1);
        if (key == "pshader") {
            out.pixelShader[0] = value;
        } else if (key == "pshader_gl") {
            out.pixelShader[1] = value;
        } else if (key == "vshader") {
            out.vertexShader[0] = value;
        } else if (key == "vshader_gl") {
            out.vertexShader[1] = value;
        } else if (line.size() >= 6 && line.compare(0, 6, "param ") == 0) {
            const std::string rest = line.substr(6);
            const std::vector<std::string> words = split(rest, " ", false);
            const std::string& type = pieceOr(words, 0);
            const std::vector<std::string> numbers = split(pieceOr(split(rest, "=", false), 1), ",", false);
            HoShaderParam param;
            param.name = pieceOr(words, 1);
            // Counts only the parameters kept so far: after two valid ones the next gets 2,
            // whatever unknown types stood between them.
            param.index = static_cast<int>(out.params.size());
            int count = 0;
            float fallback = -1.0f;
            if (type == "float") {
                param.kind = HoShaderParam::kFloat, count = 1;
            } else if (type == "float2") {
                param.kind = HoShaderParam::kFloat2, count = 2;
            } else if (type == "float4") {
                param.kind = HoShaderParam::kFloat4, count = 4;
            } else if (type == "pointer") {
                param.kind = HoShaderParam::kPointer;
            } else if (type == "random") {
                param.kind = HoShaderParam::kRandom, count = 2;
            } else if (type == "time") {
                param.kind = HoShaderParam::kTime, count = 1, fallback = 1.0f;
            } else {
                // An unknown type is dropped without a message. On the last line `start` is
                // already past the end, so the loop still stops although the break below is
                // skipped.
                continue;
            }
            // Values not given keep the fallback: a float4 with "1,2" becomes 1, 2, -1, -1, and a
            // time without a number runs at speed 1. Numbers beyond the type's count are ignored.
            float read[4] = {fallback, fallback, fallback, fallback};
            for (int i = 0; i < count && i < static_cast<int>(numbers.size()); ++i)
                read[i] = parseDecimalFloat(numbers[static_cast<size_t>(i)].c_str());
            if (param.kind == HoShaderParam::kTime)
                param.speed = read[0];
            else if (count > 0)
                std::copy(read, read + count, param.values);
            out.params.push_back(param);
        }
        if (end == text.size())
            break;
    }
    // Comes after the declared parameters and leaves their indexes alone; begin sets it by name
    // and does not use its index.
    if (renderer == kRendererGL) {
        HoShaderParam texture;
        texture.kind = HoShaderParam::kGLTexture;
        texture.name = "texture";
        texture.index = 0;
        out.params.push_back(texture);
    }
    return !out.pixelShader[renderer == kRendererGL ? 1 : 0].empty();
}

HoShader::HoShader() = default;
HoShader::~HoShader() = default;

// A null path fails without a log line. The pixel shader object stays in place after a failure and
// begin checks only that it exists, so a shader whose load returned false must be discarded, as
// makeElementShader does.
bool HoShader::load(const char* path, ESceneElement* element)
{
    m_element = element;
    m_renderer = rendererKind;
    m_pixelShader.reset(createPixelShader());
    if (m_pixelShader == nullptr || path == nullptr)
        return false;
    // Starts empty: if the read leaves it so, no path is found and the parse fails below.
    std::string text;
    readShaderText(path, text);
    const bool parsed = parseShaderDescription(text, m_renderer, m_description);
    // The OpenGL renderer's shaders are only compiled when it plays; a
    // damaged one is said all the same.
    if (m_renderer != kRendererGL && !m_description.pixelShader[1].empty())
        reportDamagedGlslFiles(m_description.pixelShader[1].c_str());
    if (!parsed) {
        logMessage("Cannot parse shader");
        logMessage("%s", resolveDataPath(path));
        return false;
    }
    return m_pixelShader->compileShaderFile(m_description.pixelShader[m_renderer == kRendererGL ? 1 : 0].c_str());
}

KWindow* HoShader::window() const
{
    // The window of the element's own scene comes first; the game's window serves when there is
    // none.
    if (m_element != nullptr && m_element->scene != nullptr && m_element->scene->window != nullptr)
        return m_element->scene->window;
    HoGameShell* game = HoGameShell::instance();
    return game != nullptr ? game->window() : nullptr;
}

void HoShader::begin()
{
    KWindow* target = window();
    if (target == nullptr || m_pixelShader == nullptr)
        return;
    flushCoreBatch();
    target->setPixelShader(m_pixelShader.get());
    for (const HoShaderParam& param : m_description.params) {
        float values[4];
        // Random parameters are drawn here, so everything drawn up to end shares one value.
        param.current(values);
        if (m_renderer != kRendererGL) {
            if (param.kind != HoShaderParam::kGLTexture)
                target->setPixelShaderConstant(param.index, values[0], values[1], values[2], values[3]);
            continue;
        }
        if (param.kind == HoShaderParam::kGLTexture)
            target->setShaderSamplerByName("texture", 0);
        else
            target->setShaderUniform4ByName(param.name.c_str(), values[0], values[1], values[2], values[3]);
    }
}

void HoShader::end()
{
    KWindow* target = window();
    if (target == nullptr || m_pixelShader == nullptr)
        return;
    // Has to come before the shader is removed, or the queued drawing would go out without it.
    flushCoreBatch();
    target->setPixelShader(nullptr);
}

void HoShader::update(float seconds)
{
    for (HoShaderParam& param : m_description.params)
        param.update(seconds, m_element);
}

// The caller owns the returned shader.
HoShader* makeElementShader(const char* path, ESceneElement* element)
{
    auto* shader = new HoShader();
    if (shader->load(path, element))
        return shader;
    delete shader;
    return nullptr;
}
