// draw_line and line_extent against the plain model and each other: fixed
// examples at the edges and bounds, and random lines in both formats.
#include "draw/draw.h"
#include "runtime/runtime.h"

#include "tests/line_model.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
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
    // Draws the line and compares it with the model's pixels: each of them
    // in the colour, and nothing else written anywhere, padding and fourth
    // bytes included. Cheaper than changed() for many lines.
    std::vector<uint8_t> zeros;
    void expect_as_model(float x0, float y0, float x1, float y1, const ModelLine &model)
    {
        std::fill(frame.memory.begin(), frame.memory.end(), uint8_t(0));
        zeros.resize(frame.memory.size());
        draw_line(x0, y0, x1, y1, 0x123456);
        Points missing;
        for (const auto &p : model.pixels) {
            if (frame.pixel(p.first, p.second) != 0x123456u)
                missing.push_back(p);
            frame.set(p.first, p.second, 0);
        }
        if (!missing.empty() || std::memcmp(frame.memory.data(), zeros.data(), zeros.size()) != 0)
            ADD_FAILURE() << "line " << x0 << "," << y0 << " -> " << x1 << "," << y1 << " misses "
                          << ::testing::PrintToString(missing) << " of the model and draws "
                          << ::testing::PrintToString(frame.changed()) << " beyond it";
    }
};

const uint64_t model_limit = uint64_t(1) << 21;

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
        // Squared length 0.1000000007: below the float 0.1, so one pixel.
        {0.75f, 0, 1.0662264823913574f, 0.0009014318929985166f, {{0, 0}}},
        // Squared length 0.1225, above it: stepped, across two columns.
        {5.9f, 10, 6.25f, 10, {{5, 10}, {6, 10}}},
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

