/*
 * Checks how particle definition text becomes field values, and how definitions, their pictures
 * and their sub-definitions are shared through a resource manager. Tests either feed text straight
 * into an object without a manager, or write a file to a scratch folder and fetch it by name,
 * which reads it at once and takes a reference. A later read lays its records over the values
 * already held, while the wave and invalid flags are worked out again. Files named on P lines must
 * be written before their parent is fetched, because they are read during the parent's read. The
 * closing fixture follows texture references through locking.
 */
#include "Scenes/HoParticleSystem.h"

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/DataFolderSupport.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoTexture.h"
#include "Scenes/HoAnimatedImage.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/PictureTestSupport.h"

namespace {

// A resource manager without a core, whose "data/game.cfg" points the
// particle folder at a scratch folder of the data folder.
class HoParticleSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log buffer is not part of the fixture, so it is emptied first; otherwise logHas
        // could match a line that an earlier test left behind.
        logReset();
        manager = std::make_unique<HoResourceManager>();
        HoConfiguration* game = manager->getConfiguration("data/game.cfg", false);
        // This must be in place before a definition with a P line is read, since the bare file
        // name on such a line is looked up in this folder.
        game->readText(("paths.particles=" + folder.name() + "/\n").c_str());
    }
    void TearDown() override
    {
        // The manager goes while the scratch folder still exists. The member order gives the same
        // sequence, because members are destroyed in reverse and the folder is declared first.
        manager.reset();
    }

    // Writes a definition into the scratch folder and fetches it.
    HoParticleSystem* define(const std::string& file, const std::string& text, int seconds = 0)
    {
        // The write has to come first, because the fetch reads the file on the spot. The seconds
        // value sets the file's time, which loadIfChanged later compares to decide whether to read
        // again.
        folder.write(file, text, seconds);
        // Every call takes a reference, also when the name is already known and the existing
        // definition is handed back. Tests do not delete the pointer.
        return getParticleSystem(manager.get(), folder.data(file).c_str());
    }
    // A definition read from text alone (no file, no folder).
    static std::unique_ptr<HoParticleSystem> read(const std::string& text)
    {
        // No manager is set here, so this suits records that fill plain fields; P lines need a
        // manager to fetch what they name. The caller owns the result.
        auto definition = std::make_unique<HoParticleSystem>();
        definition->readText(text.c_str());
        return definition;
    }
    // Finds the text anywhere in what was logged since the last logReset, so a match does not tell
    // which step logged it.
    static bool logHas(const std::string& text) { return logEarlyBuffer().find(text) != std::string::npos; }

    // Declared before the manager so that it is destroyed after it.
    testsupport::ScopedDataFolder folder;
    std::unique_ptr<HoResourceManager> manager;
};

TEST_F(HoParticleSystemTest, DefaultsBeforeAnyRecord)
{
    HoParticleSystem definition;
    EXPECT_EQ(definition.type(), 0) << "the type comes with the manager's init";
    EXPECT_EQ(definition.getReloadMode(), kReloadWhenChanged);
    // Times are held in hundredths of a second: 100 is one second, and an emission interval of 10
    // means ten emissions a second.
    EXPECT_EQ(definition.duration, 100);
    EXPECT_EQ(definition.emitIntervalMin, 10);
    EXPECT_EQ(definition.emitIntervalMax, 10);
    EXPECT_EQ(definition.emitCountMin, 1.0f);
    EXPECT_EQ(definition.lifetimeMin, 100);
    EXPECT_EQ(definition.lifetimeMax, 100);
    EXPECT_EQ(definition.areaWidth[3], 10.0f);
    EXPECT_EQ(definition.areaHeight[0], 10.0f);
    EXPECT_EQ(definition.fadeIn, 0.25f);
    EXPECT_EQ(definition.fadeOut, 0.25f);
    EXPECT_EQ(definition.red[0], 1.0f);
    EXPECT_EQ(definition.alpha[1], 1.0f);
    EXPECT_EQ(definition.picture, nullptr);
    EXPECT_FALSE(definition.invalid);
    EXPECT_EQ(definition.subSystems.count(), 0);
}

