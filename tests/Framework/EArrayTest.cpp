/*
 * Pins down how the pointer and value array grows, shifts, removes and frees its slots. Most tests
 * fill an array with addresses of a few fixed items, change it and compare the live range with an
 * expected list. A second check reads the slots between count and capacity, which must be zero
 * after growth and removal, because slots opened later rely on it. Deletion tests count destructor
 * calls through a static counter that each of them resets first.
 */
#include "Framework/EArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "Framework/KVector2.h"

namespace {

struct Item {
    int id;
};

// These live for the whole program and are told apart by address, so the arrays can hold them
// without owning them.
Item A{1}, B{2}, C{3}, D{4}, X{9};

using Array = EArray<Item*, 0>;

std::vector<Item*> contents(const Array& array)
{
    // The range from begin() to end() covers count() items, so spare slots never show up in the
    // comparison.
    return std::vector<Item*>(array.begin(), array.end());
}

void fill(Array& array, std::initializer_list<Item*> items)
{
    for (Item* item : items)
        array.append(item);
}

// Every slot from count() to capacity() reads zero.
void expectTailZero(const Array& array)
{
    // Indexing past count() is deliberate here: slots up to capacity() are allocated and can be
    // read.
    for (int32_t i = array.count(); i < array.capacity(); ++i)
        EXPECT_EQ(array[i], nullptr) << "slot " << i;
}

// Makes deletion visible: each destructor run adds one to the shared counter, whether the object
// came from new, new[] or the stack.
struct Counted {
    static int destroyed;
    ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

} // namespace

TEST(EArrayTest, NewArrayHasNoBlockAndFirstAppendAllocatesOneStep)
{
    Array array;
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.capacity(), 0);
    EXPECT_EQ(array.growStep(), 10);
    // An unused array costs no allocation; the block appears with the first append.
    EXPECT_EQ(array.items(), nullptr);

    EXPECT_EQ(array.append(&A), &A);
    EXPECT_EQ(array.count(), 1);
    EXPECT_EQ(array.capacity(), 10);
    expectTailZero(array);
}

TEST(EArrayTest, CapacityGrowsByTheFixedStep)
{
    struct Case {
        int32_t step;
        int appends;
        int32_t capacity;
    };
    // A full block grows by one step, not by doubling. With step 3, the fourth append finds 3 of 3
    // slots used and makes the capacity 6; the seventh makes it 9.
    const Case cases[] = {
        {10, 10, 10}, {10, 11, 20}, {10, 21, 30}, {1, 1, 1},   {1, 2, 2},
        {1, 7, 7},    {3, 4, 6},    {3, 7, 9},    {25, 26, 50}, {0, 3, 3}, // step 0 counts as 1
    };
    for (const Case& c : cases) {
        Array array;
        array.setGrowStep(c.step);
        for (int i = 0; i < c.appends; ++i)
            array.append(&A);
        EXPECT_EQ(array.capacity(), c.capacity) << "step " << c.step << ", " << c.appends << " appends";
        EXPECT_EQ(array.count(), c.appends);
        expectTailZero(array);
    }
}

TEST(EArrayTest, OpeningASlotFarPastTheEndGrowsByWholeStepsAndZeroFills)
{
    Array array;
    // Steps are added until the capacity exceeds the index: 10, 20, then 30 for index 25. The
    // count becomes 26, since the opened slot is the last one.
    array.insertAt(25);
    EXPECT_EQ(array.capacity(), 30);
    EXPECT_EQ(array.count(), 26);
    for (int32_t i = 0; i < 30; ++i)
        EXPECT_EQ(array[i], nullptr);

    Array exact;
    exact.insertAt(20); // 10 and 20 are both still <= 20
    EXPECT_EQ(exact.capacity(), 30);
    EXPECT_EQ(exact.count(), 21);
}

TEST(EArrayTest, InsertAtShiftsTheTailUpAndOpensAZeroSlot)
{
    Array array;
    fill(array, {&A, &B, &C});
    // insertAt only opens the slot; the caller stores the item afterwards, and until then the slot
    // reads null.
    array.insertAt(0);
    EXPECT_EQ(array[0], nullptr);
    array[0] = &X;
    EXPECT_EQ(contents(array), (std::vector<Item*>{&X, &A, &B, &C}));

    // Index 2 of {X, A, B, C} moves B and C up by one, leaving the gap between A and B.
    array.insertAt(2);
    array[2] = &D;
    EXPECT_EQ(contents(array), (std::vector<Item*>{&X, &A, &D, &B, &C}));

    // A negative index is ignored, so the count stays at 5.
    array.insertAt(-1);
    EXPECT_EQ(array.count(), 5);
}

