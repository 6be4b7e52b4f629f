/*
 * Handles the script commands that show HUD messages, swap pictures, build texts, change fonts and
 * run particle emitters. The handlers read their parameters by position through the scriptargs
 * helpers and leave the lasting effect to the content, the engine or the element. Both message
 * commands share the helpers for duration, hook and text, and they run the system scene's script
 * before the HUD gets the message. Nothing is kept here between calls. The registration at the end
 * ties the script names to the handlers, so it has to run before a script can reach them by name.
 */
#include "ScriptCommands/ScriptCommandsMessages.h"

#include <cmath>
#include <string>

#include "Content/HoContent.h"
#include "Scenes/HoTextEdit.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptContext.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandsEvents.h"
#include "ScriptCommands/ScriptCommandsVariables.h"

namespace {

using scriptargs::writeAt;

// In seconds, as scripts give it; secondsToTicks makes it 600 ticks.
constexpr float kDefaultMessageSeconds = 6.0f;
constexpr float kDefaultParticleFadeSeconds = 50.0f;
// The text parts of "set_text" and "set_input_text": positions 1 to 8.
constexpr int32_t kFirstTextPart = 1;
// Position 0 holds the out variable or the element, so the parts start at 1 and a ninth part is
// not read.
constexpr int32_t kLastTextPart = 8;

using scriptargs::contentOf;
using scriptargs::elementAt;
using scriptargs::numberAt;
using scriptargs::readAt;

// Seconds × 100, rounded half away from zero, kept inside the 32-bit range.
int32_t secondsToTicks(float seconds)
{
    // Widened to double before the multiplication, so large floats keep their precision: 6 s gives
    // 600, 0.125 s gives 12.5 and so 13, and -0.125 s gives -13.
    const double ticks = std::round(static_cast<double>(seconds) * 100.0);
    // Written as a negated comparison so that NaN lands here too: NaN becomes 0 and a very low
    // value becomes -2000000000. Converting either directly to int32_t would be undefined.
    if (!(ticks > -2.0e9))
        return ticks != ticks ? 0 : -2000000000;
    return ticks < 2.0e9 ? static_cast<int32_t>(ticks) : 2000000000;
}

// The message duration in ticks: the number at `position`, else
// "hud.msg.default_time", else 6 s.
int32_t messageTicks(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    // The configuration is only the fallback. A number in the script replaces it even when it is 0
    // or negative, which later keeps the "msg_show" hook from running.
    HoConfiguration* config = context->host()->gameConfiguration();
    float seconds =
        config != nullptr ? config->getNumber("hud.msg.default_time", kDefaultMessageSeconds) : kDefaultMessageSeconds;
    EValue* given = readAt(context, command, position);
    if (given != nullptr && given->isNumber())
        seconds = given->payload.number;
    return secondsToTicks(seconds);
}

// The system scene's "msg_show" with the argument at `position`, when it has
// a body and the message lasts at least a tick.
void callMessageHook(HoScriptContext* context, HoScriptCommand* command, int32_t position, int32_t ticks)
{
    // The hook is looked up anew for each message. A duration that rounds to no tick skips it:
    // 0.004 s is 0.4 ticks, so 0.
    HoScriptFunction* hook = context->systemContext()->getFunction(internName("msg_show"));
    if (hook != nullptr && hook->body != nullptr && ticks > 0)
        hook->callWithArgument(readAt(context, command, position));
}

// The text of parameter 0, or the empty text.
EValue messageText(HoScriptContext* context, HoScriptCommand* command)
{
    // Numbers are not converted: a parameter holding 5 shows the empty text, not "5".
    EValue* given = readAt(context, command, 0);
    if (given != nullptr && given->isText())
        return *given;
    return EValue::makeText(internName(""));
}

} // namespace

// --- HUD messages -----------------------------------------------------------------

void cmdMsg(HoScriptContext* context, HoScriptCommand* command)
{
    // Tested before anything else, so neither the hooks nor the HUD run in that state. "msg_top"
    // has no such test.
    if (uniqueDummyActive)
        return;
    // The duration is fixed before the hooks run, while the text is read after them. A hook that
    // changes the text's variable therefore changes what is shown, but not for how long. The hooks
    // also run when there is no content.
    const int32_t ticks = messageTicks(context, command, 1);
    callMessageHook(context, command, 2, ticks);
    context->systemContext()->getFunction(internName("on_show_bbt"))->call(true, nullptr);
    if (HoContent* content = contentOf(context)) {
        const EValue text = messageText(context, command);
        content->showHudMessage(&text, ticks, false);
    }
}

