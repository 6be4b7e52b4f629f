/*
 * Checks how the resource manager finds, creates, counts, loads and unloads named resources, with
 * test kinds that count the calls made on them. A typical test obtains a resource from a pool,
 * retains and releases it, and compares the counters. A fake window gives the focus and quit
 * answers that a first reference may have to wait for, on the main thread or on a loader thread.
 * Where a test brings its own pool, the pool is declared before the manager, because the manager
 * still calls release on the pooled objects while it is destroyed.
 */
#include "Framework/HoResourceManager.h"

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DataFolderSupport.h"

namespace {

// A resource kind that counts what the manager asks of it.
class CountingResource : public HoResource {
public:
    // The mode is read from a field, so a test can change it between obtaining the resource and
    // the first retain, which consults it.
    int32_t getReloadMode() override { return mode; }
    void load() override
    {
        // Counts calls, not states, so a second load without an unload between them shows as loads
        // running ahead of unloads.
        ++loads;
        loaded = true;
    }
    void unload() override
    {
        ++unloads;
        loaded = false;
    }
    void release() override { ++releases; }

    // With kReloadAlways a first retain calls load even though no file stands behind the name.
    // Tests about file times set kReloadWhenChanged themselves.
    int32_t mode = kReloadAlways;
    // Atomic, because some tests load on one thread while another thread reads the counters.
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    std::atomic<int> releases{0};
    std::atomic<bool> loaded{false};
};

// Gives the bit of a type in the mask of accepted types: type 6 becomes 1u << 6 = 64. An existing
// resource of the name is shared if the bit of its type is in the mask.
uint32_t typeBit(int32_t type) { return 1u << type; }

// Accepts just the type it would create, so asking for one name with two types gives two
// resources.
CountingResource* getCounting(HoResourceManager& manager, EProducer<CountingResource>& pool, const char* name,
                              int32_t type = kResourceTexture)
{
    return manager.obtainResource(pool, name, type, typeBit(type), [](CountingResource*) {});
}

// A game window whose focus and quit request the test sets.
class FakeWindow : public HoResourceManager::Window {
public:
    bool hasFocus() override
    {
        // The answer is read before the count goes up. Read afterwards, it could already be the
        // focus set by a test that the count had woken, and a question counted as refused would
        // have been granted.
        const bool answer = focus.load();
        focusQuestions.fetch_add(1);
        // Wakes awaitFocusQuestions, so a test waits for a real question and not for a guessed
        // time.
        focusQuestions.notify_all();
        return answer;
    }
    // Waits until the focus was asked for at least `count` times in all.
    void awaitFocusQuestions(int count)
    {
        // wait(now) blocks while the counter still equals the value just read, so the loop reads
        // it again and compares after each wake. A target reached before the call ends the loop at
        // once.
        for (int now = focusQuestions.load(); now < count; now = focusQuestions.load())
            focusQuestions.wait(now);
    }
    bool isQuitRequested() override { return quit.load(); }
    bool waitsForFocus() override { return waits.load(); }
    void processEvents() override
    {
        // Keeps the calling thread's id, so a test can compare it with its own.
        pumpThreads.push_back(std::this_thread::get_id());
        // The focus comes with the pump that reaches the limit: with 3, two pumps leave it false
        // and the third sets it.
        if (++pumps >= focusAfterPumps)
            focus = true;
    }

    std::atomic<bool> focus{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> waits{true};
    std::atomic<int> pumps{0};
    std::atomic<int> focusQuestions{0};
    // 1 << 30 is 1073741824, so unless a test lowers it, pumping does not bring the focus in
    // practice; the test's own write or the quit flag has to end a wait.
    int focusAfterPumps = 1 << 30;
    std::vector<std::thread::id> pumpThreads; // written on the main thread only
};

TEST(HoResourceManagerTest, FindsByExactNameAndCreatesOnce)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    // Counts are compared with this start value and not with 0, because the manager can hold
    // resources of its own, such as the sound volume table.
    int32_t before = manager.resourceCount();

