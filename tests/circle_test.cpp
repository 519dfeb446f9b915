// draw_circle: the pixels of small circles, the order of its calls, and every
// frame against the plain 64-bit walk of the model, huge and off-frame
// circles and points a hair below a whole number included.
#include "draw/draw.h"
#include "runtime/runtime.h"
#include "runtime/wide.h"

#include "tests/model.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

// Each circle (centre x, y, radius) draws, in both formats, the frame of the
// plain 64-bit walk over every step.
template <size_t count> void expect_model_frames(const float (&cases)[count][3])
{
    for (const auto &c : cases)
        for (int bytes : {3, 4}) {
            TestFrame want, got;
            want.open(bytes);
            model_draw_circle(c[0], c[1], c[2], 0x800000);
            got.open(bytes);
            draw_circle(c[0], c[1], c[2], 0x800000);
            EXPECT_TRUE(want.memory == got.memory) << c[0] << ", " << c[1] << " r " << c[2];
        }
}

// Steps whose points all fall off the frame are left out: the frame is the
// same, and a radius far beyond it (found by fuzzing: 957946112, the circle
// round a host at a zoom of 1e14) no longer takes a billion steps.
TEST(Circle, OnlyStepsThatReachTheFrameAreTakenWithTheSameFrame)
{
    const float cases[][3] = {
        {400, 300, 10},         {-5, 300, 40},          {805, -3, 60},        {400, 300, 2000},
        {400 + 1e5f, 300, 1e5f}, {-2e5f, 1e5f, 2.5e5f},  {400, 300 + 3e5f, 3e5f}, {1e7f, 1e7f, 5e5f},
        {0.5f, 0.5f, 0.17f},    {799.9f, 599.9f, 1000}, {-1e6f, 300, 1e6f + 400},
    };
    expect_model_frames(cases);
    TestFrame frame;
    frame.open(3);
    draw_circle(1.6852366222828967e+22f, 1.6852366222828967e+22f, 957946112.0f, 0x800000);
    draw_circle(400, 300, 957946112.0f, 0x800000);
    EXPECT_TRUE(frame.changed().empty());
}

// Points a hair below a whole number truncate below it, as the 64-bit sum
// does: cx - 1e-17 + 5 is column 4, where a double sum would round to 5. The
// same for the rows, the root's rounding and steps just past a bound that
// rounding could move; then random circles, all against the plain model.
TEST(Circle, EveryPointIsTheSixtyFourBitModels)
{
    const float cases[][3] = {
        {-1e-17f, 10, 5},      {10, -1e-17f, 5},     {1e-17f, 10, 5},       {-1e-17f, -1e-17f, 1200},
        {-1e-20f, 300, 1200},  {400, 600 - 1e-5f, 700}, {799.99997f, 300, 3}, {5, 5, 65536.5f},
        {-0x1p-30f, 0x1p-30f, 0.17f}, {300, 300, 4096.5f}, {800 + 1e-5f, 0.5f, 1130.4f},
    };
    expect_model_frames(cases);
    TestFrame frame;
    frame.open(3);
    draw_circle(-1e-17f, 10, 5, 0x800000);
    EXPECT_EQ(frame.pixel(4, 10), 0x800000u); // x = -1e-17 + 5: just below 5
    EXPECT_EQ(frame.pixel(5, 10), 0u);

    std::mt19937 random(3);
    const auto coordinate = [&] {
        // A hair beside zero, whose sums with whole steps and roots are not
        // exact in double, so that the exact walk is not taken.
        if (random() % 4 == 0)
            return std::ldexp(float(int(random() % 2000000) - 1000000), -int(random() % 80) - 30);
        // Whole numbers with a nudge below the rounding of a double sum,
        // anywhere on or off the frame.
        const float whole = float(int(random() % 1200) - 200);
        const float nudges[] = {0, 1e-17f, -1e-17f, 1e-9f, -3e-6f, 0.5f};
        return whole + nudges[random() % 6];
    };
    TestFrame want, got;
    for (int i = 0; i < 1000; ++i) {
        const float cx = coordinate(), cy = coordinate();
        const float r = random() % 3 ? float(random() % 40000) / 100 : float(random() % 100) / 300;
        want.open(3);
        model_draw_circle(cx, cy, r, 0x800000);
        got.open(3);
        draw_circle(cx, cy, r, 0x800000);
        ASSERT_TRUE(want.memory == got.memory) << cx << ", " << cy << " r " << r;
    }
}

// A root whose argument no double holds: r = 136663888 at step 80993, where
// r^2 - i^2 rounded to double has a root that rounds to the float 16 above
// the 64-bit one (found by search). Centred so that this step's point lands
// in column 400, at row 304 from the 64-bit root, not at 320; no other point
// of the circle lands in that column. (The plain walk would take 96 million
// steps.)
TEST(Circle, RootsOfArgumentsNoDoubleHoldsAreTheSixtyFourBitOnes)
{
    const float cx = -80593, cy = -136663552, r = 136663888;
    const int32_t i = 80993;
    ASSERT_EQ(trunc_to_int(Wide(cx) + i), 400);
    ASSERT_EQ(trunc_to_int(Wide(cy) + float(std::sqrt(Wide(r) * r - Wide(i) * i))), 304);
    ASSERT_EQ(trunc_to_int(Wide(cy) + float(std::sqrt(double(r) * r - double(i) * i))), 320);
    TestFrame frame;
    frame.open(3);
    draw_circle(cx, cy, r, 0x800000);
    Points column;
    for (const auto &p : frame.changed())
        if (p.first == 400)
            column.push_back(p);
    EXPECT_EQ(column, (Points{{400, 304}}));
}

} // namespace
