// Runtime support: the process entry's contract, checked real-to-integer
// conversion and the minimum and maximum helpers. Uses nothing else of ours.
#pragma once

#include <cstddef>
#include <cstdint>

// The program's main routine, defined by the viewer. The process entry calls it
// once with an opaque instance handle and the command line (which it ignores);
// the process ends with the value it returns.
int viewer_main(void *instance, const char *command_line);

// Truncates toward zero. NaN and values whose truncation does not fit a 32-bit
// signed integer give INT32_MIN, so an absurd real lands far outside any clip.
int32_t trunc_to_int(double value);

// floor, then the same checks as trunc_to_int.
int32_t floor_to_int(double value);

// max_int(a, b) is a if a > b, else b; min_int(a, b) is a if a < b, else b.
int32_t max_int(int32_t a, int32_t b);
int32_t min_int(int32_t a, int32_t b);

// max_real(a, b) is b if b >= a, else a; min_real(a, b) is b if b <= a, else a.
// With a NaN operand the comparison fails and a is returned.
double max_real(double a, double b);
double min_real(double a, double b);

// malloc that never returns null: running out of memory ends the process
// (abort), since no caller could go on without the block.
void *heap_alloc(size_t bytes);

// The runtime's pseudo-random generator: values 0 .. 32767, the same sequence
// in every run for the same seed (1 at start).
int32_t runtime_rand();
void runtime_srand(uint32_t seed);