    CountingResource* a = getCounting(manager, pool, "data/a.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(getCounting(manager, pool, "data/a.png"), a);
    EXPECT_EQ(manager.findResource("data/a.png"), a);
    EXPECT_EQ(manager.findResource("data/A.png"), nullptr); // names compare with case
    EXPECT_EQ(manager.findResource(nullptr), nullptr);
    // The repeated request and the failed look-ups added nothing: one new name gives one new
    // resource.
    EXPECT_EQ(manager.resourceCount(), before + 1);

    EXPECT_STREQ(a->name(), "data/a.png");
    // This compares addresses: for this kind the path is the very string of the name, not an equal
    // copy.
    EXPECT_EQ(a->path(), a->name());
    EXPECT_EQ(a->type(), kResourceTexture);
    EXPECT_EQ(a->referenceCount(), 0);
    EXPECT_EQ(a->storedTime(), 0);
    EXPECT_EQ(a->loads, 0); // created, not loaded
}

TEST(HoResourceManagerTest, AKindThatInsistsOnItsTypeMakesASecondResourceOfTheName)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    // The mask holds the atlas bit here and the plain texture bit in the next call. The second
    // call therefore cannot take the first resource and makes another one under the same name.
    CountingResource* atlas = getCounting(manager, pool, "data/pic.png", kResourceAtlasTexture);
    CountingResource* plain = getCounting(manager, pool, "data/pic.png", kResourceTexture);
    EXPECT_NE(atlas, plain);
    EXPECT_EQ(manager.findResource("data/pic.png"), plain); // the newer one
    // A look-up by name no longer reaches the older resource, but a mask that rules out the newer
    // one still does.
    EXPECT_EQ(getCounting(manager, pool, "data/pic.png", kResourceAtlasTexture), atlas);

    // A configuration is never served by a resource of another kind.
    HoConfiguration* configuration = manager.getConfiguration("data/pic.png", false);
    // Both sides are cast to the shared base, since pointers to two unrelated kinds cannot be
    // compared directly.
    EXPECT_NE(static_cast<HoResource*>(configuration), static_cast<HoResource*>(plain));
    EXPECT_EQ(configuration->type(), kResourceConfiguration);
}

TEST(HoResourceManagerTest, RetainAndReleaseCountAndLoadAtTheEdges)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    CountingResource* r = getCounting(manager, pool, "data/r.png");

    // The numbers are totals after the step, not changes, so the order of the rows matters.
    struct Step {
        bool retain;
        int count, loads, unloads;
    };
    // Loading belongs to the way from 0 to 1 and unloading to the way from 1 to 0. The last two
    // rows work together: had the extra release taken the count to -1, the next retain would only
    // reach 0 and load nothing.
    const Step steps[] = {
        {true, 1, 1, 0},  // first reference loads
        {true, 2, 1, 0},  // second does not
        {false, 1, 1, 0}, // still held
        {false, 0, 1, 1}, // last reference unloads
        {false, 0, 1, 1}, // clamped at 0, nothing unloaded twice
        {true, 1, 2, 1},  // a new first reference loads again
    };
    int index = 0;
    for (const Step& step : steps) {
        if (step.retain)
            manager.retain(r);
        else
            manager.release(r);
        EXPECT_EQ(r->referenceCount(), step.count) << "step " << index;
        EXPECT_EQ(r->loads, step.loads) << "step " << index;
        EXPECT_EQ(r->unloads, step.unloads) << "step " << index;
        ++index;
    }
    // Null has to be accepted by both calls. There is no state to compare afterwards; the test
    // just has to get past them.
    manager.retain(nullptr);
    manager.release(nullptr);
}

TEST(HoResourceManagerTest, ReleaseClearsTheStoredTime)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    CountingResource* r = getCounting(manager, pool, "data/t.png");
    manager.retain(r);
    // A value other than 0 makes the reset visible. If the old time stayed, a later first
    // reference to an unchanged file would take it as already read and load nothing.
    r->setStoredTime(1234);
    manager.release(r);
    EXPECT_EQ(r->storedTime(), 0);
}

TEST(HoResourceManagerTest, ReloadModeNeverIsNotLoadedByARetain)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    CountingResource* r = getCounting(manager, pool, "data/never.png");
    // Set before the retain, because the first reference asks for the mode. The reference is
    // counted even though nothing loads.
    r->mode = kReloadNever;
    manager.retain(r);
    EXPECT_EQ(r->referenceCount(), 1);
    EXPECT_EQ(r->loads, 0);
}

