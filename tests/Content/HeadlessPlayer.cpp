/*
 * Runs a complete game on a scripted window system, so that a test can play it through pointer,
 * key and wheel messages and then look at scenes, variables, log and pictures. start() comes
 * first: it packs the game folder, makes and starts the game and runs it through the splash; until
 * a game exists, frame() returns false and the lookups find nothing. Input methods such as
 * movePointer() and pressKey() only change the scripted state and post a message, which frames run
 * afterwards let the game act on. Time is m_clock, moved by the frames and by the window's own
 * waits, not by the real clock. Lookups go from the core to its content, then to a scene by name
 * and to what that scene holds.
 */
#include "Content/HeadlessPlayer.h"

#include "Content/HoContent.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KRandom.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Framework/EValue.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptTask.h"
#include "Script/HoScriptVariable.h"
#include "Content/HoInventoryItem.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace testsupport {

namespace {

// The busy flags the content derives once per tick. Read through whichever
// form the content offers, so the player follows the content's interface.
template <typename Content>
bool contentIsBusy(const Content& content)
{
    // The checks sit in a template because a requires test on a missing member is a plain error
    // outside one. The method is preferred to the field, and a content with neither is judged by
    // isBlocked() alone.
    bool busy = false;
    if constexpr (requires { content.isWaiting(); })
        busy = busy || content.isWaiting();
    else if constexpr (requires { bool(content.waiting); })
        busy = busy || content.waiting;
    busy = busy || content.isBlocked();
    return busy;
}

} // namespace

HeadlessPlayer::HeadlessPlayer(std::filesystem::path gameFolder, uint32_t seed) : m_gameFolder(std::move(gameFolder))
{
    // Both generators take the one seed here, before start() makes the game, so that draws made
    // while the game starts also repeat from run to run.
    hoSrand(seed);
    seedRandom(seed);
    // The scripted desktop is large enough for the windowed size.
    m_fixture.system.desktop = {1920, 1080, 60, 32};
}

HeadlessPlayer::~HeadlessPlayer()
{
    // The game ends as a player's does: the window's quit flag, then the
    // clean-up of the last frame.
    if (m_fixture.game && m_fixture.game->window() != nullptr) {
        // This is the game's frame(), not the player's, so m_clock and m_framesRun stay as they
        // are. The body of the destructor runs before m_fixture is destroyed, so the game and its
        // window are still there.
        m_fixture.game->window()->setQuitRequested(true);
        m_fixture.game->frame();
    }
}

// Each step that fails leaves its reason in m_failure and returns false. The last frame() is the
// exception: it can return false without setting a reason.
bool HeadlessPlayer::start()
{
    if (!std::filesystem::exists(m_gameFolder / "game.xml")) {
        m_failure = "no game.xml in " + m_gameFolder.string();
        return false;
    }
    // The game's files are packed by tar and mounted ahead of the data
    // folder, as a data package is; the game folder itself is never written.
    const std::string package = (m_fixture.temp / "game.tar").string();
    // The shell expands the star inside the game folder, so the entries are named relative to it,
    // and names that begin with a dot are left out at the top level. The archive is mounted only
    // when tar has returned 0.
    if (runCommand("tar -cf " + shellQuote(package) + " *", m_gameFolder) != 0 ||
        addResourceArchive(package.c_str(), nullptr) != 0) {
        m_failure = "cannot pack " + m_gameFolder.string();
        return false;
    }
    HoGame& game = m_fixture.makeGame();
    // Windowed: the scripted desktop has room for the window.
    writeFile(m_fixture.optionsFile(), "fullscreen=0\n");
    if (!game.start()) {
        m_failure = "the game did not start";
        return false;
    }
    // window() casts dynamically, so null here means either no window or one of another class.
    KWindowD3D9* gameWindow = window();
    if (gameWindow == nullptr) {
        m_failure = "no game window";
        return false;
    }
    // Both callbacks hold this player's address, so it must stay where it is while the window
    // lives. A wait asked for through the second one only adds to m_clock: 16 milliseconds move
    // the clock by 16 and take no real time.
    gameWindow->setFrameClock([this] { return m_clock; }, [this](int milliseconds) { m_clock += milliseconds; });

    // The splash counts frame time: whole seconds per frame run through it,
    // with the frame cap off (the cap would carry the long frames over as a
    // debt of later frames).
    gameWindow->setMaxFrameRate(0);
    // At most 100 frames of 1000 ms, so the splash gets 100 seconds of game time to bring up the
    // core. The game is called directly, so these frames are not counted in m_framesRun.
    for (int i = 0; i < 100 && game.getEngine() == nullptr; ++i) {
        m_clock += 1000;
        if (!game.frame()) {
            m_failure = "the game ended during the splash:\n" + log();
            return false;
        }
    }
    // Catches a splash that used up its 100 frames as well as a core that came up without content.
    if (game.getEngine() == nullptr || core()->getCurrentContent() == nullptr) {
        m_failure = "no core or no content after the splash:\n" + log();
        return false;
    }
    // Ends the uncapped splash setting. A frame length chosen before start() was only stored, as
    // there was no window yet, and takes effect on the window here.
    setFrameMilliseconds(m_frameMilliseconds);
    // The core's first frame runs the content's first logic step.
    return frame();
}

