#include "ScriptCommands/ScriptCommandsGeometry.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptContext.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"

namespace {

using scriptargs::numberAt;
using scriptargs::objectAt;
using scriptargs::readAt;
using scriptargs::textAt;
using scriptargs::writeAt;

constexpr const char* kWrongParameters = "ERROR: Make sure you entered the correct parameters";

// "math" reads at most this many numbers (and one operator fewer).
constexpr int32_t kMathMaxNumbers = 10;

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

bool isGiven(HoScriptCommand* command, int32_t position)
{
    EValue* parameter = command->parameter(position);
    return parameter != nullptr && parameter->type != vtNone;
}

// The element at a position (not marked as used), or null.
ESceneElement* elementAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    return objectAt<ESceneElement>(context, command, position, vtElement);
}

float elementNumber(ESceneElement* element, const char* internedName)
{
    EValue* value = element->getProperty(internedName);
    return value != nullptr ? value->numberOr(0.0f) : 0.0f;
}

// The drawn centre of an element; the element is marked as used by a script.
Point centreOf(ESceneElement* element)
{
    static const char* const cx = gameStringTable().internString("cx");
    static const char* const cy = gameStringTable().internString("cy");
    element->markUsedByScript();
    return {elementNumber(element, cx), elementNumber(element, cy)};
}

// The two points of "in_radius", "get_distance" and "get_at_angle", whose
// first point parameter is at `first` (0-based). A point is an element or
// two numbers; when the first point is an element its second point follows
// at once.
void readTwoPoints(HoScriptContext* context, HoScriptCommand* command, int32_t first, Point& a, Point& b)
{
    ESceneElement* elementA = elementAt(context, command, first);
    if (elementA != nullptr)
        a = centreOf(elementA);
    else
        a = {numberAt(context, command, first), numberAt(context, command, first + 1)};

    if (ESceneElement* elementB = elementAt(context, command, first + 1))
        b = centreOf(elementB);
    else if (ESceneElement* laterB = elementAt(context, command, first + 2))
        b = centreOf(laterB);
    else if (elementA != nullptr)
        b = {numberAt(context, command, first + 1), numberAt(context, command, first + 2)};
    else
        b = {numberAt(context, command, first + 2), numberAt(context, command, first + 3)};
}

float distanceBetween(const Point& a, const Point& b)
{
    float dx = b.x - a.x;
    float dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The camera of a scene as "cam_transform" uses it: the zoom centre, the
// shake offset added after the turn, the zoom and the view's angle in
// degrees. A scene without a camera gives the identity.
struct CameraPose {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float ox = 0.0f;
    float oy = 0.0f;
    float scale = 1.0f;
    float angle = 0.0f;
};

CameraPose cameraPoseOf(const HoSceneCamera* camera)
{
    CameraPose pose;
    if (camera == nullptr)
        return pose;
    pose.x0 = camera->zoomCentreX();
    pose.y0 = camera->zoomCentreY();
    pose.ox = camera->shakeOffsetX();
    pose.oy = camera->shakeOffsetY();
    pose.scale = camera->zoom();
    pose.angle = camera->view().angle;
    return pose;
}

const HoSceneCamera* cameraOf(HoScene* scene)
{
    return scene != nullptr ? scene->camera.get() : nullptr;
}

// True when v lies between the two ends, in either order, ends included.
bool between(double v, double end1, double end2)
{
    return end1 <= end2 ? (v >= end1 && v <= end2) : (v >= end2 && v <= end1);
}

// Reads a segment (x1, y1, x2, y2) from an array of exactly four entries;
// an entry that is not a number reads 0.
bool readSegment(EValueArray* array, double out[4])
{
    if (array->count() != 4)
        return false;
    for (int32_t i = 0; i < 4; ++i) {
        EValue* entry = (*array)[i];
        out[i] = entry != nullptr ? entry->numberOr(0.0f) : 0.0f;
    }
    return true;
}

} // namespace

