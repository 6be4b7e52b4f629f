// The ball-chain shooter: set-up, binding, the path, the chain and its
// rules. The gun, the bullet and the drawing are in HoSceneZuma_gun.cpp.

#include "MiniGames/Zuma/HoSceneZuma.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Content/HoContent.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/SceneTypeResolver.h"
#include "Scenes/SceneValues.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptVariable.h"

using scenevalues::appendElements;
using scenevalues::arrayOf;
using scenevalues::elementOf;

namespace {

// Built at start-up for its effect alone, like a table entry: kind name and factory of this class.
[[maybe_unused]] const SceneKindRegistration registration("HoSceneZuma", &makeSceneOfKind<HoSceneZuma>);

constexpr float kPi = 3.14159265358979323846f;
// Samples of one path segment: t from 0 in steps of 0.01 while below 1.
constexpr int32_t kSegmentSamples = 101;
// Chain speed while a slow ball works.
constexpr float kSlowSpeed = 0.2f;

// Point on the curve from b to c; a and d only bend it. At t = 0 the weights are 0, 2, 0, 0 and
// the result is b, at t = 1 they are 0, 0, 2, 0 and it is c. At t = 0.5 they are -0.125, 1.125,
// 1.125, -0.125. They add up to 2, hence the factor 0.5.
KVector2 catmullRom(float t, const KVector2& a, const KVector2& b, const KVector2& c, const KVector2& d)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float wa = -t3 + 2.0f * t2 - t;
    const float wb = 3.0f * t3 - 5.0f * t2 + 2.0f;
    const float wc = -3.0f * t3 + 4.0f * t2 + t;
    const float wd = t3 - t2;
    return KVector2{0.5f * (wa * a.x + wb * b.x + wc * c.x + wd * d.x),
                    0.5f * (wa * a.y + wb * b.y + wc * c.y + wd * d.y)};
}

float distance(const KVector2& a, const KVector2& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

} // namespace

// ---- figures ----

HoSceneZuma::Figure::Figure(HoSceneZuma* scene, ESceneElement* element)
    : HoFigure(scene, element, nullptr), owner(scene)
{
    // Kept apart because setPathPosition overwrites the figure's angle; the element's own tilt is
    // added to the path direction there.
    baseAngle = element != nullptr ? element->angle.numberOr(0.0f) : 0.0f;
}

void HoSceneZuma::Figure::setPathPosition(int32_t position)
{
    // Without a path the number is only remembered; the figure stays where it is.
    if (owner == nullptr || owner->pointCount() == 0) {
        pathPosition = position;
        return;
    }
    // The clamped value is what gets stored: on a path of 500 points, asking for 520 leaves the
    // figure at 499. Callers that compare positions later see the clamped number.
    position = std::clamp(position, 0, owner->pointCount() - 1);
    const KVector2 point = owner->pathPoint(position);
    setX(point.x);
    setY(point.y);
    if (isNonZeroNumber(owner->m_tunables.ballsRotate))
        setAngle(owner->pathAngle(position) + baseAngle);
    pathPosition = position;
}

// ---- the scene ----

HoSceneZuma::HoSceneZuma(HoContent* content) : HoScene(content)
{
    kindName = "HoSceneZuma";
    isMiniGame = true;
}

HoSceneZuma::~HoSceneZuma()
{
    // Unbound first, because the bound function captures this scene and draws the chain that
    // resetGame is about to delete. No new set-up is asked for, since that would allocate another
    // placeholder.
    m_standIn.unbind();
    resetGame(false);
    m_lender.giveBack();
}

void HoSceneZuma::setup()
{
    HoScene::setup();
    setupGame();
}

void HoSceneZuma::unload()
{
    m_standIn.unbind();
    // Setting up again drops the pointers to elements and script values while they still exist.
    // Lent pictures are returned next, before HoScene::unload.
    resetGame(true);
    m_lender.giveBack();
    HoScene::unload();
}

EValue* HoSceneZuma::variable(const char* name)
{
    return scenevalues::scriptVariable(this, name);
}

float HoSceneZuma::tunable(const EValue* value) const
{
    return numberOr(value, 0.0f);
}

