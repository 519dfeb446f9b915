#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
    const long double below_five = 5.0L - 1e-17L;
    EXPECT_EQ(trunc_to_int(below_five), 4);
    EXPECT_EQ(trunc_to_int(double(below_five)), 5);
    EXPECT_EQ(floor_to_int(-1e-17L), -1);
    EXPECT_EQ(trunc_to_int(2147483647.9L), INT32_MAX);
    EXPECT_EQ(trunc_to_int(-2147483648.9L), INT32_MIN);
    EXPECT_EQ(trunc_to_int(2147483648.0L), INT32_MIN);
    EXPECT_EQ(trunc_to_int(static_cast<long double>(NAN)), INT32_MIN);
    EXPECT_EQ(floor_to_int(static_cast<long double>(INFINITY)), INT32_MIN);
}
