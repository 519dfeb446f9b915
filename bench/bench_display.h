// What the frame benchmarks share: the headless display they draw into,
// opened once a process, with the shipped font, and the floor of a present.
#pragma once

#include "display/display.h"
#include "platform/headless.h"
#include "text/text.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Opens the headless display of width x height once (later calls do
// nothing) and loads the shipped font as "normal".
inline void bench_open_display(int32_t width, int32_t height)
{
    static bool opened = false;
    static char instance;
    if (opened)
        return;
    opened = true;
    std::string error;
    headless_start("", &error);
    open_display(&instance, width, height, "bench");
    load_font(ZINTROVA_DATA_DIR "/font.dat", "normal");
}

// The floor of a present and clear, timed into `state`: a frame of `bytes`
// copied once to a screen and filled once.
inline void bench_copy_and_fill(benchmark::State &state, size_t bytes)
{
    std::vector<uint8_t> frame(bytes, 1), screen(bytes, 2);
    for (auto _ : state) {
        std::memcpy(screen.data(), frame.data(), bytes);
        std::memset(frame.data(), 0, bytes);
        benchmark::DoNotOptimize(screen.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
