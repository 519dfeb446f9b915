// The threads a preparation step runs on: how many, and running a step over
// shares of its items on them. For the work done once a map is loaded (the
// host index, each host's links); no frame starts a thread. Uses nothing else
// of ours.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

// The threads a preparation step over `items` runs on: one below a million
// (starting threads would cost more than they save), else up to eight.
inline uint32_t prepare_workers(int64_t items)
{
    return items < 1000000 ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Runs step(from, to) over `workers` (1 or more) shares of 0 .. count, the
// calling thread taking the first, and returns once every share is done.
// Shares are apart and together cover 0 .. count once; step must be safe to
// run on several threads at a time over shares apart.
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
