#include "draw/draw.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

typedef std::vector<std::pair<int, int>> Points;

Points sorted(Points p)
{
    std::sort(p.begin(), p.end());
    return p;
}

class Line : public ::testing::TestWithParam<int> {
protected:
    TestFrame frame;
    void SetUp() override { frame.open(GetParam()); }
    Points draw(float x0, float y0, float x1, float y1)
    {
        frame.open(GetParam());
        draw_line(x0, y0, x1, y1, 0x123456);
        for (const auto &p : frame.changed())
            EXPECT_EQ(frame.pixel(p.first, p.second), 0x123456u);
        return sorted(frame.changed());
    }
};

TEST_P(Line, Examples)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x0, y0, x1, y1;
        Points pixels;
    } cases[] = {
        {2.5f, 1, 7, 3, {{2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}}},
        {7, 3, 2.5f, 1, {{2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}}},
        {1, 0.7f, 2, 3.2f, {{1, 0}, {1, 1}, {1, 2}}},
        {3, 2.5f, 3, 5.2f, {{3, 2}, {3, 3}, {3, 4}}},
        {2.5f, 3, 5.2f, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {5.2f, 5.2f, 5.4f, 5.4f, {{5, 5}}},
        {0, 0, 0, 0, {{0, 0}}},
        {-1, -1, -1, -1, {}},
        {-10, 5, 3, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}}},
        {-5, 2, 2, -5, {}},
        {795.5f, 10, 805, 10, {{795, 10}, {796, 10}, {797, 10}, {798, 10}, {799, 10}}},
        {10, 595.5f, 10, 605, {{10, 595}, {10, 596}, {10, 597}, {10, 598}}},
        {-3, -3, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {-50, 10, -2, 500, {}},
        {850, 10, 900, 500, {}},
        {10, -40, 700, -1, {}},
        {10, 601, 700, 9000, {}},
        {NAN, 5, 10, 5, {}},
        {5, 5, NAN, NAN, {}},
        {inf, 5, 10, 5, {}},
        {-inf, -inf, inf, inf, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(draw(c.x0, c.y0, c.x1, c.y1), sorted(c.pixels)) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST_P(Line, AntiDiagonalIsTheSameEitherWay)
{
    Points expect;
    for (int i = 0; i <= 10; ++i)
        expect.push_back({i, 10 - i});
    EXPECT_EQ(draw(0, 10, 10, 0), sorted(expect));
    EXPECT_EQ(draw(10, 0, 0, 10), sorted(expect));
}

TEST_P(Line, FarEndsAreCutToTheFrame)
{
    // A row across the whole frame from end points far outside.
    const Points row = draw(-1e30f, 300, 1e30f, 300);
    EXPECT_EQ(row.size(), 800u);
    for (const auto &p : row)
        EXPECT_EQ(p.second, 300);
    // Corner to corner, through every edge case of the cut.
    const Points diagonal = draw(-1e6f, -1e6f * 0.75f, 1e6f, 1e6f * 0.75f);
    EXPECT_FALSE(diagonal.empty());
    for (const auto &p : diagonal) {
        EXPECT_GE(p.first, 0);
        EXPECT_LT(p.first, 800);
        EXPECT_GE(p.second, 0);
        EXPECT_LT(p.second, 600);
    }
}

TEST_P(Line, NeverWritesOutsideTheClip)
{
    // Lines that end a hair past the edges, in every direction, where rounding
    // of the cut or the last step could reach past the frame.
    for (float e : {799.0f, 799.01f, 799.99f, 800.0f, 1e4f})
        for (float slope : {0.0f, 0.3f, 1.0f, 3.0f, -0.7f}) {
            draw(400, 300, e, 300 + (e - 400) * slope);
            draw(400, 300, 800 - e, 300 - (e - 400) * slope);
            draw(400, 300, 400 + (e - 400) * slope, e - 200);
            draw(400, 300, 400 - (e - 400) * slope, 800 - e - 200);
        }
    // TestFrame::changed fails the test on any padding or fourth byte written.
}

// Found by fuzzing: cuts of such end points lose so much to rounding that an
// end stays far outside, where a step of 1 no longer changes a 32-bit real;
// the line once never ended. Now each ends, writing only inside the frame.
TEST_P(Line, AbsurdEndsEndTheLine)
{
    const float lines[][4] = {
        {0.0f, 8.828180325246348e-44f, 3.3760768486379433e-11f, -3.8655884234653974e+31f},
        {-3.8655884234653974e+31f, 3.754082341924897e+19f, 2.710546790244389e-20f, -0.0014246109640225768f},
        {-0.0014246322680264711f, -0.0014246322680264711f, -0.0014246322680264711f, 140740608917504.0f},
        {2.3183081793789774e-41f, 2.3183081793789774e-41f, 3.768612168183631e+19f, 2.3510245748852617e-38f},
        {-1.7147558347070308e+38f, -3.6245510760798618e+19f, 1.698956538792991e-38f, -4.392788077733911e-10f},
    };
    for (const auto &l : lines)
        for (const auto &p : draw(l[0], l[1], l[2], l[3])) {
            EXPECT_GE(p.first, 0);
            EXPECT_LT(p.first, 800);
            EXPECT_GE(p.second, 0);
            EXPECT_LT(p.second, 600);
        }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, Line, ::testing::Values(3, 4),
                         [](const auto &info) { return std::to_string(info.param) + "Bytes"; });

} // namespace