TEST_F(HoParticleSystemTest, ManagerMakesRetainsAndReadsIt)
{
    // 1.5 seconds is stored as 150, which differs from the default of 100 and so proves that the
    // file was read.
    HoParticleSystem* definition = define("a.particles", "L 1.5\n");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->type(), kResourceParticleSystem);
    EXPECT_EQ(definition->referenceCount(), 1);
    EXPECT_EQ(definition->lifetimeMin, 150);
    EXPECT_FALSE(definition->invalid);
    // The same name gives the same definition, retained once more.
    EXPECT_EQ(getParticleSystem(manager.get(), folder.data("a.particles").c_str()), definition);
    EXPECT_EQ(definition->referenceCount(), 2);
    // A null manager or a null name yields null and makes no definition.
    EXPECT_EQ(getParticleSystem(nullptr, "x"), nullptr);
    EXPECT_EQ(getParticleSystem(manager.get(), nullptr), nullptr);
}

TEST_F(HoParticleSystemTest, AnotherKindOfTheSameNameIsLeftAlone)
{
    folder.write("shared.cfg", "E 20\n");
    const std::string name = folder.data("shared.cfg");
    // The configuration takes the name first, so the manager has to tell resources apart by kind
    // as well as by name when the particle definition is asked for.
    HoConfiguration* configuration = manager->getConfiguration(name.c_str(), false);
    HoParticleSystem* definition = getParticleSystem(manager.get(), name.c_str());
    ASSERT_NE(definition, nullptr);
    // Both pointers are cast to the shared base class, since pointers to two unrelated classes
    // cannot be compared directly.
    EXPECT_NE(static_cast<HoResource*>(definition), static_cast<HoResource*>(configuration));
    // 20 emissions a second give an interval of 100 / 20 = 5, so the same file was also read as
    // particle records.
    EXPECT_EQ(definition->emitIntervalMin, 5);
}