void HeadlessPlayer::setFrameMilliseconds(int milliseconds)
{
    // Every negative length becomes kPacedFrames, which runs under a cap of 60. Any other length
    // turns the cap off, so that pacing waits do not come on top of the time frame() adds.
    m_frameMilliseconds = milliseconds < 0 ? kPacedFrames : milliseconds;
    if (KWindowD3D9* gameWindow = window())
        gameWindow->setMaxFrameRate(m_frameMilliseconds == kPacedFrames ? 60 : 0);
}

bool HeadlessPlayer::frame()
{
    if (!m_fixture.game || m_fixture.game->window() == nullptr)
        return false;
    // The clock moves before the game runs, so the game sees the new time within this same frame.
    m_clock += m_frameMilliseconds;
    ++m_framesRun;
    return m_fixture.game->frame();
}

bool HeadlessPlayer::frames(int count)
{
    // A count of zero or less runs nothing and returns true.
    for (int i = 0; i < count; ++i)
        if (!frame())
            return false;
    return true;
}

bool HeadlessPlayer::runFor(int milliseconds)
{
    // Counts clock time and not frames, so the clock has to move for the loop to end. The last
    // frame may overshoot: with frames of 16 ms and no other waits, runFor(40) runs three and ends
    // 48 ms later.
    const int end = m_clock + milliseconds;
    while (m_clock < end)
        if (!frame())
            return false;
    return true;
}

// ---- input ----

void HeadlessPlayer::clientPoint(float x, float y, int& clientX, int& clientY) const
{
    // game = (window - offset) × scale, so window = game / scale + offset.
    int offsetX = 0, offsetY = 0;
    // A scale of 1 is the starting value and also replaces a zero scale below, which would
    // otherwise divide by zero.
    float scaleX = 1.0f, scaleY = 1.0f;
    getViewTransform(offsetX, offsetY, scaleX, scaleY);
    // With a scale of 0.5 and an offset of 10, game x 100 becomes 100 / 0.5 + 10 = 210. Rounding
    // to the nearest pixel keeps a result such as 209.9999 from landing on 209.
    clientX = static_cast<int>(std::lround(x / (scaleX != 0.0f ? scaleX : 1.0f) + static_cast<float>(offsetX)));
    clientY = static_cast<int>(std::lround(y / (scaleY != 0.0f ? scaleY : 1.0f) + static_cast<float>(offsetY)));
}

int32_t HeadlessPlayer::pointParameter(int x, int y)
{
    // x goes into the low half and y into the high half. Cutting each to 16 bits first keeps a
    // negative x out of y's half: x = -1, y = 2 gives 0x0002FFFF.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                static_cast<uint16_t>(x));
}

void HeadlessPlayer::movePointer(float x, float y)
{
    m_pointerX = x;
    m_pointerY = y;
    FakeWindowSystem& system = m_fixture.system;
    // The scripted cursor is set before the message is built from it, so code that polls the
    // cursor and code that reads the message get the same point. Later button and wheel messages
    // reuse this position.
    clientPoint(x, y, system.cursorX, system.cursorY);
    system.post(platform::kWmMouseMove, 0, pointParameter(system.cursorX, system.cursorY));
}