// Ends near 1e11: the cut's rounding leaves an end thousands of columns
// outside the frame, yet every step counts. The first starts x-major at
// column -26315 and crosses the frame in rows 488 to 503, the second is
// one row off in half its pixels unless the cut is carried out in 64 bits.
TEST_P(Line, RoundedCutsOfFarEndsAsTheModel)
{
    const struct {
        float x0, y0, x1, y1;
        size_t pixels;
    } cases[] = {
        {-2.42901647e11f, 3.10825157e11f, 3.15772142e11f, -4.04072727e11f, 800},
        {8.67187491e11f, -9.63867181e11f, 400, 300, 401},
    };
    for (const auto &c : cases) {
        const ModelLine model = model_draw_line(frame_buffer, c.x0, c.y0, c.x1, c.y1, model_limit);
        ASSERT_TRUE(model.finished);
        EXPECT_EQ(model.pixels.size(), c.pixels);
        EXPECT_EQ(draw(c.x0, c.y0, c.x1, c.y1), sorted(model.pixels)) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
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
    EXPECT_FALSE(draw(-1e6f, -1e6f * 0.75f, 1e6f, 1e6f * 0.75f).empty());
    const ModelLine model = model_draw_line(frame_buffer, -1e6f, -1e6f * 0.75f, 1e6f, 1e6f * 0.75f, model_limit);
    ASSERT_TRUE(model.finished);
    expect_as_model(-1e6f, -1e6f * 0.75f, 1e6f, 1e6f * 0.75f, model);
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
    // Each ends (the test would not), and draws what the model does wherever
    // the model itself finishes.
    int compared = 0;
    for (const auto &l : lines) {
        draw(l[0], l[1], l[2], l[3]);
        const ModelLine model = model_draw_line(frame_buffer, l[0], l[1], l[2], l[3], model_limit);
        if (model.finished) {
            expect_as_model(l[0], l[1], l[2], l[3], model);
            ++compared;
        }
    }
    EXPECT_GE(compared, 1);
}

// Random lines of every kind for an 800 x 600 frame: through a point near
// it, with ends near its edges, from an edge, or short or long anywhere
// around it; and, where `near_a_pixel`, also ones inside it whose squared
// length lies about the one-pixel bound.
struct RandomLines {
    std::mt19937 random;
    bool near_a_pixel;
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }
    int pick(int n) { return int(random() % uint32_t(n)); }
    // 1e-3 .. 1e15, spread evenly over the decades.
    double magnitude() { return std::pow(10.0, uniform(-3, 15)); }
    static constexpr float edges[] = {0, 799, 599, 800, 600, -1, -0.5f, 799.5f, 599.5f};
    double near_edge()
    {
        const double e = edges[pick(9)];
        switch (pick(3)) {
        case 0: return e;
        case 1: return e + uniform(-2, 2);
        default: return e + (pick(2) ? 1 : -1) * std::pow(10.0, uniform(-7, 0));
        }
    }
    void next(float end[4])
    {
        double x0, y0, x1, y1;
        switch (pick(near_a_pixel ? 5 : 4)) {
        case 0: {
            // Through a point near the frame, ends at mixed distances, often
            // nearly horizontal, vertical or diagonal.
            const double px = uniform(-40, 840), py = uniform(-40, 640);
            double angle = uniform(0, 2 * std::numbers::pi);
            if (pick(2))
                angle = pick(8) * std::numbers::pi / 4 + (pick(2) ? 1 : -1) * std::pow(10.0, uniform(-12, -1));
            const double t0 = magnitude(), t1 = pick(4) ? magnitude() : t0;
            x0 = px - t0 * std::cos(angle);
            y0 = py - t0 * std::sin(angle);
            x1 = px + t1 * std::cos(angle);
            y1 = py + t1 * std::sin(angle);
            break;
        }
        case 1:
            // Both ends near edges of the frame.
            x0 = near_edge();
            y0 = near_edge();
            x1 = near_edge();
            y1 = near_edge();
            break;
        case 2:
            // One end exactly on an edge, the other anywhere at any distance.
            x0 = pick(2) ? edges[pick(2)] : uniform(0, 799);
            y0 = pick(2) ? edges[pick(3) ? 0 : 2] : uniform(0, 599);
            x1 = x0 + (pick(2) ? 1 : -1) * magnitude();
            y1 = y0 + (pick(2) ? 1 : -1) * magnitude();
            break;
        case 3:
            // Anywhere around the frame, short or long.
            x0 = uniform(-900, 1700);
            y0 = uniform(-700, 1300);
            x1 = x0 + (pick(2) ? 1 : -1) * magnitude() * 1e-9;
            y1 = y0 + (pick(2) ? 1 : -1) * magnitude() * 1e-9;
            break;
        default: {
            // Inside, a squared length within 0.05 .. 0.15.
            const double length = std::sqrt(uniform(0.05, 0.15)), angle = uniform(0, 2 * std::numbers::pi);
            x0 = uniform(0, 799);
            y0 = uniform(0, 599);
            x1 = x0 + length * std::cos(angle);
            y1 = y0 + length * std::sin(angle);
            break;
        }
        }
        end[0] = float(x0);
        end[1] = float(y0);
        end[2] = float(x1);
        end[3] = float(y1);
    }
    // next's lines suit 800 x 600: scaled to a frame of width x height.
    void next_for(float end[4], int32_t width, int32_t height)
    {
        next(end);
        for (int k = 0; k < 4; k += 2) {
            end[k] = float(double(end[k]) * width / 800);
            end[k + 1] = float(double(end[k + 1]) * height / 600);
        }
    }
};

typedef std::vector<std::array<float, 4>> LineSet;

// The frame filled with random bytes (padding included), then the set drawn
// on it with draw_line from the last line to the first: the bytes before and
// after.
void draw_set_from_last(TestFrame &frame, std::mt19937 &random, const LineSet &set, const std::vector<Colour> &colours,
                        std::vector<uint8_t> *background, std::vector<uint8_t> *plain)
{
    for (uint8_t &byte : frame.memory)
        byte = uint8_t(random());
    *background = frame.memory;
    for (size_t i = set.size(); i-- > 0;)
        draw_line(set[i][0], set[i][1], set[i][2], set[i][3], colours[i]);
    *plain = frame.memory;
}

// Random lines of every kind against the model, pixel for pixel, wherever
// the model finishes.
TEST_P(Line, RandomLinesAsTheModel)
{
    RandomLines lines{std::mt19937(20261222), false};
    int compared = 0, far_starts = 0;
    for (int i = 0; i < 6000; ++i) {
        float end[4];
        lines.next(end);
        const float a = end[0], b = end[1], c = end[2], d = end[3];
        const ModelLine model = model_draw_line(frame_buffer, a, b, c, d, model_limit);
        if (!model.finished)
            continue;
        ++compared;
        if (model.x_major && model.start < -1000 && !model.pixels.empty())
            ++far_starts;
        expect_as_model(a, b, c, d, model);
    }
    EXPECT_GE(compared, 5000);
    // Cut starts far left of the frame whose line still crosses it: the case
    // that skips thousands of row steps at once.
    EXPECT_GE(far_starts, 20);
}

