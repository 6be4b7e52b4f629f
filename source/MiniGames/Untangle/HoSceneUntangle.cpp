// The untangle puzzle: strings between pins, the tangle check of every logic
// step, the drawing of the strings and their saved state. The script
// commands that make and clear strings are in UntangleCommands.cpp.

#include "Content/HoContent.h"
#include "MiniGames/Untangle/HoSceneUntangle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/TextPrefix.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoFigure.h"
#include "Scenes/HoRenderable.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Scenes/SceneTypeResolver.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace {

// A static object built for its side effect at start-up: it ties the kind name to the factory of
// this class. Nothing reads it afterwards, hence maybe_unused.
[[maybe_unused]] const SceneKindRegistration registration("HoSceneUntangle", &makeSceneOfKind<HoSceneUntangle>);

// One tolerance for cross products, a squared length and plain distances in crossing(), so it
// can't be read as a fixed number of pixels.
constexpr float kEpsilon = 0.0001f;
// Must stay above any real angle (0 to 180) and above any useful low angle, so that "lowAngle >
// angle" is false for two strings without a common pin.
constexpr float kNoSharedPin = 1000.0f;
constexpr double kPi = 3.14159265358979323846;
// The most pieces one string is drawn with.
constexpr int32_t kMaxPieces = 4096;

// Pixel positions and lengths of the string pieces: whole pixels, rounded
// as the script rounds.
float wholePixels(float value)
{
    return static_cast<float>(roundToInt(value));
}

float distance(KVector2 a, KVector2 b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The unit vector of the direction from B to A.
KVector2 unitFromTo(KVector2 a, KVector2 b)
{
    // Going through the angle avoids dividing by the length: for two equal points atan2(0, 0) is 0
    // and the result is (1, 0) instead of NaN.
    const float angle = std::atan2(a.y - b.y, a.x - b.x);
    return KVector2(std::cos(angle), std::sin(angle));
}

// A string's segment, one unit shorter at both ends.
void shortened(KVector2 a, KVector2 b, KVector2& from, KVector2& to)
{
    // The unit vector points from b to a, so it is subtracted at a and added at b. Pins at (0, 0)
    // and (10, 0) give u = (-1, 0) and the segment (1, 0) to (9, 0). Pins less than two units
    // apart give a segment that runs the other way.
    const KVector2 u = unitFromTo(a, b);
    from = KVector2(a.x - u.x, a.y - u.y);
    to = KVector2(b.x + u.x, b.y + u.y);
}

// A missing pin or name becomes the empty text, so a saved string has two names in either format
// and the reader can count on pairs.
const char* nameOf(const ESceneElement* element)
{
    return element != nullptr && element->name != nullptr ? element->name : "";
}

} // namespace

// ---- strings ----

HoSceneUntangle::UntangleString::~UntangleString()
{
    delete normalFigure;
    delete tangledFigure;
}

HoSceneUntangle::HoSceneUntangle(HoContent* content) : HoScene(content)
{
    kindName = "HoSceneUntangle";
    isMiniGame = true;
    pins.setGrowStep(10);
    strings.setGrowStep(10);
}

HoSceneUntangle::~HoSceneUntangle()
{
    clearStrings();
}

void HoSceneUntangle::report(const char* text)
{
    HoEngine::reportOrLog(text);
}

HoSceneUntangle::UntangleString* HoSceneUntangle::addString(ESceneElement* pinA, ESceneElement* pinB)
{
    // Both templates are looked up before anything is allocated, so the failing path has nothing
    // to undo.
    ESceneElement* normal = findElement("untangle_string");
    ESceneElement* tangled = findElement("untangle_string_tangled");
    if (normal == nullptr || tangled == nullptr) {
        report("new_untangle_string() called but cannot find base elements in scene.");
        return nullptr;
    }
    auto* string = new UntangleString();
    string->pinA = pinA;
    string->pinB = pinB;
    string->scene = this;
    // Copied at creation: a later change of stretchStrings affects new strings only.
    string->stretch = stretchStrings;
    if (string->stretch) {
        // This changes the scene's template elements themselves, not a copy for this string, and
        // comes before the figures are built on them.
        normal->anchorRightEdge();
        tangled->anchorRightEdge();
    }
    string->normalFigure = new HoFigure(this, normal, nullptr);
    string->tangledFigure = new HoFigure(this, tangled, nullptr);
    // drawBeforeElement compares this depth for exact equality with the elements' own "z", so it
    // is taken over unrounded; a template without a numeric "z" counts as 0.
    stringDepth = normal->z.numberOr(0.0f);
    strings.append(string);
    return string;
}

