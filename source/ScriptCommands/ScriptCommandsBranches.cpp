#include "ScriptCommands/ScriptCommandsBranches.h"

#include <cmath>

#include "Framework/HoEngine.h"
#include "Framework/KVector2.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandsControl.h"

namespace {

using scriptargs::readAt;
using scriptargs::writeAt;

constexpr double kPi = 3.14159265358979323846;
// Edges closer to parallel than this are taken as never crossing.
constexpr double kParallelLimit = 1e-8;

bool holdsBlock(HoScriptCommand* command, int32_t position)
{
    EValue* parameter = command->parameter(position);
    return parameter != nullptr && parameter->type == vtBlock && parameter->payload.object != nullptr;
}

// The then-block or the else-block, in the current local frame.
void branch(HoScriptContext* context, HoScriptCommand* command, bool holds, int32_t thenPosition)
{
    command->runBlockParameter(context, holds ? thenPosition : thenPosition + 2, false);
}

ESceneElement* elementOf(const EValue* value)
{
    return value != nullptr && value->type == vtElement ? static_cast<ESceneElement*>(value->payload.object)
                                                         : nullptr;
}

// The kind tests: signature *bxb. A value of the right kind whose object is
// null does not count; `extra`, when given, must also hold for the element.
void kindTest(HoScriptContext* context, HoScriptCommand* command, int32_t kind, bool (*extra)(ESceneElement*) = nullptr)
{
    if (!holdsBlock(command, 1))
        return;
    EValue* value = readAt(context, command, 0);
    bool holds = value != nullptr && value->type == kind && value->payload.object != nullptr;
    if (holds && extra != nullptr)
        holds = extra(static_cast<ESceneElement*>(value->payload.object));
    branch(context, command, holds, 1);
}

bool hasParticleEmitter(ESceneElement* element)
{
    return element->hasParticles;
}

bool hasVideo(ESceneElement* element)
{
    return element->video != nullptr;
}

bool isLinked(ESceneElement* element)
{
    return element->parent != nullptr;
}

float numberOf(const EValue& value)
{
    return value.numberOr(0.0f);
}

// An element's turned rectangle, with the sine and cosine of its angle taken
// from the shared tables.
struct TurnedRect {
    KVector2 corners[4];
    double width = 0.0;
    double height = 0.0;
    double angle = 0.0; // degrees
};

TurnedRect turnedRectOf(ESceneElement* element)
{
    const EAbsoluteTransform& t = element->absolute;
    TurnedRect rect;
    float x = numberOf(t.x);
    float y = numberOf(t.y);
    float w = numberOf(t.width);
    float h = numberOf(t.height);
    float px = numberOf(t.pivotX);
    float py = numberOf(t.pivotY);
    float r = numberOf(t.angle);
    float s = tableSin(r);
    float c = tableCos(r);
    KVector2 c0(x - c * w * px - s * h * py, y - c * h * py + s * w * px);
    KVector2 c1(c0.x + c * w, c0.y - s * w);
    rect.corners[0] = c0;
    rect.corners[1] = c1;
    rect.corners[2] = KVector2(c1.x + s * h, c1.y + c * h);
    rect.corners[3] = KVector2(c0.x + s * h, c0.y + c * h);
    rect.width = w;
    rect.height = h;
    rect.angle = r;
    return rect;
}

// Whether the segments p1-p2 and p3-p4 meet, ends included.
bool segmentsCross(const KVector2& p1, const KVector2& p2, const KVector2& p3, const KVector2& p4)
{
    double dx12 = static_cast<double>(p1.x) - p2.x;
    double dy12 = static_cast<double>(p1.y) - p2.y;
    double dx34 = static_cast<double>(p3.x) - p4.x;
    double dy34 = static_cast<double>(p3.y) - p4.y;
    double denominator = dx12 * dy34 - dy12 * dx34;
    if (std::fabs(denominator) < kParallelLimit)
        return false;
    double dx13 = static_cast<double>(p1.x) - p3.x;
    double dy13 = static_cast<double>(p1.y) - p3.y;
    // The meeting point as a fraction along each segment: inside both
    // segments exactly when it lies within both coordinate ranges, and
    // without the rounding that comparing computed coordinates with an
    // upright edge's single x would suffer.
    double along12 = (dx13 * dy34 - dy13 * dx34) / denominator;
    double along34 = (dy12 * dx13 - dx12 * dy13) / denominator;
    return along12 >= 0.0 && along12 <= 1.0 && along34 >= 0.0 && along34 <= 1.0;
}

} // namespace