// Called at set-up and again on each tick, so a script function that was not there at first is
// hooked up as soon as it is found.
void HoSceneZuma::bindCallbacks()
{
    if (scriptContext == nullptr)
        return;
    HoScriptFunction* reset = scriptContext->getFunction("zuma_reset");
    if (reset != nullptr) {
        reset->nativeCallback = nativeReset;
        reset->userData = this;
    }
    HoScriptFunction* swap = scriptContext->getFunction("swap_bullets");
    if (swap != nullptr) {
        swap->nativeCallback = nativeSwap;
        swap->userData = this;
    }
}

void HoSceneZuma::nativeReset(void* scene, void*)
{
    // A script may ask from inside the game's own step: the reset waits
    // until the step is over.
    static_cast<HoSceneZuma*>(scene)->m_resetPending = true;
}

void HoSceneZuma::nativeSwap(void* scene, void*)
{
    static_cast<HoSceneZuma*>(scene)->swapBullets();
}

void HoSceneZuma::setupGame()
{
    // While this is false, tick() only runs bindElements(), which gathers the pieces the game
    // needs over as many steps as it takes.
    m_ready = false;
    m_points.clear();
    m_angles.clear();
    m_samples.clear();
    m_sampleCount = 0;
    m_pathLength = 0.0f;
    m_controlPoints.clear();
    m_controlPointsBound = false;
    m_kinds.clear();
    m_specialKinds.clear();
    m_gun = m_render = m_place0 = m_place1 = nullptr;
    m_bombPrototype = m_slowPrototype = nullptr;
    m_barriers = nullptr;
    // Only forgets the bullet. Figures of an earlier game must have been deleted before, which
    // resetGame does through deleteFigures.
    m_bullet = nullptr;
    m_entryOffset = kEntryOffset;
    m_slowTimer = 0.0f;
    m_spawned = 0.0f;
    m_velocity = KVector2{1.0f, 1.0f};
    m_insertIndex = -1;
    m_currentIndex = m_nextIndex = 0;
    m_inserting = false;
    m_destroyedThisStep = m_specialDestroyed = false;
    m_resetPending = false;

    delete m_placeholder;
    m_placeholder = new Figure(this, nullptr);
    // Lies outside the colour indexes, which start at 0. Bomb and slow balls carry -1 as well.
    m_placeholder->colour = -1;

    bindCallbacks();
    struct Row {
        EValue* Tunables::*field;
        const char* name;
        float fallback; // NaN: no default (an element or an array)
    };
    const float none = std::nanf("");
    const Row rows[] = {
        {&Tunables::enable, "#zuma_enable", 0.0f},
        {&Tunables::specialChance, "#zuma_special_chance", 3.0f},
        {&Tunables::bombRadius, "#zuma_bomb_radius", 10.0f},
        {&Tunables::slowDuration, "#zuma_slow_duration", 200.0f},
        {&Tunables::bombChance, "#zuma_bomb_chanse", 3.0f},
        {&Tunables::slowChance, "#zuma_slow_chanse", 3.0f},
        {&Tunables::startSpeed, "#zuma_start_speed", 40.0f},
        {&Tunables::normalSpeedAfter, "#zuma_normal_speed_after", 50.0f},
        {&Tunables::normalSpeed, "#zuma_normal_speed", 1.0f},
        {&Tunables::backwardSpeed, "#zuma_backward_speed", 5.0f},
        {&Tunables::bulletSpeed, "#zuma_bullet_speed", 40.0f},
        {&Tunables::ballsRotate, "#zuma_balls_rotate", 1.0f},
        {&Tunables::specialParticle, "#zuma_special_particle", none},
        {&Tunables::destroyingParticle, "#zuma_destroying_particle", none},
        {&Tunables::bombParticle, "#zuma_bomb_particle", none},
        {&Tunables::barrierParticle, "#zuma_barrier_particle", none},
        {&Tunables::slowParticle, "#zuma_slow_particle", none},
        {&Tunables::clickIgnoreRegion, "#click_ignore_region", none},
    };
    for (const Row& row : rows) {
        EValue* value = variable(row.name);
        // The pointer to the script value is kept, not its number, so a script can change a
        // setting while the game runs.
        m_tunables.*row.field = value;
        // The default is written into the script's own variable, and only when that holds no
        // number: "#zuma_bullet_speed" set to 25 stays 25, while an unset one becomes 40. A
        // variable that is missing altogether stays null and tunable() reads it as 0.
        if (value != nullptr && !std::isnan(row.fallback) && !value->isNumber())
            value->setNumber(row.fallback);
    }
}