// The duration sits at position 3 here, not 1, because two elements come before it. Position 2 is
// used twice, as the hook's argument and as the source of the face picture. Unlike "msg", this
// does not call "on_show_bbt".
void cmdMsgTop(HoScriptContext* context, HoScriptCommand* command)
{
    const int32_t ticks = messageTicks(context, command, 3);
    callMessageHook(context, command, 2, ticks);
    HoContent* content = contentOf(context);
    if (content == nullptr)
        return;
    ESceneElement* face = elementAt(context, command, 1);
    ESceneElement* image = elementAt(context, command, 2);
    // Both elements are needed for the swap. With either absent the face keeps its present
    // picture, and the message is still shown.
    if (face != nullptr && image != nullptr)
        content->borrowElementPicture(face, image, HoContent::loadsPicturesOnDemand(context->scene()), false);
    const EValue text = messageText(context, command);
    content->showHudMessage(&text, ticks, true);
}

// --- Pictures, texts and fonts ------------------------------------------------------

void cmdSetImage(HoScriptContext* context, HoScriptCommand* command)
{
    HoContent* content = contentOf(context);
    ESceneElement* element = elementAt(context, command, 0);
    if (content == nullptr || element == nullptr)
        return;
    // Borrowing and restoring get the same on-demand setting, taken from the scene of the running
    // script and not from the element's scene.
    const bool onDemand = HoContent::loadsPicturesOnDemand(context->scene());
    if (ESceneElement* image = elementAt(context, command, 1))
        content->borrowElementPicture(element, image, onDemand, true);
    else
        content->restoreElementPicture(element, onDemand);
}

// The out variable is written even when no text is found, so a value from an earlier call does not
// linger. A missing engine or a key that is not a text ends the same way as an unknown key.
void cmdGetLocalText(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* out = writeAt(context, command, 0);
    if (out == nullptr)
        return;
    EValue* key = readAt(context, command, 1);
    HoEngine* core = HoEngine::current();
    const char* found = nullptr;
    if (core != nullptr && key != nullptr && key->isText() && key->payload.text != nullptr)
        found = core->getLocalizedText(key->payload.text, 1);
    out->setText(found != nullptr ? internName(found) : nullptr);
}

// The join is finished before the result is stored, so the out variable can also be one of the
// parts: with "ab" in it and "c" as the next part, it ends as "abc".
void cmdSetText(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* out = writeAt(context, command, 0);
    if (out == nullptr)
        return;
    out->setText(internName(joinValueTexts(context, command, kFirstTextPart, kLastTextPart, false)));
}

void cmdSetFont(HoScriptContext* context, HoScriptCommand* command)
{
    if (context->scene() == nullptr)
        return;
    ESceneElement* element = elementAt(context, command, 0);
    HoEngine* core = HoEngine::current();
    if (element == nullptr || core == nullptr)
        return;
    const float given = numberAt(context, command, 1, 1.0f);
    // The range is checked before the cast, since converting NaN or a huge float to an integer is
    // undefined. Fractions are cut, so 2.9 selects font 2, while NaN or 5000000 selects font 1.
    int32_t index = std::isfinite(given) && std::fabs(given) < 1.0e6f ? static_cast<int32_t>(given) : 1;
    if (core->getFont(index) == nullptr)
        index = 1;
    // Only a font this element really holds is released. An index set without a hold must not be
    // given back, or the font's holds would no longer balance.
    if (element->fontIndex > 0 && element->fontRetained)
        core->retainFont(element->fontIndex, false);
    // The hold is taken on the corrected index, the same one the element gets, so that the next
    // "set_font" releases the right font.
    core->retainFont(index, true);
    element->setRetainedFont(index);
}

// The text goes into the field first and is then read back, because the field can hold less than
// was joined. Elements without a text-entry field are left alone.
void cmdSetInputText(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (element == nullptr || element->textEdit == nullptr)
        return;
    HoTextEdit* field = element->textEdit;
    const char* joined = joinValueTexts(context, command, kFirstTextPart, kLastTextPart, false);
    field->active = true;
    field->focused = true;
    field->blink = 1;
    field->setText(joined);
    // The variable shows what the field holds (the text cut to its room).
    char held[HoTextEdit::kTextBytes * 2 + 8];
    field->textUtf8(held, sizeof held);
    // The variable is looked up in the element's own scene, not in that of the running script, so
    // a script can fill a field elsewhere. An element named "box" updates "#box".
    if (element->scene != nullptr && element->scene->scriptContext != nullptr && element->name != nullptr) {
        const std::string variableName = std::string("#") + element->name;
        HoScriptVariable* variable = element->scene->scriptContext->getVariable(variableName.c_str());
        if (variable != nullptr && variable->value != nullptr)
            variable->value->setText(internName(held));
    }
}