void HeadlessPlayer::pressButton()
{
    FakeWindowSystem& system = m_fixture.system;
    // The button is recorded as held and also posted as a message, for code that polls and code
    // that listens. A frame must run before releaseButton(), or polling code never finds it down.
    system.keysDown.insert(platform::kVkLButton);
    system.post(platform::kWmLButtonDown, 1, pointParameter(system.cursorX, system.cursorY));
}

void HeadlessPlayer::releaseButton()
{
    FakeWindowSystem& system = m_fixture.system;
    system.keysDown.erase(platform::kVkLButton);
    system.post(platform::kWmLButtonUp, 0, pointParameter(system.cursorX, system.cursorY));
}

void HeadlessPlayer::pressRightButton()
{
    FakeWindowSystem& system = m_fixture.system;
    system.keysDown.insert(platform::kVkRButton);
    system.post(platform::kWmRButtonDown, 2, pointParameter(system.cursorX, system.cursorY));
}

void HeadlessPlayer::releaseRightButton()
{
    FakeWindowSystem& system = m_fixture.system;
    system.keysDown.erase(platform::kVkRButton);
    system.post(platform::kWmRButtonUp, 0, pointParameter(system.cursorX, system.cursorY));
}

bool HeadlessPlayer::click(float x, float y)
{
    // The move gets a frame of its own, so the game knows what lies under the pointer before the
    // button goes down. A full click takes three frames; if the game ends on the way, the
    // remaining steps are not posted.
    movePointer(x, y);
    if (!frame())
        return false;
    pressButton();
    if (!frame())
        return false;
    releaseButton();
    return frame();
}

bool HeadlessPlayer::clickElement(const char* element, const char* sceneName)
{
    // Without a scene name the current scene is searched. The scene only serves to find the
    // position: the click itself goes to the window, to whatever is shown at that point.
    HoScene* target = sceneName != nullptr ? scene(sceneName) : currentScene();
    if (target == nullptr || element == nullptr)
        return false;
    for (ESceneElement* candidate : target->elements) {
        if (candidate->name == nullptr || std::strcmp(candidate->name, element) != 0)
            continue;
        // The first element of that name decides; if its position is not numeric, later ones of
        // the same name are not tried. The click lands on the element's own x and y, with no
        // offset for its size.
        if (!candidate->x.isNumber() || !candidate->y.isNumber())
            return false;
        return click(candidate->x.payload.number, candidate->y.payload.number);
    }
    return false;
}

void HeadlessPlayer::pressKey(int virtualKey)
{
    // Only the key message is posted, no character; text entry goes through typeCharacter(), which
    // in turn leaves the key state alone.
    m_fixture.system.keysDown.insert(virtualKey);
    m_fixture.system.post(platform::kWmKeyDown, static_cast<uint32_t>(virtualKey), 0);
}

void HeadlessPlayer::releaseKey(int virtualKey)
{
    m_fixture.system.keysDown.erase(virtualKey);
    m_fixture.system.post(platform::kWmKeyUp, static_cast<uint32_t>(virtualKey), 0);
}

bool HeadlessPlayer::tapKey(int virtualKey)
{
    pressKey(virtualKey);
    if (!frame())
        return false;
    releaseKey(virtualKey);
    return frame();
}

void HeadlessPlayer::typeCharacter(char16_t character)
{
    m_fixture.system.post(platform::kWmChar, character, 0);
}

bool HeadlessPlayer::typeText(const std::string& text)
{
    for (char character : text) {
        // The text is taken byte by byte. Going through unsigned char keeps a byte such as 0xE9 at
        // 0x00E9, where a signed char would be widened to 0xFFE9.
        typeCharacter(static_cast<char16_t>(static_cast<unsigned char>(character)));
        if (!frame())
            return false;
    }
    return true;
}