void HoSceneZuma::bindElements()
{
    // Runs every step until the game is ready, so each part is skipped once found. The separate
    // flag, rather than an empty list, makes sure the message below is logged once per set-up.
    if (!m_controlPointsBound) {
        if (const EValueArray* points = arrayOf(variable("#zuma_main_points"))) {
            m_controlPoints.clear();
            appendElements(points, m_controlPoints);
            m_controlPointsBound = true;
            if (m_controlPoints.size() < 2)
                logMessage("Ball chain: \"#zuma_main_points\" names %d control points; a path needs 2",
                           static_cast<int>(m_controlPoints.size()));
        }
    }
    if (m_kinds.empty()) {
        // Two layouts are accepted. An array of arrays gives normal kinds first and special kinds
        // second; a flat array of elements serves as both lists.
        const EValueArray* balls = arrayOf(variable("$ball"));
        const EValueArray* first = balls != nullptr && balls->count() > 0 ? arrayOf((*balls)[0]) : nullptr;
        if (first != nullptr) {
            appendElements(first, m_kinds);
            m_specialKinds.clear();
            appendElements(balls->count() > 1 ? arrayOf((*balls)[1]) : nullptr, m_specialKinds);
        } else {
            appendElements(balls, m_kinds);
            m_specialKinds = m_kinds;
        }
    }
    if (frameCounter >= 2 && m_render == nullptr) {
        m_render = findElement("render");
        if (m_render != nullptr && !m_standIn.isBound())
            m_standIn.bind(m_render, [this](float alpha) { drawChain(alpha); });
    }
    if (m_place0 == nullptr || m_place1 == nullptr) {
        m_place0 = findElement("place_00");
        m_place1 = findElement("place_01");
        if (m_place0 != nullptr)
            m_place0->setVisible(true);
        if (m_place1 != nullptr)
            m_place1->setVisible(true);
    }
    if (m_gun == nullptr)
        m_gun = findElement("gun");
    // A length of 0 means the path is not built yet, which keeps buildPath from running again on
    // later steps.
    if (m_pathLength == 0.0f && m_controlPoints.size() >= 2)
        buildPath();

    // These are the required parts; if one is missing the next step tries again. Bomb, slow ball
    // and barriers are optional and may stay null.
    if (m_controlPoints.empty() || m_kinds.empty() || m_render == nullptr || m_gun == nullptr ||
        m_pathLength == 0.0f || m_place0 == nullptr || m_place1 == nullptr)
        return;
    ESceneElement* bomb = findElement("bomb");
    // An element without a picture counts as missing, and spawnBall then makes no ball of that
    // sort.
    m_bombPrototype = bomb != nullptr && bomb->renderable != nullptr ? bomb : nullptr;
    ESceneElement* slow = findElement("slow");
    m_slowPrototype = slow != nullptr && slow->renderable != nullptr ? slow : nullptr;
    // One kind is played with both places showing it.
    m_currentIndex = 0;
    m_nextIndex = normalKindCount() > 1 ? 1 : 0;
    showBallKind(m_place0, m_kinds[size_t(m_currentIndex)]);
    showBallKind(m_place1, m_kinds[size_t(m_nextIndex)]);
    EValue* barriers = variable("#zuma_barriers");
    m_barriers = barriers != nullptr && barriers->type == vtGroup ? static_cast<ESceneGroup*>(barriers->payload.object)
                                                                  : nullptr;
    m_ready = true;
}

void HoSceneZuma::showBallKind(ESceneElement* place, ESceneElement* kind)
{
    m_lender.lend(place, kind, holdsNumber(variable("#runtime_loading"), 1.0f));
}

void HoSceneZuma::deleteFigures()
{
    // During an insertion the placeholder sits in the chain and the loop below deletes it;
    // deleting it here as well would free it twice. This relies on it being in the chain only
    // while m_inserting is set.
    if (!m_inserting || std::find(m_chain.begin(), m_chain.end(), m_placeholder) == m_chain.end())
        delete m_placeholder;
    m_placeholder = nullptr;
    for (Figure* figure : m_chain)
        delete figure;
    m_chain.clear();
    for (Figure* figure : m_dying)
        delete figure;
    m_dying.clear();
    for (Figure* figure : m_markers)
        delete figure;
    m_markers.clear();
    delete m_bullet;
    m_bullet = nullptr;
}

