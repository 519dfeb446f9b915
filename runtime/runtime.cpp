// The runtime's routines that are not inline: the processor's precision,
// the allocation that never returns null, and the one random generator, so
// that runs repeat across C libraries.
#include "runtime/runtime.h"

#include <cmath>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

void runtime_set_precision()
{
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t word;
    _FPU_GETCW(word);
    word = fpu_control_t((word & ~_FPU_EXTENDED) | _FPU_EXTENDED);
    _FPU_SETCW(word);
#endif
}

void (*runtime_out_of_memory)() = nullptr;
int runtime_argc = 0;
char **runtime_argv = nullptr;

// The end of a process that has run out of memory.
[[noreturn]] static void heap_exhausted()
{
    if (runtime_out_of_memory)
        runtime_out_of_memory();
    std::abort();
}

void *heap_alloc(size_t bytes)
{
    void *block = std::malloc(bytes ? bytes : 1);
    if (!block)
        heap_exhausted();
    return block;
}

void *heap_alloc_zeroed(size_t count, size_t size)
{
    void *block = count && size ? std::calloc(count, size) : std::calloc(1, 1);
    if (!block)
        heap_exhausted();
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
