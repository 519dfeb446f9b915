// Private to text/: the font registry's random choice.
#pragma once

#include <cstdint>

// r / 32767 * x for the next runtime_rand() r: in [0, x].
double random_real(double x);
// An index in 0 .. n - 1, for n >= 1.
int32_t random_index(int32_t n);
