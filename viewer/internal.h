// What the passes' own files share inside viewer/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

// Called by viewer_map_prepare once the map is loaded: each pass's arrays,
// sized by the map and kept for the run; the releases free them and clear
// the pointers.
void link_pass_prepare();
void link_pass_release();
void node_pass_prepare();
void node_pass_release();

// Run by label_pass every frame: puts back what the last walk reached and
// roots the next frame's distances at the selected host.
void link_distances_reset();

// The threads a preparation step over `items` runs on: one below a million
// (starting threads would cost more than they save), else up to eight.
inline uint32_t prepare_workers(int64_t items)
{
    return items < 1000000 ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Runs step(from, to) over `workers` shares of 0 .. count, the calling
// thread taking the first, and returns once every share is done.
template <typename Step>
void prepare_on_threads(uint32_t workers, int64_t count, const Step &step)
{
    std::vector<std::thread> threads;
    for (uint32_t w = 1; w < workers; ++w)
        threads.emplace_back(step, count * w / workers, count * (w + 1) / workers);
    step(int64_t(0), count / workers);
    for (std::thread &thread : threads)
        thread.join();
}