TEST(HoResourceManagerTest, UnloadTexturesAndFontsKeepsReferencesAndSkipsOtherKinds)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    CountingResource* texture = getCounting(manager, pool, "data/t.png", kResourceTexture);
    CountingResource* atlas = getCounting(manager, pool, "data/a.png", kResourceAtlasTexture);
    CountingResource* font = getCounting(manager, pool, "data/f.ktext", kResourceFont);
    CountingResource* sound = getCounting(manager, pool, "data/sounds/s", kResourceSound);
    // Obtained but not retained, to show that unloading goes by references as well as by type.
    CountingResource* idle = getCounting(manager, pool, "data/idle.png", kResourceTexture);
    for (CountingResource* r : {texture, atlas, font, sound})
        manager.retain(r);

    // Drops the loaded data but leaves the references with their holders, so the count stays at 1
    // although unload ran.
    manager.unloadTexturesAndFonts();
    for (CountingResource* r : {texture, atlas, font}) {
        EXPECT_EQ(r->unloads, 1) << r->name();
        EXPECT_EQ(r->referenceCount(), 1) << r->name();
    }
    EXPECT_EQ(sound->unloads, 0);
    EXPECT_EQ(idle->unloads, 0); // not referenced

    manager.reloadChangedFiles(); // mode 2: every referenced one loads again
    for (CountingResource* r : {texture, atlas, font})
        EXPECT_EQ(r->loads, 2) << r->name();
    // The sound is referenced and has the same reload mode, yet it stays at its first load: this
    // reload pass leaves it alone.
    EXPECT_EQ(sound->loads, 1);
    EXPECT_EQ(idle->loads, 0);
}

TEST(HoResourceManagerTest, DestroyingTheManagerReleasesEveryResource)
{
    EProducer<CountingResource> pool;
    // Declared outside the block so that the objects can be looked at after the manager has gone.
    // That works because their memory belongs to the pool, which lives longer.
    CountingResource* a;
    CountingResource* b;
    {
        HoResourceManager manager;
        a = getCounting(manager, pool, "data/a.png");
        b = getCounting(manager, pool, "data/b.png", kResourceAtlasTexture);
    }
    // One release each, although nobody retained them: the manager lets go of what it made,
    // whatever the reference counts are.
    EXPECT_EQ(a->releases, 1);
    EXPECT_EQ(b->releases, 1);
}

// A resource kind that counts its destructions and the releases before them.
class PooledCountingResource : public CountingResource {
public:
    // The members of CountingResource are still alive in this body, so the object can add its own
    // release count. An object destroyed before its release would add 0.
    ~PooledCountingResource() override
    {
        ++destroyed;
        releasedBefore += releases.load();
    }
    // Static, because the objects are gone when the totals are read. The values last from test to
    // test, so a test sets them to 0 first.
    static inline int destroyed = 0;
    static inline int releasedBefore = 0;
};

TEST(HoResourceManagerTest, AKindsPoolLivesAndGoesWithItsManager)
{
    PooledCountingResource::destroyed = 0;
    PooledCountingResource::releasedBefore = 0;
    {
        HoResourceManager manager;
        HoResourceManager other;
        EProducer<PooledCountingResource>& pool = manager.poolFor<PooledCountingResource>();
        // A pool belongs to one kind and one manager: asking again gives the same pool, while
        // another manager or another kind has a different one.
        EXPECT_EQ(&manager.poolFor<PooledCountingResource>(), &pool);
        EXPECT_NE(&other.poolFor<PooledCountingResource>(), &pool);
        // The two pools have different types, so their addresses are compared as void pointers.
        EXPECT_NE(static_cast<void*>(&manager.poolFor<CountingResource>()), static_cast<void*>(&pool));
        PooledCountingResource* made =
            manager.obtainResource(pool, "data/a.png", kResourceTexture, typeBit(kResourceTexture),
                                   [](PooledCountingResource*) {});
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(PooledCountingResource::destroyed, 0);
    }
    // The manager released its resource, then the pool went with it (a whole
    // block of objects).
    EXPECT_EQ(PooledCountingResource::destroyed, kEProducerBufferSize);
    // One object of the block was handed out, so the sum over the whole block is 1. With the pool
    // destroyed ahead of the releases it would be 0.
    EXPECT_EQ(PooledCountingResource::releasedBefore, 1);
}