void HoSceneUntangle::clearStrings()
{
    strings.deleteAll();
    strings.clear();
}

// ---- set-up ----

void HoSceneUntangle::unload()
{
    clearStrings();
    pins.clear();
    playing = false;
    HoScene::unload();
}

void HoSceneUntangle::afterLoad()
{
    // Also run in mid-game by the "clear_untangle_strings" command, so it has to work on a scene
    // that already played: old strings, pins and the playing flag go first.
    clearStrings();
    pins.clear();
    playing = false;
    for (ESceneElement* element : updateOrder)
        if (element != nullptr && startsWith(element->name, "untangle_pin_"))
            pins.append(element);
    if (pins.count() == 0) {
        // Returning here leaves playing false, so tick() skips the check, and the settings below
        // keep their earlier values.
        report("This scene is Untangle mini game but has no pins. Player can't play it.");
        return;
    }
    playing = true;
    // Settings are read once per set-up. A variable that is missing or holds no number leaves the
    // member as it was; the two switches below are on for exactly 1, so 2 turns them off.
    if (const EValue* value = existingVariable("#UNTANGLE_LOW_ANGLE"); value != nullptr && value->isNumber())
        lowAngle = value->payload.number;
    if (const EValue* value = existingVariable("#UNTANGLE_KEEP_STRINGS"); value != nullptr && value->isNumber())
        keepStrings = value->payload.number == 1.0f;
    if (const EValue* value = existingVariable("#UNTANGLE_STRETCH_STRINGS"); value != nullptr && value->isNumber())
        stretchStrings = value->payload.number == 1.0f;
}

bool HoSceneUntangle::checkBlocked() const
{
    const EValue* value = existingVariable("#UNTANGLE_BLOCK_CHECK");
    return value != nullptr && value->isNumber() && value->payload.number == 1.0f;
}

// ---- the check ----

KVector2 HoSceneUntangle::pinPosition(const ESceneElement* pin)
{
    if (pin == nullptr)
        return KVector2(0.0f, 0.0f);
    return KVector2(pin->x.numberOr(0.0f), pin->y.numberOr(0.0f));
}

HoSceneUntangle::Segment HoSceneUntangle::segmentOf(KVector2 a, KVector2 b)
{
    Segment segment;
    shortened(a, b, segment.from, segment.to);
    return segment;
}

HoSceneUntangle::Segment HoSceneUntangle::segmentOf(const UntangleString& string)
{
    return segmentOf(pinPosition(string.pinA), pinPosition(string.pinB));
}

