// The growable array the map is built on: its capacities as it grows and
// shrinks, where storage moves, removal by moving the last element, and the
// pointer it keeps up to date.
#include "mapdata/mapdata.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives GrowArray through appends, removals, reserving, resetting and release, checking count,
// capacity and the address of the storage along the way. Elements go in as raw bytes read through
// a pointer, and an attached pointer must follow the storage whenever it moves. Growth and
// shrinking are pinned to exact capacities, so a change to either rule shows up here. Each test
// creates its own arrays and releases them. The helper reads elements as int32_t, so it fits only
// arrays created with an element size of 4.
std::vector<int32_t> contents(const GrowArray &a)
{
    const int32_t *e = reinterpret_cast<const int32_t *>(a.data);
    return std::vector<int32_t>(e, e + a.count);
}

TEST(GrowArray, StartsEmptyWithCapacityOne)
{
    GrowArray a = grow_array_create(4);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 1);
    EXPECT_EQ(a.min_capacity, 1);
    EXPECT_EQ(a.element_size, 4);
    EXPECT_EQ(a.shrink_percent, 60.0f);
    EXPECT_NE(a.data, nullptr);
    EXPECT_EQ(a.attached_slot, nullptr);
    // The key is four bytes long to match the element size. In an empty array nothing can be equal
    // to it.
    EXPECT_EQ(grow_array_find(&a, "abcd"), -1);
    grow_array_release(&a);
}

TEST(GrowArray, CapacitySequenceAndWhenStorageMoves)
{
    // Entry i is the capacity after i + 1 appends. Each growth gives c + c / 4 + 1 in whole
    // numbers: 4 becomes 4 + 1 + 1 = 6, and 18 becomes 18 + 4 + 1 = 23.
    const int32_t expect[] = {1, 2, 3, 4, 6, 6, 8, 8, 11, 11, 11, 14, 14, 14, 18, 18, 18, 18, 23};
    GrowArray a = grow_array_create(4);
    int32_t *slot = nullptr;
    grow_array_attach(&a, &slot);
    std::vector<int> moved_at;
    for (int32_t i = 0; i < int32_t(std::size(expect)); ++i) {
        const uint8_t *before = a.data;
        const int32_t value = i * 3;
        EXPECT_EQ(grow_array_add(&a, &value), i);
        EXPECT_EQ(a.capacity, expect[i]) << "after append " << i + 1;
        EXPECT_EQ(slot, reinterpret_cast<int32_t *>(a.data));
        // A changed address means the elements moved. The list must match the steps in the table:
        // the first append fits the starting capacity of 1, the second is the first to move.
        if (a.data != before)
            moved_at.push_back(i + 1);
    }
    EXPECT_EQ(moved_at, (std::vector<int>{2, 3, 4, 5, 7, 9, 12, 15, 19}));
    for (int32_t i = 0; i < a.count; ++i)
        EXPECT_EQ(slot[i], i * 3);
    // Further on the rule keeps running: 23, 29, 37, 47, 59, 74, 93, 117, 147, 184, 231.
    std::vector<int32_t> seen;
    // Goes on from 19 elements in a capacity of 23 and stops when 231 are in, just filling the
    // last capacity listed.
    while (a.count < 231) {
        const int32_t v = 0;
        grow_array_add(&a, &v);
        if (seen.empty() || seen.back() != a.capacity)
            seen.push_back(a.capacity);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{23, 29, 37, 47, 59, 74, 93, 117, 147, 184, 231}));
    grow_array_release(&a);
    // Release clears the attached pointer, so its owner is not left with an address that is gone.
    EXPECT_EQ(slot, nullptr);
}