// Multiplication, division and remainder bind tighter than addition and
// subtraction; equal precedence runs left to right. The first pass folds each
// "*", "/", "%" into its right number (the left one becomes 0 and the
// operator takes the sign in force), so the second pass only adds and
// subtracts.
void cmdMath(HoScriptContext* context, HoScriptCommand* command)
{
    if (!isGiven(command, 0))
        return;
    float numbers[kMathMaxNumbers];
    char operators[kMathMaxNumbers];
    int32_t numberCount = 0;
    int32_t operatorCount = 0;
    for (int32_t position = 1; numberCount < kMathMaxNumbers; position += 2) {
        EValue* number = readAt(context, command, position);
        if (number == nullptr || number->type != vtNumber)
            break;
        numbers[numberCount++] = number->payload.number;
        if (numberCount == kMathMaxNumbers)
            break;
        EValue* op = command->parameter(position + 1);
        if (op == nullptr || op->type != vtText || op->payload.text == nullptr)
            break;
        operators[operatorCount++] = op->payload.text[0];
    }
    if (operatorCount == 0 || numberCount != operatorCount + 1)
        return;

    char sign = '+';
    for (int32_t i = 0; i < operatorCount; ++i) {
        char op = operators[i];
        switch (op) {
        case '+':
        case '-':
            sign = op;
            break;
        case '*':
        case '/':
        case '%': {
            float left = numbers[i];
            float right = numbers[i + 1];
            numbers[i + 1] = op == '*' ? left * right : op == '/' ? left / right : std::fmod(left, right);
            numbers[i] = 0.0f;
            operators[i] = sign;
            break;
        }
        default: {
            char message[100];
            std::snprintf(message, sizeof(message), "Invalid math operand \"%c\"", op);
            reportCommandError(context, "%s", message);
            return;
        }
        }
    }
    float result = numbers[0];
    for (int32_t i = 0; i < operatorCount; ++i)
        result = operators[i] == '-' ? result - numbers[i + 1] : result + numbers[i + 1];

    EValue* out = writeAt(context, command, 0);
    if (out != nullptr)
        out->setNumber(result);
}

// Decimal only, in the C locale whatever the process locale is: leading
// blanks, an optional sign, digits, a fraction and an exponent; reading stops
// at the first character that does not fit, and nothing read gives 0.
void cmdTextToNumber(HoScriptContext* context, HoScriptCommand* command)
{
    const char* text = textAt(context, command, 0);
    if (text == nullptr)
        return;
    EValue* out = writeAt(context, command, 1);
    if (out == nullptr)
        return;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    // from_chars takes a leading '-' but no '+'.
    if (*text == '+' && text[1] != '-')
        ++text;
    double number = 0.0;
    const char* end = text + std::strlen(text);
    std::from_chars_result read = std::from_chars(text, end, number, std::chars_format::general);
    if (read.ec == std::errc::result_out_of_range)
        number = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    else if (read.ec != std::errc())
        number = 0.0;
    out->setNumber(static_cast<float>(number));
}

void cmdHash(HoScriptContext* context, HoScriptCommand* command)
{
    // Process-wide, so two tables made in any scenes never share a name.
    // Atomic because a content being loaded may run its scripts' set-up on
    // the loader thread.
    static std::atomic<int32_t> counter{0};
    EValue* out = writeAt(context, command, 0);
    if (out == nullptr)
        return;
    char name[32];
    std::snprintf(name, sizeof(name), "__hash__%d", counter.fetch_add(1));
    HoScriptFunction* table = context->getFunction(name);
    if (table != nullptr)
        copyValue(out, &table->selfValue);
}

void cmdCamTransform(HoScriptContext* context, HoScriptCommand* command)
{
    if (!isGiven(command, 0) || !isGiven(command, 1))
        return;
    ESceneElement* element = elementAt(context, command, 2);
    if (element == nullptr)
        return;
    EValue* outX = writeAt(context, command, 0);
    EValue* outY = writeAt(context, command, 1);
    if (outX == nullptr || outY == nullptr)
        return;
    CameraPose camera = cameraPoseOf(cameraOf(element->scene != nullptr ? element->scene : context->scene()));
    Point centre = centreOf(element);
    float dx = (centre.x - camera.x0) * camera.scale;
    float dy = (centre.y - camera.y0) * camera.scale;
    float s = tableSin(-camera.angle);
    float c = tableCos(-camera.angle);
    outX->setNumber(dx * c - dy * s + camera.ox + camera.x0);
    outY->setNumber(dy * c + dx * s + camera.oy + camera.y0);
}

void cmdInRadius(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* out = writeAt(context, command, 0);
    if (out == nullptr || !isGiven(command, 1)) {
        reportCommandError(context, "%s", kWrongParameters);
        return;
    }
    float radius = numberAt(context, command, 1);
    Point a;
    Point b;
    readTwoPoints(context, command, 2, a, b);
    out->setNumber(radius >= distanceBetween(a, b) ? 1.0f : 0.0f);
}

void cmdGetDistance(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* out = writeAt(context, command, 0);
    if (out == nullptr) {
        reportCommandError(context, "%s", kWrongParameters);
        return;
    }
    Point a;
    Point b;
    readTwoPoints(context, command, 1, a, b);
    out->setNumber(distanceBetween(a, b));
}