// What line_extent says of a line's ends holds for what draw_line writes:
// nothing where it says nothing, and exactly the pixel of the first end
// where it says one pixel (for "a line" it says nothing more). Random lines
// of every kind, many of them about the one-pixel bound, reach each answer.
TEST_P(Line, ExtentIsWhatTheLineWrites)
{
    RandomLines lines{std::mt19937(912), true};
    int told[3] = {};
    zeros.resize(frame.memory.size());
    for (int i = 0; i < 6000; ++i) {
        float e[4];
        lines.next(e);
        const LineExtent extent = line_extent(e[0], e[1], e[2], e[3]);
        ++told[extent];
        if (extent == line_extent_line)
            continue;
        std::fill(frame.memory.begin(), frame.memory.end(), uint8_t(0));
        draw_line(e[0], e[1], e[2], e[3], 0x123456);
        if (extent == line_extent_pixel) {
            ASSERT_EQ(frame.pixel(trunc_to_int(e[0]), trunc_to_int(e[1])), 0x123456u)
                << e[0] << "," << e[1] << " -> " << e[2] << "," << e[3];
            frame.set(trunc_to_int(e[0]), trunc_to_int(e[1]), 0);
        }
        ASSERT_EQ(std::memcmp(frame.memory.data(), zeros.data(), zeros.size()), 0)
            << e[0] << "," << e[1] << " -> " << e[2] << "," << e[3] << " writes more than line_extent says: "
            << ::testing::PrintToString(frame.changed());
    }
    EXPECT_GT(told[line_extent_nothing], 1000);
    EXPECT_GT(told[line_extent_pixel], 300);
    EXPECT_GT(told[line_extent_line], 1000);
}

// Sets of lines drawn from the first with draw_line_uncovered leave every
// byte as draw_line leaves it drawing them from the last, on a frame of random
// bytes (padding included), and set exactly the bits of the pixels written:
// random lines of every kind, fans through one pixel in every octant, lines
// repeated, in frames whose rows end inside a word of the mask and on one.
TEST_P(Line, UncoveredFromTheFirstAsPlainFromTheLast)
{
    RandomLines lines{std::mt19937(20261225), true};
    std::mt19937 &random = lines.random;
    const struct {
        int32_t width, height;
    } sizes[] = {{800, 600}, {128, 64}, {130, 70}, {1, 1}};
    int covered_pixels = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const auto size = sizes[trial % 4];
        frame.open(GetParam(), 0, size.width, size.height);
        LineSet set(size_t(1 + lines.pick(trial % 8 == 0 ? 400 : 60)));
        std::vector<Colour> colours(set.size());
        const float px = float(lines.uniform(-2, size.width + 2)), py = float(lines.uniform(-2, size.height + 2));
        for (size_t i = 0; i < set.size(); ++i) {
            float *e = set[i].data();
            const int kind = lines.pick(7);
            if (kind == 0 && i > 0) {
                set[i] = set[size_t(lines.pick(int(i)))];
            } else if (kind == 6 && i > 0) {
                // Nearly along the line before, nearly flat: where its rows
                // change over the earlier one's covered pixels comes only
                // from the rounded row steps.
                const float *before = set[i - 1].data();
                // Just above a row's end, so that it changes within a word.
                const float slope = float((lines.pick(2) ? 1 : -1) * std::pow(10.0, lines.uniform(-5, -2)));
                const float y = lines.pick(2) ? before[1] + float(lines.uniform(-1e-3, 1e-3))
                                              : float(1 + lines.pick(size.height) - lines.uniform(0, 3e-3));
                e[0] = float(lines.uniform(-100, 0));
                e[1] = y;
                e[2] = float(size.width + lines.uniform(0, 100));
                e[3] = y + slope * (e[2] - e[0]);
            } else if (kind <= 2) {
                // Through (px, py) at any angle: many lines over one pixel.
                const double angle = lines.uniform(0, 2 * std::numbers::pi), t = lines.magnitude();
                e[0] = px;
                e[1] = py;
                e[2] = float(px + t * std::cos(angle));
                e[3] = float(py + t * std::sin(angle));
                if (lines.pick(2)) {
                    std::swap(e[0], e[2]);
                    std::swap(e[1], e[3]);
                }
            } else {
                lines.next_for(e, size.width, size.height);
            }
            colours[i] = Colour(random() & 0xFFFFFF);
        }
        std::vector<uint8_t> background, plain;
        draw_set_from_last(frame, random, set, colours, &background, &plain);

        frame.memory = background;
        frame_buffer.pixels = frame.memory.data();
        const int32_t words_per_row = (size.width + 63) / 64;
        std::vector<uint64_t> bits(size_t(words_per_row) * size_t(size.height) + 1, 0);
        bits.back() = ~uint64_t(0); // beyond the mask: must stay as it is
        for (size_t i = 0; i < set.size(); ++i)
            draw_line_uncovered(set[i][0], set[i][1], set[i][2], set[i][3], colours[i],
                                LineCoverage{bits.data(), words_per_row});
        ASSERT_TRUE(frame.memory == plain) << "trial " << trial;
        ASSERT_EQ(bits.back(), ~uint64_t(0));

        // The bits are the pixels any of the lines writes.
        std::fill(frame.memory.begin(), frame.memory.end(), uint8_t(0));
        for (const auto &e : set)
            draw_line(e[0], e[1], e[2], e[3], 0xFFFFFF);
        Points want = sorted(frame.changed()), got;
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < words_per_row * 64; ++x)
                if (bits[size_t(y) * size_t(words_per_row) + size_t(x) / 64] >> (x % 64) & 1)
                    got.emplace_back(x, y);
        ASSERT_EQ(sorted(got), want) << "trial " << trial;
        covered_pixels += int(got.size());
    }
    // Enough pixels drawn for the comparison to mean something.
    EXPECT_GT(covered_pixels, 100000);
}