// Each line alone, on top of the defaults.
TEST_F(HoParticleSystemTest, RecordsSetTheirFields)
{
    struct Case {
        const char* line;
        // A plain function pointer, so the lambdas below cannot capture anything and must take all
        // they check from the definition passed in.
        void (*check)(const HoParticleSystem&);
    };
    const Case cases[] = {
        {"Q 0.5 1 2",
         [](const HoParticleSystem& d) {
             // The Q values are shortest start delay, longest start delay, duration and cycle
             // length, in seconds. 0.5 becomes 50, and the missing fourth value becomes 0.
             EXPECT_EQ(d.startDelayMin, 50);
             EXPECT_EQ(d.startDelayMax, 100);
             EXPECT_EQ(d.duration, 200);
             EXPECT_EQ(d.cycleLength, 0);
         }},
        {"Q -1",
         [](const HoParticleSystem& d) {
             // A negative start delay is raised to 0, and the missing second delay ends up at 0
             // too.
             EXPECT_EQ(d.startDelayMin, 0);
             EXPECT_EQ(d.startDelayMax, 0);
             EXPECT_EQ(d.duration, 100) << "t3 defaults to 1 second";
         }},
        {"Q 0 0 3 4.005",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.duration, 300);
             // 4.005 seconds is 400.5 hundredths, which rounds up to 401.
             EXPECT_EQ(d.cycleLength, 401);
         }},
        // Counts past the 32-bit range are held at its limit.
        {"Q 99999999999 1 99999999999 -99999999999",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.startDelayMin, INT32_MAX);
             EXPECT_EQ(d.startDelayMax, 100);
             EXPECT_EQ(d.duration, INT32_MAX);
             // Unlike the start delay, a negative cycle length is not raised to 0; it is only held
             // at the lower integer limit.
             EXPECT_EQ(d.cycleLength, INT32_MIN);
         }},
        {"L 99999999999",
         [](const HoParticleSystem& d) { EXPECT_EQ(d.lifetimeMax, INT32_MAX); }},
        {"E 0.0000000001",
         [](const HoParticleSystem& d) { EXPECT_EQ(d.emitIntervalMin, INT32_MAX); }},
        {"E 20",
         [](const HoParticleSystem& d) {
             // E gives emissions per second but the field holds the gap between them, so the value
             // is turned over: 100 / 20 = 5. One value fills both ends of the range.
             EXPECT_EQ(d.emitIntervalMin, 5);
             EXPECT_EQ(d.emitIntervalMax, 5);
         }},
        {"E 0",
         [](const HoParticleSystem& d) {
             // A rate of zero gives an interval of 0 instead of a division by zero.
             EXPECT_EQ(d.emitIntervalMin, 0);
             EXPECT_EQ(d.emitIntervalMax, 0);
         }},
        {"E 3 -2",
         [](const HoParticleSystem& d) {
             // 100 / 3 is 33.3 and is stored as 33. The negative second rate is treated like zero.
             EXPECT_EQ(d.emitIntervalMin, 33);
             EXPECT_EQ(d.emitIntervalMax, 0);
         }},
        {"E",
         [](const HoParticleSystem& d) {
             // A bare E reads as zero and so replaces the default interval of 10; it does not
             // leave the field alone.
             EXPECT_EQ(d.emitIntervalMin, 0);
             EXPECT_EQ(d.emitIntervalMax, 0);
         }},
        {"L 1.5",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.lifetimeMin, 150);
             EXPECT_EQ(d.lifetimeMax, 150);
         }},
        {"L 0.005 2",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.lifetimeMin, 1) << "half away from zero";
             EXPECT_EQ(d.lifetimeMax, 200);
         }},
        {"V 100 200",
         [](const HoParticleSystem& d) {
             // Speeds are written per second and stored per hundredth of a second, so 100 becomes
             // 1. Without a colon the first pair is copied into elements 2 and 3.
             EXPECT_FLOAT_EQ(d.speed[0], 1);
             EXPECT_FLOAT_EQ(d.speed[1], 2);
             EXPECT_FLOAT_EQ(d.speed[2], 1);
             EXPECT_FLOAT_EQ(d.speed[3], 2);
         }},
        {"R 255 0",
         [](const HoParticleSystem& d) {
             // Colour values from 0 to 255 are scaled to the range 0 to 1.
             EXPECT_FLOAT_EQ(d.red[0], 1);
             EXPECT_FLOAT_EQ(d.red[1], 0);
         }},
        {"G 51",
         [](const HoParticleSystem& d) {
             // 51 / 255 = 0.2, and a single value serves for both elements.
             EXPECT_FLOAT_EQ(d.green[0], 0.2f);
             EXPECT_FLOAT_EQ(d.green[1], 0.2f);
         }},
        {"B 0 255",
         [](const HoParticleSystem& d) {
             EXPECT_FLOAT_EQ(d.blue[0], 0);
             EXPECT_FLOAT_EQ(d.blue[1], 1);
         }},
        {"A 255 0",
         [](const HoParticleSystem& d) {
             EXPECT_FLOAT_EQ(d.alpha[0], 1);
             EXPECT_FLOAT_EQ(d.alpha[1], 0);
         }},
        {"C 3",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.emitCountMin, 3);
             EXPECT_EQ(d.emitCountMax, 3);
         }},
        {"C",
         [](const HoParticleSystem& d) {
             // A bare C sets the counts to 0, replacing the default of 1.
             EXPECT_EQ(d.emitCountMin, 0);
             EXPECT_EQ(d.emitCountMax, 0);
         }},
        {"D 10 20 : 30 40",
         [](const HoParticleSystem& d) {
             // The colon separates the pair for elements 0 and 1 from the pair for elements 2 and
             // 3.
             EXPECT_EQ(d.direction[0], 10);
             EXPECT_EQ(d.direction[1], 20);
             EXPECT_EQ(d.direction[2], 30);
             EXPECT_EQ(d.direction[3], 40);
         }},
        {"N 5 : 90",
         [](const HoParticleSystem& d) {
             // With one value on each side of the colon, each side fills its own pair.
             EXPECT_EQ(d.rotation[0], 5);
             EXPECT_EQ(d.rotation[1], 5);
             EXPECT_EQ(d.rotation[2], 90);
             EXPECT_EQ(d.rotation[3], 90);
         }},
        {"X 4 8",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.width[0], 4);
             EXPECT_EQ(d.width[1], 8);
             EXPECT_EQ(d.width[2], 4);
             EXPECT_EQ(d.width[3], 8);
         }},
        {"Y 6", [](const HoParticleSystem& d) { EXPECT_EQ(d.height[3], 6); }},
        {"S 1 2 : 3 4",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.areaWidth[0], 1);
             EXPECT_EQ(d.areaWidth[3], 4);
         }},
        {"T 7",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.areaHeight[0], 7);
             EXPECT_EQ(d.areaHeight[3], 7);
         }},
        {"TX 7", [](const HoParticleSystem& d) { EXPECT_EQ(d.areaHeight[0], 7) << "a short T token is T"; }},
        {"TZZ 7",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.areaHeight[0], 10) << "a longer T token that is none of the wave records does nothing";
             EXPECT_FALSE(d.invalid) << "it still counts as a record";
         }},
        {"TSX 5 6 : 7 8",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.waveAmplitudeX[0], 5);
             EXPECT_EQ(d.waveAmplitudeX[3], 8);
             EXPECT_FALSE(d.waveX) << "an amplitude alone makes no wave";
         }},
        {"TFY 0.5 1",
         [](const HoParticleSystem& d) {
             // Wave periods are given in seconds like the other times, so 0.5 becomes 50, while
             // the TSX amplitudes above are stored unscaled.
             EXPECT_EQ(d.wavePeriodY[0], 50);
             EXPECT_EQ(d.wavePeriodY[1], 100);
             EXPECT_FALSE(d.waveY);
         }},
        {"W 2",
         [](const HoParticleSystem& d) {
             // Acceleration is per second squared, so it is divided by 100 twice: 2 / 10000 =
             // 0.0002. One value serves both axes.
             EXPECT_FLOAT_EQ(d.gravityX, 0.0002f);
             EXPECT_FLOAT_EQ(d.gravityY, 0.0002f);
         }},
        {"W 0 10",
         [](const HoParticleSystem& d) {
             EXPECT_EQ(d.gravityX, 0);
             EXPECT_FLOAT_EQ(d.gravityY, 0.001f);
         }},
        {"F 0.1",
         [](const HoParticleSystem& d) {
             EXPECT_FLOAT_EQ(d.fadeIn, 0.1f);
             EXPECT_FLOAT_EQ(d.fadeOut, 0.2f) << "a missing value is 0.2, not the default 0.25";
         }},
        {"H 1", [](const HoParticleSystem& d) { EXPECT_EQ(d.areaShape, 1); }},
        {"H", [](const HoParticleSystem& d) { EXPECT_EQ(d.areaShape, 0); }},
        {"Z 5", [](const HoParticleSystem& d) { EXPECT_EQ(d.particleLimit, 5); }},
        {"M 1", [](const HoParticleSystem& d) { EXPECT_TRUE(d.scaleWithOwner); }},
        {"M 2", [](const HoParticleSystem& d) { EXPECT_FALSE(d.scaleWithOwner) << "only exactly 1 sets it"; }},
        {"K 1", [](const HoParticleSystem& d) { EXPECT_TRUE(d.keepOwnerScale); }},
        {"U 1", [](const HoParticleSystem& d) { EXPECT_TRUE(d.directionFromOwner); }},
        {"O A 1", [](const HoParticleSystem& d) { EXPECT_EQ(d.option('A'), 1); }},
        {"O B 3", [](const HoParticleSystem& d) { EXPECT_EQ(d.option('B'), 3); }},
        {"O 1 A",
         [](const HoParticleSystem& d) {
             // The option letter must come before its number. With the two swapped, none of the 26
             // options, one for each letter, may change.
             for (int i = 0; i < 26; ++i)
                 EXPECT_EQ(d.options[i], 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh definition for each row keeps one record's values from leaking into the next
        // check.
        auto definition = read(std::string(c.line) + "\n");
        c.check(*definition);
    }
}

TEST_F(HoParticleSystemTest, FlagsWithoutValueKeepTheirValue)
{
    // Bare M, K and U lines differ from bare E, C and H lines, which fall back to zero.
    auto definition = read("M 1\nK 1\nU 1\nM\nK\nU\n");
    EXPECT_TRUE(definition->scaleWithOwner);
    EXPECT_TRUE(definition->keepOwnerScale);
    EXPECT_TRUE(definition->directionFromOwner);
    // Read into the same object, so this shows that an explicit 0 does clear a flag set by an
    // earlier read.
    definition->readText("M 0\n");
    EXPECT_FALSE(definition->scaleWithOwner);
}

TEST_F(HoParticleSystemTest, WavesNeedBothHalvesWithANonZeroEnd)
{
    struct Case {
        const char* text;
        bool waveX;
        bool waveY;
    };
    // In the fifth row only the last element of each range is non-zero, amplitude 3 and period
    // 100, and that is enough for a wave. In the fourth, an all-zero amplitude rules it out
    // despite a valid period.
    const Case cases[] = {
        {"TSX 5\nTFX 0.5\n", true, false},
        {"TSX 5\n", false, false},
        {"TFX 0.5\n", false, false},
        {"TSX 0\nTFX 0.5\n", false, false},
        {"TSX 0 : 0 3\nTFX 0 : 0 1\n", true, false},
        {"TSY 2\nTFY 1\n", false, true},
        {"TSX 1\nTFX 1\nTSY 1\nTFY 1\n", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto definition = read(c.text);
        EXPECT_EQ(definition->waveX, c.waveX);
        EXPECT_EQ(definition->waveY, c.waveY);
    }
    // A second read that does not give the ranges clears the flag.
    auto definition = read("TSX 5\nTFX 0.5\n");
    definition->readText("L 1\n");
    EXPECT_FALSE(definition->waveX);
    EXPECT_EQ(definition->waveAmplitudeX[0], 5) << "the range itself is kept";
}

TEST_F(HoParticleSystemTest, MissingFileAndFilesWithoutRecordsAreInvalid)
{
    HoParticleSystem* missing = getParticleSystem(manager.get(), folder.data("none.particles").c_str());
    // A file that cannot be read still gives a definition, so callers have to look at the invalid
    // flag and not just at the pointer.
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->invalid);
    EXPECT_TRUE(logHas("particle definition " + folder.data("none.particles") + " cannot be read"));

    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"empty.particles", ""},
        {"blank.particles", "\n\r\n   \n"},
        {"unknown.particles", "J 1\nz 2\n"},
        {"only-sub.particles", "P sub.particles\n"},
    };
    // Written before the loop because the row with the P line fetches this file while it is being
    // read.
    folder.write("sub.particles", "L 1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        HoParticleSystem* definition = define(c.file, c.text);
        EXPECT_TRUE(definition->invalid);
        EXPECT_TRUE(logHas("particle definition " + folder.data(c.file) + " holds no record"));
    }
    // P is not a record, but its sub-definition is read all the same.
    HoParticleSystem* onlySub = define("only-sub.particles", "P sub.particles\n");
    ASSERT_EQ(onlySub->subSystems.count(), 1);
    // 1 second is also the default lifetime, so this value alone does not show that the file was
    // read; the invalid flag on the next line does.
    EXPECT_EQ(onlySub->subSystems[0]->lifetimeMin, 100);
    EXPECT_FALSE(onlySub->subSystems[0]->invalid);
}

