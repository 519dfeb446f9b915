#include "draw/draw.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

typedef std::vector<std::pair<int, int>> Points;

Points calls; // every put_pixel call, clipped or not

void record(int32_t x, int32_t y, Colour colour)
{
    calls.push_back({x, y});
    put_pixel_3(x, y, colour);
}

Points sorted(Points p)
{
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    return p;
}

TEST(Circle, Cases)
{
    const struct {
        float cx, cy, r;
        size_t calls;
        Points pixels; // distinct, sorted by column then row
    } cases[] = {
        {10, 10, 0.17f, 8, {{9, 10}, {10, 9}, {10, 10}}},
        {10, 10, 0.5f, 8, {{9, 10}, {10, 9}, {10, 10}}},
        {10, 10, 1, 8, {{9, 10}, {10, 9}, {10, 11}, {11, 10}}},
        {10, 10, 2, 16, {{8, 9}, {8, 10}, {8, 11}, {9, 8}, {9, 11}, {10, 8}, {10, 12}, {11, 8}, {11, 9}, {11, 11}, {12, 10}}},
        {0.5f, 10, 1, 8, {{0, 9}, {0, 10}, {0, 11}, {1, 10}}},
        {10, 10, -5, 8, {{5, 10}, {10, 5}, {10, 15}, {15, 10}}},
        {400, 300, 1e10f, 8, {}},
        {400, 300, 3e38f, 8, {}},
    };
    for (const auto &c : cases) {
        TestFrame frame;
        frame.open(3);
        primitives.put_pixel = record;
        calls.clear();
        draw_circle(c.cx, c.cy, c.r, 0x800000);
        EXPECT_EQ(calls.size(), c.calls) << c.r;
        EXPECT_EQ(sorted(frame.changed()), c.pixels) << c.cx << " " << c.r;
        for (const auto &p : frame.changed())
            EXPECT_EQ(frame.pixel(p.first, p.second), 0x800000u);
    }
}

TEST(Circle, RadiusTenMakesSixtyFourCallsOnFiftyNinePixelsInOrder)
{
    TestFrame frame;
    frame.open(4);
    primitives.put_pixel = record;
    calls.clear();
    draw_circle(100, 100, 10, 0x800000);
    ASSERT_EQ(calls.size(), 64u);
    EXPECT_EQ(sorted(calls).size(), 59u);
    // Step 0 (h = 10), then the first points of step 1 (h = sqrt 99 = 9.95).
    const Points first = {{100, 110}, {100, 90}, {100, 110}, {100, 90}, {110, 100}, {110, 100}, {90, 100}, {90, 100},
                          {101, 109}, {101, 90}, {99, 109}, {99, 90}};
    EXPECT_EQ(Points(calls.begin(), calls.begin() + 12), first);
}

} // namespace