void HoSceneZuma::resetGame(bool setupAgain)
{
    deleteFigures();
    m_inserting = false;
    m_insertIndex = -1;
    // The path goes too. After a new set-up bindElements builds it from where the control points
    // are at that time.
    m_points.clear();
    m_angles.clear();
    m_samples.clear();
    m_sampleCount = 0;
    m_pathLength = 0.0f;
    if (setupAgain)
        setupGame();
}

ESceneElement* HoSceneZuma::normalKind(int32_t index) const
{
    return index >= 0 && index < normalKindCount() ? m_kinds[size_t(index)] : nullptr;
}

// ---- path ----

void HoSceneZuma::buildPath()
{
    const int32_t n = static_cast<int32_t>(m_controlPoints.size());
    if (n < 2)
        return;
    std::vector<KVector2> list;
    list.reserve(size_t(n) + 2);
    for (ESceneElement* point : m_controlPoints)
        list.push_back(KVector2{point->x.numberOr(0.0f), point->y.numberOr(0.0f)});
    // The end points are doubled because each segment needs a neighbour on both sides. P0 P1 P2
    // becomes P0 P0 P1 P2 P2, giving the segments P0-P1 and P1-P2, so the curve runs through every
    // control point.
    list.insert(list.begin(), list.front());
    list.push_back(list.back());

    // Every segment makes its own samples: the store is sized for them all.
    m_samples.clear();
    m_samples.reserve(size_t(n - 1) * kSegmentSamples);
    m_pathLength = 0.0f;
    for (int32_t i = 0; i < n - 1; ++i) {
        const KVector2& a = list[size_t(i)];
        const KVector2& b = list[size_t(i) + 1];
        const KVector2& c = list[size_t(i) + 2];
        const KVector2& d = list[size_t(i) + 3];
        int32_t made = 0;
        // Adding 0.01 a hundred times can end just below 1, which yields a last sample close to
        // the segment's end; the count caps it at 101. resamplePath divides by that number to find
        // the control points, so the two have to agree.
        for (float t = 0.0f; t < 1.0f && made < kSegmentSamples; t += 0.01f, ++made) {
            const KVector2 sample = catmullRom(t, a, b, c, d);
            if (!m_samples.empty())
                m_pathLength += distance(m_samples.back(), sample);
            m_samples.push_back(sample);
        }
    }
    m_sampleCount = static_cast<int32_t>(m_samples.size());
    resamplePath();
}

void HoSceneZuma::resamplePath()
{
    if (m_samples.empty() || !(m_pathLength > 1.0f))
        return;
    for (Figure* marker : m_markers)
        delete marker;
    m_markers.clear();
    m_points.clear();
    m_angles.clear();
    // Points will lie one unit apart, so a length of 350.7 needs at most 351. The limit also ends
    // the stepping below if rounding would produce more.
    const size_t capacity = static_cast<size_t>(m_pathLength) + 1;
    m_points.reserve(capacity);
    m_angles.reserve(capacity);
    m_points.push_back(m_samples[0]);
    m_angles.push_back(0.0f);

    ESceneElement* first = m_controlPoints.front();
    auto* marker0 = new Figure(this, first);
    marker0->setX(first->cx.numberOr(first->x.numberOr(0.0f)));
    marker0->setY(first->cy.numberOr(first->y.numberOr(0.0f)));
    marker0->pathPosition = 0;
    first->setVisible(false);
    m_markers.push_back(marker0);

    KVector2 cursor = m_samples[0];
    const int32_t count = static_cast<int32_t>(m_samples.size());
    for (int32_t j = 1; j < count;) {
        const KVector2 target = m_samples[size_t(j)];
        const float dx = target.x - cursor.x;
        const float dy = target.y - cursor.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Walks one unit at a time towards the sample and moves on to the next once it is closer
        // than one unit. From (0, 0) to a sample at (2.5, 0) it adds (1, 0) and (2, 0) and carries
        // on from there. An index into m_points is therefore a distance along the path, which the
        // chain's arithmetic depends on.
        if (length >= 1.0f && m_points.size() < capacity) {
            cursor.x += dx / length;
            cursor.y += dy / length;
            // Given to the point being left, so the last point keeps 0. With dx as the first
            // argument, 0 degrees is movement along +y and 90 is along +x.
            m_angles.back() = std::atan2(dx, dy) * 180.0f / kPi;
            m_points.push_back(cursor);
            m_angles.push_back(0.0f);
            continue;
        }
        // The first sample of a segment is its starting control point: j = 202 belongs to control
        // point 2. The last control point starts no segment and gets no marker.
        if (j % kSegmentSamples == 0) {
            const size_t index = size_t(j / kSegmentSamples);
            if (index < m_controlPoints.size()) {
                ESceneElement* element = m_controlPoints[index];
                auto* marker = new Figure(this, element);
                marker->setX(element->x.numberOr(0.0f));
                marker->setY(element->y.numberOr(0.0f));
                marker->pathPosition = static_cast<int32_t>(m_points.size());
                element->placeAtDepth(5000.0f);
                m_markers.push_back(marker);
            }
        }
        ++j;
    }
}