TEST(GrowArray, TenRemovalsShrinkFourTimes)
{
    GrowArray a = grow_array_create(4);
    int32_t *slot = nullptr;
    grow_array_attach(&a, &slot);
    for (int32_t i = 0; i < 10; ++i)
        grow_array_add(&a, &i);
    ASSERT_EQ(a.capacity, 11);
    // Storage shrinks once the count falls below 60 percent of the capacity: 7 of 11 is 63 percent
    // and stays, 6 of 11 is 54 percent and shrinks to 7.
    const int32_t capacity_after[] = {11, 11, 11, 7, 7, 4, 4, 2, 1, 1}; // n = 9 .. 0
    for (int32_t k = 0; k < 10; ++k) {
        const uint8_t *before = a.data;
        grow_array_remove(&a, a.count - 1);
        EXPECT_EQ(a.capacity, capacity_after[k]) << "n = " << a.count;
        // Storage moves exactly when the capacity changes. The test on k keeps the first removal,
        // which has no earlier entry, from reading before the table.
        EXPECT_EQ(a.data != before, k > 0 && capacity_after[k] != capacity_after[k - 1]) << "n = " << a.count;
        EXPECT_EQ(slot, reinterpret_cast<int32_t *>(a.data));
    }
    EXPECT_EQ(a.count, 0);
    grow_array_release(&a);
}

TEST(GrowArray, ShrinkBandAtCapacityEight)
{
    GrowArray a = grow_array_create(4);
    for (int32_t i = 0; i < 8; ++i)
        grow_array_add(&a, &i);
    ASSERT_EQ(a.capacity, 8);
    grow_array_remove(&a, 7); // 7/8
    EXPECT_EQ(a.capacity, 8);
    grow_array_remove(&a, 6);
    // 5 of 8 is 62.5 percent, still above the 60 percent line; the next removal leaves 50 percent
    // and halves the capacity.
    grow_array_remove(&a, 5); // 5/8
    EXPECT_EQ(a.capacity, 8);
    grow_array_remove(&a, 4); // 4/8
    EXPECT_EQ(a.capacity, 4);
    EXPECT_EQ(contents(a), (std::vector<int32_t>{0, 1, 2, 3}));
    grow_array_release(&a);
}

TEST(GrowArray, RemoveMovesTheLastElementIntoTheHole)
{
    // Removal does not keep the order: taking index 1 from P Q R S puts S in its place. An index
    // of -1, or one equal to the count, removes nothing.
    const struct {
        std::vector<int32_t> start;
        int32_t index;
        std::vector<int32_t> after;
    } cases[] = {
        {{'P', 'Q', 'R', 'S'}, 1, {'P', 'S', 'R'}},
        {{'P', 'Q', 'R'}, 0, {'R', 'Q'}},
        {{'P', 'Q', 'R'}, 2, {'P', 'Q'}},
        {{'P', 'Q', 'R'}, -1, {'P', 'Q', 'R'}},
        {{'P', 'Q', 'R'}, 3, {'P', 'Q', 'R'}},
        {{'P'}, 0, {}},
        {{}, 0, {}},
    };
    for (const auto &c : cases) {
        GrowArray a = grow_array_create(4);
        for (int32_t v : c.start)
            grow_array_add(&a, &v);
        const uint8_t *data = a.data;
        const int32_t capacity = a.capacity;
        grow_array_remove(&a, c.index);
        EXPECT_EQ(contents(a), c.after) << c.start.size() << " remove " << c.index;
        // Equal sizes mean the index was out of range, and then the storage must not be touched
        // either.
        if (c.after.size() == c.start.size()) {
            EXPECT_EQ(a.data, data);
            EXPECT_EQ(a.capacity, capacity);
        }
        EXPECT_GE(a.capacity, 1);
        grow_array_release(&a);
    }
}