KVector2 HoSceneUntangle::crossing(const Segment& first, const Segment& second)
{
    const KVector2 p1 = first.from, p2 = first.to, p3 = second.from, p4 = second.to;
    const KVector2 d1(p2.x - p1.x, p2.y - p1.y);
    const KVector2 d2(p4.x - p3.x, p4.y - p3.y);
    // Cross product of the two directions, 0 for parallel lines. na / den and nb / den are the
    // fractions along the first and second segment where the lines meet. For (0, 0)-(10, 0) and
    // (5, -5)-(5, 5): den = 100, na = 50, nb = 50, both fractions 0.5, point (5, 0).
    const float den = d1.x * d2.y - d1.y * d2.x;
    const float na = (p1.y - p3.y) * d2.x - (p1.x - p3.x) * d2.y;
    const float nb = (p1.y - p3.y) * d1.x - (p1.x - p3.x) * d1.y;
    // All three near 0 means one common line. Parallel lines that lie apart have den near 0 but a
    // larger na or nb, skip both branches and end as not crossing.
    if (std::fabs(na) < kEpsilon && std::fabs(nb) < kEpsilon && std::fabs(den) < kEpsilon) {
        // On one line: they cross only where they overlap. The second
        // segment's ends, projected on the first, must reach into it.
        const float length2 = d1.x * d1.x + d1.y * d1.y;
        bool overlap;
        // Pins exactly two units apart shorten to a single point, which has no direction to
        // project on; comparing it with the second segment's ends avoids dividing by a length of
        // 0.
        if (length2 < kEpsilon) {
            overlap = distance(p1, p3) < kEpsilon || distance(p1, p4) < kEpsilon;
        } else {
            // Places of the second segment's ends along the first, 0 at its start and 1 at its
            // end. With the first from 0 to 10, a second from 8 to 20 gives 0.8 and 2 and
            // overlaps; one from 12 to 20 gives 1.2 and 2 and does not.
            const float t3 = ((p3.x - p1.x) * d1.x + (p3.y - p1.y) * d1.y) / length2;
            const float t4 = ((p4.x - p1.x) * d1.x + (p4.y - p1.y) * d1.y) / length2;
            overlap = std::max(t3, t4) >= 0.0f && std::min(t3, t4) <= 1.0f;
        }
        if (overlap)
            return KVector2((p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f);
        return KVector2(kNoCrossing, kNoCrossing);
    }
    if (std::fabs(den) >= kEpsilon) {
        const float ua = na / den;
        const float ub = nb / den;
        // The limits are inclusive, so segments that merely touch count as crossing. Strings that
        // share a pin escape this only because their ends were shortened.
        if (ua >= 0.0f && ua <= 1.0f && ub >= 0.0f && ub <= 1.0f)
            return KVector2(p1.x + d1.x * ua, p1.y + d1.y * ua);
    }
    return KVector2(kNoCrossing, kNoCrossing);
}

float HoSceneUntangle::angleAtSharedPin(const UntangleString& first, const UntangleString& second)
{
    const ESceneElement* shared = nullptr;
    const ESceneElement* other1 = nullptr;
    const ESceneElement* other2 = nullptr;
    // Pins are compared as pointers, not by position, and two null pins would look shared, so
    // callers check hasPins() first. Two strings between the same two pins share pinA, have the
    // same far pin and come out at 0 degrees.
    if (first.pinA == second.pinA || first.pinA == second.pinB) {
        shared = first.pinA;
        other1 = first.pinB;
        other2 = first.pinA == second.pinA ? second.pinB : second.pinA;
    } else if (first.pinB == second.pinA || first.pinB == second.pinB) {
        shared = first.pinB;
        other1 = first.pinA;
        other2 = first.pinB == second.pinA ? second.pinB : second.pinA;
    }
    if (shared == nullptr)
        return kNoSharedPin;
    const KVector2 d = pinPosition(shared);
    const KVector2 f = pinPosition(other1);
    const KVector2 g = pinPosition(other2);
    // Law of cosines on the three pins: sides 3 and 4 at the shared pin and 5 opposite give (9 +
    // 16 - 25) / 24 = 0, which is 90 degrees. The two sides at the pin are the divisor, so a zero
    // one has to leave before the division.
    const double sideF = distance(d, f);
    const double sideD = distance(d, g);
    const double sideE = distance(f, g);
    if (sideF <= 0.0 || sideD <= 0.0)
        return 0.0f;
    // Rounding can push the cosine of a straight or zero angle past 1.
    const double cosine = std::clamp((sideF * sideF + sideD * sideD - sideE * sideE) / (2.0 * sideF * sideD), -1.0, 1.0);
    return static_cast<float>(std::acos(cosine) * 180.0 / kPi);
}

bool HoSceneUntangle::checkTangles()
{
    // All marks are cleared before the first pair is looked at, because a pair also marks its
    // later string; clearing inside the pair loop would wipe such marks.
    for (UntangleString* string : strings)
        string->tangled = false;
    bool tangle = false;
    const int32_t count = strings.count();
    // Each string's shortened segment, worked out once for all its pairs.
    std::vector<Segment> segments(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Strings without pins keep an empty slot, so that index i means the same string in both
        // lists.
        if (strings[i]->hasPins())
            segments[static_cast<size_t>(i)] = segmentOf(*strings[i]);
    }
    for (int32_t i = 0; i < count; ++i) {
        UntangleString* first = strings[i];
        if (!first->hasPins())
            continue;
        const Segment& firstSegment = segments[static_cast<size_t>(i)];
        // Both orders of a pair give the same answer: each pair once.
        for (int32_t j = i + 1; j < count; ++j) {
            UntangleString* second = strings[j];
            if (!second->hasPins())
                continue;
            const KVector2 point = crossing(firstSegment, segments[static_cast<size_t>(j)]);
            const bool crosses = !(point.x == kNoCrossing && point.y == kNoCrossing);
            // The angle is worked out only for pairs that do not cross. With the default of 10,
            // strings meeting at 8 degrees are tangled and at exactly 10 they are not.
            if (crosses || lowAngle > angleAtSharedPin(*first, *second)) {
                first->tangled = true;
                second->tangled = true;
                tangle = true;
            }
        }
    }
    return tangle;
}

void HoSceneUntangle::tick()
{
    // The base step comes first, so the check judges the pins as that step left them.
    HoScene::tick();
    if (!playing)
        return;
    const bool tangle = checkTangles();
    // Without the count test a scene whose script has not made its strings yet would be won on its
    // first step. A blocked check still marks the tangled strings and only holds back the end.
    if (!tangle && strings.count() > 0 && !checkBlocked()) {
        // Cleared before the script is called: a handler that uses "clear_untangle_strings" runs
        // afterLoad(), which sets playing again, and clearing it afterwards would undo that
        // restart.
        playing = false;
        if (scriptContext != nullptr)
            scriptContext->getFunction("on_untangle_game_over")->call(true);
    }
}

// ---- drawing ----

void HoSceneUntangle::draw(float alpha, ESceneGroup* group, bool)
{
    // Each draw gets a new number before any element is drawn, which lets drawBeforeElement draw
    // the strings once per draw. The first draw is number 1 and so differs from the start value of
    // m_stringsDrawnAt.
    ++m_drawSerial;
    HoScene::draw(alpha, group, true);
}

void HoSceneUntangle::drawBeforeElement(ESceneElement* element, float)
{
    if (element == nullptr || strings.count() == 0 || m_drawingStrings)
        return;
    if (element->z.numberOr(0.0f) != stringDepth || m_stringsDrawnAt == m_drawSerial)
        return;
    // Both templates may lie at that depth: the strings are drawn once.
    m_stringsDrawnAt = m_drawSerial;
    m_drawingStrings = true;
    drawStrings();
    m_drawingStrings = false;
}

void HoSceneUntangle::drawStrings()
{
    if (!playing && !keepStrings)
        return;
    for (UntangleString* string : strings) {
        if (!string->hasPins() || string->normalFigure == nullptr || string->tangledFigure == nullptr)
            continue;
        // Uses the mark of the last checkTangles(); nothing is tested here. Strings kept after the
        // win are drawn loose, since the puzzle ends only when no mark is set.
        HoFigure* figure = string->tangled ? string->tangledFigure : string->normalFigure;
        const KVector2 a = pinPosition(string->pinA);
        const KVector2 b = pinPosition(string->pinB);
        const float angle = std::atan2(a.y - b.y, a.x - b.x);
        KVector2 from;
        KVector2 to;
        shortened(a, b, from, to);
        const float length = distance(from, to);
        // A piece narrower than two pixels would not move the row on, and a
        // string of more than kMaxPieces pieces (pins thrown far away) would
        // take a frame of its own: such a string is one stretched piece.
        const float step = wholePixels(figure->scaleX() * figure->width()) - 1.0f;
        // The negated comparisons also catch NaN, and the step test comes first so that the
        // division can't meet a step of 0. A picture 33 pixels wide gives a step of 32, so a
        // string of length 100 gets pieces at 0, 32, 64 and 96.
        const bool stretch = string->stretch || !(step >= 1.0f) || !(length / step <= kMaxPieces);
        ESceneElement* element = figure->element();
        for (int32_t piece = 0; piece <= kMaxPieces; ++piece) {
            const float s = static_cast<float>(piece) * step;
            // The first piece is drawn whatever the length is, so even a string of length 0 shows
            // one piece.
            if (!(s <= length) && piece > 0)
                break;
            if (element != nullptr && element->renderable != nullptr)
                if (KGraphic* graphic = element->renderable->getGraphic())
                    graphic->setTextureWrap(KGraphic::kWrapRepeat);
            const float t = length > 0.0f ? s / length : 0.0f;
            figure->setX(wholePixels(from.x + (to.x - from.x) * t));
            figure->setY(wholePixels(from.y + (to.y - from.y) * t));
            figure->setAngle(1.0f - static_cast<float>(angle * 180.0 / kPi));
            if (stretch) {
                // With the scale at 1, the width set next is the drawn length.
                figure->setScaleX(1.0f);
                figure->setWidth(length);
            }
            figure->render(1.0f);
            if (stretch)
                break;
        }
    }
}

// ---- saved state ----

bool HoSceneUntangle::serializeBinary(HoBinarySaveArchive& binary)
{
    // The order is the format: base state, count, then two names per string. Whether a string is
    // tangled is not stored, as the next check works it out again.
    if (!HoScene::serializeBinary(binary))
        return false;
    int32_t count = strings.count();
    if (!binary.transferInt(&count))
        return false;
    if (binary.isSaving()) {
        for (UntangleString* string : strings) {
            const char* first = nameOf(string->pinA);
            const char* second = nameOf(string->pinB);
            if (!binary.transferString(&first) || !binary.transferString(&second))
                return false;
        }
        return true;
    }
    if (count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const char* first = nullptr;
        const char* second = nullptr;
        if (!binary.transferString(&first) || !binary.transferString(&second))
            return false;
        // Both names are consumed before this call, so a string that can't be made does not shift
        // the ones after it. Loaded strings are added to those already present.
        addString(first != nullptr ? findElement(first) : nullptr, second != nullptr ? findElement(second) : nullptr);
    }
    return true;
}

bool HoSceneUntangle::serializeXml(HoXmlSaveArchive& xml)
{
    if (!HoScene::serializeXml(xml))
        return false;
    HoXmlNode node = xml.currentNode();
    if (!node)
        return false;
    if (xml.isSaving()) {
        HoXmlNode list = node.append_child("MG_UNTANGLE");
        for (UntangleString* string : strings) {
            HoXmlNode entry = list.append_child("UntangleElement");
            entry.append_attribute("StartElement") = nameOf(string->pinA);
            entry.append_attribute("StopElement") = nameOf(string->pinB);
        }
        return true;
    }
    // A save without this node yields an empty pugixml handle; the loop then runs zero times and
    // loading still succeeds.
    pugi::xml_node list = node.child("MG_UNTANGLE");
    for (pugi::xml_node entry = list.child("UntangleElement"); entry; entry = entry.next_sibling("UntangleElement")) {
        pugi::xml_attribute start = entry.attribute("StartElement");
        pugi::xml_attribute stop = entry.attribute("StopElement");
        // An entry lacking an attribute is skipped, unlike one with an empty name, which is how a
        // string with a missing pin was saved.
        if (!start || !stop)
            continue;
        addString(findElement(start.value()), findElement(stop.value()));
    }
    return true;
}
