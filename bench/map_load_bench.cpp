// Loading a large sample map (1,000,000 hosts, 3,000,000 links): time per
// load, and heap in use (all of it, and beyond the names) and peak resident
// memory per host. The map is made once by `zintrova-map sample`.
#include "mapdata/mapdata.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <sys/resource.h>

static const int hosts = 1000000;

static std::string sample_path()
{
    static std::string path;
    if (path.empty()) {
        path = ZINTROVA_BENCH_DIR "/sample-load.dat";
        const std::string command = std::string("'") + ZINTROVA_MAP_TOOL + "' sample --hosts " +
                                    std::to_string(hosts) + " --links " + std::to_string(3 * hosts) +
                                    " --seed 1 -o " + path + " 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
    return path;
}

static long peak_resident_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

static void map_load_sample(benchmark::State &state)
{
    const std::string path = sample_path();
    const long peak_before = peak_resident_kib();
    size_t in_use = 0, names = 0;
    int32_t nodes = 0, links = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        MapGraph *graph = map_load(path.c_str());
        in_use = mallinfo2().uordblks - before;
        nodes = graph->nodes.count;
        links = graph->links.count;
        state.PauseTiming();
        names = 0;
        for (int32_t i = 0; i < nodes; ++i)
            names += malloc_usable_size(graph->node_data[i].name) + sizeof(size_t); // with its chunk header
        state.ResumeTiming();
        state.PauseTiming();
        map_free(graph);
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
    state.counters["links"] = links;
    state.counters["heap_bytes_per_host"] = double(in_use) / nodes;
    state.counters["heap_bytes_per_host_beyond_names"] = double(in_use - names) / nodes;
    state.counters["peak_rss_bytes_per_host"] = double(peak_resident_kib() - peak_before) * 1024 / nodes;
    state.SetItemsProcessed(state.iterations() * nodes);
}
BENCHMARK(map_load_sample)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
