/*
 * Checks a pool that hands out objects from blocks of 100 and frees them together when it is
 * destroyed. Requests for more than 100 objects through allocateArray get an array of their own,
 * kept in a second list. Most tests locate a returned pointer by block and slot, which shows the
 * order in which blocks are filled. The recycling list sits on top of the pool: it reuses objects
 * given back to it and turns to the pool only when it has none.
 */
#include "Framework/EProducer.h"

#include <gtest/gtest.h>

#include <vector>

#include "Framework/EPropertiesArray.h"
#include "Framework/EValue.h"
#include "Framework/KVector2.h"

namespace {

// Counts constructions and destructions of pooled objects.
struct Tracked {
    // Static totals, because a block creates and destroys objects that no test has asked for
    // individually.
    static int constructed;
    static int destroyed;
    Tracked() { ++constructed; }
    ~Tracked() { ++destroyed; }
    int payload = 0;
};
int Tracked::constructed = 0;
int Tracked::destroyed = 0;

void resetTracked()
{
    // The totals outlive a single test, so they have to start at zero before each count.
    Tracked::constructed = 0;
    Tracked::destroyed = 0;
}

// The block index and slot of an object, or {-1, -1} when it is in none.
std::pair<int, int> placeOf(const EProducer<int>& pool, const int* object)
{
    const auto& buffers = pool.buffers();
    for (int32_t b = 0; b < buffers.count(); ++b) {
        const int* first = buffers[b]->objects;
        // The upper bound is exclusive: a pointer just past slot 99 does not belong to this block.
        if (object >= first && object < first + kEProducerBufferSize)
            return {b, int(object - first)};
    }
    return {-1, -1};
}

} // namespace

TEST(EProducerTest, BlocksOfOneHundred)
{
    EProducer<int> pool;
    EXPECT_EQ(pool.buffers().count(), 0);
    EXPECT_EQ(pool.buffers().growStep(), 1);
    EXPECT_EQ(pool.separateArrays().growStep(), 1);

    int* first = pool.allocate();
    EXPECT_EQ(pool.buffers().count(), 1);
    EXPECT_EQ(placeOf(pool, first), std::make_pair(0, 0));

    int* last = nullptr;
    // Together with the first allocation this makes 100, filling slots 0 to 99 of block 0 exactly.
    for (int i = 1; i < 100; ++i)
        last = pool.allocate();
    EXPECT_EQ(placeOf(pool, last), std::make_pair(0, 99));
    EXPECT_EQ(pool.buffers()[0]->used, 100);
    EXPECT_EQ(pool.buffers().count(), 1);

    int* next = pool.allocate();
    EXPECT_EQ(pool.buffers().count(), 2);
    EXPECT_EQ(placeOf(pool, next), std::make_pair(1, 0));
    EXPECT_EQ(pool.buffers().capacity(), 2); // the block list grows one slot at a time
}

TEST(EProducerTest, RequestsOverOneHundredGetAnArrayOfTheirOwn)
{
    EProducer<KVector2> pool;
    // 101 is the smallest request that does not fit a block. It opens no block at all, while the
    // request for 100 below takes one completely.
    KVector2* big = pool.allocateArray(101);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pool.buffers().count(), 0);
    ASSERT_EQ(pool.separateArrays().count(), 1);
    EXPECT_EQ(pool.separateArrays()[0], big);
    for (int i = 0; i < 101; ++i) {
        EXPECT_EQ(big[i].x, 0.0f);
        EXPECT_EQ(big[i].y, 0.0f);
    }

    KVector2* whole = pool.allocateArray(100);
    EXPECT_EQ(pool.buffers().count(), 1);
    EXPECT_EQ(whole, pool.buffers()[0]->objects);
    EXPECT_EQ(pool.buffers()[0]->used, 100);

    // allocateInBuffer has no separate path.
    EXPECT_EQ(pool.allocateInBuffer(101), nullptr);
    // A negative count is refused with null and adds nothing to either list.
    EXPECT_EQ(pool.allocateArray(-1), nullptr);
    EXPECT_EQ(pool.separateArrays().count(), 1);
}

