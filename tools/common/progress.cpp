// Progress lines for a tool's long work, on stderr: none for a task done
// within a second, then at most one a second and a closing line.
#include "tools/common/tools_common.h"

#include <algorithm>
#include <cstdio>

Progress progress_start(const char *task, const char *unit, int64_t total)
{
    return Progress{task, unit, total, 0, std::chrono::steady_clock::now() + std::chrono::seconds(1), false};
}

// "1 line read", "2 lines read": the unit's first word is its plural noun.
static std::string counted(const Progress *progress, int64_t count)
{
    std::string unit = progress->unit;
    const size_t noun_end = std::min(unit.find(' '), unit.size());
    if (count == 1 && noun_end > 0 && unit[noun_end - 1] == 's')
        unit.erase(noun_end - 1, 1);
    return tool_printf("%lld %s", static_cast<long long>(count), unit.c_str());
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
        tool_report("%s: %lld of %s", progress->task, static_cast<long long>(done),
                    counted(progress, progress->total).c_str());
    else
        tool_report("%s: %s", progress->task, counted(progress, done).c_str());
}

void progress_end(const Progress *progress, int64_t done)
{
    if (progress->shown)
        tool_report("%s: %s, done", progress->task, counted(progress, done).c_str());
}