TEST_F(HoParticleSystemTest, BadLinesAreSkippedAndLoggedOnce)
{
    HoParticleSystem* definition =
        define("bad.particles", "L 2\nJ 5\nE fast\nO 1 A\nb x\nO A 2\nL 1x\nTQQ 3\n");
    EXPECT_FALSE(definition->invalid);
    EXPECT_EQ(definition->option('A'), 2);
    // Values that are not numbers are still read the game's way (no digit
    // check), so "1x" is 1 × 10 + ('x' − '0').
    EXPECT_EQ(definition->lifetimeMin, roundToInt((10 + ('x' - '0')) * 100.0f));
    EXPECT_TRUE(logHas("particle definition " + folder.data("bad.particles") +
                       ": 6 line(s) skipped, the first (line 2): unknown record"));
    // The entry for the bad file is still in the buffer and would spoil the comparison with an
    // empty log.
    logReset();
    define("good.particles", "L 2\nD 1 2 : 3 4\nV -1.5\n");
    EXPECT_EQ(logEarlyBuffer(), "") << "a clean file logs nothing";
}

TEST_F(HoParticleSystemTest, SubSystemsComeFromTheParticleFolderAndAreRetained)
{
    folder.write("spark.particles", "L 0.5\n");
    HoParticleSystem* fire = define("fire.particles", "L 1\nP spark.particles\nP spark.particles\n");
    ASSERT_EQ(fire->subSystems.count(), 2);
    // Both P lines fetch the same name, so the list holds one shared object twice and not two
    // copies.
    HoParticleSystem* spark = fire->subSystems[0];
    EXPECT_EQ(spark, fire->subSystems[1]);
    EXPECT_STREQ(spark->name(), folder.data("spark.particles").c_str());
    EXPECT_EQ(spark->lifetimeMin, 50);
    EXPECT_EQ(spark->referenceCount(), 2) << "retained once for every line naming it";
    // Containment runs from parent to child only.
    EXPECT_TRUE(fire->contains(spark));
    EXPECT_FALSE(spark->contains(fire));
}

