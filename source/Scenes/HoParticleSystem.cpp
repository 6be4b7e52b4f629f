#include "Scenes/HoParticleSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/EProducer.h"
#include "Framework/FileBuffer.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoResourceManager.h"
#include "Framework/ParseDecimal.h"
#include "Framework/TextLineReader.h"
#include "Framework/TextTokenizer.h"
#include "Scenes/HoParticleSystemInstance.h"

namespace {

constexpr const char* kDefaultFolder = "data/particles/";
constexpr const char* kGameConfigPath = "data/game.cfg";
constexpr const char* kFolderKey = "paths.particles";

// The definitions whose files are being read on this thread, outermost
// first: a sub-definition that names one of them would close a cycle.
thread_local std::vector<const HoParticleSystem*> loadingChain;

struct LoadingScope {
    explicit LoadingScope(const HoParticleSystem* definition) { loadingChain.push_back(definition); }
    ~LoadingScope() { loadingChain.pop_back(); }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;
};

bool isLoading(const HoParticleSystem* definition)
{
    for (const HoParticleSystem* loading : loadingChain)
        if (loading == definition)
            return true;
    return false;
}

// Whether a token is a plain decimal number as the game's number readers
// expect it: an optional '-', digits, an optional '.' and digits.
bool isDecimal(const char* text)
{
    if (*text == '-')
        ++text;
    bool digits = false;
    while (*text >= '0' && *text <= '9') {
        ++text;
        digits = true;
    }
    if (*text == '.') {
        ++text;
        while (*text >= '0' && *text <= '9') {
            ++text;
            digits = true;
        }
    }
    return digits && *text == 0;
}

// Whether every token of the line after the record token is a number (":"
// allowed between the two halves of a range). Only used to report lines.
bool valuesAreNumbers(const char* line, bool range)
{
    TextTokenizer tokens(line);
    tokens.nextToken();
    while (tokens.nextToken()) {
        if (range && std::strcmp(tokens.token(), ":") == 0)
            continue;
        if (!isDecimal(tokens.token()))
            return false;
    }
    return true;
}

// The next token as a float, or `missing` when no token is left.
float nextFloat(TextTokenizer& tokens, float missing)
{
    return tokens.nextToken() ? parseDecimalFloat(tokens.token()) : missing;
}

// A line's values as written: the text after its record token, without the
// blanks around it.
std::string valuesText(const char* line)
{
    std::string text(line);
    const size_t start = text.find_first_not_of(" \t");
    const size_t afterKey = start == std::string::npos ? std::string::npos : text.find_first_of(" \t", start);
    const size_t values = afterKey == std::string::npos ? std::string::npos : text.find_first_not_of(" \t", afterKey);
    if (values == std::string::npos)
        return std::string();
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(values, end + 1 - values);
}

// Whether a count of particles per emission can be made: an emission makes
// at most HoParticleSystemInstance::kMaxEmitCount.
bool emitCountInRange(float count)
{
    return count >= 0 && count <= float(HoParticleSystemInstance::kMaxEmitCount);
}

// Steps between two emissions for a rate per second; 0 when the rate is not
// above 0.
int32_t intervalOfRate(float rate)
{
    return rate > 0 ? HoParticleSystem::roundSteps(100.0f / rate) : 0;
}

// Whether both halves of a wave range were given with some non-zero end.
bool waveGiven(bool amplitudeRead, const float amplitude[4], bool periodRead, const float period[4])
{
    return amplitudeRead && periodRead && (amplitude[1] != 0 || amplitude[3] != 0) &&
           (period[1] != 0 || period[3] != 0);
}

// The definition of that name, made with the defaults when new; not retained.
HoParticleSystem* findParticleSystem(HoResourceManager* manager, const char* name)
{
    if (manager == nullptr || name == nullptr)
        return nullptr;
    EProducer<HoParticleSystem>& pool = manager->poolFor<HoParticleSystem>();
    return manager->obtainResource(pool, name, kResourceParticleSystem, 1u << kResourceParticleSystem,
                                   [manager](HoParticleSystem* made) { made->setManager(manager); });
}

// Takes a reference on a definition. The load decision reads nothing for a
// file that does not exist (its time, 0, equals the stored one): such a
// definition is marked invalid here.
void retainDefinition(HoResourceManager* manager, HoParticleSystem* definition)
{
    manager->retain(definition);
    std::lock_guard<std::recursive_mutex> hold(resourceReloadLock());
    if (definition->storedTime() == 0 && !definition->invalid) {
        definition->invalid = true;
        logMessage("Resource: particle definition %s cannot be read", definition->name());
    }
}

} // namespace

int32_t HoParticleSystem::roundSteps(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return roundToInt(value);
}

HoParticleSystem::HoParticleSystem()
{
    subSystems.setGrowStep(10);
}