TEST(EProducerTest, MultiObjectRequestsSkipShortBlocksUntilNewerOnesFill)
{
    EProducer<int> pool;
    for (int i = 0; i < 98; ++i)
        pool.allocate();

    // Block 0 has only 2 of 100 slots left. A run must be contiguous, so the 5 objects start a new
    // block and the 2 slots stay free.
    int* run = pool.allocateArray(5);
    EXPECT_EQ(pool.buffers().count(), 2);
    EXPECT_EQ(placeOf(pool, run), std::make_pair(1, 0));
    EXPECT_EQ(pool.buffers()[1]->used, 5);

    // A single object would fit in block 0, but the newest block is tried first, so it lands right
    // behind the run.
    EXPECT_EQ(placeOf(pool, pool.allocate()), std::make_pair(1, 5));
    for (int i = 6; i < 100; ++i)
        pool.allocate();
    EXPECT_EQ(pool.buffers()[1]->used, 100);
    // The newest block is full: the two free objects of the older one come next.
    EXPECT_EQ(placeOf(pool, pool.allocate()), std::make_pair(0, 98));
    EXPECT_EQ(placeOf(pool, pool.allocateInBuffer(1)), std::make_pair(0, 99));
    // The two leftover slots are used up and both blocks are full, so a third one is opened.
    EXPECT_EQ(placeOf(pool, pool.allocate()), std::make_pair(2, 0));
}

TEST(EProducerTest, RequestForNothingTakesNothing)
{
    EProducer<int> pool;
    // Asking for zero objects still creates the first block and returns its next free position
    // without using it up. The next allocation returns that same address, so the pointer must not
    // be treated as owned storage.
    int* none = pool.allocateArray(0);
    ASSERT_EQ(pool.buffers().count(), 1);
    EXPECT_EQ(none, pool.buffers()[0]->objects);
    EXPECT_EQ(pool.buffers()[0]->used, 0);

    pool.allocate();
    pool.allocate();
    EXPECT_EQ(pool.allocateInBuffer(0), pool.buffers()[0]->objects + 2);
    EXPECT_EQ(pool.buffers()[0]->used, 2);
}

TEST(EProducerTest, FreedAsAWhole)
{
    resetTracked();
    {
        EProducer<Tracked> pool;
        Tracked* a = pool.allocate();
        pool.allocate();
        pool.allocate();
        // Three objects were requested, but constructors run for all 100 slots, so constructing a
        // pooled type must be harmless for slots never handed out.
        EXPECT_EQ(Tracked::constructed, 100); // the whole block is made at once
        a->payload = 7;
        // 150 objects exceed a block and get an array of exactly that size, so the total is 100 +
        // 150 = 250.
        Tracked* separate = pool.allocateArray(150);
        EXPECT_NE(separate, nullptr);
        EXPECT_EQ(Tracked::constructed, 250);
        EXPECT_EQ(Tracked::destroyed, 0);
    }
    // No object is destroyed singly. The count jumps from 0 to 250 when the pool goes, and
    // pointers taken from it are invalid from then on.
    EXPECT_EQ(Tracked::destroyed, 250);
}

