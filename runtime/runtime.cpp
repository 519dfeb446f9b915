#include "runtime/runtime.h"

#include <cmath>
#include <cstdlib>

int32_t trunc_to_int(double value)
{
    // Written as "inside" so that NaN falls through to the sentinel.
    if (value > -2147483649.0 && value < 2147483648.0)
        return static_cast<int32_t>(value);
    return INT32_MIN;
}

int32_t floor_to_int(double value)
{
    return trunc_to_int(std::floor(value));
}

int32_t max_int(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t min_int(int32_t a, int32_t b) { return a < b ? a : b; }
double max_real(double a, double b) { return b >= a ? b : a; }
double min_real(double a, double b) { return b <= a ? b : a; }

void *heap_alloc(size_t bytes)
{
    void *block = std::malloc(bytes ? bytes : 1);
    if (!block)
        std::abort();
    return block;
}

static uint32_t rand_state = 1;

// A linear congruential generator with 15-bit results, as C runtimes of the
// desktop platform have it; ours so that runs repeat across libraries.
int32_t runtime_rand()
{
    rand_state = rand_state * 214013u + 2531011u;
    return int32_t(rand_state >> 16 & 0x7FFF);
}

void runtime_srand(uint32_t seed) { rand_state = seed; }
