// Runtime support: the process entry's contract, checked real-to-integer
// conversion, the minimum and maximum helpers and the one file writer; the
// 64-bit-mantissa reals (Wide) come from runtime/wide.h. Uses nothing else of
// ours.
#pragma once

#include "runtime/wide.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// The program's main routine, defined by the viewer. The process entry calls it
// once with an opaque instance handle and the command line (which it ignores);
// the process ends with the value it returns.
int viewer_main(void *instance, const char *command_line);
// The process's own arguments, as main got them, for the options the viewer
// takes beside its command line (set by the process entry; 0 and null else).
extern int runtime_argc;
extern char **runtime_argv;

// Inline: they sit in the per-host loops of every frame.

// Truncates toward zero. NaN and values whose truncation does not fit a 32-bit
// signed integer give INT32_MIN, so an absurd real lands far outside any clip.
// The double form is for stored reals (a float or double converts to either
// form exactly, so both agree); the Wide form for intermediates.
inline int32_t trunc_to_int(double value)
{
    // Written as "inside" so that NaN falls through to the sentinel.
    if (value > -2147483649.0 && value < 2147483648.0)
        return static_cast<int32_t>(value);
    return INT32_MIN;
}
inline int32_t trunc_to_int(Wide value)
{
    if (value > Wide(-2147483649.0) && value < Wide(2147483648.0))
        return static_cast<int32_t>(value);
    return INT32_MIN;
}

// Truncates toward zero to a signed 128-bit integer, by the same rule: NaN
// and values whose truncation does not fit give the lowest value (-2^127).
// For the host index's exact sums of values.
inline __int128 trunc_to_int128(Wide value)
{
    // 2^127 and -2^127 are exact in Wide; "inside" lets NaN fall through.
    const Wide limit = std::ldexp(Wide(1), 127);
    if (value > -limit && value < limit)
        return static_cast<__int128>(value);
    return static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
}

// floor, then the same checks as trunc_to_int.
inline int32_t floor_to_int(double value) { return trunc_to_int(std::floor(value)); }
inline int32_t floor_to_int(Wide value) { return trunc_to_int(std::floor(value)); }

// max_int(a, b) is a if a > b, else b; min_int(a, b) is a if a < b, else b.
inline int32_t max_int(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t min_int(int32_t a, int32_t b) { return a < b ? a : b; }

// max_real(a, b) is b if b >= a, else a; min_real(a, b) is b if b <= a, else a.
// With a NaN operand the comparison fails and a is returned.
inline double max_real(double a, double b) { return b >= a ? b : a; }
inline double min_real(double a, double b) { return b <= a ? b : a; }

// Sets the processor's real arithmetic to a 64-bit mantissa (the x87
// precision control), as every computation assumes. Called by the process
// entry before anything else; Linux starts processes so already.
void runtime_set_precision();

// malloc that never returns null: running out of memory ends the process
// (abort, unless runtime_out_of_memory is set), since no caller could go on
// without the block.
void *heap_alloc(size_t bytes);
// heap_alloc's block for `count` items of `size` bytes, every byte zero
// (calloc: fresh pages cost nothing to clear), with the same end when memory
// runs out.
void *heap_alloc_zeroed(size_t count, size_t size);
// Where set (by the tools and by the viewer's main routine, to say so in one
// line and end with status 1), what heap_alloc calls instead of abort when
// memory runs out; it does not return. Null until set.
extern void (*runtime_out_of_memory)();

// The runtime's pseudo-random generator: values 0 .. 32767, the same sequence
// in every run for the same seed (1 at start).
int32_t runtime_rand();
void runtime_srand(uint32_t seed);

// The one way every program writes a file: whole or not at all. A regular
// file, or a name not yet taken, is written to a hidden name of its own in
// the same folder (shortened near the length limit; never an existing file)
// and renamed over it once complete (a replaced file keeps its permissions
// and, where the process may, its owner and group); a symbolic link is
// followed and its target written so; a device, FIFO or socket is written
// through in place and never replaced; a name of one of the process's own
// descriptors (/dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N, or a link to one,
// as /dev/stdout is) is written through that descriptor at its own offset,
// O_APPEND kept, whatever it is open on (EBADF where it is not open for
// writing). A folder, or a file without write permission (for root too), is
// refused. SIGINT, SIGTERM or SIGHUP during the call, where it would end the
// process outright, removes the temporary file first and still ends it so;
// a disposition the program set itself is left alone. One call at a time.
// write(file, context) puts the bytes and says whether it could. False, with
// errno saying why, on any failure; every existing file and node is then as
// it was (bytes put through a descriptor, device or FIFO stay put), and no
// temporary file is left.
bool output_write(const char *path, bool (*write)(std::FILE *file, void *context), void *context);
// The pieces, one after another.
bool output_write_bytes(const char *path, const std::string_view *pieces, size_t count);
// Removes the temporary file of an output_write under way, if any: for a
// process that must end at once (out of memory). Safe in a signal handler.
void output_abandon();