TEST(HoResourceManagerTest, PathStoreKeepsRewritableCopies)
{
    HoResourceManager manager;
    // storePath returns writable memory, so a caller can cut a mark off the end in place.
    char* first = manager.storePath("data/sounds/rain@");
    char* second = manager.storePath("data/sounds/other");
    EXPECT_STREQ(first, "data/sounds/rain@");
    // Index 16 is the @, as "data/sounds/" takes 0 to 11 and "rain" 12 to 15. Shortening the first
    // copy must leave the second one as it was.
    first[16] = 0;
    EXPECT_STREQ(first, "data/sounds/rain");
    EXPECT_STREQ(second, "data/sounds/other");
    // Far longer than a usual path, to show that a long text is kept whole.
    std::string big(100000, 'x');
    EXPECT_EQ(std::string(manager.storePath(big.c_str())), big);
    EXPECT_EQ(manager.storePath(nullptr), nullptr);
}

TEST(HoResourceManagerTest, FirstReferenceOnTheMainThreadPumpsEventsUntilFocused)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    FakeWindow window;
    // The window starts without the focus, so the first retain has to go through three rounds of
    // events before it loads.
    window.focusAfterPumps = 3;
    manager.setWindow(&window);

    CountingResource* texture = getCounting(manager, pool, "data/t.png");
    manager.retain(texture);
    EXPECT_EQ(window.pumps, 3);
    EXPECT_EQ(texture->loads, 1);
    for (std::thread::id id : window.pumpThreads)
        EXPECT_EQ(id, std::this_thread::get_id());

    // Further references do not wait.
    window.focus = false;
    manager.retain(texture);
    // The focus was just taken away, so a wait in the second retain would show as a fourth pump.
    EXPECT_EQ(window.pumps, 3);
    EXPECT_EQ(texture->referenceCount(), 2);
    // The window was declared after the manager and is destroyed before it, so the manager must
    // not keep its address.
    manager.setWindow(nullptr);
}

TEST(HoResourceManagerTest, SoundsLoadAtOnceInTheBackground)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    FakeWindow window;
    manager.setWindow(&window);
    CountingResource* sound = getCounting(manager, pool, "data/sounds/click", kResourceSound);
    manager.retain(sound);
    EXPECT_EQ(sound->loads, 1);
    // The window has no focus here, so a first reference that waited would have pumped. Zero pumps
    // show that a sound skips the wait.
    EXPECT_EQ(window.pumps, 0);
    manager.setWindow(nullptr);
}

TEST(HoResourceManagerTest, LoaderThreadWaitsForTheFocusWithoutPumping)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    FakeWindow window;
    manager.setWindow(&window);
    CountingResource* texture = getCounting(manager, pool, "data/t.png");

    std::atomic<bool> done{false};
    // Read before the thread starts, so questions asked earlier are not taken for the loader's.
    const int questionsBefore = window.focusQuestions.load();
    std::thread loader([&] {
        manager.retain(texture);
        done = true;
    });
    // Asked twice without the focus: the loader went round its wait once.
    window.awaitFocusQuestions(questionsBefore + 2);
    EXPECT_FALSE(done.load());
    // Zero because the loader is held back, not because it has yet to start: the awaited questions
    // came from inside its retain.
    EXPECT_EQ(texture->loads, 0);
    EXPECT_EQ(window.pumps, 0); // the loader never runs the window's events

    // Meanwhile the main thread is not blocked by the waiting loader.
    CountingResource* other = getCounting(manager, pool, "data/sounds/x", kResourceSound);
    // Runs while the loader is still inside its own retain. If the manager kept a lock through
    // that wait, the test would hang here.
    manager.retain(other);
    EXPECT_EQ(other->loads, 1);

    // Nothing signals the loader when this flag changes, so it has to ask again by itself;
    // otherwise the join below would not return.
    window.focus = true;
    loader.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(texture->loads, 1);
    EXPECT_EQ(texture->referenceCount(), 1);
    manager.setWindow(nullptr);
}

