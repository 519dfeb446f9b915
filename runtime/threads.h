// The threads a preparation step runs on: how many, and running a step over
// shares of its items on them, for the work done once a map is loaded (the
// host index, each host's links); and the frame's workers, started once and
// kept, for the one piece of a frame that is shared out exactly (the link
// lines, by bands of rows). Uses nothing else of ours.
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

// The frame's workers: threads started once and kept for the run (never
// joined: they wait for the next batch until the process ends). Not for
// nesting: one caller at a time.

// Whether `text` is a count of threads for a frame's shared work, a whole
// number from 1 to 64, stored in *threads where it is.
bool frame_workers_parse(const char *text, uint32_t *threads);
// The threads a frame's shared work runs on, the caller's included: the
// environment's ZINTROVA_THREADS where frame_workers_parse takes it (1: no
// other thread), else the machine's cores up to eight.
uint32_t frame_workers_wanted();
// Starts the workers for `threads` threads (the caller's one of them) where
// fewer are running: before the frames, so that no frame starts a thread.
// Throws as std::thread does where one cannot start.
void frame_workers_start(uint32_t threads);
// Runs task(context, i) for every i in 0 .. tasks - 1 on up to `threads`
// threads (the caller's one of them, starting the others at the first call
// that needs them), each task once, and returns when all are done. Tasks
// must be safe to run at once. A thread that cannot start throws as
// std::thread does.
void frame_workers_run(uint32_t threads, uint32_t tasks, void (*task)(void *context, uint32_t index), void *context);