TEST(EProducerTest, PooledObjectsStartCleared)
{
    EProducer<KVector2> points;
    KVector2* point = points.allocate();
    EXPECT_EQ(point->x, 0.0f);
    EXPECT_EQ(point->y, 0.0f);

    EProducer<EValue> values;
    EValue* pair = values.allocateInBuffer(2);
    EXPECT_EQ(pair[0].type, kEValueNone);
    EXPECT_EQ(pair[1].type, kEValueNone);
    EXPECT_EQ(pair[0].payload.object, nullptr);

    EProducer<ENamedValue> named;
    ENamedValue* value = named.allocate();
    EXPECT_EQ(value->value.type, kEValueNone);
    EXPECT_EQ(value->value.payload.object, nullptr);

    // Plain types without a constructor start zeroed too.
    EProducer<int> numbers;
    // A request for 100 covers the whole block, so every slot is checked for zero.
    int* run = numbers.allocateArray(100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(run[i], 0);
}

TEST(EProducerTest, PooledArraysReleaseTheirBlocksWithThePool)
{
    // The script context pools arrays of values; each pooled array frees its
    // own block when the pool goes (the leak sanitizer checks it).
    static int marker;
    EProducer<EArray<int*, 0>> pool;
    EArray<int*, 0>* list = pool.allocate();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->growStep(), 10);
    for (int i = 0; i < 25; ++i)
        list->append(&marker);
    // 25 appends with the default step of 10 need three steps. The next pooled array has its own
    // state and still has no block.
    EXPECT_EQ(list->capacity(), 30);
    EXPECT_EQ(pool.allocate()->capacity(), 0);
}

TEST(EProducerTest, SetGrowStepSetsTheBlockListStep)
{
    EProducer<int> pool;
    // Set before the first allocation, so the block list itself starts with room for 4 blocks
    // instead of 1.
    pool.setGrowStep(4);
    pool.allocate();
    EXPECT_EQ(pool.buffers().capacity(), 4);
}

namespace {

// A pooled type with a virtual table: its first word is the table pointer.
class Emitter {
public:
    virtual ~Emitter() = default;
    virtual int kind() const { return 1; }
    int id = 0;
};

// Overrides kind() with a different result, so a damaged table pointer would show up in the
// virtual call.
class SparkEmitter : public Emitter {
public:
    int kind() const override { return 2; }
};

} // namespace

TEST(EProducerTest, RecyclingListTakesFromThePoolWhenEmpty)
{
    EProducer<int> pool;
    ERecyclingList<int> recycled;
    int* object = recycled.take(pool);
    EXPECT_EQ(placeOf(pool, object), std::make_pair(0, 0));
    // The object was taken from the pool in the ordinary way and counts as used there.
    EXPECT_EQ(pool.buffers()[0]->used, 1);
}

TEST(EProducerTest, RecyclingListGivesBackLastInFirstOut)
{
    EProducer<int> pool;
    ERecyclingList<int> recycled;
    int* first = recycled.take(pool);
    int* second = recycled.take(pool);
    // Giving back does not return the object to the pool; it only becomes available to later
    // take() calls on this list.
    recycled.giveBack(first);
    recycled.giveBack(second);
    EXPECT_EQ(recycled.count(), 2);
    EXPECT_EQ(recycled.take(pool), second);
    EXPECT_EQ(recycled.take(pool), first);
    // Both objects came out of the list, so the pool's count did not rise. The next take finds the
    // list empty and gets slot 2.
    EXPECT_EQ(pool.buffers()[0]->used, 2);
    EXPECT_EQ(placeOf(pool, recycled.take(pool)), std::make_pair(0, 2));
}

TEST(EProducerTest, RecyclingLeavesObjectsWithVirtualTablesIntact)
{
    EProducer<SparkEmitter> pool;
    ERecyclingList<SparkEmitter> recycled;
    SparkEmitter* a = recycled.take(pool);
    SparkEmitter* b = recycled.take(pool);
    // Different ids make it possible to see that each object kept its own contents while it was
    // listed.
    a->id = 11;
    b->id = 22;
    recycled.giveBack(a);
    recycled.giveBack(b);

    // Nothing was written into the listed objects: their virtual tables and
    // fields still hold, and a virtual call through the base works.
    Emitter* asBase = recycled.take(pool);
    // b was given back last, so it comes out first.
    EXPECT_EQ(asBase, b);
    EXPECT_EQ(asBase->kind(), 2);
    EXPECT_EQ(asBase->id, 22);
    // a is still in the list at this point, so this checks an object while it waits there, not
    // only after it is taken out.
    EXPECT_EQ(a->kind(), 2);
    EXPECT_EQ(a->id, 11);
}
