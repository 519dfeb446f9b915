// Drawing huge host names with the shipped font on the headless frame: a name
// of 20 MB of line breaks where a selected host's name sits (by the view
// centre) and from far above, and 1 MB names from far off in every direction,
// each as one long line and as lines of 20 characters. The help line is the
// everyday text beside them.
#include "display/display.h"
#include "platform/headless.h"
#include "text/text.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

char instance;

// The shipped font on a headless frame of 3 bytes a pixel, the format the
// display takes first.
void open_once()
{
    static bool opened = false;
    if (!opened) {
        opened = true;
        headless_start("", nullptr);
        open_display(&instance, 800, 600, "bench");
        load_font(ZINTROVA_DATA_DIR "/font.dat", "normal");
    }
}

const std::string &line_breaks_20mb()
{
    static const std::string text(20 << 20, '\n');
    return text;
}

const std::string &one_line_1mb()
{
    static const std::string text(1 << 20, 'W');
    return text;
}

// Glyphs of width 0 in the shipped font: each moves the pen one pixel.
const std::string &narrow_20mb()
{
    static const std::string text(20 << 20, '\x01');
    return text;
}

// Printable bytes, a line break after every 20: lines that never reach the
// right edge from the frame's left half.
std::string printable_lines(size_t bytes)
{
    std::mt19937 random(7);
    std::string t(bytes, ' ');
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = i % 21 == 20 ? '\n' : char(' ' + random() % 95);
    return t;
}

const std::string &lines_1mb()
{
    static const std::string text = printable_lines(1 << 20);
    return text;
}

const std::string &lines_20mb()
{
    static const std::string text = printable_lines(20 << 20);
    return text;
}

void draw(benchmark::State &state, const std::string &text, int32_t x, int32_t y)
{
    open_once();
    for (auto _ : state) {
        draw_text(x, y, text.c_str(), 0x00C080);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

const int32_t far = 1000000000;

} // namespace

static void help_line(benchmark::State &state)
{
    static const std::string text = "Use mouse and buttons to navigate, L to toggle links display";
    draw(state, text, 0, 600 - 14);
}
BENCHMARK(help_line)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(draw, line_breaks_20mb_at_selected_host, line_breaks_20mb(), 402, 304)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, line_breaks_20mb_far_above, line_breaks_20mb(), 402, -far)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, one_line_1mb_far_left, one_line_1mb(), -far, 300)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, one_line_1mb_far_above, one_line_1mb(), 300, -far)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, one_line_1mb_far_below, one_line_1mb(), 300, far)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, one_line_1mb_far_right, one_line_1mb(), far, 300)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, lines_1mb_far_left, lines_1mb(), -far, 300)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, lines_1mb_far_above, lines_1mb(), 300, -far)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, lines_1mb_far_below, lines_1mb(), 300, far)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, lines_1mb_far_right, lines_1mb(), far, 300)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, lines_1mb_far_left_and_above, lines_1mb(), -far, -far)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, lines_1mb_left_of_the_frame, lines_1mb(), -far / 1000, 0)->Unit(benchmark::kMicrosecond);

// The dearest regimes left: many short lines above the frame, each counted;
// a pen that only the exact sum of 20 million narrow glyphs brings to the frame.
BENCHMARK_CAPTURE(draw, lines_20mb_far_above, lines_20mb(), 300, -far)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, narrow_20mb_reaching_the_frame, narrow_20mb(), -(20 << 20) + 300, 300)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