HoParticleSystem::~HoParticleSystem()
{
    unload();
}

void HoParticleSystem::load()
{
    FileBuffer file;
    if (!file.readFile(path())) {
        invalid = true;
        logMessage("Resource: particle definition %s cannot be read", name());
        return;
    }
    readText(file.data);
}

bool HoParticleSystem::contains(const HoParticleSystem* other) const
{
    // Each definition is looked at once, however many paths lead to it.
    std::vector<const HoParticleSystem*> pending{this};
    std::vector<const HoParticleSystem*> seen;
    while (!pending.empty()) {
        const HoParticleSystem* definition = pending.back();
        pending.pop_back();
        if (definition == other)
            return true;
        if (std::find(seen.begin(), seen.end(), definition) != seen.end())
            continue;
        seen.push_back(definition);
        for (const HoParticleSystem* sub : definition->subSystems)
            if (sub != nullptr)
                pending.push_back(sub);
    }
    return false;
}

void HoParticleSystem::readText(const char* text)
{
    LoadingScope scope(this);
    const bool hadSubSystems = subSystems.count() > 0;
    const bool hadPicture = picture != nullptr;

    std::string folder = kDefaultFolder;
    if (m_manager != nullptr) {
        HoConfiguration* game = m_manager->getConfiguration(kGameConfigPath, false);
        if (game != nullptr)
            folder = game->getString(kFolderKey, kDefaultFolder);
    }

    int32_t records = 0;
    int32_t skipped = 0;
    int32_t firstSkipped = 0;
    const char* firstReason = "";
    const char* reason = nullptr; // why the current line is skipped, if it is
    auto skip = [&reason](int32_t, const char* why) {
        if (reason == nullptr)
            reason = why;
    };
    auto countSkipped = [&](int32_t lineNumber) {
        if (reason == nullptr)
            return;
        if (skipped++ == 0) {
            firstSkipped = lineNumber;
            firstReason = reason;
        }
        reason = nullptr;
    };
    bool amplitudeXRead = false, amplitudeYRead = false, periodXRead = false, periodYRead = false;

    TextLineReader lines;
    lines.setText(text);
    TextTokenizer tokens;
    while (lines.readLine()) {
        const char* line = lines.line();
        const int32_t lineNumber = lines.lineNumber();
        tokens.setText(line);
        if (!tokens.nextToken())
            continue;
        // The record token, cut to a few characters: only T records look
        // past the first one.
        char key[8] = {};
        const size_t keyLength = std::strlen(tokens.token());
        const bool longKey = keyLength >= sizeof key;
        std::memcpy(key, tokens.token(), longKey ? sizeof key - 1 : keyLength);
        const char letter = key[0];
        if (std::strchr("ARGBCDNXYSVTEFHZLQWMKU", letter) != nullptr &&
            !valuesAreNumbers(line, std::strchr("DNXYSVT", letter) != nullptr))
            skip(lineNumber, "a value is not a number");

        switch (letter) {
        case 'A':
            tokens.readColorRange(alpha);
            break;
        case 'R':
            tokens.readColorRange(red);
            break;
        case 'G':
            tokens.readColorRange(green);
            break;
        case 'B':
            tokens.readColorRange(blue);
            break;
        case 'C':
            emitCountMin = nextFloat(tokens, 0);
            emitCountMax = nextFloat(tokens, emitCountMin);
            // Read as written; the emitter makes at most its limit at once.
            if (!emitCountInRange(emitCountMin) || !emitCountInRange(emitCountMax))
                logDamagedFile(name() != nullptr ? name() : "",
                               "its emission count " + valuesText(line) + " is out of range (0 to " +
                                   std::to_string(HoParticleSystemInstance::kMaxEmitCount) +
                                   " particles; an emission makes at most " +
                                   std::to_string(HoParticleSystemInstance::kMaxEmitCount) + ")");
            break;
        case 'D':
            tokens.readRangePair(1, direction);
            break;
        case 'N':
            tokens.readRangePair(1, rotation);
            break;
        case 'X':
            tokens.readRangePair(1, width);
            break;
        case 'Y':
            tokens.readRangePair(1, height);
            break;
        case 'S':
            tokens.readRangePair(1, areaWidth);
            break;
        case 'V':
            // Pixels per second in the file, pixels per step here.
            tokens.readRangePair(0.01f, speed);
            break;
        case 'T':
            if (!longKey && std::strcmp(key, "TSX") == 0) {
                tokens.readRangePair(1, waveAmplitudeX);
                amplitudeXRead = true;
            } else if (!longKey && std::strcmp(key, "TSY") == 0) {
                tokens.readRangePair(1, waveAmplitudeY);
                amplitudeYRead = true;
            } else if (!longKey && std::strcmp(key, "TFX") == 0) {
                tokens.readRangePair(100, wavePeriodX);
                periodXRead = true;
            } else if (!longKey && std::strcmp(key, "TFY") == 0) {
                tokens.readRangePair(100, wavePeriodY);
                periodYRead = true;
            } else if (!longKey && std::strlen(key) < 3) {
                tokens.readRangePair(1, areaHeight);
            } else {
                reason = "unknown record";
            }
            break;
        case 'E': {
            const float first = nextFloat(tokens, 0);
            emitIntervalMin = intervalOfRate(first);
            emitIntervalMax = intervalOfRate(nextFloat(tokens, first));
            break;
        }
        case 'F':
            fadeIn = nextFloat(tokens, 0.2f);
            fadeOut = nextFloat(tokens, 0.2f);
            break;
        case 'H':
            areaShape = tokens.nextInt(0);
            break;
        case 'Z':
            particleLimit = tokens.nextInt(0);
            break;
        case 'L': {
            const float first = nextFloat(tokens, 0);
            lifetimeMin = roundSteps(first * 100);
            lifetimeMax = roundSteps(nextFloat(tokens, first) * 100);
            break;
        }
        case 'Q': {
            const float first = nextFloat(tokens, 0);
            const float second = nextFloat(tokens, first);
            startDelayMin = first > 0 ? roundSteps(first * 100) : 0;
            startDelayMax = second > 0 ? roundSteps(second * 100) : 0;
            duration = roundSteps(nextFloat(tokens, 1) * 100);
            cycleLength = roundSteps(nextFloat(tokens, 0) * 100);
            break;
        }
        case 'W': {
            const float first = nextFloat(tokens, 0);
            gravityX = first * 0.0001f;
            gravityY = nextFloat(tokens, first) * 0.0001f;
            break;
        }
        case 'M':
        case 'K':
        case 'U': {
            bool* flag = letter == 'M' ? &scaleWithOwner : letter == 'K' ? &keepOwnerScale : &directionFromOwner;
            if (tokens.nextToken())
                *flag = parseDecimalInt(tokens.token()) == 1;
            break;
        }
        case 'O': {
            const bool haveLetter = tokens.nextToken();
            const char option = tokens.token()[0];
            if (haveLetter && option >= 'A' && option <= 'Z' && tokens.token()[1] == 0 && tokens.nextToken() &&
                isDecimal(tokens.token()))
                options[option - 'A'] = parseDecimalInt(tokens.token());
            else
                skip(lineNumber, "option needs a letter A-Z and a number");
            break;
        }
        case 'I':
            if (!hadPicture && picture == nullptr)
                readPicture(folder.c_str(), line);
            break;
        case 'b':
            if (tokens.nextToken() && tokens.token()[0] >= '0' && tokens.token()[0] <= '9') {
                m_pendingBlendMode = tokens.token()[0] - '0';
                applyPendingBlendMode();
            } else {
                skip(lineNumber, "blend mode needs a digit");
            }
            break;
        case 'P':
            if (!hadSubSystems && tokens.nextToken())
                readSubSystem(folder.c_str(), tokens.token());
            // Not a record: a file of P lines alone is no definition.
            countSkipped(lineNumber);
            continue;
        default:
            reason = "unknown record";
            countSkipped(lineNumber);
            continue;
        }
        ++records;
        countSkipped(lineNumber);
    }

    if (skipped > 0)
        logMessage("Resource: particle definition %s: %d line(s) skipped, the first (line %d): %s", name(), skipped,
                   firstSkipped, firstReason);
    if (records == 0) {
        invalid = true;
        logMessage("Resource: particle definition %s holds no record", name());
        return;
    }
    // A read that finds records makes a definition valid again after a bad
    // file was fixed.
    invalid = false;
    waveX = waveGiven(amplitudeXRead, waveAmplitudeX, periodXRead, wavePeriodX);
    waveY = waveGiven(amplitudeYRead, waveAmplitudeY, periodYRead, wavePeriodY);
}

void HoParticleSystem::readSubSystem(const char* folder, const char* name)
{
    if (m_manager == nullptr)
        return;
    const std::string path = std::string(folder) + name;
    HoParticleSystem* sub = findParticleSystem(m_manager, path.c_str());
    // A definition that names itself or one that contains it would start
    // emitters without end.
    if (sub == this || isLoading(sub) || sub->contains(this)) {
        logMessage("Resource: particle definition %s names %s, which contains it: sub-emitter refused", this->name(),
                   sub->name());
        return;
    }
    retainDefinition(m_manager, sub);
    subSystems.append(sub);
}

HoParticleSystem* getParticleSystem(HoResourceManager* manager, const char* name)
{
    HoParticleSystem* definition = findParticleSystem(manager, name);
    if (definition == nullptr)
        return nullptr;
    retainDefinition(manager, definition);
    return definition;
}

