// Loading a large sample map (1,000,000 hosts, 3,000,000 links): time per
// load, heap in use (all of it, and beyond the names), resident memory beyond
// the names and peak resident memory per host. The map is made once by
// `zintrova-map sample`. With ZINTROVA_BENCH_MAP naming a map file,
// `map_load_given` loads that file once instead (bench/scale.sh).
#include "mapdata/mapdata.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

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

static double resident_bytes()
{
    long pages = 0, resident = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        std::abort();
    std::fclose(statm);
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Large blocks come from mmap, which uordblks leaves out.
static size_t heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

static void load(benchmark::State &state, const std::string &path)
{
    const long peak_before = peak_resident_kib();
    double in_use = 0, resident = 0, names = 0;
    int32_t nodes = 0, links = 0;
    bool first = true;
    for (auto _ : state) {
        const size_t heap_before = heap_in_use();
        const double resident_before = resident_bytes();
        MapGraph *graph = map_load(path.c_str());
        const double heap_after = double(heap_in_use());
        state.PauseTiming();
        // Memory from the first load, as the viewer makes its one: later ones
        // reuse what the heap kept of the loads before.
        if (first) {
            in_use = heap_after - double(heap_before);
            resident = resident_bytes() - resident_before;
        }
        first = false;
        nodes = graph->nodes.count;
        links = graph->links.count;
        names = 0;
        for (int32_t i = 0; i < nodes; ++i)
            names += double(std::strlen(graph->node_data[i].name) + 1);
        map_free(graph);
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
    state.counters["links"] = links;
    state.counters["name_bytes_per_host"] = names / nodes;
    state.counters["heap_bytes_per_host"] = in_use / nodes;
    state.counters["heap_bytes_per_host_beyond_names"] = (in_use - names) / nodes;
    state.counters["rss_bytes_per_host_beyond_names"] = (resident - names) / nodes;
    state.counters["peak_rss_bytes_per_host"] = double(peak_resident_kib() - peak_before) * 1024 / nodes;
    state.SetItemsProcessed(state.iterations() * nodes);
}

static void map_load_sample(benchmark::State &state) { load(state, sample_path()); }
BENCHMARK(map_load_sample)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (const char *given = std::getenv("ZINTROVA_BENCH_MAP"))
        benchmark::RegisterBenchmark("map_load_given", [given](benchmark::State &state) { load(state, given); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