TEST_F(HoParticleSystemTest, DefaultFolderWithoutTheSetting)
{
    // Reading empty text drops the path given in SetUp, so the built-in folder is used. A
    // configuration thus starts afresh on each read, unlike a particle definition.
    manager->getConfiguration("data/game.cfg", false)->readText("");
    auto definition = std::make_unique<HoParticleSystem>();
    // The manager must be set before the text is read, because the P line fetches its
    // sub-definition through it.
    definition->setManager(manager.get());
    definition->readText("L 1\nP fire.particles\n");
    ASSERT_EQ(definition->subSystems.count(), 1);
    EXPECT_STREQ(definition->subSystems[0]->name(), "data/particles/fire.particles");
    EXPECT_TRUE(definition->subSystems[0]->invalid);
}

TEST_F(HoParticleSystemTest, CyclesAreRefusedWithALogLine)
{
    // A names itself.
    HoParticleSystem* self = define("self.particles", "L 1\nP self.particles\n");
    // The definition is refused as its own child, and the list stays empty instead of holding a
    // reference to itself.
    EXPECT_EQ(self->subSystems.count(), 0);
    EXPECT_TRUE(logHas("particle definition " + folder.data("self.particles") + " names " +
                       folder.data("self.particles") + ", which contains it: sub-emitter refused"));

    // A names B, which names A back while A is being read: B's line is
    // refused, A keeps B.
    folder.write("b.particles", "L 1\nP a.particles\n");
    // Fetching A reads B in the middle of A's own read, so the loop has to be noticed before A is
    // complete.
    HoParticleSystem* a = define("a.particles", "L 1\nP b.particles\n");
    ASSERT_EQ(a->subSystems.count(), 1);
    HoParticleSystem* b = a->subSystems[0];
    EXPECT_EQ(b->subSystems.count(), 0);

    // Three in a ring: C → D → E → C.
    folder.write("d.particles", "L 1\nP e.particles\n");
    folder.write("e.particles", "L 1\nP c.particles\n");
    HoParticleSystem* c = define("c.particles", "L 1\nP d.particles\n");
    ASSERT_EQ(c->subSystems.count(), 1);
    ASSERT_EQ(c->subSystems[0]->subSystems.count(), 1);
    // Only the link that would close the ring, E to C, is dropped; C to D and D to E stay.
    EXPECT_EQ(c->subSystems[0]->subSystems[0]->subSystems.count(), 0);
}

