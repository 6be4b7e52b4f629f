// Parses arbitrary bytes as a scene script, binds every word and resolves and
// prints every parameter, without running any command.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"

namespace {

// Errors are part of the input's normal outcome; keep them out of the log.
class QuietHost : public HoScriptHost {
public:
    void deliverError(const char*) override {}
};

void visit(HoScriptContext* context, HoScriptBlock* block, std::string& text, int depth)
{
    if (block == nullptr || depth > kScriptMaxBlockDepth + 1)
        __builtin_trap(); // nesting is capped by the parser
    for (HoScriptCommand* command : block->commands) {
        for (int32_t i = 0; i < command->parameterCount; ++i) {
            EValue* parameter = command->parameter(i);
            if (parameter->type == vtBlock) {
                visit(context, static_cast<HoScriptBlock*>(parameter->payload.object), text, depth + 1);
                continue;
            }
            formatValueText(context->resolveValue(parameter, false), text);
            if (text.size() > 65536)
                text.clear();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string script(reinterpret_cast<const char*>(data), size);
    QuietHost host;
    HoScene scene;
    scene.initialize("fuzz", "data/scenes/fuzz");
    auto* element = new ESceneElement();
    element->initialize(&scene, "door");
    scene.scriptContext = new HoScriptContext(&host, &scene);
    scene.addElement(element);
    HoScriptContext* context = scene.scriptContext;
    context->parseScriptText(script.c_str(), nullptr, "fuzz", false);
    context->runPreInit();
    std::string text;
    visit(context, context->rootList(), text, 0);
    return 0;
}