void HeadlessPlayer::turnWheel(int notches)
{
    // One notch is 120 in a wheel message, carried as a signed value in the high half: -1 gives
    // -120, or 0xFF88, and so 0xFF880000. Beyond 273 notches either way the value no longer fits
    // 16 bits.
    const auto delta = static_cast<uint16_t>(static_cast<int16_t>(notches * 120));
    m_fixture.system.post(platform::kWmMouseWheel, static_cast<uint32_t>(delta) << 16,
                          pointParameter(m_fixture.system.cursorX, m_fixture.system.cursorY));
}

// ---- idleness ----

bool HeadlessPlayer::isIdle() const
{
    HoEngine* engine = core();
    HoContent* playing = content();
    if (engine == nullptr || playing == nullptr)
        return false;
    // The current content can still look at rest while another one is loading, so loading is ruled
    // out before its state is read.
    if (engine->isLoading() || engine->getLoadingContent() != nullptr)
        return false;
    return playing->getState() == 0 && !contentIsBusy(*playing);
}

bool HeadlessPlayer::waitUntilIdle(int maxFrames)
{
    // Two idle frames in a row are needed, so a single quiet frame between two steps does not
    // count: idle, busy, idle, idle succeeds on the fourth. A frame runs before the first check,
    // which gives input just posted a chance to act. False means that the game ended or the frames
    // ran out.
    int idleFrames = 0;
    for (int i = 0; i < maxFrames; ++i) {
        if (!frame())
            return false;
        idleFrames = isIdle() ? idleFrames + 1 : 0;
        if (idleFrames >= 2)
            return true;
    }
    return false;
}

bool HeadlessPlayer::runUntil(const std::function<bool()>& predicate, int maxFrames)
{
    // The predicate is asked only after a frame, so one that already holds still costs a frame.
    for (int i = 0; i < maxFrames; ++i) {
        if (!frame())
            return false;
        if (predicate())
            return true;
    }
    return false;
}

// ---- the game's state ----

HoEngine* HeadlessPlayer::core() const
{
    return m_fixture.game ? m_fixture.game->getEngine() : nullptr;
}

HoContent* HeadlessPlayer::content() const
{
    HoEngine* engine = core();
    return engine != nullptr ? engine->getCurrentContent() : nullptr;
}

KWindowD3D9* HeadlessPlayer::window() const
{
    return m_fixture.game ? dynamic_cast<KWindowD3D9*>(m_fixture.game->window()) : nullptr;
}

HoScene* HeadlessPlayer::currentScene() const
{
    HoContent* playing = content();
    return playing != nullptr ? playing->getCurrentScene() : nullptr;
}

HoScene* HeadlessPlayer::activeScene() const
{
    HoContent* playing = content();
    return playing != nullptr ? playing->getActiveScene() : nullptr;
}

std::string HeadlessPlayer::currentSceneName() const
{
    HoScene* shown = currentScene();
    // A missing scene and a scene without a name both give the empty string.
    return shown != nullptr && shown->name != nullptr ? shown->name : "";
}

std::string HeadlessPlayer::activeSceneName() const
{
    HoScene* shown = activeScene();
    return shown != nullptr && shown->name != nullptr ? shown->name : "";
}

HoScene* HeadlessPlayer::scene(const char* name) const
{
    HoContent* playing = content();
    if (playing == nullptr || name == nullptr)
        return nullptr;
    // Names are compared exactly, case included, and the first match wins.
    for (int32_t i = 0; i < playing->sceneCount(); ++i) {
        HoScene* candidate = playing->sceneAt(i);
        if (candidate != nullptr && candidate->name != nullptr && std::strcmp(candidate->name, name) == 0)
            return candidate;
    }
    return nullptr;
}

const EValue* HeadlessPlayer::variable(const char* name, const char* sceneName) const
{
    HoScene* owner = sceneName != nullptr ? scene(sceneName) : currentScene();
    if (owner == nullptr || owner->scriptContext == nullptr || name == nullptr)
        return nullptr;
    // The pointer leads to the variable's own value and not to a copy, so look it up again after
    // running frames.
    for (HoScriptVariable* candidate : owner->scriptContext->variables())
        if (candidate->name != nullptr && std::strcmp(candidate->name, name) == 0)
            return candidate->value;
    return nullptr;
}

