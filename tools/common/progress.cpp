#include "tools/common/tools_common.h"

#include <cstdio>

Progress progress_start(const char *task, const char *unit, int64_t total)
{
    return Progress{task, unit, total, 0, std::chrono::steady_clock::now() + std::chrono::seconds(1), false};
}

void progress_tick(Progress *progress, int64_t done)
{
    // The clock is read only now and then: ticks come once per record.
    if (done < progress->next_look)
        return;
    progress->next_look = done + 16384;
    const auto now = std::chrono::steady_clock::now();
    if (now < progress->next_line)
        return;
    progress->next_line = now + std::chrono::seconds(1);
    progress->shown = true;
    if (progress->total > 0)
        tool_report("%s: %lld of %lld %s", progress->task, static_cast<long long>(done),
                    static_cast<long long>(progress->total), progress->unit);
    else
        tool_report("%s: %lld %s", progress->task, static_cast<long long>(done), progress->unit);
}

void progress_end(const Progress *progress, int64_t done)
{
    if (progress->shown)
        tool_report("%s: %lld %s, done", progress->task, static_cast<long long>(done), progress->unit);
}