bool elementsCollide(ESceneElement* a, ESceneElement* b)
{
    TurnedRect ra = turnedRectOf(a);
    TurnedRect rb = turnedRectOf(b);

    double centreAX = (static_cast<double>(ra.corners[0].x) + ra.corners[2].x) * 0.5;
    double centreAY = (static_cast<double>(ra.corners[0].y) + ra.corners[2].y) * 0.5;
    double centreBX = (static_cast<double>(rb.corners[0].x) + rb.corners[2].x) * 0.5;
    double centreBY = (static_cast<double>(rb.corners[0].y) + rb.corners[2].y) * 0.5;
    double halfDiagonals = std::hypot(ra.width, ra.height) * 0.5 + std::hypot(rb.width, rb.height) * 0.5;
    if (halfDiagonals < std::hypot(centreAX - centreBX, centreAY - centreBY))
        return false;

    double turn = ra.angle * kPi / 180.0;
    for (const KVector2& corner : rb.corners) {
        double dx = static_cast<double>(corner.x) - ra.corners[0].x;
        double dy = static_cast<double>(corner.y) - ra.corners[0].y;
        double d = std::hypot(dx, dy);
        double direction = std::atan2(dy, dx) + turn;
        double u = d * std::cos(direction);
        double v = d * std::sin(direction);
        if (u >= 0.0 && u <= ra.width && v >= 0.0 && v <= ra.height)
            return true;
    }

    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (segmentsCross(ra.corners[i], ra.corners[(i + 1) % 4], rb.corners[j], rb.corners[(j + 1) % 4]))
                return true;
    return false;
}

void cmdIfTask(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtTask);
}

void cmdIfElement(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtElement);
}

// A number counts whatever its value (0 included).
void cmdIfNumber(HoScriptContext* context, HoScriptCommand* command)
{
    if (!holdsBlock(command, 1))
        return;
    EValue* value = readAt(context, command, 0);
    branch(context, command, value != nullptr && value->type == vtNumber, 1);
}

void cmdIfGroup(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtGroup);
}

void cmdIfSound(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtSound);
}

void cmdIfScene(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtScene);
}

void cmdIfFunction(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtFunction);
}

void cmdIfArray(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtArray);
}

void cmdIfSignal(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtSignal);
}

void cmdIfParticle(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtElement, &hasParticleEmitter);
}

void cmdIfVideo(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtElement, &hasVideo);
}

void cmdIfLinked(HoScriptContext* context, HoScriptCommand* command)
{
    kindTest(context, command, vtElement, &isLinked);
}

// Signature vebxb. Without an else-block an unlinked element leaves the
// variable as it was.
void cmdIfParent(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* variable = writeAt(context, command, 0);
    EValue* elementValue = readAt(context, command, 1);
    // A value that is no element has no parent: it takes the else-block.
    if (variable == nullptr || elementValue == nullptr || !holdsBlock(command, 2))
        return;
    ESceneElement* element = elementOf(elementValue);
    if (element != nullptr && element->parent != nullptr) {
        variable->setObject(element->parent, vtElement);
        command->runBlockParameter(context, 2, false);
    } else if (holdsBlock(command, 4)) {
        variable->clear();
        command->runBlockParameter(context, 4, false);
    }
}

// Signature *x*bxb: the kind number of the value against the right operand,
// by the rule of the conditions (a number on the left). The tested value is
// not changed.
void cmdIfType(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* value = readAt(context, command, 0);
    EValue* op = readAt(context, command, 1);
    EValue* right = readAt(context, command, 2);
    if (value == nullptr || op == nullptr || op->type != vtText || right == nullptr || !holdsBlock(command, 3))
        return;
    EValue kind = EValue::makeNumber(static_cast<float>(value->type));
    branch(context, command, compareValues(&kind, op->payload.text, right), 3);
}

// Signature e**bxb: the element's hit test at the point (x, y) in the game's
// screen coordinates.
void cmdInElement(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* element = elementOf(readAt(context, command, 0));
    EValue* x = readAt(context, command, 1);
    EValue* y = readAt(context, command, 2);
    if (element == nullptr || x == nullptr || !x->isNumber() || y == nullptr || !y->isNumber())
        return;
    branch(context, command, element->hitTest(KVector2(x->payload.number, y->payload.number), nullptr), 3);
}

// Signature eebxb.
void cmdIsCollided(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneElement* a = elementOf(readAt(context, command, 0));
    ESceneElement* b = elementOf(readAt(context, command, 1));
    if (a == nullptr || b == nullptr)
        return;
    branch(context, command, elementsCollide(a, b), 2);
}

void registerBranchCommandHandlers()
{
    setCommandHandler("if_task", &cmdIfTask);
    setCommandHandler("if_element", &cmdIfElement);
    setCommandHandler("if_number", &cmdIfNumber);
    setCommandHandler("if_group", &cmdIfGroup);
    setCommandHandler("if_sound", &cmdIfSound);
    setCommandHandler("if_scene", &cmdIfScene);
    setCommandHandler("if_function", &cmdIfFunction);
    setCommandHandler("if_array", &cmdIfArray);
    setCommandHandler("if_signal", &cmdIfSignal);
    setCommandHandler("if_particle", &cmdIfParticle);
    setCommandHandler("if_video", &cmdIfVideo);
    setCommandHandler("if_linked", &cmdIfLinked);
    setCommandHandler("if_parent", &cmdIfParent);
    setCommandHandler("if_type", &cmdIfType);
    setCommandHandler("in_element", &cmdInElement);
    setCommandHandler("is_collided", &cmdIsCollided);
}