TEST_F(HoParticleSystemTest, ReloadCannotCloseACycle)
{
    folder.write("leaf.particles", "L 1\n", 0);
    HoParticleSystem* root = define("root.particles", "L 1\nP leaf.particles\n");
    ASSERT_EQ(root->subSystems.count(), 1);
    HoParticleSystem* leaf = root->subSystems[0];
    // The leaf, which had no sub-definition, now names the root.
    folder.write("leaf.particles", "L 2\nP root.particles\n", 10);
    // The root already holds the leaf, so accepting the new P line would close a loop long after
    // both were first read.
    leaf->loadIfChanged(manager.get());
    // The refusal concerns the P line alone; the lifetime from the same file is still taken over.
    EXPECT_EQ(leaf->lifetimeMin, 200);
    EXPECT_EQ(leaf->subSystems.count(), 0);
    EXPECT_TRUE(logHas("which contains it: sub-emitter refused"));
}

TEST_F(HoParticleSystemTest, ChangedFileIsReadAgainOnTopOfTheValues)
{
    HoParticleSystem* definition = define("hot.particles", "L 1\nE 20\nI first.png\n", 0);
    ASSERT_NE(definition->picture, nullptr);
    HoRenderable* picture = definition->picture;
    EXPECT_EQ(definition->emitIntervalMin, 5);

    // Same time: nothing is read.
    folder.write("hot.particles", "L 3\n", 0);
    // The content differs but the file time does not, and the time alone decides, so the old
    // lifetime stays.
    definition->loadIfChanged(manager.get());
    EXPECT_EQ(definition->lifetimeMin, 100);

    // A new time: the file is read on top; the picture stays, even though
    // the I line names another one.
    folder.write("hot.particles", "L 3\nI second.png\n", 5);
    definition->loadIfChanged(manager.get());
    EXPECT_EQ(definition->lifetimeMin, 300);
    EXPECT_EQ(definition->emitIntervalMin, 5) << "fields no line names keep their values";
    EXPECT_EQ(definition->picture, picture);
    EXPECT_STREQ(picture->name(), folder.data("first.png").c_str());

    // An emptied file makes it invalid; a fixed one valid again.
    folder.write("hot.particles", "", 6);
    definition->loadIfChanged(manager.get());
    EXPECT_TRUE(definition->invalid);
    folder.write("hot.particles", "L 1\n", 7);
    // Validity is judged anew on each read, so one file with a record is enough to recover.
    definition->loadIfChanged(manager.get());
    EXPECT_FALSE(definition->invalid);
}