TEST(HoResourceManagerTest, AWaitEndedByQuitStillLoadsSoTheReferenceIsBacked)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    FakeWindow window;
    // Quit is set before the first retain and the focus does not come, so the quit request alone
    // has to end the wait.
    window.quit = true;
    manager.setWindow(&window);
    CountingResource* texture = getCounting(manager, pool, "data/t.png");

    manager.retain(texture);
    EXPECT_EQ(texture->referenceCount(), 1);
    // Without this load the count would be 1 with nothing behind it, and the last release would
    // unload something that had not been loaded.
    EXPECT_EQ(texture->loads, 1);
    EXPECT_TRUE(texture->loaded);

    // Another holder comes and goes; the first one's release then unloads
    // exactly once.
    manager.retain(texture);
    // The count runs 1, 2, 1 and then 0. This release stops at 1, so the data has to stay.
    manager.release(texture);
    EXPECT_TRUE(texture->loaded);
    manager.release(texture);
    EXPECT_FALSE(texture->loaded);
    EXPECT_EQ(texture->unloads, 1);
    manager.setWindow(nullptr);
}

TEST(HoResourceManagerTest, TwoThreadsCreateRetainAndReleaseTheSameNames)
{
    EProducer<CountingResource> pool; // outlives the manager, which releases its resources
    HoResourceManager manager;
    // The pool is the manager's kind pool here: the manager guards it.
    constexpr int kNames = 400;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back("data/thread/" + std::to_string(i) + ".png");

    // Each thread fills its own list, and both are read after the join, so they need no lock.
    std::vector<CountingResource*> seen[2];
    auto work = [&](int side) {
        // In round 0 the threads may race to create a name; rounds 1 and 2 find it again, so
        // counting is tested on objects that both threads share.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < kNames; ++i) {
                CountingResource* r = getCounting(manager, pool, names[size_t(i)].c_str());
                if (round == 0)
                    seen[side].push_back(r);
                manager.retain(r);
                // This thread holds a reference here, so a release by the other thread cannot be
                // the last one. A retain that returned while the other thread was still loading
                // would also be caught here.
                if (!r->loaded)
                    ADD_FAILURE() << "a held resource was not loaded";
                manager.release(r);
            }
        }
    };
    int32_t before = manager.resourceCount();
    std::thread other(work, 1);
    work(0);
    other.join();

    // Two threads ask for 400 names in three rounds, 2400 requests in all, and still 400 resources
    // are made.
    EXPECT_EQ(manager.resourceCount(), before + kNames);
    EXPECT_EQ(seen[0], seen[1]); // both threads got the same objects
    // A set drops repeats, so 400 entries mean that no two names share an object.
    std::set<CountingResource*> unique(seen[0].begin(), seen[0].end());
    EXPECT_EQ(unique.size(), size_t(kNames));
    for (CountingResource* r : seen[0]) {
        EXPECT_EQ(r->referenceCount(), 0);
        // Each name is retained six times, but how many of these load depends on how the threads
        // overlap. So the test compares loads with unloads and expects no fixed number.
        EXPECT_EQ(r->loads, r->unloads);
        EXPECT_FALSE(r->loaded);
    }
}

