// The fixed cost of a frame on the headless back end (present, copy to the
// screen, clear) beside its floor (one copy of the frame and one fill), and
// the pixel routines of both formats.
#include "bench/bench_display.h"

#include "display/display.h"
#include "platform/headless.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

static char instance;

static void open(int bytes_per_pixel)
{
    headless_start(bytes_per_pixel == 4 ? "fault mode24\n" : "", nullptr);
    open_display(&instance, 800, 600, "bench");
}

static void present_and_clear_frame(benchmark::State &state)
{
    open(int(state.range(0)));
    for (auto _ : state)
        present_and_clear(0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(present_and_clear_frame)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

// The least a present and clear can move: the frame copied once to the
// screen and filled once, rows packed, as the headless surfaces hold them.
static void frame_copy_and_fill_floor(benchmark::State &state)
{
    const size_t bytes = size_t(800) * 600 * size_t(state.range(0));
    bench_copy_and_fill(state, bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(frame_copy_and_fill_floor)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

static void put_pixel_whole_frame(benchmark::State &state)
{
    open(int(state.range(0)));
    for (auto _ : state) {
        for (int32_t y = 0; y < 600; ++y)
            for (int32_t x = 0; x < 800; ++x)
                primitives.put_pixel(x, y, Colour(x ^ y));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 800 * 600);
}
BENCHMARK(put_pixel_whole_frame)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

static void outline_rect_nested(benchmark::State &state)
{
    open(int(state.range(0)));
    for (auto _ : state) {
        for (int32_t i = 0; i < 300; ++i)
            primitives.outline_rect(i - 10, i - 10, 820 - 2 * i, 620 - 2 * i, 0x8060);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(outline_rect_nested)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