TEST_F(HoParticleSystemTest, LastReleaseDeletesThePictureAndTheNextReferenceReadsAgain)
{
    // After the file name come rows, columns, start frame, frames per second and start delay. The
    // delay is in seconds, so 0.5 is stored as 50.
    HoParticleSystem* definition = define("cycle.particles", "I spark.png 2 4 1 8 0.5\nb 2\n");
    auto* image = dynamic_cast<HoSceneImage*>(definition->picture);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(definition->ownsPicture);
    EXPECT_EQ(image->rows(), 2);
    EXPECT_EQ(image->columns(), 4);
    EXPECT_EQ(image->startFrame(), 1);
    EXPECT_EQ(image->framesPerSecond(), 8.0f);
    EXPECT_EQ(image->startDelay(), 50);
    EXPECT_EQ(image->blendMode(), 2);
    EXPECT_STREQ(image->name(), folder.data("spark.png").c_str());

    const int live = HoSceneImage::liveCount();
    // This gives back the only reference. The definition itself stays usable and is retained again
    // below; just its picture is deleted, which the live count confirms.
    manager->release(definition);
    EXPECT_EQ(definition->picture, nullptr);
    EXPECT_FALSE(definition->ownsPicture);
    EXPECT_EQ(HoSceneImage::liveCount(), live - 1);

    folder.write("cycle.particles", "I other.png\n", 3);
    manager->retain(definition);
    ASSERT_NE(definition->picture, nullptr);
    EXPECT_STREQ(definition->picture->name(), folder.data("other.png").c_str());
    EXPECT_EQ(definition->picture->blendMode(), 2) << "the blend mode read before is applied to the new picture";
}

