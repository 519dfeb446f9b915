// The preparation's threads: every item of a step run once, whatever the
// number of workers and items.
#include "runtime/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

TEST(PrepareOnThreads, EveryItemRunsOnce)
{
    for (uint32_t workers = 1; workers <= 9; ++workers)
        for (int64_t count : {0, 1, 2, 7, 8, 9, 1000, 65536}) {
            const auto runs = std::make_unique<std::atomic<int>[]>(size_t(count) + 1);
            prepare_on_threads(workers, count, [&](int64_t from, int64_t to) {
                for (int64_t i = from; i < to; ++i)
                    runs[size_t(i)].fetch_add(1);
            });
            for (int64_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[size_t(i)].load(), 1) << workers << " workers, " << count << " items, item " << i;
        }
}

} // namespace