// line_row_span bounds the rows draw_line writes, for random lines of every
// kind (far ends, NaN and infinite ends, near-flat lines through the frame)
// on frames with and without a top clip, and says "none" only for lines
// that write nothing.
TEST_P(Line, RowSpanHoldsEveryRowWritten)
{
    RandomLines lines{std::mt19937(20261227), true};
    const struct {
        int32_t width, height, clip_top;
    } sizes[] = {{130, 70, 0}, {130, 70, 9}, {800, 600, 0}};
    int written = 0, tight = 0;
    for (int i = 0; i < 4000; ++i) {
        const auto size = sizes[i % 10 == 0 ? 2 : i % 2];
        frame.open(GetParam(), 0, size.width, size.height);
        frame_buffer.clip_top = size.clip_top;
        float e[4];
        lines.next_for(e, size.width, size.height);
        if (i % 97 == 0)
            e[i % 4] = i % 3 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
        int32_t top = 0, bottom = 0;
        line_row_span(e[0], e[1], e[2], e[3], &top, &bottom);
        draw_line(e[0], e[1], e[2], e[3], 0xFFFFFF);
        int32_t first = -1, last = -1;
        const size_t row_bytes = size_t(frame_buffer.pitch);
        for (int32_t y = 0; y < size.height; ++y) {
            const uint8_t *row = frame.memory.data() + size_t(y) * row_bytes;
            if (std::any_of(row, row + row_bytes, [](uint8_t b) { return b != 0; })) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        frame_buffer.clip_top = 0;
        if (first < 0)
            continue;
        ++written;
        ASSERT_LE(top, first) << "line " << e[0] << "," << e[1] << " -> " << e[2] << "," << e[3];
        ASSERT_GE(bottom, last) << "line " << e[0] << "," << e[1] << " -> " << e[2] << "," << e[3];
        tight += bottom - top <= last - first + 4;
    }
    EXPECT_GT(written, 1500);
    // A bound, but mostly a close one.
    EXPECT_GT(tight, written * 9 / 10);
}

// Sets of lines drawn band by band with draw_line_band, each band every line
// in the same order, leave every byte as draw_line leaves it: random lines of
// every kind, fans through one pixel, nearly flat lines, in random cuts of the
// rows into bands (empty ones, ones reaching past the clip rectangle) taken
// in any order, with and without a top clip, and a frame tall and wide
// enough that an x-major line's rows may drift too far to be skipped to.
TEST_P(Line, BandsAsTheWholeFrame)
{
    RandomLines lines{std::mt19937(20261226), true};
    std::mt19937 &random = lines.random;
    const struct {
        int32_t width, height, clip_top;
    } sizes[] = {{800, 600, 0}, {800, 600, 17}, {130, 70, 0}, {1, 1, 0}, {2100, 8200, 0}};
    int64_t drawn_pixels = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const auto size = sizes[trial == 7 ? 4 : trial % 4];
        frame.open(GetParam(), 0, size.width, size.height);
        frame_buffer.clip_top = size.clip_top;
        LineSet set(size_t(1 + lines.pick(trial % 8 == 0 ? 300 : 40)));
        std::vector<Colour> colours(set.size());
        const float px = float(lines.uniform(-2, size.width + 2)), py = float(lines.uniform(-2, size.height + 2));
        for (size_t i = 0; i < set.size(); ++i) {
            float *e = set[i].data();
            const int kind = lines.pick(4);
            if (kind == 0) {
                // Through (px, py) at any angle.
                const double angle = lines.uniform(0, 2 * std::numbers::pi), t = lines.magnitude();
                e[0] = px;
                e[1] = py;
                e[2] = float(px + t * std::cos(angle));
                e[3] = float(py + t * std::sin(angle));
            } else if (kind == 1) {
                // Nearly flat across the frame, rising or falling.
                const float slope = float((lines.pick(2) ? 1 : -1) * std::pow(10.0, lines.uniform(-6, 0)));
                e[0] = float(lines.uniform(-100, size.width / 2.0));
                e[1] = float(lines.uniform(-2, size.height + 2));
                e[2] = float(size.width + lines.uniform(-size.width / 2.0, 100));
                e[3] = e[1] + slope * (e[2] - e[0]);
            } else {
                lines.next_for(e, size.width, size.height);
            }
            colours[i] = Colour(random() & 0xFFFFFF);
        }
        std::vector<uint8_t> background, plain;
        draw_set_from_last(frame, random, set, colours, &background, &plain);

        std::vector<int32_t> cuts{-5, size.height + 5};
        for (int k = lines.pick(9); k > 0; --k)
            cuts.push_back(int32_t(lines.pick(size.height + 1)));
        std::sort(cuts.begin(), cuts.end());
        std::vector<size_t> order(cuts.size() - 1);
        for (size_t b = 0; b < order.size(); ++b)
            order[b] = b;
        std::shuffle(order.begin(), order.end(), random);
        frame.memory = background;
        frame_buffer.pixels = frame.memory.data();
        for (size_t b : order)
            for (size_t i = set.size(); i-- > 0;)
                draw_line_band(set[i][0], set[i][1], set[i][2], set[i][3], colours[i], cuts[b], cuts[b + 1]);
        frame_buffer.clip_top = 0;
        ASSERT_TRUE(frame.memory == plain) << "trial " << trial;
        for (size_t k = 0; k < plain.size(); k += 3)
            drawn_pixels += plain[k] != background[k];
    }
    // Enough written for the comparison to mean something.
    EXPECT_GT(drawn_pixels, 100000);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, Line, ::testing::Values(3, 4), pixel_size_name);