TEST_F(HoParticleSystemTest, PictureKinds)
{
    // A blend mode before the picture waits for it.
    HoParticleSystem* sheet = define("sheet.particles", "b 3\nI dots.png\n");
    ASSERT_NE(sheet->picture, nullptr);
    EXPECT_EQ(sheet->picture->kind(), kRenderablePicture);
    EXPECT_EQ(sheet->picture->blendMode(), 3);
    auto* image = static_cast<HoSceneImage*>(sheet->picture);
    EXPECT_EQ(image->rows(), 0);
    EXPECT_EQ(image->columns(), 0);
    EXPECT_EQ(image->startDelay(), 0);

    folder.write("smoke.anim", "frame.png\n");
    HoParticleSystem* animated = define("anim.particles", "I smoke.anim\n");
    ASSERT_NE(animated->picture, nullptr);
    EXPECT_EQ(animated->picture->kind(), kRenderableAnimation);
    auto* animation = static_cast<HoAnimatedImage*>(animated->picture);
    // The animation keeps the folder part of its path, without the file name or a closing slash.
    EXPECT_STREQ(animation->folder(), folder.name().c_str());

    // ".anim" alone is too short to be an animation name.
    HoParticleSystem* shortName = define("short.particles", "I .anim\n");
    ASSERT_NE(shortName->picture, nullptr);
    EXPECT_EQ(shortName->picture->kind(), kRenderablePicture);

    // Only the first picture line of a file makes a picture.
    HoParticleSystem* two = define("two.particles", "I one.png\nI two.png\n");
    EXPECT_STREQ(two->picture->name(), folder.data("one.png").c_str());

    // A path past 259 characters makes none.
    HoParticleSystem* tooLong = define("long.particles", "L 1\nI " + std::string(300, 'p') + ".png\n");
    EXPECT_EQ(tooLong->picture, nullptr);
    EXPECT_TRUE(logHas("picture path longer than 259 characters"));
}

// With a core, the pictures find their textures: locking a definition takes
// a reference on its picture's texture and, in turn, on every
// sub-definition's; unlocking gives them back.
class HoParticleSystemLockTest : public picturetest::PictureTest {
};

TEST_F(HoParticleSystemLockTest, LockingReachesThePictureAndTheSubDefinitions)
{
    makePicture("p.png", 4, 4, "red");
    makePicture("c.png", 4, 4, "blue");
    // P lines must resolve inside this fixture's own data folder, so the setting is made before
    // the parent is fetched.
    manager()->getConfiguration("data/game.cfg", false)->readText(("paths.particles=" + data.name() + "/\n").c_str());
    data.write("child.particles", "I c.png\n");
    data.write("parent.particles", "I p.png\nP child.particles\n");
    HoParticleSystem* parent = getParticleSystem(manager(), path("parent.particles"));
    ASSERT_NE(parent->picture, nullptr);
    ASSERT_EQ(parent->subSystems.count(), 1);
    // Looking up a texture takes no reference, which is why the counts start at 0 and can be
    // compared exactly below.
    HoTexture* parentTexture = parent->picture->getTexture();
    HoTexture* childTexture = parent->subSystems[0]->picture->getTexture();
    ASSERT_NE(parentTexture, nullptr);
    ASSERT_NE(childTexture, nullptr);
    EXPECT_EQ(parentTexture->referenceCount(), 0);

    // One call on the parent is enough: each texture gains a single reference, the child's through
    // the sub-definition list.
    parent->lockResources();
    EXPECT_EQ(parentTexture->referenceCount(), 1);
    EXPECT_EQ(childTexture->referenceCount(), 1);
    EXPECT_NE(parent->picture->getGraphic(), nullptr);
    // Each lock needs its matching unlock, which brings both counts back to 0.
    parent->unlockResources();
    EXPECT_EQ(parentTexture->referenceCount(), 0);
    EXPECT_EQ(childTexture->referenceCount(), 0);
}

} // namespace