TEST(HoResourceManagerTest, HotReloadReadsOnlyReferencedFilesWhoseTimeChanged)
{
    testsupport::ScopedDataFolder folder;
    // The last argument is the file's time. All three files start with the same one, so later
    // differences come from setTime alone.
    folder.write("data/a.png", "a", 1);
    folder.write("data/b.png", "b", 1);
    folder.write("data/c.png", "c", 1);
    EProducer<CountingResource> pool;
    HoResourceManager manager;
    auto texture = [&](const char* name) {
        CountingResource* r = getCounting(manager, pool, folder.data(name).c_str());
        // Lets the file time decide. With the default mode the unchanged files would be read again
        // too.
        r->mode = kReloadWhenChanged;
        return r;
    };
    CountingResource* a = texture("data/a.png");
    CountingResource* b = texture("data/b.png");
    CountingResource* unreferenced = texture("data/c.png");
    // The third resource gets no reference on purpose: its file changes later as well and must
    // still not be read.
    manager.retain(a);
    manager.retain(b);
    ASSERT_EQ(a->loads, 1);

    manager.reloadChangedFiles();
    EXPECT_EQ(a->loads, 1); // same time: not read again
    EXPECT_EQ(b->loads, 1);

    // The times move while the contents stay, so the time alone decides. b keeps time 1 and c has
    // no holder, which leaves a as the one to be read again.
    folder.setTime("data/a.png", 2);
    folder.setTime("data/c.png", 2);
    manager.reloadChangedFiles();
    EXPECT_EQ(a->loads, 2);
    EXPECT_EQ(b->loads, 1);
    EXPECT_EQ(unreferenced->loads, 0);

    // After the packages change everything is unloaded and read again.
    manager.unloadTexturesAndFonts();
    // A stored time of 0 differs from the time of an existing file, so a and b are both read again
    // although neither was touched since.
    EXPECT_EQ(a->storedTime(), 0);
    manager.reloadChangedFiles();
    EXPECT_EQ(a->loads, 3);
    EXPECT_EQ(b->loads, 2);
}

TEST(HoResourceManagerTest, AFirstReferenceToAMissingFileLoadsNothing)
{
    testsupport::ScopedDataFolder folder;
    EProducer<CountingResource> pool;
    HoResourceManager manager;
    CountingResource* r = getCounting(manager, pool, folder.data("data/none.png").c_str());
    // The time of a missing file is 0 and so is the stored time of a new resource. The two are
    // equal, so nothing counts as changed.
    r->mode = kReloadWhenChanged;
    manager.retain(r);
    EXPECT_EQ(r->referenceCount(), 1);
    EXPECT_EQ(r->loads, 0);
}

TEST(HoResourceManagerTest, KeepsTheSoundVolumeTable)
{
    HoResourceManager manager;
    ASSERT_NE(manager.soundVolumes(), nullptr);
    EXPECT_STREQ(manager.soundVolumes()->name(), "data/sounds/volumes.cfg");
    // The test took no reference, so this one is the manager's own and keeps the table in use.
    EXPECT_EQ(manager.soundVolumes()->referenceCount(), 1);
    // The table can be found by name like other resources, so it is not kept apart from them.
    EXPECT_EQ(manager.findResource("data/sounds/volumes.cfg"), manager.soundVolumes());
}

// A sound as the run-time unloading sees it.
class FakeSound : public CountingResource {
public:
    // These methods answer from plain fields, so the unloading can be tested without audio output.
    bool isLooping() const { return looping; }
    bool isMusic() const { return music; }
    bool isPlaying() const { return playing; }
    bool isLoadedOnDemand() const { return onDemand; }
    void setLoadedOnDemand(bool on) { onDemand = on; }
    bool looping = false, music = false, playing = false, onDemand = false;
};