KVector2 HoSceneZuma::pathPoint(int32_t position) const
{
    if (m_points.empty())
        return KVector2{0.0f, 0.0f};
    return m_points[size_t(std::clamp(position, 0, pointCount() - 1))];
}

float HoSceneZuma::pathAngle(int32_t position) const
{
    if (m_angles.empty())
        return 0.0f;
    return m_angles[size_t(std::clamp(position, 0, static_cast<int32_t>(m_angles.size()) - 1))];
}

// ---- one step ----

void HoSceneZuma::tick()
{
    HoScene::tick();
    bindCallbacks();
    // Takes a reset asked for since the last step or during HoScene::tick. It clears m_ready, so
    // binding starts again in this same step.
    if (m_resetPending)
        resetGame(true);
    if (!m_ready) {
        bindElements();
        // Even when binding has just succeeded, play begins with the next step.
        return;
    }
    // Tells the script about the previous step's losses in one call, however many balls went, with
    // 1 if a special ball was among them.
    if (m_destroyedThisStep) {
        if (scriptContext != nullptr) {
            const float special = m_specialDestroyed ? 1.0f : 0.0f;
            scriptContext->getFunction("have_special")->callWithNumbers(&special, 1);
        }
        m_destroyedThisStep = m_specialDestroyed = false;
    }
    for (Figure* figure : m_chain)
        figure->update();
    if (!m_chain.empty()) {
        // The chain is ordered from the entry to the end of the path, so the last element leads.
        // The first extra number is its progress in percent: position 250 of 500 points gives 250
        // / 5 = 50.
        const Figure* leading = m_chain.back();
        const float count = static_cast<float>(pointCount());
        const float extra[3] = {static_cast<float>(leading->pathPosition) / (count * 0.01f), count,
                                static_cast<float>(leading->pathPosition)};
        report("first_ball_position", leading, extra, 3);
    }
    for (Figure* figure : m_dying)
        figure->update();
    aimGun();
    // With the game switched off, figures still animate and the gun still aims, but chain, bullet
    // and shots stand still. The script call above may have asked for a reset, in which case the
    // rest of the step is left out.
    if (isNonZeroNumber(m_tunables.enable) && !m_resetPending) {
        moveChain();
        updateBullet();
        updateDying();
        HoContent* game = content();
        if (game != nullptr && game->clickState().click())
            fire();
        if (getRightPressLatch() && m_bullet == nullptr && m_ready)
            swapBullets();
    }
    if (m_bullet != nullptr)
        m_bullet->update();
    // A reset asked for by a callback during this step happens only here, when no loop is walking
    // the figures it deletes.
    if (m_resetPending)
        resetGame(true);
}

void HoSceneZuma::report(const char* function, const Figure* figure, const float* extra, int32_t extraCount)
{
    if (scriptContext == nullptr || figure == nullptr)
        return;
    // Kind, colour, x and y come first, then the extras. The array has room for four of those, and
    // the count passed on is not limited, so callers must not give more.
    float numbers[8] = {static_cast<float>(figure->kind), static_cast<float>(figure->colour), figure->x(),
                        figure->y()};
    for (int32_t i = 0; i < extraCount && i < 4; ++i)
        numbers[4 + i] = extra[i];
    scriptContext->getFunction(function)->callWithNumbers(numbers, 4 + extraCount);
}

// ---- the chain ----

float HoSceneZuma::chainSpeed() const
{
    const float spawned = m_spawned;
    const float after = tunable(m_tunables.normalSpeedAfter);
    const float normal = tunable(m_tunables.normalSpeed);
    const float start = tunable(m_tunables.startSpeed);
    if (m_slowTimer > 0.0f)
        return kSlowSpeed;
    // Past the start-up phase the speed is constant; testing for after <= 0 also keeps the
    // division below from meeting 0.
    if (spawned >= after || after <= 0.0f)
        return normal;
    // Falls in a straight line from start to normal. With 40, 1 and 50: no ball spawned gives 40,
    // 25 balls give 39 / 50 * 25 + 1 = 20.5, and 50 balls give 1.
    return (start - normal) / after * (after - spawned) + normal;
}

