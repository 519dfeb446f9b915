// Prefix annotations: the load rate of a full routing table (1,000,000
// prefix-to-AS lines) and of delegated statistics shaped as the registries'
// (200,000 records), both made by bench/routing_table.py from a fixed seed,
// and whole frames over the shipped sample map with the routing table and
// without it, in the same run: at the start view, a /8 filling the frame, a
// /16 filling it and a /24 filling it; the annotation pass alone beside them.
#include "viewer/viewer.h"

#include "bench/bench_display.h"

#include "display/display.h"
#include "draw/draw.h"
#include "mapdata/address_geometry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <random>
#include <vector>

namespace {

const std::string bench_dir = ZINTROVA_BENCH_DIR;

// The generated files, made once into the build folder.
std::string annotation_file(const char *name)
{
    const std::string path = bench_dir + "/" + name;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        const std::string make = "python3 '" ZINTROVA_SOURCE_DIR "/bench/routing_table.py' '" + bench_dir + "'";
        if (std::system(make.c_str()) != 0)
            std::abort();
    }
    return path;
}

AnnotationSet read_set(const std::string &path, size_t *bytes)
{
    AnnotationSet set;
    std::string error;
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || !annotation_set_read_fd(&set, fd, path.c_str(), &error))
        std::abort();
    close(fd);
    *bytes = size_t(status.st_size);
    return set;
}

void annotation_load(benchmark::State &state, const char *name)
{
    const std::string path = annotation_file(name);
    size_t bytes = 0, blocks = 0;
    for (auto _ : state) {
        AnnotationSet set = read_set(path, &bytes);
        blocks = set.files[0].blocks.size();
        benchmark::DoNotOptimize(set.files.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
    state.SetItemsProcessed(state.iterations() * int64_t(blocks));
    state.counters["blocks"] = double(blocks);
}
BENCHMARK_CAPTURE(annotation_load, routing_table, "routing-table.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(annotation_load, delegated, "delegated.txt")->Unit(benchmark::kMillisecond);

// The viewer over the shipped sample map, and the routing table read once.
AnnotationSet routing_table;
void open_viewer()
{
    static bool opened = false;
    if (opened)
        return;
    opened = true;
    bench_open_display(800, 600);
    ViewerFiles files{map_load(ZINTROVA_DATA_DIR "/web.dat"), false, {}};
    viewer_load(&files, ZINTROVA_DATA_DIR "/font.dat");
    size_t bytes;
    routing_table = read_set(annotation_file("routing-table.txt"), &bytes);
}

// The views, each centred on the middle of a block of the table's first
// /24 at 10.x: the block named fills the frame's height.
ViewState view_of(int level)
{
    if (level == 0)
        return view_start(600);
    // The whole plane 900 pixels wide: every /16 3.5 pixels a side, the
    // most blocks a frame of this table draws.
    if (level == 4)
        return ViewState{0.5f, 0.5f, 900, 1, 0, 0};
    float x, y;
    plane_position(0x00402A0A, false, &x, &y); // 10.42.64.0
    const float side = std::ldexp(1.0f, -4 * level);
    return ViewState{x + side / 2, y + side / 2, 600 / side, 1, 0, 0};
}

void frame(benchmark::State &state, bool pass_alone)
{
    open_viewer();
    const bool annotated = state.range(1) != 0;
    viewer.view = view_of(int(state.range(0)));
    viewer_annotations = annotated ? routing_table : AnnotationSet{};
    for (auto _ : state) {
        if (pass_alone) {
            annotation_pass();
            annotation_name_pass();
        } else {
            viewer_passes();
            present_and_clear(0);
        }
    }
    state.SetLabel(annotated ? "annotated" : "none");
    viewer_annotations = AnnotationSet{};
}
void whole_frame(benchmark::State &state) { frame(state, false); }
void annotation_layer(benchmark::State &state) { frame(state, true); }

// Levels: 0 the start view, 1 a /8 fills the frame, 2 a /16, 3 a /24, 4
// the plane 900 pixels wide.
BENCHMARK(whole_frame)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->ArgNames({"level", "annotated"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(annotation_layer)->ArgsProduct({{0, 1, 2, 3, 4}, {1}})->ArgNames({"level", "annotated"})
    ->Unit(benchmark::kMicrosecond);

// The layer alone at 2,000 views drawn from a fixed seed, centred anywhere
// in routed space at any zoom from the start view to an address filling the
// frame: the mean and the slowest frame.
void annotation_layer_random_views(benchmark::State &state)
{
    open_viewer();
    viewer_annotations = routing_table;
    std::mt19937 random(1);
    std::vector<ViewState> views;
    for (int i = 0; i < 2000; ++i) {
        float x, y;
        plane_position(key_address(uint32_t(random()) % (223u << 24) + (1u << 24)), false, &x, &y);
        const float zoom = 540 * std::ldexp(1.0f, int(random() % 17)) * (1 + float(random() % 1000) / 1000);
        views.push_back(ViewState{x, y, zoom, 1, 0, 0});
    }
    double slowest = 0, total = 0;
    float slowest_zoom = 0;
    int64_t frames = 0;
    for (auto _ : state)
        for (const ViewState &view : views) {
            viewer.view = view;
            const auto start = std::chrono::steady_clock::now();
            annotation_pass();
            annotation_name_pass();
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (took > slowest)
                slowest_zoom = view.zoom;
            slowest = std::max(slowest, took);
            total += took;
            ++frames;
        }
    state.counters["mean_us"] = total / double(frames) * 1e6;
    state.counters["slowest_us"] = slowest * 1e6;
    state.counters["slowest_zoom"] = double(slowest_zoom);
    viewer_annotations = AnnotationSet{};
}
BENCHMARK(annotation_layer_random_views)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