float add_one_by_one(float value, float step, uint64_t times)
{
    for (uint64_t i = 0; i < times; ++i)
        value = value + step;
    return value;
}

// Bit for bit, so that the sign of a zero counts; any NaN equals any NaN.
::testing::AssertionResult same_float(float want, float got)
{
    if (std::bit_cast<uint32_t>(want) == std::bit_cast<uint32_t>(got) || (std::isnan(want) && std::isnan(got)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "want " << want << ", got " << got;
}

TEST(LineRepeatedAdd, AsOneByOne)
{
    std::mt19937 random(7);
    const auto pick = [&](uint32_t n) { return random() % n; };
    const auto any_float = [&](int lowest_exponent, int highest_exponent) {
        const int e = lowest_exponent + int(pick(uint32_t(highest_exponent - lowest_exponent + 1)));
        const float v = std::ldexp(1.0f + float(pick(1u << 23)) / float(1u << 23), e);
        return pick(2) ? -v : v;
    };
    const auto ulp = [](float v) { return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v); };
    for (int i = 0; i < 3000; ++i) {
        float value = 0, step = 0;
        uint64_t times = 1 + pick(pick(4) ? 3000 : 100000);
        switch (pick(7)) {
        case 0: // ties: an odd number of half spacings of the start
            value = any_float(-20, 30);
            step = (pick(2) ? 1 : -1) * ulp(value) * (0.5f + float(pick(12)));
            break;
        case 1: // through binades: from just below a power of two
            value = std::ldexp(1.0f, int(pick(60)) - 30) * (1 - float(pick(100)) * 0x1p-24f) * (pick(2) ? 1 : -1);
            step = value * std::ldexp(1.0f + float(pick(1000)) / 1000, -int(pick(14)) - 4) * (pick(4) ? 1 : -1);
            break;
        case 2: // across zero
            step = any_float(-10, 10);
            value = -step * (float(pick(1000)) + float(pick(1000)) / 999);
            break;
        case 3: // subnormal steps among subnormals and the lowest binades
            step = std::ldexp(float(1 + pick(4000)), -149) * (pick(2) ? 1 : -1);
            value = std::ldexp(float(pick(1u << 25)), -149) * (pick(2) ? 1 : -1);
            break;
        case 4: // stalls: at most half a spacing, now and then after a while
            value = any_float(-30, 60);
            step = (pick(2) ? 1 : -1) * ulp(value) * (pick(2) ? 0.5f : float(pick(1000)) / 1000 * 0x1p-2f);
            if (pick(2))
                step *= 64;
            break;
        case 5: // toward the largest floats and infinity
            value = any_float(120, 127);
            step = any_float(100, 127);
            break;
        default: // anything
            value = any_float(-149, 127);
            step = any_float(-149, 127);
            break;
        }
        if (pick(40) == 0)
            times = 1000000 + pick(3000000);
        EXPECT_TRUE(same_float(add_one_by_one(value, step, times), repeated_add(value, step, times)))
            << std::hexfloat << value << " + " << step << " x " << std::dec << times;
    }
}

TEST(LineRepeatedAdd, SpecialValuesAndFewSteps)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0x1p-149f, -0x1p-126f, 16777216.0f, -16777218.0f, 3e38f, inf, -inf, nan};
    for (float value : values)
        for (float step : values)
            for (uint64_t times : {0u, 1u, 2u, 7u, 8u, 9u, 10u, 1000u})
                EXPECT_TRUE(same_float(add_one_by_one(value, step, times), repeated_add(value, step, times)))
                    << std::hexfloat << value << " + " << step << " x " << std::dec << times;
    // Landing exactly on zero, from either side: +0.
    const struct {
        float value, step;
        uint64_t times;
    } zeros[] = {{10, -1, 10}, {-10, 1, 10}, {-0x1p-140f, 0x1p-149f, 512}, {0x1p-140f, -0x1p-149f, 512}, {-3e5f, 0.5f, 600000}};
    for (const auto &z : zeros)
        EXPECT_TRUE(same_float(0.0f, repeated_add(z.value, z.step, z.times))) << z.value << " + " << z.step;
}