HoSceneZuma::Figure* HoSceneZuma::makeBall(ESceneElement* element, int32_t kind, int32_t colour)
{
    auto* ball = new Figure(this, element);
    ball->kind = kind;
    ball->colour = colour;
    return ball;
}

void HoSceneZuma::attachParticle(Figure* figure, EValue* particle)
{
    ESceneElement* element = elementOf(particle);
    if (element == nullptr || figure == nullptr)
        return;
    auto* child = new HoFigure(this, element, figure);
    child->setX(figure->x());
    child->setY(figure->y());
    figure->addChild(child);
}

HoSceneZuma::Figure* HoSceneZuma::spawnBall()
{
    const int32_t specialChance = static_cast<int32_t>(tunable(m_tunables.specialChance));
    // The rolls follow one another, each made only if the earlier ones failed. With all three
    // chances at 3, about 3% of balls are special, 2.91% bombs and 2.82% slow balls. Chances are
    // cut to whole numbers, so 0.5 counts as 0.
    if (specialChance != 0 && !m_specialKinds.empty() && hoRand() % 100 < specialChance) {
        const int32_t colour = hoRand() % static_cast<int32_t>(m_specialKinds.size());
        Figure* ball = makeBall(m_specialKinds[size_t(colour)], kSpecial, colour);
        attachParticle(ball, m_tunables.specialParticle);
        return ball;
    }
    const int32_t bombChance = static_cast<int32_t>(tunable(m_tunables.bombChance));
    if (m_bombPrototype != nullptr && bombChance != 0 && hoRand() % 100 < bombChance)
        return makeBall(m_bombPrototype, kBomb, -1);
    if (m_slowPrototype != nullptr && hoRand() % 100 < static_cast<int32_t>(tunable(m_tunables.slowChance)))
        return makeBall(m_slowPrototype, kSlow, -1);
    // The colour is the index in the kind list, and special balls use their index in their own
    // list. Since matches compare colours only, both lists need the same colour order.
    const int32_t colour = hoRand() % normalKindCount();
    return makeBall(m_kinds[size_t(colour)], kNormal, colour);
}

void HoSceneZuma::insertBall(int32_t index, Figure* ball)
{
    // An index equal to the size is allowed and puts the ball at the leading end.
    index = std::clamp(index, 0, static_cast<int32_t>(m_chain.size()));
    m_chain.insert(m_chain.begin() + index, ball);
}