TEST(EArrayTest, InsertIntoAFullArrayGrowsOneStepBeforeShifting)
{
    Array array;
    // The last item differs from the rest, so finding it at index 10 later proves that the shift
    // reached the end of the old block.
    for (int i = 0; i < 10; ++i)
        array.append(i == 9 ? &D : &A);
    ASSERT_EQ(array.capacity(), 10);
    array.insertAt(0);
    array[0] = &X;
    EXPECT_EQ(array.capacity(), 20);
    EXPECT_EQ(array.count(), 11);
    EXPECT_EQ(array[0], &X);
    EXPECT_EQ(array[10], &D);
    expectTailZero(array);
}

TEST(EArrayTest, AppendSlotRaisesTheCountWithoutMovingItems)
{
    Array array;
    fill(array, {&A, &B});
    // Passing the current count opens exactly the next slot, here index 2.
    array.appendSlot(array.count());
    EXPECT_EQ(array.count(), 3);
    EXPECT_EQ(array[2], nullptr);
    array[2] = &C;
    EXPECT_EQ(contents(array), (std::vector<Item*>{&A, &B, &C}));

    // An index inside the array opens one more slot at the end and moves nothing.
    array.appendSlot(0);
    EXPECT_EQ(contents(array), (std::vector<Item*>{&A, &B, &C, nullptr}));
}

TEST(EArrayTest, SetAtOpensMissingSlotsAndReplacesPresentOnes)
{
    Array array;
    // Index 5 of an empty array raises the count to 6, and the five slots before it read null.
    array.setAt(5, &X);
    EXPECT_EQ(array.count(), 6);
    EXPECT_EQ(array.capacity(), 10);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(array[i], nullptr);
    EXPECT_EQ(array[5], &X);

    array.setAt(2, &B);
    EXPECT_EQ(array.count(), 6);
    EXPECT_EQ(array[2], &B);
    // Index 5 is the last present slot, so this replaces its item and does not extend the array.
    array.setAt(5, &C);
    EXPECT_EQ(array[5], &C);
    array.setAt(-1, &A);
    EXPECT_EQ(array.count(), 6);
}

TEST(EArrayTest, AddUniqueAppendsOnlyNewPointers)
{
    Array array;
    array.addUnique(&A);
    array.addUnique(&B);
    // The second &A is recognised by its pointer value and leaves the array as it was.
    array.addUnique(&A);
    EXPECT_EQ(contents(array), (std::vector<Item*>{&A, &B}));
}

TEST(EArrayTest, RemoveTakesTheFirstOccurrenceAndKeepsOrder)
{
    Array array;
    fill(array, {&A, &B, &C, &B});
    // A missing item gives null and changes nothing; a found one is returned.
    EXPECT_EQ(array.remove(&D), nullptr);
    EXPECT_EQ(array.count(), 4);

    EXPECT_EQ(array.remove(&B), &B);
    EXPECT_EQ(contents(array), (std::vector<Item*>{&A, &C, &B}));
    expectTailZero(array);
}

TEST(EArrayTest, RemoveAtShiftsDownAndRejectsIndicesOutside)
{
    Array array;
    fill(array, {&A, &B, &C, &D});
    // Covers both sides of the valid range 0 to 3, including index 4, which equals the count.
    for (int32_t index : {-1, 4, 100}) {
        EXPECT_EQ(array.removeAt(index), nullptr) << index;
        EXPECT_EQ(array.count(), 4);
    }
    EXPECT_EQ(array.removeAt(1), &B);
    EXPECT_EQ(contents(array), (std::vector<Item*>{&A, &C, &D}));
    // D is now the last item, so there is no tail to shift and only its slot has to be cleared.
    EXPECT_EQ(array.removeAt(2), &D);
    EXPECT_EQ(contents(array), (std::vector<Item*>{&A, &C}));
    expectTailZero(array);
}

TEST(EArrayTest, RemoveAtUnorderedMovesTheLastItemIntoTheHole)
{
    struct Case {
        int32_t index;
        Item* removed;
        std::vector<Item*> after;
    };
    // Index 1 takes out B and puts D, the last item, in its place. Index 3 is the last item
    // itself, so nothing moves. Indices -1 and 4 are refused with null.
    const std::vector<Case> cases = {
        {1, &B, {&A, &D, &C}},
        {0, &A, {&D, &B, &C}},
        {3, &D, {&A, &B, &C}},
        {-1, nullptr, {&A, &B, &C, &D}},
        {4, nullptr, {&A, &B, &C, &D}},
    };
    for (const Case& c : cases) {
        Array array;
        fill(array, {&A, &B, &C, &D});
        EXPECT_EQ(array.removeAtUnordered(c.index), c.removed) << c.index;
        EXPECT_EQ(contents(array), c.after) << c.index;
        expectTailZero(array);
    }
}

TEST(EArrayTest, SlotsVacatedByRemovalReadZeroWhenReopened)
{
    Array array;
    fill(array, {&A, &B, &C, &D});
    array.removeAt(3);
    // {A, B, C} becomes {C, B}, because the last item fills slot 0. Removing B next leaves only C.
    array.removeAtUnordered(0);
    array.remove(&B);
    ASSERT_EQ(array.count(), 1);
    // Slots 1 and 2 held items earlier. Reopening them must give null, not the old pointers, so
    // each removal has to clear the slot it vacates.
    array.setAt(3, &X);
    EXPECT_EQ(contents(array), (std::vector<Item*>{&C, nullptr, nullptr, &X}));
}

