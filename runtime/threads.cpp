// The frame's workers: a generation count under one lock wakes them for a
// batch, whose tasks they take by an atomic counter; the caller takes tasks
// too and waits for the last to finish.
#include "runtime/threads.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

#include <pthread.h>

namespace {

struct FrameWorkers {
    std::mutex lock;
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;
    uint64_t generation = 0;
    // The batch: read by workers only after the generation moved under the lock.
    uint32_t tasks = 0, active = 0; // active: the threads (beyond the caller) joining this batch
    void (*task)(void *, uint32_t) = nullptr;
    void *context = nullptr;
    std::atomic<uint32_t> next{0};
    uint32_t running = 0; // workers still inside the batch, under the lock
    size_t ready = 0;     // workers waiting in their loop, under the lock
};

// Never destroyed: workers may still wait on it while the process exits.
FrameWorkers &workers = *new FrameWorkers;

void take_tasks(FrameWorkers &w)
{
    for (uint32_t i = w.next.fetch_add(1, std::memory_order_relaxed); i < w.tasks;
         i = w.next.fetch_add(1, std::memory_order_relaxed))
        w.task(w.context, i);
}

void worker_loop(uint32_t number)
{
    FrameWorkers &w = workers;
    std::unique_lock<std::mutex> hold(w.lock);
    uint64_t seen = w.generation;
    ++w.ready;
    w.finished.notify_all();
    for (;;) {
        w.wake.wait(hold, [&] { return w.generation != seen; });
        seen = w.generation;
        if (number >= w.active)
            continue;
        hold.unlock();
        take_tasks(w);
        hold.lock();
        if (--w.running == 0)
            w.finished.notify_one();
    }
}

// A forked child has none of its parent's threads: it forgets them (their
// records are left as they are, never joined) and starts its own when asked.
// Forks happen between batches, with the lock free.
void forget_workers_in_child()
{
    new (&workers) FrameWorkers;
}

} // namespace

bool frame_workers_parse(const char *text, uint32_t *threads)
{
    // Digits alone: no sign, space or base prefix slips through strtol.
    if (!text || *text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || n < 1 || n > 64)
        return false;
    *threads = uint32_t(n);
    return true;
}

uint32_t frame_workers_wanted()
{
    uint32_t threads = 0;
    if (frame_workers_parse(std::getenv("ZINTROVA_THREADS"), &threads))
        return threads;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

void frame_workers_start(uint32_t threads)
{
    FrameWorkers &w = workers;
    static const bool forgetting = pthread_atfork(nullptr, nullptr, forget_workers_in_child) == 0;
    (void)forgetting;
    std::unique_lock<std::mutex> hold(w.lock);
    while (w.threads.size() + 1 < threads)
        w.threads.emplace_back(worker_loop, uint32_t(w.threads.size()));
    // Started means waiting in the loop: a thread's own setting up (its
    // stack, the runtime's records of it) is over before the caller goes on.
    w.finished.wait(hold, [&] { return w.ready == w.threads.size(); });
}

void frame_workers_run(uint32_t threads, uint32_t tasks, void (*task)(void *, uint32_t), void *context)
{
    FrameWorkers &w = workers;
    const uint32_t helpers = std::min(threads, tasks) > 1 ? std::min(threads, tasks) - 1 : 0;
    if (helpers == 0) {
        for (uint32_t i = 0; i < tasks; ++i)
            task(context, i);
        return;
    }
    frame_workers_start(helpers + 1);
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.tasks = tasks;
        w.task = task;
        w.context = context;
        w.active = helpers;
        w.running = helpers;
        w.next.store(0, std::memory_order_relaxed);
        ++w.generation;
    }
    w.wake.notify_all();
    take_tasks(w);
    std::unique_lock<std::mutex> hold(w.lock);
    w.finished.wait(hold, [&] { return w.running == 0; });
}
