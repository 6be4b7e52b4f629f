// A match-3 table's logic step: the drop side, the fields' motion, the
// pointer's selections and swaps, the matches, landings reported to the
// script, gravity (straight falls and diagonal slides), the idle hint and
// the shuffle of a stuck board.

#include <algorithm>
#include <cmath>

#include "Content/HoContent.h"
#include "Engine/System/KRandom.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoEngine.h"
#include "Framework/KVector2.h"
#include "MiniGames/Match3Table/EMatch3.h"
#include "MiniGames/Match3Table/ETable.h"
#include "MiniGames/Match3Table/Match3Names.h"

namespace NSMatch3 {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// The three periods below count logic steps, the unit in which idle grows, not milliseconds.
constexpr float kDefaultHintTime = 1000.0f;
constexpr float kDefaultHintDuration = 100.0f;
constexpr float kDefaultArrowTime = 500.0f;
// Compared with the pointer's travel in the table's local coordinates, so it is in the same units
// as the table's width and height.
constexpr float kDefaultRequiredDistance = 20.0f;

// Screen directions 0 up, 1 right, 2 down, 3 left as grid offsets.
constexpr int32_t kDirections[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

// A period read from the table's values: a number of at least one step,
// else the default (a zero period would divide by zero).
int32_t periodOf(float value, float fallback)
{
    // NaN fails the first comparison and takes the fallback. The upper bound keeps the cast within
    // int32_t. So 1500.9 gives 1500, while 0.5 gives the fallback.
    return value >= 1.0f && value < 1e9f ? int32_t(value) : int32_t(fallback);
}

} // namespace

int32_t ETable::sideOf(float number)
{
    const double side = std::fmod(std::trunc(double(number)), 4.0);
    return std::isfinite(side) && side > 0.0 ? int32_t(side) : 0;
}

// Fields lie row by row, so with 8 columns the field at column 3, row 2 has index 19. Coordinates
// outside the grid give null, and the walks in this file rely on that as their end condition. The
// table keeps ownership of the returned field.
EField* ETable::field(int32_t column, int32_t row) const
{
    if (column < 0 || row < 0 || column >= columns || row >= rows || fields.empty())
        return nullptr;
    return fields[size_t(row * columns + column)].get();
}

// Steps in a frame that turns with the drop side: b = 1 goes the way figures fall, b = -1 goes
// back to where they come from, and a runs across the fall. With side 2 (down) the offsets equal
// screen offsets. With side 1 (right) a and b trade places, so (0, 1) becomes column + 1.
// Matching, gravity and hints are thus written once for the four sides.
EField* ETable::neighbour(const EField* from, int32_t a, int32_t b) const
{
    if (from == nullptr)
        return nullptr;
    static constexpr int32_t kGravity[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const int32_t side = dropSide & 3;
    if (side & 1)
        std::swap(a, b);
    return field(from->column + a * kGravity[side][0], from->row + b * kGravity[side][1]);
}

// Converts a screen direction into the index of kDirections that neighbour() will turn back into
// that same screen direction. With side 1, a drag to the right (1) becomes 2, whose offset (0, 1)
// moves to column + 1. Skipping this step would make drags go the wrong way whenever the drop side
// is not down.
int32_t ETable::relativeDirection(int32_t d) const
{
    switch (dropSide & 3) {
    case 0:
        return ((d - 2) % 4 + 4) % 4;
    case 1:
        return (d + 1) % 4;
    case 3:
        return ((d - 1) % 4 + 4) % 4;
    default:
        return d;
    }
}

// A field gives up its figure only while both are at rest and the field is neither locked nor
// reserved by a swap, which is what pending >= 0 means here. The closed flag is not consulted: it
// stops figures from entering, not from leaving.
bool ETable::canGive(const EField* f) const
{
    return f != nullptr && f->exists && !f->busy() && f->figure != nullptr && f->state == EField::kIdle && !f->locked &&
           f->figure->allowsDrop() && !f->figure->busy() && f->pending < 0;
}

bool ETable::canReceive(const EField* f) const
{
    return f != nullptr && f->exists && !f->busy() && f->figure == nullptr && !f->closed;
}

// The same rest conditions as canGive, but the figure's permission to be selected replaces its
// permission to drop. Null is accepted and gives false, so callers can pass a neighbour straight
// in.
bool ETable::selectable(const EField* f) const
{
    return f != nullptr && f->exists && !f->busy() && f->figure != nullptr && f->state == EField::kIdle && !f->locked &&
           f->figure->allowsSelect() && !f->figure->busy() && f->pending < 0;
}

// Ignores locked, so a figure in a locked field can still complete a line. It is noMatch that
// takes a field out of matching.
bool ETable::matchable(const EField* f) const
{
    return f != nullptr && f->exists && !f->busy() && f->figure != nullptr && f->state == EField::kIdle && !f->noMatch &&
           f->figure->allowsMatch() && !f->figure->busy() && f->pending < 0;
}

// Tells whether a figure may still reach this field from upstream. A field that holds a figure, is
// not idle, or has a spawner for the current side answers yes; otherwise the three upstream
// neighbours are asked in turn. The recursion ends because each call moves one row against the
// fall until it leaves the grid or meets a locked or absent field.
bool ETable::canBeFilledLater(const EField* f)
{
    if (f == nullptr || !f->exists || f->locked)
        return false;
    const size_t index = size_t(f->row * columns + f->column);
    // Memo values are 0 unknown, 1 no, 2 yes and 3 being computed. Without the memo each row could
    // triple the number of calls, since neighbouring fields share most of their upstream fields.
    if (m_memoActive && index < m_fillMemo.size()) {
        if (m_fillMemo[index] == 1 || m_fillMemo[index] == 3)
            return false;
        if (m_fillMemo[index] == 2)
            return true;
        m_fillMemo[index] = 3;
    }
    // Counts the answers that had to be computed; those taken from the memo return earlier.
    ++fillQueries;
    bool result = f->figure != nullptr || f->state != EField::kIdle ||
                  (f->spawner && f->spawner->sides[dropSide & 3]);
    if (!result)
        result = canBeFilledLater(neighbour(f, 0, -1)) || canBeFilledLater(neighbour(f, 1, -1)) ||
                 canBeFilledLater(neighbour(f, -1, -1));
    if (m_memoActive && index < m_fillMemo.size())
        m_fillMemo[index] = result ? 2 : 1;
    return result;
}

// Looks for a line of three or more through f and appends it to list, f first; on failure list is
// left as it was. Without a partner, f's own figure is tested where it stands. With a partner, the
// question is whether the partner's figure would form a line if it stood in f, and nothing is
// moved to find out. The loose mode compares kinds alone along the lines, without asking whether
// the members are at rest.
bool ETable::findMatches(EField* f, std::vector<EField*>& list, EField* partner, bool loose)
{
    if (f == nullptr)
        return false;
    if (partner != nullptr) {
        if (!matchable(partner))
            return false;
        // Swapping two figures of the same kind changes nothing on the board, so it cannot create
        // a match.
        if (f->figure != nullptr && f->figure->kindNumber == partner->figure->kindNumber)
            return false;
    }
    if ((!loose || f->figure == nullptr || f->pending >= 0) && !matchable(f))
        return false;
    if (f->figure == nullptr)
        return false;
    const int32_t kind = partner != nullptr ? partner->figure->kindNumber : f->figure->kindNumber;

    // Each line is a list of directions (relative offsets).
    int32_t lines[2][2][2];
    int32_t lineLength[2] = {2, 2};
    if (partner == nullptr) {
        const int32_t first[2][2] = {{0, -1}, {0, 1}};
        const int32_t second[2][2] = {{1, 0}, {-1, 0}};
        std::copy(&first[0][0], &first[0][0] + 4, &lines[0][0][0]);
        std::copy(&second[0][0], &second[0][0] + 4, &lines[1][0][0]);
    } else {
        int32_t pa = 0;
        int32_t pb = 0;
        bool found = false;
        for (const auto& d : kDirections) {
            if (neighbour(f, d[0], d[1]) == partner) {
                pa = d[0];
                pb = d[1];
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        // The way back through the partner is left out because its figure is the one being moved.
        // If the partner is at (1, 0), the search goes to (-1, 0), (0, 1) and (0, -1).
        lines[0][0][0] = -pa;
        lines[0][0][1] = -pb;
        lineLength[0] = 1;
        lines[1][0][0] = pb != 0 ? 1 : 0;
        lines[1][0][1] = pb != 0 ? 0 : 1;
        lines[1][1][0] = pb != 0 ? -1 : 0;
        lines[1][1][1] = pb != 0 ? 0 : -1;
    }
    std::vector<EField*> members[2];
    for (int32_t line = 0; line < 2; ++line) {
        for (int32_t d = 0; d < lineLength[line]; ++d) {
            EField* n = neighbour(f, lines[line][d][0], lines[line][d][1]);
            while (n != nullptr && n != partner && n->figure != nullptr && n->figure->kindNumber == kind &&
                   (loose || matchable(n))) {
                members[line].push_back(n);
                n = neighbour(n, lines[line][d][0], lines[line][d][1]);
            }
        }
    }
    // Members do not include f, so a line needs at least two of them. Two on one side, or one on
    // either side, is enough; one along the fall plus one across it is not.
    if (members[0].size() <= 1 && members[1].size() <= 1)
        return false;
    list.push_back(f);
    // A line that is too short is left out even when the other one qualifies. With three members
    // along the fall and one across, the list holds four fields; with two and two it holds five.
    for (const auto& line : members)
        if (line.size() > 1)
            list.insert(list.end(), line.begin(), line.end());
    return true;
}

// Walks on in the fall direction and succeeds if no existing field follows. Gaps at the edge of an
// irregular board are skipped, so the last real field before them counts as the border.
bool ETable::onBorder(const EField* f) const
{
    for (EField* n = neighbour(f, 0, 1); n != nullptr; n = neighbour(n, 0, 1))
        if (n->exists)
            return false;
    return true;
}

// Starts exchanging two neighbours after checking that both are at rest and not part of an earlier
// match. The prediction is made before the figures move; evaluateSwap later searches again with
// the figures in their new places.
void ETable::trySwap(EField* a, EField* b)
{
    if (a == nullptr || !a->exists || a->busy() || a->figure == nullptr || a->state != EField::kIdle || a->locked ||
        !a->figure->allowsSelect() || a->pending >= 0 || !selectable(b) || !a->matches.empty() || !b->matches.empty())
        return;
    a->pending = b->pending = -1;
    // The second search runs only if the first finds nothing, so a swap that matches at both ends
    // fills just b's list here. That is enough to know that the swap pays off; evaluateSwap
    // collects both groups.
    const bool wouldMatch = findMatches(b, b->matches, a, false) || findMatches(a, a->matches, b, false);
    if (wouldMatch) {
        // A pending value of zero or more makes canGive, selectable and matchable refuse the
        // field, which holds the expected line in place while the swap is running.
        for (EField* f : a->matches)
            f->pending = kPendingSwap;
        for (EField* f : b->matches)
            f->pending = kPendingSwap;
        if (!events->raise(kOnMix, {events->tableArgument(), EEvents::figureArgument(a->figure),
                                    EEvents::figureArgument(b->figure)})) {
            a->matches.clear();
            b->matches.clear();
            return;
        }
    }
    // The script has just run and may have removed a figure, so both are checked again before the
    // move.
    if (a->figure == nullptr || b->figure == nullptr)
        return;
    a->takeFigure(b, false);
    selectedField = nullptr;
    // The remembered figure is cleared before the event is raised; otherwise step() would find it
    // without a selected field and report the deselection again.
    if (EFigure* remembered = selectedFigure) {
        selectedFigure = nullptr;
        events->raise(kOnDiselect, {events->tableArgument(), EEvents::figureArgument(remembered)});
    }
}

// Settles a swap once the figures have changed places: it searches both ends, reports to the
// script and starts the effects. It returns true if a line was found, or if the script answered
// the match event with false, in which case no effects start.
bool ETable::evaluateSwap(EField* a, EField* b)
{
    // The reservations must go before the search, because matchable refuses fields whose pending
    // is still set and findMatches would then find nothing.
    for (EField* side : {a, b}) {
        for (EField* f : side->matches)
            f->pending = -1;
        side->matches.clear();
    }
    findMatches(a, a->matches, nullptr, false);
    findMatches(b, b->matches, nullptr, false);
    const bool matched = !a->matches.empty() || !b->matches.empty();
    if (matched) {
        for (EField* side : {a, b})
            if (side->figure != nullptr && onBorder(side))
                events->raise(kOnDropToBorder, {events->tableArgument(), EEvents::figureArgument(side->figure)});
    }
    const EValue first = lendArray(a->matches);
    const EValue second = lendArray(b->matches);
    // The closing number tells the script where the match came from: 1 for a swap, 0 for the
    // landings reported in step().
    if (!events->raise(kOnMatch, {events->tableArgument(), EEvents::arrayArgument(first),
                                  EEvents::arrayArgument(second), EEvents::numberArgument(1.0f)})) {
        a->matches.clear();
        b->matches.clear();
        return true;
    }
    for (EField* side : {a, b}) {
        if (side->matches.empty())
            continue;
        // A group of three gets one implosion for each of its fields, while four or more share a
        // single effect that receives the whole group.
        if (side->matches.size() <= 3) {
            for (EField* f : side->matches)
                if (f->figure != nullptr)
                    new EEffectImplode(f, this);
        } else {
            new EEffectMatch4(this, side->matches);
        }
        side->matches.clear();
    }
    return matched;
}

// Gives each qualifying field one try at trading figures with a randomly picked field, and takes
// the trade back if it completes a line at either end. Figures that are locked, moving or not
// selectable stay where they are. A playable move is not guaranteed afterwards; updateHint
// searches again when the table has been idle long enough.
void ETable::shuffle()
{
    if (columns <= 0 || rows <= 0)
        return;
    auto qualifies = [this](const EField* f) {
        return matchable(f) && !f->locked && f->figure->allowsSelect();
    };
    std::vector<EField*> scratch;
    for (size_t i = 0; i < fields.size(); ++i) {
        EField* f = fields[i].get();
        if (!qualifies(f))
            continue;
        const int32_t c = hoRand() % columns;
        const int32_t r = hoRand() % rows;
        EField* g = field(c, r);
        if (g == f || !qualifies(g))
            continue;
        f->takeFigure(g, true);
        // The search is loose because it should judge the new arrangement by kinds alone, whatever
        // state the fields are in right after the trade. The contents of scratch are not used,
        // only the yes or no.
        scratch.clear();
        if (findMatches(f, scratch, nullptr, true) || findMatches(g, scratch, nullptr, true))
            f->takeFigure(g, true);
    }
}

// Moves figures by at most one field per receiving field in two passes: straight falls and spawns
// first, then diagonal slides into places that a straight fall cannot serve. Longer falls come
// from repeating this in later steps.
void ETable::applyGravity()
{
    if (fields.empty())
        return;
    m_fillMemo.assign(fields.size(), 0);
    m_memoActive = true;
    static constexpr int32_t kStraightCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static constexpr int32_t kDiagonalCorner[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    const int32_t side = dropSide & 3;
    auto corner = [this](const int32_t (&c)[2]) { return field(c[0] ? columns - 1 : 0, c[1] ? rows - 1 : 0); };

    // Starts at the edge the figures fall towards and works upstream. A field that has just given
    // its figure away is visited next and can take the one behind it, so a whole column can
    // advance in a single pass.
    for (EField* base = corner(kStraightCorner[side]); base != nullptr; base = neighbour(base, -1, 0)) {
        for (EField* q = base; q != nullptr; q = neighbour(q, 0, -1)) {
            if (!q->exists || q->busy() || q->figure != nullptr || q->closed)
                continue;
            // A spawner comes before the neighbour: if it produces a figure, the field is served
            // for this step.
            if (q->spawner && q->spawner->spawn())
                continue;
            EField* above = neighbour(q, 0, -1);
            if (canGive(above)) {
                q->takeFigure(above, false);
                resetIdle();
            }
        }
    }
    // Runs the other way, from the upstream edge along the fall. The open flag says whether the
    // current field may be filled from the side.
    for (EField* base = corner(kDiagonalCorner[side]); base != nullptr; base = neighbour(base, 1, 0)) {
        bool open = true;
        for (EField* q = base; q != nullptr; q = neighbour(q, 0, 1)) {
            // Below an occupied or soon to be filled field, figures will arrive by falling
            // straight, so slides are held back there. An absent or locked field cuts that supply,
            // and the fields after it may take from the side again.
            if (!open) {
                if (!q->exists || q->locked)
                    open = true;
                continue;
            }
            if (!q->exists || q->closed)
                continue;
            if (q->figure != nullptr || q->busy()) {
                open = false;
                continue;
            }
            EField* right = neighbour(q, 1, -1);
            EField* left = neighbour(q, -1, -1);
            // The field on the a = 1 side wins when both could give, so the choice is the same
            // each time.
            EField* giver = canGive(right) ? right : canGive(left) ? left : nullptr;
            if (giver != nullptr) {
                q->takeFigure(giver, false);
                resetIdle();
                open = false;
                // The giver is empty now: answers that leaned on it are stale.
                std::fill(m_fillMemo.begin(), m_fillMemo.end(), uint8_t(0));
            } else {
                // Neither side can give now, but if one may be filled later, the fields further
                // down wait for figures to come through this one instead of sliding in early.
                if (canBeFilledLater(right))
                    open = false;
                if (canBeFilledLater(left))
                    open = false;
            }
        }
    }
    m_memoActive = false;
}

// Tries each matchable field against its four neighbours and records the exchanges that would make
// a line. A playable exchange is met from both of its ends and so appears twice, with opposite
// directions. The search stops as soon as the list holds kMaxHints entries.
void ETable::searchHints()
{
    std::vector<EHint>& list = hints();
    list.clear();
    std::vector<EField*> first;
    std::vector<EField*> second;
    for (size_t i = fields.size(); i-- > 0;) {
        EField* f = fields[i].get();
        if (!matchable(f))
            continue;
        for (int32_t k = 0; k < 4; ++k) {
            EField* n = neighbour(f, kDirections[k][0], kDirections[k][1]);
            if (n == nullptr)
                continue;
            first.clear();
            second.clear();
            findMatches(f, first, n, false);
            findMatches(n, second, f, false);
            if (first.size() > 2 || second.size() > 2) {
                if (int32_t(list.size()) >= kMaxHints)
                    return;
                list.push_back(EHint{this, f, n, int32_t(first.size() + second.size()), k});
            }
        }
    }
}

// Drives the hint marker from the idle counter. With the defaults, step 1000 picks a move and
// places the marker, steps 1001 to 1099 fade it in, and from 1100 it fades out until step 2000
// picks again. A board without moves is shuffled and the idle count starts over.
void ETable::updateHint()
{
    const int32_t hintTime = periodOf(valueNumber(names().hintTime, kDefaultHintTime), kDefaultHintTime);
    const int32_t duration = periodOf(valueNumber(names().hintDuration, kDefaultHintDuration), kDefaultHintDuration);
    ESceneElement* marker = hintMarker != nullptr ? &hintMarker->element : nullptr;
    if (idle > kHintSearchIdle) {
        searchHints();
        if (hints().empty()) {
            shuffle();
            idle = 0;
            return;
        }
    }
    if (idle < hintTime) {
        if (marker != nullptr)
            marker->dimOpacity(0.9f);
        return;
    }
    const int32_t m = idle % hintTime;
    if (m == 0) {
        std::vector<EHint> own;
        // The hint list may hold entries of another table, so they are filtered by owner before
        // one is drawn.
        for (const EHint& hint : hints())
            if (hint.owner == this)
                own.push_back(hint);
        if (own.empty() || hintMarker == nullptr)
            return;
        const EHint& pick = own[size_t(hoRand()) % own.size()];
        static constexpr float kTurns[4] = {kPi / 2.0f, 0.0f, 3.0f * kPi / 2.0f, kPi};
        hintMarker->parent = this;
        // The marker sits halfway between the two fields: centres at 40 and 80 put it at 60.
        hintMarker->x = (pick.field->x + pick.other->x) * 0.5f;
        hintMarker->y = (pick.field->y + pick.other->y) * 0.5f;
        hintMarker->angle = kTurns[pick.direction & 3];
        marker->setOpacity(0.1f);
        marker->rewindTimeline();
    } else if (m < duration) {
        if (marker != nullptr)
            marker->raiseOpacity(0.1f, 1.0f);
    } else if (marker != nullptr && marker->a.isNumber() && marker->a.payload.number > 0.0f) {
        marker->dimOpacity(0.9f);
    }
}

// Gathers the pointer position in the table's local coordinates and the state of the first mouse
// button, then leaves the decisions to pointerAt. Without an engine the button counts as released.
void ETable::processInput()
{
    HoContent* content = scene->content();
    const float px = content != nullptr ? content->clickState().pointerX() : 0.0f;
    const float py = content != nullptr ? content->clickState().pointerY() : 0.0f;
    HoEngine* core = HoEngine::current();
    const bool down = core != nullptr && core->buttonsDown()[0] != 0;
    KVector2 local(0.0f, 0.0f);
    const bool inside = element->hitTest(KVector2(px, py), &local);
    pointerAt(local.x, local.y, inside, down);
}

void ETable::pointerAt(float localX, float localY, bool inside, bool down)
{
    EField* over = nullptr;
    if (columns > 0 && rows > 0) {
        // A table 400 wide with 8 columns at scale 1 has fields 50 wide, so a local x of 120 gives
        // 2.4 and thus column 2. The limits are tested on the floats, before the cast to an
        // integer.
        const float fieldWidth = width / float(columns) * scaleX;
        const float fieldHeight = height / float(rows) * scaleY;
        if (fieldWidth > 0.0f && fieldHeight > 0.0f && localX >= 0.0f && localY >= 0.0f) {
            const float c = localX / fieldWidth;
            const float r = localY / fieldHeight;
            if (c < float(columns) && r < float(rows))
                over = field(int32_t(c), int32_t(r));
        }
    }
    // The pressed field may have lost its figure or begun to move. The pressed flag stays set, so
    // the button has to be released before a new press can start.
    if (pressedField != nullptr && !selectable(pressedField)) {
        pressedField = nullptr;
        return;
    }
    if (over != nullptr && selectable(over)) {
        if (over != hovered) {
            hovered = over;
            hoverFade = 1.0f;
        }
        // The fade shrinks by a fifth per step, so the pulse rises 0.2, 0.36, 0.488 and on towards
        // 1 while the pointer stays on the same field.
        hoverFade *= 0.8f;
        over->hoverPulse = 1.0f - hoverFade;
    } else {
        hovered = nullptr;
        hoverFade = 1.0f;
    }
    if (!down) {
        pressed = false;
        pressedField = nullptr;
        return;
    }
    if (pressed) {
        if (pressedField == nullptr)
            return;
        const float dx = localX - pressX;
        const float dy = localY - pressY;
        const float required = valueNumber(names().requiredDistance, kDefaultRequiredDistance);
        // With a required distance of 20, a move of 15 right and 16 up covers about 21.9 and
        // counts as a drag. The larger component decides the direction, here up; a tie goes to the
        // horizontal.
        if (std::sqrt(dx * dx + dy * dy) >= required) {
            int32_t d = 0;
            if (std::fabs(dx) >= std::fabs(dy))
                d = pressX > localX ? 3 : 1;
            else
                d = pressY > localY ? 0 : 2;
            EField* dragged = pressedField;
            // Cleared before the drag so that one press causes at most one swap, however far the
            // pointer travels.
            pressedField = nullptr;
            dragField(dragged, relativeDirection(d));
        }
        return;
    }
    if (over != nullptr) {
        pressedField = over;
        pressX = localX;
        pressY = localY;
        // The click comes first because dragField accepts only the selected field; a press
        // followed by a drag therefore selects and then swaps. Pressing inside the table but on no
        // field leaves the selection alone, while a press outside removes it.
        clickField(over);
    } else if (!inside) {
        clickField(nullptr);
    }
    pressed = true;
}

// With nothing selected, a click selects. With a selection, clicking a direct neighbour that holds
// a figure tries the swap, a figure further away becomes the new selection, and the selected field
// itself, an empty one or null just deselects.
void ETable::clickField(EField* f)
{
    auto select = [this](EField* target) {
        selectedField = nullptr;
        selectedFigure = nullptr;
        // The script can refuse a selection by answering false; the fields were cleared
        // beforehand, so nothing remains selected then.
        if (target != nullptr && target->figure != nullptr && selectable(target) &&
            events->raise(kOnSelect, {events->tableArgument(), EEvents::figureArgument(target->figure)})) {
            selectedField = target;
            selectedFigure = target->figure;
        }
    };
    auto diselect = [this]() {
        EFigure* remembered = selectedFigure;
        selectedField = nullptr;
        selectedFigure = nullptr;
        if (remembered != nullptr)
            events->raise(kOnDiselect, {events->tableArgument(), EEvents::figureArgument(remembered)});
    };
    if (selectedField == nullptr) {
        select(f);
        return;
    }
    if (f != nullptr && f->figure != nullptr && f != selectedField) {
        EField* s = selectedField;
        const int32_t dc = f->column - s->column;
        const int32_t dr = f->row - s->row;
        if (std::abs(dc) + std::abs(dr) == 1) {
            const int32_t d = dr < 0 ? 0 : dc < 0 ? 3 : dc > 0 ? 1 : 2;
            dragField(s, relativeDirection(d));
        } else {
            diselect();
            select(f);
        }
        return;
    }
    diselect();
}

// Expects a direction relative to the drop side, as relativeDirection returns it, and passes that
// same number to the script, which may refuse the drag. Comparing the figure as well as the field
// rejects a selection whose figure has since been replaced.
void ETable::dragField(EField* f, int32_t direction)
{
    if (f == nullptr || f != selectedField || f->figure == nullptr || f->figure != selectedFigure)
        return;
    if (!events->raise(kOnDrag, {events->tableArgument(), EEvents::figureArgument(f->figure),
                                 EEvents::numberArgument(float(direction))}))
        return;
    const auto& offset = kDirections[direction & 3];
    if (EField* n = neighbour(f, offset[0], offset[1]))
        trySwap(f, n);
}

// Ends the field's effects while the figure is still in place, then empties the field and recycles
// the figure. The field must not be null; an empty one is fine.
void ETable::releaseFigureOf(EField* f)
{
    f->dropEffects();
    if (EFigure* figure = f->leave())
        figure->recycle();
}

// Pushes the figures around a field away from it, or towards it when strength is negative. The
// push falls off linearly: with strength 10 and radius 500, a figure 100 away gains a speed of 8.
void ETable::pulse(EField* at, float strength, float radius)
{
    if (at == nullptr)
        return;
    // A radius that is zero, negative or NaN is replaced by half the table's diagonal, so a 600 by
    // 800 table uses 500.
    if (!(radius > 0.0f))
        radius = std::sqrt(width * width + height * height) * 0.5f;
    if (!(radius > 0.0f) || !std::isfinite(strength))
        return;
    for (auto& other : fields) {
        if (other.get() == at || other->figure == nullptr)
            continue;
        const float dx = at->x - other->x;
        const float dy = at->y - other->y;
        const float l = std::sqrt(dx * dx + dy * dy);
        if (l >= radius || l <= 0.0f)
            continue;
        const float length = (1.0f - l / radius) * strength;
        other->figure->velocityX -= dx / l * length;
        other->figure->velocityY -= dy / l * length;
    }
}

// Takes a figure off the board but keeps it alive for an effect of the script's. It hangs on the
// table's element and is stepped from the detached list until step() recycles it.
void ETable::detachFigure(EFigure* figure, float sleepSeconds)
{
    if (figure == nullptr)
        return;
    const int32_t c = int32_t(figure->columnValue.numberOr(0.0f));
    const int32_t r = int32_t(figure->rowValue.numberOr(0.0f));
    EField* f = field(c, r);
    // The column and row stored in the figure are only a lead; the field must really hold this
    // figure, or another one would be removed.
    if (f == nullptr || f->figure != figure)
        return;
    f->clearMotion();
    figure->spring = false;
    if (sleepSeconds > 0.0f)
        f->sleep.setNumber(sleepSeconds);
    f->busyCount += 1;
    f->leave();
    figure->parent = nullptr;
    figure->element.setParent(element);
    detached.push_back(EDetachedFigure{figure, stepCount});
}

// One logic step. Timers, hints and the drop side come first, then the elements' own step,
// releases, and finally input, landings and gravity if the table is at rest.
void ETable::step()
{
    ++stepCount;
    ++idle;
    // Idle is 1 only in the first step after a reset, so the script hears about each reset once.
    if (idle == 1)
        events->raise(kOnIdleReset, {events->tableArgument()});
    updateHint();
    const int32_t arrowTime = periodOf(valueNumber(names().hintDownArrowTime, kDefaultArrowTime), kDefaultArrowTime);
    if (idle % arrowTime == 0)
        events->raise(kOnArrowNeeded, {events->tableArgument()});
    followElement();
    const int32_t side = sideOf(valueNumber(names().dropSide, 2.0f));
    if (side != dropSide)
        dropSide = side;
    // Arrays lent to the script by earlier events are reclaimed here, so a script cannot count on
    // them beyond the current step.
    takeBackArrays();
    EElement::step();
    if (!started)
        return;

    if (selectedField == nullptr) {
        // The selected field can be cleared without the script being told; the figure remembered
        // beside it shows that a deselection is still to be reported.
        if (EFigure* remembered = selectedFigure) {
            selectedFigure = nullptr;
            events->raise(kOnDiselect, {events->tableArgument(), EEvents::figureArgument(remembered)});
        }
    }
    if (selectionMarker != nullptr) {
        if (selectedField == nullptr) {
            selectionMarker->element.setVisible(false);
        } else {
            selectionMarker->parent = selectedField;
            selectionMarker->element.setVisible(true);
        }
    }
    if (hintMarker != nullptr)
        hintMarker->step();
    if (selectionMarker != nullptr)
        selectionMarker->step();

    // The list is moved out first, so a field queued while figures are being released waits for
    // the next step and does not disturb this loop.
    const std::vector<EField*> releasing = std::move(releaseList);
    releaseList.clear();
    for (EField* f : releasing)
        releaseFigureOf(f);

    if (!busy()) {
        const EValue* disable = valueOf(names().disableInput);
        if (!(disable->isNumber() && roundToInt(disable->payload.number) == 1))
            processInput();
        // Landings are settled before gravity runs, so lines are found before their figures can
        // fall on. Fields still busy stay in the list for a later step.
        for (size_t i = 0; i < landed.size();) {
            EField* f = landed[i];
            if (!f->exists || f->busy()) {
                ++i;
                continue;
            }
            // A restart flag suppresses the drop events for one landing; the match search below
            // still takes place.
            if (f->restart) {
                f->restart = false;
            } else if (f->figure != nullptr) {
                events->raise(kOnDrop, {events->tableArgument(), EEvents::figureArgument(f->figure)});
                if (f->figure != nullptr && onBorder(f))
                    events->raise(kOnDropToBorder, {events->tableArgument(), EEvents::figureArgument(f->figure)});
            }
            if (f->matches.empty() && findMatches(f, f->matches, nullptr, false)) {
                const EValue found = lendArray(f->matches);
                const EValue none = lendFigures({});
                events->raise(kOnMatch, {events->tableArgument(), EEvents::arrayArgument(found),
                                         EEvents::arrayArgument(none), EEvents::numberArgument(0.0f)});
            }
            f->matches.clear();
            // The script may have changed the list during the events, so the entry is looked up
            // again instead of erased by its old index. The index stays put because the next entry
            // moves into its place.
            auto at = std::find(landed.begin(), landed.end(), f);
            if (at != landed.end())
                landed.erase(at);
        }
        applyGravity();
    }
    // Larger depth keys come first. The stable sort keeps figures with equal keys in their order,
    // which would otherwise be free to change between steps.
    std::stable_sort(drawing.begin(), drawing.end(),
                     [](const EFigure* p, const EFigure* q) { return p->depthKey > q->depthKey; });
    for (size_t i = 0; i < detached.size();) {
        EDetachedFigure& entry = detached[i];
        // Detached figures advance even while the table is busy, and are recycled once they have
        // been off the board for kDetachedSteps steps.
        if (stepCount - entry.step < kDetachedSteps) {
            entry.figure->step();
            ++i;
        } else {
            entry.figure->recycle();
            detached.erase(detached.begin() + std::ptrdiff_t(i));
        }
    }
}

} // namespace NSMatch3