// --- Particles ----------------------------------------------------------------------

void cmdParticles(HoScriptContext* context, HoScriptCommand* command)
{
    // Both are checked first, so without a content even the fade-out does not happen.
    ESceneElement* element = elementAt(context, command, 0);
    HoContent* content = contentOf(context);
    if (element == nullptr || content == nullptr)
        return;
    ESceneElement* source = elementAt(context, command, 1);
    // The definition is worked out before the fade below, which matters when both parameters name
    // the same element and its emitter is about to fade.
    HoParticleSystem* definition = nullptr;
    if (source != nullptr) {
        definition = source->particleDefinition;
        // An emitter placed in a room carries the definition it runs.
        if (source->scene != content->particlesScene && source->particles != nullptr &&
            source->particles->isRunning())
            definition = source->particles->definition();
    }
    // Fading comes before the new emitter is attached, because the fade acts on the emitter the
    // element has at that moment. A fade time of 0.5 s is 50 ticks; the default is 5000.
    if (element->particles != nullptr) {
        element->fadeOutParticles(secondsToTicks(numberAt(context, command, 2, kDefaultParticleFadeSeconds)));
    }
    if (source != nullptr) {
        HoParticleSystemInstance* instance = content->takeParticleSystemInstance();
        instance->setOwnDefinition(definition);
        instance->start(element, true, nullptr, element, 0.0f, 0.0f, HoContent::kNoLayer);
        element->attachParticles(instance);
    }
}

// Starts a free emitter in one of two ways. A fixed one gets scene coordinates worked out once; an
// attached one keeps (x, y) as an offset from the place element.
void cmdEmit(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* source = elementAt(context, command, 0);
    ESceneElement* place = elementAt(context, command, 1);
    HoContent* content = contentOf(context);
    if (source == nullptr || place == nullptr || content == nullptr)
        return;
    const float x = numberAt(context, command, 2, 0.0f);
    const float y = numberAt(context, command, 3, 0.0f);
    EValue* attachValue = readAt(context, command, 4);
    // Only exactly 1 attaches; 2 or 0.9 gives a fixed emitter. The emitting flag has a threshold
    // instead, so 0.7 counts as on.
    const bool attach = attachValue != nullptr && attachValue->isNumber() && attachValue->payload.number == 1.0f;
    const bool emitting = numberAt(context, command, 5, 0.0f) >= 0.5f;
    const float layer = numberAt(context, command, 6, HoContent::kNoLayer);
    if (!attach) {
        // With the place at x 300 and an offset of 20 the emitter starts at 320. The sum is not
        // taken again, so it stays there when the place element moves.
        content->startParticles(source, nullptr, emitting, context->scene(),
                                place->absolute.x.numberOr(0.0f) + x, place->absolute.y.numberOr(0.0f) + y, true,
                                layer);
        return;
    }
    HoParticleSystemInstance* instance =
        content->startParticles(source, nullptr, emitting, context->scene(), x, y, true, layer);
    if (instance == nullptr)
        return;
    // Attached: it follows the place element, which owns it.
    instance->setOwnDefinition(instance->definition());
    // This second start binds the instance to the place element with the plain offset. The first
    // start was made for the definition element.
    instance->start(place, emitting, nullptr, place, x, y, layer);
}

// An element without an emitter, or whose emitter has no definition, is passed over, so this can
// be called before "particles".
void cmdPreEmit(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (element != nullptr && element->particles != nullptr && element->particles->definition() != nullptr)
        element->particles->prewarm();
}

// The content is asked to find the emitters, since "emit" does not attach its instance to the
// element as "particles" does.
void cmdEmitStop(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementAt(context, command, 0);
    if (HoContent* content = contentOf(context))
        content->stopParticleEmitters(element);
}

// A new command of this group needs its line here besides its declaration; the string is the name
// scripts use.
void registerMessageCommandHandlers()
{
    setCommandHandler("msg", &cmdMsg);
    setCommandHandler("msg_top", &cmdMsgTop);
    setCommandHandler("set_image", &cmdSetImage);
    setCommandHandler("get_local_text", &cmdGetLocalText);
    setCommandHandler("set_text", &cmdSetText);
    setCommandHandler("set_font", &cmdSetFont);
    setCommandHandler("set_input_text", &cmdSetInputText);
    setCommandHandler("particles", &cmdParticles);
    setCommandHandler("emit", &cmdEmit);
    setCommandHandler("pre_emit", &cmdPreEmit);
    setCommandHandler("emit_stop", &cmdEmitStop);
}
