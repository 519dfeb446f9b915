// The runtime's checked conversions, its min and max, and the 64-bit-real
// vocabulary's helpers, each against its plain form.
#include "runtime/runtime.h"
#include "runtime/wide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

TEST(Runtime, TruncToIntTruncatesTowardZeroAndFlagsTheUnrepresentable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {0.0, 0},          {-0.0, 0},           {0.99, 0},         {-0.99, 0},
        {2.5, 2},          {-2.5, -2},          {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},              {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},             {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MIN},             {1e30, INT32_MIN}, {-1e30, INT32_MIN},
        {nan, INT32_MIN},  {inf, INT32_MIN},    {-inf, INT32_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trunc_to_int(c.in), c.out) << c.in;
}

TEST(Runtime, FloorToIntFloors)
{
    EXPECT_EQ(floor_to_int(2.5), 2);
    EXPECT_EQ(floor_to_int(-2.5), -3);
    EXPECT_EQ(floor_to_int(-0.0001), -1);
    EXPECT_EQ(floor_to_int(std::nan("")), INT32_MIN);
}

TEST(Runtime, MinMaxPickAsDefined)
{
    EXPECT_EQ(max_int(3, -4), 3);
    EXPECT_EQ(max_int(-4, 3), 3);
    EXPECT_EQ(min_int(3, -4), -4);
    EXPECT_EQ(min_int(INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(max_real(1.0, 2.0), 2.0);
    EXPECT_EQ(min_real(1.0, 2.0), 1.0);
    // Ties give b: visible through the sign of zero.
    EXPECT_TRUE(std::signbit(max_real(0.0, -0.0)));
    EXPECT_TRUE(std::signbit(min_real(0.0, -0.0)));
    // With a NaN on either side the comparison fails and a is returned.
    EXPECT_EQ(max_real(1.0, std::nan("")), 1.0);
    EXPECT_EQ(min_real(1.0, std::nan("")), 1.0);
    EXPECT_TRUE(std::isnan(max_real(std::nan(""), 1.0)));
}

TEST(Runtime, ExtendedIntermediatesConvertLikeStoredReals)
{
    runtime_set_precision();
    // An intermediate a hair below a whole number truncates below it; the same
    // sum rounded to a double first would not.
    const Wide below_five = Wide(5) - 1e-17;
    EXPECT_EQ(trunc_to_int(below_five), 4);
    EXPECT_EQ(trunc_to_int(double(below_five)), 5);
    EXPECT_EQ(floor_to_int(Wide(-1e-17)), -1);
    EXPECT_EQ(trunc_to_int(Wide(2147483647) + 0.9), INT32_MAX);
    EXPECT_EQ(trunc_to_int(Wide(-2147483648) - 0.9), INT32_MIN);
    EXPECT_EQ(trunc_to_int(Wide(2147483648.0)), INT32_MIN);
    EXPECT_EQ(trunc_to_int(Wide(NAN)), INT32_MIN);
    EXPECT_EQ(floor_to_int(Wide(INFINITY)), INT32_MIN);
}

// The bit helpers against plain forms: the lowest set bit as the largest k
// for which v / 2^k is still whole, the leading bit as ilogb has it.
TEST(Wide, BitHelpersAreThePlainForms)
{
    const auto plain_lowest_bit = [](float v) {
        int k = -149;
        for (double next = std::ldexp(double(v), -(k + 1)); next == std::trunc(next); next = std::ldexp(double(v), -(k + 1)))
            ++k;
        return k;
    };
    std::mt19937 random(23);
    const float cases[] = {1.0f, -1.0f, 0x1p-149f, -0x1p-149f, 0x1p-126f, 0x1.fffffep127f, 3.0f, 0.75f, 6e-39f, 1e-45f};
    for (const float v : cases)
        EXPECT_EQ(float_lowest_bit(v), plain_lowest_bit(v)) << v;
    for (int i = 0; i < 100000; ++i) {
        const float v = std::bit_cast<float>(uint32_t(random()));
        if (std::isfinite(v) && v != 0) {
            ASSERT_EQ(float_lowest_bit(v), plain_lowest_bit(v)) << std::hexfloat << v;
        }
        const double d = std::fabs(std::bit_cast<double>(uint64_t(random()) << 32 | random()));
        if (std::isnormal(d)) {
            ASSERT_EQ(double_leading_bit(d), std::ilogb(d)) << std::hexfloat << d;
        }
    }
}

// A whole multiple of 2^low below 2^top is a double wherever exact_in_double
// says so, and where it does not (within the range Wide holds exactly) the
// largest such multiple is not.
TEST(Wide, ExactInDoubleIsTight)
{
    std::mt19937_64 random(29);
    int said = 0, denied = 0;
    for (int i = 0; i < 100000; ++i) {
        const int span = int(random() % 64) + 1, low = int(random() % 400) - 200, top = low + span;
        // Every bit of the span set: the multiple that needs them all.
        const uint64_t whole = span == 64 ? ~uint64_t(0) : (uint64_t(1) << span) - 1;
        const uint64_t some = random() & whole;
        const Wide largest = std::ldexp(Wide(whole), low), other = std::ldexp(Wide(some), low);
        if (exact_in_double(top, low)) {
            ++said;
            ASSERT_EQ(Wide(double(largest)), largest) << top << " " << low;
            ASSERT_EQ(Wide(double(other)), other) << top << " " << low;
        } else {
            ++denied;
            ASSERT_NE(Wide(double(largest)), largest) << top << " " << low;
        }
    }
    EXPECT_GT(said, 10000);
    EXPECT_GT(denied, 10000);
    EXPECT_FALSE(exact_in_double(0, -1075)); // below the subnormals
    EXPECT_FALSE(exact_in_double(1025, 1000)); // beyond the largest double
}

// Whether a double sum is exact, against the sum in Wide, which holds the
// exact sum of two doubles whose exponents lie within 10 of each other.
TEST(Wide, DoubleSumExactIsTheWideSums)
{
    std::mt19937_64 random(31);
    int exact = 0, inexact = 0;
    for (int i = 0; i < 200000; ++i) {
        const double a = std::ldexp(double(random() >> 11), int(random() % 200) - 150) * (random() % 2 ? 1 : -1);
        // b near a's size, or a few bits only, or the negated a less a bit.
        double b = std::ldexp(double(random() >> 11), std::ilogb(a == 0 ? 1 : a) - 52 + int(random() % 21) - 10);
        if (random() % 3 == 0)
            b = std::ldexp(double(random() % 64), std::ilogb(a == 0 ? 1 : a) - 6 + int(random() % 8));
        if (random() % 5 == 0)
            b = -a + std::ldexp(double(random() % 8), std::ilogb(a == 0 ? 1 : a) - 52);
        if (random() % 2)
            b = -b;
        if (a == 0 || b == 0 || std::abs(std::ilogb(a) - std::ilogb(b)) > 10)
            continue;
        const double sum = a + b;
        const bool wide_exact = Wide(a) + Wide(b) == Wide(sum);
        ASSERT_EQ(double_sum_exact(a, b, sum), wide_exact) << std::hexfloat << a << " + " << b;
        (wide_exact ? exact : inexact)++;
    }
    EXPECT_GT(exact, 10000);
    EXPECT_GT(inexact, 10000);
}

// Where two ends round alike, every real between them rounds so too, bit for
// bit; the sign of a zero and NaN ends never settle.
TEST(Wide, RoundsAlikeHoldsForEveryRealBetween)
{
    std::mt19937_64 random(37);
    const auto unit = [&] { return double(random() >> 11) * 0x1p-53; };
    int alike = 0, apart = 0;
    for (int i = 0; i < 100000; ++i) {
        const double centre = std::ldexp(unit() + 0.5, int(random() % 60) - 30) * (random() % 2 ? 1 : -1);
        // Spans from far below a float's spacing to above it.
        const double span = std::fabs(centre) * std::ldexp(unit(), -int(random() % 40));
        const double low = centre - span, high = centre + span;
        float stored;
        if (!float_rounds_alike(low, high, &stored)) {
            ++apart;
            continue;
        }
        ++alike;
        for (int k = 0; k < 8; ++k) {
            const double x = std::clamp(low + (high - low) * unit(), low, high);
            ASSERT_EQ(std::bit_cast<uint32_t>(float(x)), std::bit_cast<uint32_t>(stored)) << std::hexfloat << x;
        }
    }
    EXPECT_GT(alike, 10000);
    EXPECT_GT(apart, 10000);
    float stored;
    EXPECT_FALSE(float_rounds_alike(-1e-60, 1e-60, &stored));
    EXPECT_FALSE(float_rounds_alike(NAN, NAN, &stored));
    EXPECT_TRUE(float_rounds_alike(0.0, 1e-60, &stored));
    EXPECT_EQ(stored, 0.0f);
}

// One operation of floats rounds alike through double and Wide: each gives
// the float operation's own result (a float's +, -, *, / and square root are
// correctly rounded); a double's through Wide need not.
TEST(Wide, OneOperationOfFloatsRoundsAlikeThroughDoubleAndWide)
{
    static_assert(rounds_alike_through<float, double> && rounds_alike_through<float, Wide>);
    static_assert(!rounds_alike_through<double, Wide>);
    std::mt19937 random(41);
    const auto any = [&] { return std::ldexp(1 + float(random() % (1u << 23)) / (1u << 23), int(random() % 60) - 30); };
    for (int i = 0; i < 200000; ++i) {
        const float a = any(), b = random() % 2 ? any() : -any();
        const float ops[][3] = {{a + b, float(double(a) + b), float(Wide(a) + b)},
                                {a - b, float(double(a) - b), float(Wide(a) - b)},
                                {a * b, float(double(a) * b), float(Wide(a) * b)},
                                {a / b, float(double(a) / b), float(Wide(a) / b)},
                                {std::sqrt(a), float(std::sqrt(double(a))), float(std::sqrt(Wide(a)))}};
        for (const auto &op : ops) {
            ASSERT_EQ(op[1], op[0]) << std::hexfloat << a << " " << b << " op " << (&op - ops);
            ASSERT_EQ(op[2], op[0]) << std::hexfloat << a << " " << b << " op " << (&op - ops);
        }
    }
}