void HoSceneZuma::moveChain()
{
    // Speed; a speed below one point a step gathers until it makes one.
    float speed = chainSpeed();
    // Positions are whole points, so small speeds are saved up: at 0.2 the chain moves one point
    // about every fifth step. From 1 upwards the fraction is dropped, and 20.5 moves 20 points.
    if (speed < 1.0f) {
        const float sum = m_speedRemainder + speed;
        if (sum < 1.0f) {
            m_speedRemainder = sum;
            speed = 0.0f;
        } else {
            speed = sum;
            m_speedRemainder = 0.0f;
        }
    }
    const int32_t advance = static_cast<int32_t>(speed);

    // Spawning.
    if (m_chain.empty()) {
        // The first ball of an empty chain is a normal one; the special, bomb and slow rolls apply
        // only to balls that join an existing chain.
        const int32_t colour = hoRand() % normalKindCount();
        Figure* ball = makeBall(m_kinds[size_t(colour)], kNormal, colour);
        ball->setPathPosition(m_entryOffset);
        m_chain.push_back(ball);
        m_spawned += 1.0f;
    } else if (m_chain[0]->pathPosition > m_entryOffset + static_cast<int32_t>(m_chain[0]->size())) {
        // Made once the back ball has cleared the entry by more than its own size, so that the new
        // ball does not overlap it. Spawned balls are counted because chainSpeed slows down with
        // them.
        Figure* ball = spawnBall();
        ball->setPathPosition(m_entryOffset);
        m_chain.insert(m_chain.begin(), ball);
        m_spawned += 1.0f;
        // The new ball goes in at index 0 and moves all others up by one, so the insertion place
        // moves along.
        if (m_insertIndex != -1)
            ++m_insertIndex;
    }

    // The back ball is the one driven.
    Figure* back = m_chain[0];
    // Only this ball moves by itself. The balls ahead advance because the loop below sets each at
    // touching distance from the one behind it, so a section beyond a gap stands still.
    back->previousPathPosition = back->pathPosition;
    back->setPathPosition(back->pathPosition + advance);

    // Pushing.
    Figure* prev = back;
    bool pulling = false;
    const int32_t backward = static_cast<int32_t>(tunable(m_tunables.backwardSpeed));
    for (size_t c = 1; c < m_chain.size();) {
        Figure* ball = m_chain[c];
        ball->previousPathPosition = ball->pathPosition;
        const int32_t h = static_cast<int32_t>(ball->halfSize() + prev->halfSize());
        // While pulling, the ball behind has already moved back this step, so the gap is measured
        // from its old position. With prev pulled from 300 to 290, a ball at 340 and h = 40, the
        // true gap is 40; the new position would give 50 and tear the section apart.
        const int32_t gap = ball->pathPosition - (pulling ? prev->previousPathPosition : prev->pathPosition);
        // Up to five points of slack still count as touching. Beyond that, equal colours draw the
        // front section back and different ones leave it waiting.
        if (gap > h + 5) {
            if (ball->colour == prev->colour) {
                ball->setPathPosition(ball->pathPosition - backward);
                ball->pulledBack = true;
                pulling = true;
            } else {
                pulling = false;
            }
        } else if (pulling) {
            ball->setPathPosition(prev->pathPosition + h);
        } else if (m_entryOffset + prev->pathPosition + h <= pointCount()) {
            ball->setPathPosition(prev->pathPosition + h);
            // A section pulled back has just met the chain, so a match can form at the joint. The
            // walk must stop after checkMatch, which may replace the chain this loop indexes.
            if (ball->pulledBack) {
                ball->pulledBack = false;
                checkMatch(static_cast<int32_t>(c));
                return;
            }
        } else if (ball == m_placeholder && m_insertIndex != -1) {
            // The opening gap reached the end: the bullet goes in at once and
            // the walk ends here, the chain behind it having changed.
            finishInsertion();
            break;
        } else {
            // The ball is past the end of the path. It leaves the chain before the script hears of
            // it, and c stays the same because the next ball has moved into its place. The
            // placeholder is only taken out, not reported or deleted.
            m_chain.erase(m_chain.begin() + static_cast<std::ptrdiff_t>(c));
            if (m_insertIndex > static_cast<int32_t>(c))
                --m_insertIndex;
            if (ball != m_placeholder) {
                report("onBallReachedEnd", ball);
                deleteSharedFigure(ball);
            }
            continue;
        }
        prev = ball;
        ++c;
    }
    // The slow timer.
    if (m_slowTimer > 0.0f)
        m_slowTimer -= 1.0f;
}

void HoSceneZuma::checkMatch(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(m_chain.size()))
        return;
    const Figure* centre = m_chain[size_t(index)];
    auto touches = [](const Figure* a, const Figure* b) {
        const int32_t h = static_cast<int32_t>(a->halfSize() + b->halfSize());
        // Allows a tenth more than touching distance: with h = 40, balls up to 44 points apart
        // belong together.
        return std::abs(a->pathPosition - b->pathPosition) <= h + h / 10;
    };
    // The run grows from the centre in both directions. Colours are compared with the centre, but
    // touching with the ball at the current edge, so a gap ends the run even when the same colour
    // goes on behind it.
    int32_t low = index;
    for (int32_t i = index - 1; i >= 0; --i) {
        const Figure* ball = m_chain[size_t(i)];
        if (ball->colour != centre->colour || !touches(ball, m_chain[size_t(low)]))
            break;
        low = i;
    }
    int32_t high = index;
    for (int32_t i = index + 1; i < static_cast<int32_t>(m_chain.size()); ++i) {
        const Figure* ball = m_chain[size_t(i)];
        if (ball->colour != centre->colour || !touches(ball, m_chain[size_t(high)]))
            break;
        high = i;
    }
    if (high - low + 1 < 3)
        return;
    m_tunables.destroyingParticle = variable("#zuma_destroying_particle");
    // Balls are only marked as dying here and stay in the chain, so low and high remain valid
    // while bombs mark further balls outside the run.
    for (int32_t i = low; i <= high; ++i)
        destroyBallAt(i);
    std::vector<Figure*> kept;
    kept.reserve(m_chain.size());
    for (Figure* figure : m_chain) {
        if (!figure->dying) {
            kept.push_back(figure);
        } else if (figure == m_placeholder) {
            // The placeholder holds the place for a bullet still on its way in, so it is revived
            // and kept even when a blast caught it.
            figure->dying = false;
            kept.push_back(figure);
        } else {
            m_dying.push_back(figure);
        }
    }
    m_chain.swap(kept);
    if (m_insertIndex != -1) {
        // Balls removed behind the placeholder change its index, so it is looked up again by
        // pointer.
        const auto at = std::find(m_chain.begin(), m_chain.end(), m_placeholder);
        m_insertIndex = at != m_chain.end() ? static_cast<int32_t>(at - m_chain.begin()) : -1;
    }
}