float HeadlessPlayer::number(const char* name, const char* sceneName) const
{
    const EValue* value = variable(name, sceneName);
    // NaN equals nothing, not even itself, so a comparison with an expected number fails for a
    // missing or non-numeric variable, where a 0 could pass by accident.
    return value != nullptr && value->isNumber() ? value->payload.number : std::numeric_limits<float>::quiet_NaN();
}

std::string HeadlessPlayer::text(const char* name, const char* sceneName) const
{
    const EValue* value = variable(name, sceneName);
    return value != nullptr && value->type == vtText && value->payload.text != nullptr ? value->payload.text : "";
}

std::string HeadlessPlayer::objectName(const char* name, const char* sceneName) const
{
    const EValue* value = variable(name, sceneName);
    if (value == nullptr || value->payload.object == nullptr)
        return "";
    // The object pointer carries no type of its own; the value's type must pick the cast. Values
    // of other types give the empty string.
    if (value->type == vtElement) {
        const auto* held = static_cast<const ESceneElement*>(value->payload.object);
        return held->name != nullptr ? held->name : "";
    }
    if (value->type == vtScene) {
        const auto* held = static_cast<const HoScene*>(value->payload.object);
        return held->name != nullptr ? held->name : "";
    }
    return "";
}

ESceneElement* HeadlessPlayer::element(const char* name, const char* sceneName) const
{
    HoScene* owner = sceneName != nullptr ? scene(sceneName) : currentScene();
    if (owner == nullptr || name == nullptr)
        return nullptr;
    for (ESceneElement* candidate : owner->elements)
        if (candidate->name != nullptr && std::strcmp(candidate->name, name) == 0)
            return candidate;
    return nullptr;
}

void HeadlessPlayer::loadFamily(const char* sceneName)
{
    // An unknown scene is passed over silently; a test notices it only through a later lookup,
    // such as number() giving NaN.
    if (HoScene* owner = scene(sceneName))
        owner->loadFamily();
}

int HeadlessPlayer::taskState(const char* sceneName, const char* task) const
{
    HoScene* owner = scene(sceneName);
    // A missing scene, script context or task name gives -1, the same answer as a task that is not
    // found.
    if (owner == nullptr || owner->scriptContext == nullptr || task == nullptr)
        return -1;
    for (HoScriptTask* candidate : owner->scriptContext->tasks())
        if (candidate->name != nullptr && std::strcmp(candidate->name, task) == 0)
            return candidate->state;
    return -1;
}

// ---- the interface ----

std::vector<std::string> HeadlessPlayer::stripItems() const
{
    std::vector<std::string> names;
    // Empty or unnamed places are kept as empty strings, so an index in the result matches the
    // place in the strip.
    if (HoContent* playing = content())
        for (HoInventoryItem* item : playing->inventoryBar().strip())
            names.push_back(item != nullptr && item->name != nullptr ? item->name : "");
    return names;
}

bool HeadlessPlayer::clickStripItem(const char* item)
{
    HoContent* playing = content();
    if (playing == nullptr || item == nullptr)
        return false;
    auto find = [&]() -> HoInventoryItem* {
        for (HoInventoryItem* candidate : playing->inventoryBar().strip())
            if (candidate != nullptr && candidate->name != nullptr && std::strcmp(candidate->name, item) == 0)
                return candidate;
        return nullptr;
    };
    HoInventoryItem* found = find();
    if (found == nullptr)
        return false;
    // As a player does: the pointer goes down to the bottom edge below the
    // item, the bar slides in while the pointer stays in its band, and the
    // click lands on the item once the bar is there.
    movePointer(found->x + found->width * 0.5f, screenMetrics.screenHeight - 10.0f);
    // The item is looked for again on every frame, since the strip may change while the bar
    // slides. Waiting gives up after 300 frames.
    if (!runUntil([&] { return playing->inventoryBar().slideState() == 2 && find() != nullptr; }, 300))
        return false;
    // Cannot be null: the predicate has just found the item and no frame has run since. The fresh
    // lookup also gives the position the item has now, not the one it had before the slide.
    found = find();
    return click(found->x + found->width * 0.5f, found->y + found->height * 0.5f);
}

