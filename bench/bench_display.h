// What the frame benchmarks share: the headless display they draw into,
// opened once a process, with the shipped font.
#pragma once

#include "display/display.h"
#include "platform/headless.h"
#include "text/text.h"

#include <cstdint>
#include <string>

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