void cmdGetAtAngle(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* out = writeAt(context, command, 0);
    if (out == nullptr) {
        reportCommandError(context, "%s", kWrongParameters);
        return;
    }
    Point a;
    Point b;
    readTwoPoints(context, command, 1, a, b);
    float degrees = std::atan2(b.y - a.y, b.x - a.x) * 57.295776f;
    if (degrees < 0.0f)
        degrees += 360.0f;
    // A tiny negative angle would round up to 360 itself; the result stays
    // below a full turn.
    if (degrees >= 360.0f)
        degrees = 0.0f;
    out->setNumber(degrees);
}

void cmdLinesIntersect(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* first = readAt(context, command, 2);
    EValue* second = readAt(context, command, 3);
    EValueArray* arrayA = first != nullptr ? first->asArray() : nullptr;
    EValueArray* arrayB = second != nullptr ? second->asArray() : nullptr;
    if (arrayA == nullptr || arrayB == nullptr)
        return;
    double a[4];
    double b[4];
    if (!readSegment(arrayA, a)) {
        reportCommandError(context, "Prvi parametar mora biti niz od 4 koordinate (2 tacke) sa pocetnim indexom 0");
        return;
    }
    if (!readSegment(arrayB, b)) {
        reportCommandError(context, "Drugi parametar mora biti niz od 4 koordinate (2 tacke) sa pocetnim indexom 0");
        return;
    }
    const double x1 = a[0], y1 = a[1], x2 = a[2], y2 = a[3];
    const double X1 = b[0], Y1 = b[1], X2 = b[2], Y2 = b[3];
    double den = (Y2 - Y1) * (x2 - x1) - (X2 - X1) * (y2 - y1);
    if (std::fabs(den) < 1e-8)
        return;
    double t = ((X1 - x1) * (Y2 - Y1) - (Y1 - y1) * (X2 - X1)) / den;
    double px = x1 + t * (x2 - x1);
    double py = y1 + t * (y2 - y1);
    if (!between(px, x1, x2) || !between(py, y1, y2) || !between(px, X1, X2) || !between(py, Y1, Y2))
        return;
    EValue* outX = writeAt(context, command, 0);
    EValue* outY = writeAt(context, command, 1);
    if (outX == nullptr || outY == nullptr) {
        reportCommandError(context, "Prva dva parametra moraju biti tipa: %%var, #var, &fun.var, $elem.var");
        return;
    }
    outX->setNumber(static_cast<float>(px));
    outY->setNumber(static_cast<float>(py));
}

void cmdGetGroup(HoScriptContext* context, HoScriptCommand* command)
{
    HoScene* scene = context->scene();
    const char* name = textAt(context, command, 1);
    if (scene == nullptr || name == nullptr)
        return;
    ESceneGroup* group = scene->findGroup(name);
    if (group == nullptr)
        return;
    EValue* out = writeAt(context, command, 0);
    if (out != nullptr)
        out->setObject(group, vtGroup);
}

void cmdGetScene(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* out = writeAt(context, command, 0);
    if (out == nullptr)
        return;
    const char* name = textAt(context, command, 1);
    HoScriptHost* host = context->host();
    if (name != nullptr) {
        int32_t count = host->sceneCount();
        for (int32_t i = 0; i < count; ++i) {
            HoScene* scene = host->sceneAt(i);
            if (scene != nullptr && scene->name != nullptr && std::strcmp(scene->name, name) == 0) {
                out->setObject(scene, vtScene);
                return;
            }
        }
    }
    out->setNumber(-1.0f);
}

void cmdGetSceneState(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* out = writeAt(context, command, 0);
    if (out != nullptr)
        out->setNumber(static_cast<float>(context->host()->transitionState()));
}

void registerGeometryCommandHandlers()
{
    setCommandHandler("math", &cmdMath);
    setCommandHandler("text_to_number", &cmdTextToNumber);
    setCommandHandler("hash", &cmdHash);
    setCommandHandler("cam_transform", &cmdCamTransform);
    setCommandHandler("in_radius", &cmdInRadius);
    setCommandHandler("get_distance", &cmdGetDistance);
    setCommandHandler("get_at_angle", &cmdGetAtAngle);
    setCommandHandler("lines_intersect", &cmdLinesIntersect);
    setCommandHandler("get_group", &cmdGetGroup);
    setCommandHandler("get_scene", &cmdGetScene);
    setCommandHandler("get_scene_state", &cmdGetSceneState);
}