TEST(GrowArray, ReserveThenSettleEndsWhereAppendingAloneWould)
{
    // capacity_for against real appends, one at a time, over the small counts.
    GrowArray walked = grow_array_create(1);
    for (int32_t n = 0; n <= 3000; ++n) {
        // Checked before the append, while the array holds exactly n elements, so n = 0 is
        // compared with the starting capacity of 1.
        ASSERT_EQ(grow_array_capacity_for(n), walked.capacity) << n;
        grow_array_add(&walked, "x");
    }
    grow_array_release(&walked);
    EXPECT_EQ(grow_array_capacity_for(-5), 1);
    // Near the top the rule stops at the largest count rather than wrap.
    EXPECT_EQ(grow_array_capacity_for(INT32_MAX), INT32_MAX);

    // The final capacity depends on the count alone, not on the room reserved: 231 reserved and
    // 100 appended settles at 117, the first step of the growth sequence that holds 100.
    const struct {
        int32_t reserved, appended, capacity;
    } cases[] = {
        {0, 0, 1}, {0, 5, 6}, {10, 10, 11}, {10, 4, 4}, {10, 0, 1}, {11, 12, 14}, {231, 230, 231}, {231, 100, 117},
    };
    for (const auto &c : cases) {
        GrowArray a = grow_array_create(4);
        int32_t *slot = nullptr;
        grow_array_attach(&a, &slot);
        grow_array_reserve(&a, c.reserved);
        const uint8_t *reserved = a.data;
        for (int32_t i = 0; i < c.appended; ++i)
            grow_array_add(&a, &i);
        // Within the reserved room appends must not move the storage, so addresses taken before
        // them stay good. Settling may move it, which is why the attached pointer is checked again
        // afterwards.
        if (c.appended <= c.reserved) {
            EXPECT_EQ(a.data, reserved) << c.reserved << " then " << c.appended << ": no move within the room";
        }
        grow_array_settle(&a);
        EXPECT_EQ(a.capacity, c.capacity) << c.reserved << " then " << c.appended;
        EXPECT_EQ(slot, reinterpret_cast<int32_t *>(a.data));
        std::vector<int32_t> want(size_t(c.appended));
        for (int32_t i = 0; i < c.appended; ++i)
            want[size_t(i)] = i;
        EXPECT_EQ(contents(a), want);
        grow_array_release(&a);
    }
}

TEST(GrowArray, FindReturnsTheLastEqualElement)
{
    GrowArray a = grow_array_create(4);
    for (int32_t v : {7, 1, 9, 4, 2, 9, 3})
        grow_array_add(&a, &v);
    const int32_t nine = 9, seven = 7, five = 5;
    // The value 9 stands at indexes 2 and 5, and the later one is returned.
    EXPECT_EQ(grow_array_find(&a, &nine), 5);
    EXPECT_EQ(grow_array_find(&a, &seven), 0);
    EXPECT_EQ(grow_array_find(&a, &five), -1);
    grow_array_release(&a);
}

TEST(GrowArray, AttachResetAndRelease)
{
    GrowArray a = grow_array_create(8);
    int64_t *first = nullptr, *second = nullptr;
    grow_array_attach(&a, &first);
    EXPECT_EQ(first, reinterpret_cast<int64_t *>(a.data));
    for (int64_t i = 0; i < 5; ++i)
        grow_array_add(&a, &i);
    grow_array_attach(&a, &second); // replaces the first, which keeps its value
    int64_t *kept = first;
    // The value added is just eight bytes to store. Five elements sit in a capacity of 6, so the
    // sixth fits and the seventh makes the storage grow: it takes both appends to show which
    // pointer is updated.
    grow_array_add(&a, &kept);
    grow_array_add(&a, &kept);
    EXPECT_EQ(first, kept);
    EXPECT_EQ(second, reinterpret_cast<int64_t *>(a.data));
    // Reset goes back to an empty array of capacity 1 but keeps the attachment, and the attached
    // pointer must show the storage now in use.
    grow_array_reset(&a);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 1);
    EXPECT_EQ(a.attached_slot, static_cast<void *>(&second));
    EXPECT_EQ(second, reinterpret_cast<int64_t *>(a.data));
    grow_array_release(&a);
    EXPECT_EQ(second, nullptr);
    // The replaced pointer is only compared, not followed: the storage it named has been given up.
    EXPECT_EQ(first, kept);
}

} // namespace