TEST(EArrayTest, ClearFreesTheBlockAndKeepsTheStep)
{
    Array array;
    array.setGrowStep(4);
    fill(array, {&A, &B, &C});
    array.clear();
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.capacity(), 0);
    EXPECT_EQ(array.items(), nullptr);
    EXPECT_EQ(array.growStep(), 4);
    // The next append allocates a new block of the kept step, 4 slots and not the default 10.
    array.append(&D);
    EXPECT_EQ(array.capacity(), 4);
    EXPECT_EQ(array[0], &D);
}

TEST(EArrayTest, DestructorDoesNotDeleteItems)
{
    Counted::destroyed = 0;
    // The item is on the stack and listed twice, so an array that deleted its items would raise
    // the counter before the check.
    Counted item;
    {
        EArray<Counted*, 0> array;
        array.append(&item);
        array.append(&item);
    }
    EXPECT_EQ(Counted::destroyed, 0);
}

TEST(EArrayTest, DeleteAllDeletesNonNullItemsAndStaysUsable)
{
    Counted::destroyed = 0;
    EArray<Counted*, 0> array;
    array.setGrowStep(3);
    array.append(new Counted);
    // A null entry is allowed among owned items and is passed over, which is why two deletions are
    // expected for three slots.
    array.append(nullptr);
    array.append(new Counted);
    array.deleteAll();
    EXPECT_EQ(Counted::destroyed, 2);
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.capacity(), 0);
    EXPECT_EQ(array.growStep(), 3);

    array.append(new Counted);
    EXPECT_EQ(array.capacity(), 3);
    array.deleteAll();
    EXPECT_EQ(Counted::destroyed, 3);
}

TEST(EArrayTest, DeleteAllArraysUsesArrayDelete)
{
    Counted::destroyed = 0;
    EArray<Counted*, 1> arrays;
    // These come from new[], so they need deleteAllArrays, which runs the destructor of every
    // element: 3 + 2 = 5. Using deleteAll on them would pair new[] with plain delete.
    arrays.append(new Counted[3]);
    arrays.append(new Counted[2]);
    arrays.deleteAllArrays();
    EXPECT_EQ(Counted::destroyed, 5);
    EXPECT_EQ(arrays.count(), 0);
}

TEST(EArrayTest, ValueArraysCopyBytewiseAndGiveZeroForMisses)
{
    EArray<int, 0> numbers;
    // Twelve values from 11 to 132 exceed the first 10 slots, so the capacity becomes 20.
    for (int i = 1; i <= 12; ++i)
        numbers.append(i * 11);
    EXPECT_EQ(numbers.capacity(), 20);
    EXPECT_EQ(numbers.removeAt(0), 11);
    // A miss returns zero, so for value arrays the result alone cannot tell a miss from a stored
    // zero.
    EXPECT_EQ(numbers.removeAt(50), 0);
    EXPECT_EQ(numbers.remove(33), 33);
    EXPECT_EQ(numbers.remove(34), 0);
    EXPECT_EQ(numbers[0], 22);
    // Only the removals of 11 and 33 succeeded, leaving 10 of the 12 values.
    EXPECT_EQ(numbers.count(), 10);

    EArray<KVector2, 0> points;
    points.setAt(2, KVector2(1.5f, -2.0f));
    EXPECT_EQ(points[0].x, 0.0f);
    EXPECT_EQ(points[0].y, 0.0f);
    EXPECT_EQ(points[2].x, 1.5f);
    EXPECT_EQ(points[2].y, -2.0f);

    EArray<bool, 1> flags;
    flags.append(true);
    flags.insertAt(0);
    EXPECT_FALSE(flags[0]);
    EXPECT_TRUE(flags[1]);
}

TEST(EArrayTest, IteratorWalksFromTheFirstSlot)
{
    Array array;
    EArrayIterator<Item*> empty(&array);
    // A new iterator stands before the first slot, so next() must succeed before item() gives
    // anything.
    EXPECT_EQ(empty.index(), -1);
    EXPECT_EQ(empty.item(), nullptr);
    EXPECT_FALSE(empty.next());

    fill(array, {&A, &B, &C});
    EArrayIterator<Item*> cursor(&array);
    std::vector<Item*> seen;
    while (cursor.next()) {
        // The append below raises the count while the walk is under way. next() compares with the
        // current count, so D is reached as well.
        seen.push_back(cursor.item());
        if (cursor.item() == &A)
            array.append(&D); // appended during the walk: visited too
    }
    EXPECT_EQ(seen, (std::vector<Item*>{&A, &B, &C, &D}));
    // The failed next() still moved the index, leaving it at 4, one past the last item.
    EXPECT_EQ(cursor.index(), 4);
}
