// The per-frame passes on a large generated map: 1,000,000 hosts and
// 3,000,000 links, random but seeded, drawn into an 800 x 600 frame in memory.
#include "viewer/viewer.h"

#include "draw/draw.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int32_t host_count = 1000000, link_count = 3000000;
std::vector<uint8_t> frame_memory;

// A linear congruential step modulo 2^64. The low bits of such a state repeat after short periods,
// so only the top 31 are returned; every result is below 2^31.
uint32_t next(uint64_t *state)
{
    *state = *state * 6364136223846793005u + 1442695040888963407u;
    return uint32_t(*state >> 33);
}

void set_up_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    frame_memory.assign(800 * 3 * 600, 0);
    // Points into frame_memory, with a pitch of 800 * 3 = 2400 bytes, so the vector must not be
    // resized from here on.
    frame_buffer = FrameBuffer{frame_memory.data(), 800 * 3, 800, 600, 3, 0, 0};
    select_pixel_routines();
    viewer.map = map_create();
    uint64_t seed = 1;
    for (int32_t i = 0; i < host_count; ++i) {
        MapNode node{next(&seed), static_cast<char *>(std::calloc(1, 1))};
        grow_array_add(&viewer.map->nodes, &node);
    }
    for (int32_t i = 0; i < link_count; ++i) {
        // Braces evaluate left to right, so the two draws come in a fixed order and the seed gives
        // the same links with each compiler. A link to itself or a repeated pair can occur.
        MapLink link{int32_t(next(&seed) % host_count), int32_t(next(&seed) % host_count)};
        grow_array_add(&viewer.map->links, &link);
    }
    link_distances_create();
    viewer.view = view_start(600);
}

void link_pass_on_a_large_map(benchmark::State &state)
{
    set_up_once();
    viewer.links_shown = 1;
    int32_t drawn = 0;
    for (auto _ : state) {
        // Choosing the root, blanking the frame and the label pass stay off the clock; only
        // link_pass is timed.
        state.PauseTiming();
        viewer.selected_node = 12345;
        std::memset(frame_memory.data(), 0, frame_memory.size());
        label_pass(); // resets the distances with the root
        state.ResumeTiming();
        link_pass();
    }
    // Reads what the last iteration left; 255 marks a link not reached.
    for (int32_t i = 0; i < link_count; ++i)
        drawn += viewer.link_hops[i] != 255;
    state.counters["links_drawn"] = drawn;
    // The inverted rate is time over count: one iteration of 0.03 s over 3,000,000 links gives
    // 1e-8, or 10 ns a link.
    state.counters["seconds_per_link"] = benchmark::Counter(double(link_count) * double(state.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(link_pass_on_a_large_map)->Unit(benchmark::kMillisecond);

void node_pass_on_a_large_map(benchmark::State &state)
{
    set_up_once();
    for (auto _ : state) {
        node_pass();
        // Makes the compiler treat the pixels as read, so their writes are not dropped.
        benchmark::ClobberMemory();
    }
    state.counters["seconds_per_host"] = benchmark::Counter(double(host_count) * double(state.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(node_pass_on_a_large_map)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