void HoSceneZuma::destroyFigure(Figure* figure, EValue* particle, int32_t removal, int32_t stop, bool squashX)
{
    attachParticle(figure, particle);
    // Set before anything else can reach this ball again: destroyBallAt skips dying balls, which
    // is what ends a chain reaction between bombs.
    figure->dying = true;
    figure->removalCountdown = removal;
    figure->stopCountdown = stop;
    if (squashX)
        figure->setScaleX(0.0f);
    else
        figure->setScaleY(0.0f);
    reportDestroyed(figure);
}

void HoSceneZuma::reportDestroyed(Figure* figure)
{
    m_destroyedThisStep = true;
    if (figure->kind == kSpecial)
        m_specialDestroyed = true;
    report("onDestroyed", figure);
}

void HoSceneZuma::destroyBallAt(int32_t index)
{
    const int32_t count = static_cast<int32_t>(m_chain.size());
    if (index < 0 || index >= count)
        return;
    // The direct neighbours are visited too, but only slow balls and bombs among them react. A
    // match at 4 to 6 therefore sets off a bomb at 7 and spares a normal ball there.
    const int32_t from = std::max(index - 1, 0);
    const int32_t to = std::min(index + 1, count - 1);
    for (int32_t j = from; j <= to; ++j) {
        Figure* ball = m_chain[size_t(j)];
        if (ball->dying)
            continue;
        if (j == index && (ball->kind == kNormal || ball->kind == kSpecial)) {
            destroyFigure(ball, m_tunables.destroyingParticle, 300, 50, true);
        } else if (ball->kind == kSlow) {
            destroyFigure(ball, m_tunables.slowParticle, 300, 50, true);
            // Added, not set: two slow balls of 200 steps each slow the chain for 400.
            m_slowTimer += tunable(m_tunables.slowDuration);
        } else if (ball->kind == kBomb) {
            // Read before destroyFigure, which squashes the ball's scale.
            const float bombSize = ball->size();
            destroyFigure(ball, m_tunables.bombParticle, 400, 200, false);
            const int32_t radius = static_cast<int32_t>(tunable(m_tunables.bombRadius));
            // A ball must be within radius places in the chain and also closer than this along the
            // path. Radius 3 and size 40 give 125 points: a ball 120 points away is hit, one at
            // 125 is not. The second test spares balls beyond a gap.
            const int32_t reach = radius * static_cast<int32_t>(bombSize) + 5;
            const int32_t last = std::min(j + radius, count - 1);
            for (int32_t k = std::max(j - radius, 0); k <= last; ++k)
                if (std::abs(m_chain[size_t(k)]->pathPosition - ball->pathPosition) < reach)
                    destroyBallAt(k);
        }
    }
}

void HoSceneZuma::updateDying()
{
    for (size_t i = 0; i < m_dying.size();) {
        Figure* figure = m_dying[i];
        // Two separate countdowns in steps: with 300 and 50 the animation stops after 50 calls,
        // and the halted figure stays until the call that finds the removal count at 0.
        if (figure->stopCountdown <= 0)
            figure->setPlaying(false);
        else
            --figure->stopCountdown;
        if (figure->removalCountdown > 0) {
            --figure->removalCountdown;
            ++i;
        } else {
            // The index is not advanced after erasing, because the next figure now has this place.
            m_dying.erase(m_dying.begin() + static_cast<std::ptrdiff_t>(i));
            deleteSharedFigure(figure);
        }
    }
}