// Far more steps than could be taken one by one: the accumulator has
// stalled (or reached infinity) long before, at the value found by stepping
// until a sum rounds back.
TEST(LineRepeatedAdd, AstronomicallyManyStepsStall)
{
    const float cases[][2] = {
        {1.0f, 1.0f},      // stops at 2^24
        {0.1f, 1e-3f},
        {-3e5f, 0.37f},    // across zero, then up until 0.37 is half a spacing
        {-1e-38f, 7e-45f}, // subnormal steps across zero
        {5e37f, -3e31f},
        {0.0f, 1e38f},     // reaches infinity
        {-5.0f, -1e-30f},  // stalls at once
    };
    for (const auto &c : cases) {
        float stalled = c[0];
        uint64_t steps = 0;
        for (float next = stalled + c[1]; next != stalled && !std::isinf(stalled); next = stalled + c[1], ++steps)
            stalled = next;
        ASSERT_LT(steps, uint64_t(40000000));
        for (uint64_t times : {steps, steps + 1, uint64_t(1) << 40, ~uint64_t(0)})
            EXPECT_TRUE(same_float(stalled, repeated_add(c[0], c[1], times))) << c[0] << " + " << c[1] << " x " << times;
        if (steps > 0) {
            EXPECT_FALSE(same_float(stalled, repeated_add(c[0], c[1], steps - 1))) << c[0] << " + " << c[1];
        }
    }
}

} // namespace