bool HeadlessPlayer::askForHint()
{
    // The wait starts only if the click went through, so false can mean a missing button, an ended
    // game or one that did not come to rest.
    return clickElement("hint_button", "hud") && waitUntilIdle();
}

// ---- log ----

std::string HeadlessPlayer::log() const
{
    // Before there is a game there is no state folder to read from, so the early buffer answers,
    // as it also does when log.txt cannot be opened. The file is read afresh on each call.
    if (!m_fixture.game)
        return logEarlyBuffer();
    std::ifstream file(std::filesystem::path(m_fixture.game->getStatePath()) / "log.txt", std::ios::binary);
    if (!file)
        return logEarlyBuffer();
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool HeadlessPlayer::logHas(const std::string& text) const
{
    return log().find(text) != std::string::npos;
}

std::vector<std::string> HeadlessPlayer::logLines(const std::string& text) const
{
    std::vector<std::string> found;
    std::istringstream lines(log());
    std::string line;
    // Matching lines keep their order and their repeats, so the size of the result counts how
    // often something was logged.
    while (std::getline(lines, line))
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

// ---- pictures ----

PlayerPicture HeadlessPlayer::picture() const
{
    const FakeWindowSystem& system = m_fixture.system;
    PlayerPicture shot;
    // Until a frame has been presented the picture is empty, which savePicture() refuses.
    if (system.lastFrame.empty())
        return shot;
    shot.width = static_cast<int>(system.frameWidth);
    shot.height = static_cast<int>(system.frameHeight);
    shot.pixels = system.lastFrame;
    for (uint32_t& pixel : shot.pixels)
        pixel |= 0xFF000000u; // the presented frame carries no alpha
    return shot;
}

PlayerPicture HeadlessPlayer::backBuffer() const
{
    PlayerPicture shot;
    KWindowD3D9* gameWindow = window();
    ImageBuffer image;
    if (gameWindow == nullptr || !gameWindow->getBackBufferAsImage(gameWindow->getActualWidth(),
                                                                   gameWindow->getActualHeight(), image) ||
        image.pixels == nullptr)
        return shot;
    shot.width = image.width;
    shot.height = image.height;
    // The width is widened before the multiplication, so the pixel count is not worked out in int.
    shot.pixels.assign(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height);
    // Made opaque as in picture(), so alpha makes no difference when the two are compared word by
    // word.
    for (uint32_t& pixel : shot.pixels)
        pixel |= 0xFF000000u;
    return shot;
}

bool HeadlessPlayer::savePicture(const PlayerPicture& shot, const std::filesystem::path& path)
{
    if (shot.empty())
        return false;
    ImageBuffer image;
    image.width = shot.width;
    image.height = shot.height;
    // Written with its alpha channel (opaque): the encoder takes the words
    // of a picture without alpha in the back buffer's byte order.
    image.hasAlpha = true;
    image.pixels = new uint32_t[shot.pixels.size()];
    std::memcpy(image.pixels, shot.pixels.data(), shot.pixels.size() * sizeof(uint32_t));
    uint8_t* data = nullptr;
    std::size_t size = 0;
    // On success the encoder hands over an array that this method has to free, which it does once
    // the bytes are written.
    if (!image.encode(data, size, kImageTypePng))
        return false;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    delete[] data;
    // A stream that did not open ignores the write and stays failed, so a path that cannot be
    // opened ends as false here.
    return static_cast<bool>(file);
}

PlayerPicture HeadlessPlayer::loadPicture(const std::filesystem::path& path)
{
    PlayerPicture shot;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return shot;
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ImageBuffer image;
    // The kind is looked at only after decoding has succeeded, and pixels are copied only for kind
    // 1; otherwise the picture comes back empty. Alpha stays as decoded, unlike in picture() and
    // backBuffer().
    if (!image.decode(kImageTypePng, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ||
        image.kind != 1)
        return shot;
    shot.width = image.width;
    shot.height = image.height;
    shot.pixels.assign(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height);
    return shot;
}

} // namespace testsupport
