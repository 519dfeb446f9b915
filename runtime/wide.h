// The 64-bit-mantissa reals every intermediate is carried in: the type, its
// rounding to the stored type, the bits of stored reals, and the facts that
// let a faster form in float or double store what the 64-bit form stores,
// each proven here once and named where it is used. Uses nothing else of ours.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

// Real arithmetic carries a 64-bit mantissa in every intermediate, rounded to
// the stored type on store: long double, the x87 extended format, is that
// type here. Where it is another, every frame would come out different.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must have a 64-bit mantissa");
typedef long double Wide;

// A store is float(w) or double(w) of a Wide w: one rounding, to nearest, ties
// to even (the only rounding mode any of this runs in). The rest of this file
// is about forms that skip the Wide and store the same value.

// Double rounding that changes nothing: one +, -, *, / or square root of
// values of type Stored (p bits), rounded first to a type Through of at least
// 2p + 2 bits and then to Stored, gives the exact result rounded once to
// Stored (Figueroa, "When is double rounding innocuous?", 1995; where the
// result is subnormal in Stored fewer than p bits count, so the margin only
// grows). So one such operation of floats stores the same float whether it
// runs in float, in double (53 >= 50) or in Wide (64 >= 50). Not so for a
// double through Wide (64 < 108), nor for two operations in a row.
template <typename Stored, typename Through>
constexpr bool rounds_alike_through =
    std::numeric_limits<Through>::digits >= 2 * std::numeric_limits<Stored>::digits + 2;

// The exponent k of the lowest set bit of a nonzero finite float: v is an odd
// multiple of 2^k, -149 <= k <= 127. Read from the bits (ilogb and the like
// are library calls).
inline int float_lowest_bit(float v)
{
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    const int exponent = int(bits >> 23 & 0xFF);
    const uint32_t mantissa = (bits & 0x7FFFFF) | (exponent ? 0x800000u : 0);
    return (exponent ? exponent : 1) - 150 + std::countr_zero(mantissa);
}

// The exponent e of the leading bit of a positive normal finite double:
// 2^e <= v < 2^(e + 1).
inline int double_leading_bit(double v) { return int(std::bit_cast<uint64_t>(v) >> 52 & 0x7FF) - 1023; }

// Exact in double: a real below 2^top in magnitude that is a whole multiple of
// 2^low, with top - low <= 53, low >= -1074 and top <= 1024, is a double
// (53 bits cover its multiples of 2^low; the ends keep it within the format's
// range). A form that works such a value out in double has it exactly, as the
// Wide form does, so their roundings to float are the same.
inline bool exact_in_double(int top, int low) { return top - low <= 53 && low >= -1074 && top <= 1024; }

// Whether sum, a + b rounded to double, is a + b itself: its rounding error,
// which Knuth's TwoSum finds exactly for any finite a and b whose sum does not
// overflow, is zero. Then a Wide form of the sum holds the same value.
inline bool double_sum_exact(double a, double b, double sum)
{
    const double b_part = sum - a, a_part = sum - b_part;
    return (a - a_part) + (b - b_part) == 0;
}

// Rounds alike: whether every real from low to high rounds to one and the
// same float, stored in *stored. Rounding is monotonic, so it is enough that
// both ends round to the same float, bit for bit (so the sign of a zero too;
// NaN ends never settle). A fast form that proves its Wide value lies
// between two doubles it has worked out (each rounded as computed) stores
// this float without working the Wide value out; where they do not agree it
// works it out.
inline bool float_rounds_alike(double low, double high, float *stored)
{
    const float a = float(low), b = float(high);
    *stored = a;
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) && a == a;
}