TEST(HoResourceManagerTest, FinishedSoundsLoadedOnDemandAreUnloaded)
{
    struct Case {
        const char* name;
        bool looping, music, playing, onDemand;
        bool leavesPlayedList;  // walked with the looping-effect test
        bool leavesLoopingList; // walked without it
    };
    // The looping effect tells the two walks apart: the played list keeps it, the looping list
    // lets it go. Looping music is not an effect and leaves both. The two finished sounds stand
    // side by side, so a removal that skips the entry after it would be noticed.
    const Case cases[] = {
        {"finished one-shot on demand", false, false, false, true, true, true},
        {"the next one is looked at too", false, false, false, true, true, true},
        {"still playing", false, false, true, true, false, false},
        {"not loaded on demand", false, false, false, false, false, false},
        {"looping effect", true, false, false, true, false, true},
        {"looping music", true, true, false, true, true, true},
    };
    // Each walk gets a new pool, manager and list, because sounds that left in the first walk have
    // lost their reference and their mark.
    for (bool playedList : {true, false}) {
        EProducer<FakeSound> pool;
        HoResourceManager manager;
        EArray<FakeSound*> list;
        std::vector<FakeSound*> sounds;
        for (const Case& c : cases) {
            std::string name = std::string("data/sounds/") + c.name;
            FakeSound* sound = manager.obtainResource(pool, name.c_str(), kResourceSound, 1u << kResourceSound,
                                                      [](FakeSound*) {});
            sound->looping = c.looping;
            sound->music = c.music;
            sound->playing = c.playing;
            sound->onDemand = c.onDemand;
            // This is the reference the unloading gives back: a sound that leaves goes from 1 to 0
            // and is unloaded.
            manager.retain(sound);
            list.append(sound);
            // Remembers the full order of the rows, since the list itself shrinks.
            sounds.push_back(sound);
        }
        manager.unloadFinishedSoundList(list, playedList);

        // Doubles as the place the next kept sound must have. Counting rows from 0, the played
        // list keeps rows 2, 3 and 4 at places 0, 1 and 2; the looping list keeps rows 2 and 3 at
        // 0 and 1.
        int32_t kept = 0;
        for (size_t i = 0; i < sounds.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + (playedList ? " (played list)" : " (looping list)"));
            bool leaves = playedList ? c.leavesPlayedList : c.leavesLoopingList;
            // indexOf gives a negative number for a sound that is no longer in the list.
            EXPECT_EQ(list.indexOf(sounds[i]) < 0, leaves);
            EXPECT_EQ(sounds[i]->referenceCount(), leaves ? 0 : 1);
            EXPECT_EQ(sounds[i]->loaded.load(), !leaves);
            // Leaving also clears the mark, so a sound that is loaded again later does not carry
            // it over.
            EXPECT_EQ(sounds[i]->onDemand, c.onDemand && !leaves);
            if (!leaves) {
                // Kept sounds stay in their order.
                EXPECT_EQ(list.indexOf(sounds[i]), kept);
                ++kept;
            }
        }
        EXPECT_EQ(list.count(), kept);
    }
}

TEST(HoResourceManagerTest, TextureGetters)
{
    HoResourceManager manager;
    HoTexture* texture = manager.getTexture("data/textures/a.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->type(), kResourceTexture);
    EXPECT_EQ(texture->referenceCount(), 0); // not retained
    EXPECT_EQ(texture->surface(), nullptr);
    EXPECT_STREQ(texture->path(), "data/textures/a.png");
    EXPECT_NE(texture->path(), texture->name()); // the path is the manager's own copy
    // Other arguments still give the existing object, as a plain texture also suits a caller that
    // insists on one.
    EXPECT_EQ(manager.getTexture("data/textures/a.png", 7, true), texture);

    HoAtlasTexture* atlas = manager.getAtlasTexture("data/textures/b.png");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->type(), kResourceAtlasTexture);
    EXPECT_EQ(atlas->referenceCount(), 0);
    EXPECT_EQ(atlas->info(), nullptr);
    // There is no atlas information yet, and the coordinate then answers 0.
    EXPECT_FLOAT_EQ(atlas->x(), 0.0f);
    EXPECT_EQ(manager.getAtlasTexture("data/textures/b.png"), atlas);
    // Any texture answers the texture getter unless it insists on a plain one.
    EXPECT_EQ(manager.getTexture("data/textures/b.png"), atlas);

    // A plain texture of a name an atlas texture holds is made beside it;
    // look-ups by name then find the newer one.
    HoTexture* plain = manager.getTexture("data/textures/b.png", 0, true);
    EXPECT_NE(plain, static_cast<HoTexture*>(atlas));
    EXPECT_EQ(plain->type(), kResourceTexture);
    EXPECT_EQ(manager.findResource("data/textures/b.png"), plain);
    EXPECT_EQ(manager.getAtlasTexture("data/textures/b.png"), atlas); // insists on type 6

    // Another kind of the same name is never taken for a texture.
    HoConfiguration* configuration = manager.getConfiguration("data/textures/c.cfg", false);
    HoTexture* sameName = manager.getTexture("data/textures/c.cfg");
    EXPECT_NE(static_cast<HoResource*>(sameName), static_cast<HoResource*>(configuration));
    // The getter goes by name and type and does not mind the file ending: a texture is made beside
    // the configuration.
    EXPECT_EQ(sameName->type(), kResourceTexture);
    EXPECT_EQ(manager.getTexture(nullptr), nullptr);
    EXPECT_EQ(manager.getAtlasTexture(nullptr), nullptr);
}

} // namespace
