// Whole viewer frames on the default back end, the real screen, at the start
// view of the shipped data: the frame rate a user sees. Run in data/ with a
// display; bench/screen_bench.sh gives it an X server of its own. The frame
// is 800 x 600 unless ZINTROVA_SIZE says otherwise (WxH or desktop). Beside
// the blank frame, its floor: one copy and one fill of the frame.
#include "bench/bench_display.h"

#include "viewer/viewer.h"

#include "display/display.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

char instance;

void start_once()
{
    static bool started = false;
    if (started)
        return;
    const char *size = std::getenv("ZINTROVA_SIZE");
    if (size && *size && !viewer_set_size(size))
        std::exit(2);
    started = viewer_start(&instance); // ends the process with 1 without a screen
}

void count_frames(benchmark::State &state)
{
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void viewer_frame_on_the_screen(benchmark::State &state)
{
    start_once();
    viewer.links_shown = uint8_t(state.range(0));
    for (auto _ : state)
        viewer_frame();
    count_frames(state);
}
BENCHMARK(viewer_frame_on_the_screen)->ArgName("links")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Presenting a blank frame only: what the back end costs each frame.
void present_on_the_screen(benchmark::State &state)
{
    start_once();
    for (auto _ : state)
        present_and_clear(0);
    count_frames(state);
}
BENCHMARK(present_on_the_screen)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor of that present: the frame copied once and filled once, at the
// frame's size and the screen's pixel format.
void frame_copy_and_fill_floor(benchmark::State &state)
{
    start_once();
    const size_t bytes = size_t(frame_buffer.pitch) * size_t(frame_buffer.height);
    bench_copy_and_fill(state, bytes);
    state.counters["bytes_per_pixel"] = frame_buffer.bytes_per_pixel;
}
BENCHMARK(frame_copy_and_fill_floor)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
