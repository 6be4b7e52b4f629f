#pragma once

#include <cstdint>

#include "Framework/EArray.h"
#include "Framework/HoResource.h"

class HoRenderable;
class HoResourceManager;

// One particle emitter's definition: a small text file (".particles") read
// into a resource of type code 2.
//
// Each line's first token names a record by its first character; the rest
// are its values. Times in the file are seconds and are kept as counts of
// 10 ms logic steps; rates become steps between emissions. A "range" is four
// floats {a, b, c, d}: a value is drawn between a and b at the start and
// between c and d at the end, and the two are blended by progress.
//
// Definitions come only from getParticleSystem, which retains them (so they
// are read at once), and live as long as their manager's particle pool. The
// hot reload reads the file again on top of the current values; a picture and
// sub-definitions made by an earlier read are kept. Running emitters read the
// fields every step (main thread); loads run under the resource-reload lock.
class HoParticleSystem : public HoResource {
public:
    // Longest data path of a picture file ("%s%s" of the folder and the name).
    static constexpr int32_t kMaxPicturePath = 259;

    HoParticleSystem();
    // Deletes an owned picture.
    ~HoParticleSystem() override;

    // Nothing: a definition holds no engine object of its own.
    void release() override {}
    // kReloadWhenChanged.
    int32_t getReloadMode() override { return kReloadWhenChanged; }
    // Reads the file of the path; see readText.
    void load() override;
    // Deletes an owned picture; the other fields keep their values.
    void unload() override;
    // Lock and unlock the picture's textures and, in turn, every
    // sub-definition's.
    virtual void lockResources();
    virtual void unlockResources();

    // Reads a definition's text on top of the current values. Pictures and
    // sub-definitions are found through `manager` relative to the particle
    // folder ("paths.particles" of "data/game.cfg", else "data/particles/").
    // Sets `invalid` when the text holds no record (P lines do not count).
    // Lines that cannot be used are skipped; the first one is logged with
    // the number of lines skipped. An emission count below 0 or above what
    // one emission makes is kept, and the file logged once as damaged.
    void readText(const char* text);

    // A count of steps read from the file: rounded half away from zero and
    // held to the 32-bit range (NaN gives 0), so that no value of a file
    // wraps round to a negative count.
    static int32_t roundSteps(float value);

    // The manager that made the definition (set by getParticleSystem).
    HoResourceManager* manager() const { return m_manager; }
    void setManager(HoResourceManager* manager) { m_manager = manager; }

    // Whether `other` is this definition or is reachable from it through
    // sub-definitions.
    bool contains(const HoParticleSystem* other) const;

    // ---- the definition, in steps, pixels and degrees ----
    int32_t startDelayMin = 0, startDelayMax = 0; // random delay before the emitter starts
    int32_t duration = 100;                       // emission time; progress = step count / duration
    int32_t cycleLength = 0;                      // a looping emitter's cycle restarts here
    int32_t emitIntervalMin = 10, emitIntervalMax = 10;
    float emitCountMin = 1, emitCountMax = 1;     // particles per emission
    int32_t particleLimit = 0;                    // particles emitted in all; 0: no limit
    int32_t areaShape = 0;                        // 1: ellipse; otherwise a rectangular frame
    float areaWidth[4] = {10, 10, 10, 10};        // radius (ellipse) or inner, outer half width
    float areaHeight[4] = {10, 10, 10, 10};
    float direction[4] = {};                      // degrees
    float speed[4] = {};                          // pixels per step
    float gravityX = 0, gravityY = 0;             // pixels per step squared
    int32_t lifetimeMin = 100, lifetimeMax = 100; // steps
    float red[2] = {1, 1}, green[2] = {1, 1}, blue[2] = {1, 1}, alpha[2] = {1, 1}; // birth, death; 0..1
    float fadeIn = 0.25f, fadeOut = 0.25f;        // shares of a particle's life
    float width[4] = {};
    float height[4] = {};
    float rotation[4] = {};                       // degrees
    bool scaleWithOwner = false;                  // area and size follow the owner's scale
    bool keepOwnerScale = false;                  // the owner's scale is taken once per particle
    bool directionFromOwner = false;              // direction = minus the owner's angle
    bool waveX = false, waveY = false;
    float waveAmplitudeX[4] = {}, waveAmplitudeY[4] = {};
    float wavePeriodX[4] = {}, wavePeriodY[4] = {}; // steps
    int32_t options[26] = {};                     // switches A-Z (see option())
    HoRenderable* picture = nullptr;              // the particles' picture, or none
    bool ownsPicture = false;
    EArray<HoParticleSystem*> subSystems;         // emitters started with this one (retained)
    bool invalid = false;                         // the file could not be read or held no record

    // The option switch of a letter 'A'..'Z' (0 for any other).
    int32_t option(char letter) const
    {
        return letter >= 'A' && letter <= 'Z' ? options[letter - 'A'] : 0;
    }

private:
    void readPicture(const char* folder, const char* line);
    void applyPendingBlendMode();
    void readSubSystem(const char* folder, const char* name);

    HoResourceManager* m_manager = nullptr;
    // The blend mode of a 'b' line read before the picture exists; -1 none.
    int32_t m_pendingBlendMode = -1;
};

// The particle definition of that data path, created with the defaults on
// first use and retained (so a new one is read at once). Only a definition is
// returned; a resource of another kind with the same name is left alone and a
// definition is made beside it. Null for a null manager or name.
HoParticleSystem* getParticleSystem(HoResourceManager* manager, const char* name);

