// The viewer at internet scale: a sample map of ZINTROVA_SCALE_HOSTS hosts
// (1,000,000 unless set) and as many links (or the map ZINTROVA_SCALE_MAP
// names), loaded and prepared once, then
// whole headless frames at the start view, at a mid zoom (a /16 filling the
// screen), at a deep zoom (circles), with links shown from a root of typical
// degree and from the busiest host, and along a flight that zooms in on the
// typical root with links shown and hidden.
// ZINTROVA_SCALE_VALUES=1 gives the scale map values (the values layer).
// ZINTROVA_WALK_EVERY_FRAME=1 walks the links every frame, as the viewer did
// before it kept the walk while the root stays; ZINTROVA_COUNT_EVERY_FRAME=1
// counts the dots every frame, as it did before a frame of the last one's
// view replayed its marks; ZINTROVA_OPEN_EACH_SLASH24=1 opens the /24s
// crossing pixel edges one by one, as before the scans of a /16's keys. Also the load itself (time, and resident memory beyond the names' bytes),
// the empty map's start view, and the map of 1,000,000 hosts on one address,
// zoomed in.
// bench/scale.sh runs it at 100,000,000 hosts; scripts/test.sh at the default.
#include "viewer/node_internal.h"
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include "bench/bench_display.h"

#include "display/display.h"
#include "platform/headless.h"
#include "text/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
namespace {

using Clock = std::chrono::steady_clock;


int64_t scale_hosts()
{
    const char *set = std::getenv("ZINTROVA_SCALE_HOSTS");
    return set ? std::strtoll(set, nullptr, 10) : 1000000;
}

double resident_bytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Makes the map once (kept beside the benchmarks), loads and prepares it.
struct Loaded {
    Viewer state;
    NodePassState nodes; // the node pass's own, beside the viewer's
    LinkPassState link_state;
    double load_seconds, prepare_seconds, resident_beyond_names;
    int64_t hosts, links;
};

// Makes a loaded map the one the passes draw. The one drawn until now gets
// back what its frames left (the hops, and the link pass's record of them),
// so that taking it again carries on from where it was.
Loaded *in_use;
void use(Loaded &loaded)
{
    if (in_use) {
        in_use->state = viewer;
        in_use->nodes = node_pass_state;
        in_use->link_state = link_pass_state;
    }
    in_use = &loaded;
    viewer = loaded.state;
    node_pass_state = loaded.nodes;
    link_pass_state = loaded.link_state;
    // ZINTROVA_WALK_EVERY_FRAME=1: the link pass walks every frame, as it
    // did before the walk was kept while the root stays.
    const char *walk = std::getenv("ZINTROVA_WALK_EVERY_FRAME");
    link_pass_state.keep_walk = !(walk && std::strcmp(walk, "1") == 0);
    // ZINTROVA_DRAW_EVERY_FRAME=1: the link pass draws every frame, keeping
    // no layer for the next frame drawn for the same.
    const char *draw = std::getenv("ZINTROVA_DRAW_EVERY_FRAME");
    link_pass_state.keep_layer = !(draw && std::strcmp(draw, "1") == 0);
    // ZINTROVA_COUNT_EVERY_FRAME=1: the dots are counted every frame, as
    // they were before a frame of the last one's view replayed its marks.
    const char *count = std::getenv("ZINTROVA_COUNT_EVERY_FRAME");
    node_pass_state.replay_marks = !(count && std::strcmp(count, "1") == 0);
    // ZINTROVA_OPEN_EACH_SLASH24=1: the /24s crossing pixel edges are opened
    // one by one, as they were before the scans of a /16's keys.
    const char *open = std::getenv("ZINTROVA_OPEN_EACH_SLASH24");
    node_pass_state.key_scans = !(open && std::strcmp(open, "1") == 0);
}

// ZINTROVA_SCALE_VALUES=1: the scale map with a value a host (--values),
// seeded and heavy-tailed (Pareto, shape 1.2, from 1 up), made in memory
// once the map is loaded; the other maps go without.
bool values_wanted;
void make_values(int32_t hosts)
{
    std::mt19937_64 random(1);
    double *values = static_cast<double *>(heap_alloc(size_t(std::max(hosts, 1)) * sizeof(double)));
    for (int32_t i = 0; i < hosts; ++i)
        values[i] = std::pow(1 - double(random() >> 11) * 0x1p-53, -1 / 1.2);
    viewer_values = ViewerValues{values, false, 0, 0};
}

Loaded load_map(const std::string &name, const std::string &make_arguments, const char *make_prefix = "",
                const char *given = nullptr)
{
    const std::string path = given ? given : ZINTROVA_BENCH_DIR "/" + name + ".dat";
    if (!given && access(path.c_str(), R_OK) != 0) {
        const std::string command = std::string(make_prefix) + "'" + ZINTROVA_MAP_TOOL + "' " + make_arguments + " -o " + path;
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
    Loaded loaded{};
    const double before = resident_bytes();
    const auto begin = Clock::now();
    viewer = Viewer{};
    node_pass_state = NodePassState{};
    link_pass_state = LinkPassState{};
    viewer.map = map_load(path.c_str());
    viewer.selected_node = -1;
    if (values_wanted)
        make_values(viewer.map->nodes.count);
    const auto loaded_at = Clock::now();
    viewer_map_prepare();
    loaded.load_seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    loaded.prepare_seconds = std::chrono::duration<double>(Clock::now() - loaded_at).count();
    double names = 0;
    for (int32_t i = 0; i < viewer.map->nodes.count; ++i)
        names += double(std::strlen(viewer.map->node_data[i].name) + 1);
    loaded.resident_beyond_names = resident_bytes() - before - names;
    loaded.hosts = viewer.map->nodes.count;
    loaded.links = viewer.map->links.count;
    loaded.state = viewer;
    loaded.nodes = node_pass_state;
    loaded.link_state = link_pass_state;
    return loaded;
}

void open_once() { bench_open_display(800, 600); }

// The host of median degree among linked hosts, or the busiest.
int32_t typical_root(bool busiest = false)
{
    std::vector<std::pair<int32_t, int32_t>> linked; // degree, host
    for (int32_t i = 0; i < viewer.map->nodes.count; ++i) {
        const int32_t degree = int32_t(link_pass_state.link_start[i + 1] - link_pass_state.link_start[i]);
        if (degree > 0)
            linked.push_back({degree, i});
    }
    if (linked.empty())
        return viewer.map->nodes.count ? 0 : -1;
    if (busiest)
        return std::max_element(linked.begin(), linked.end())->second;
    std::nth_element(linked.begin(), linked.begin() + ptrdiff_t(linked.size() / 2), linked.end());
    return linked[linked.size() / 2].second;
}

void frame() { viewer_passes(), present_and_clear(0); }

// host -2 keeps the camera as it is.
void look_at(int32_t host, float zoom, bool links)
{
    if (host == -2) {
        frame();
        return;
    }
    viewer.view = view_start(600);
    viewer.links_shown = links;
    if (host >= 0) {
        plane_position(viewer.map->node_data[host].address, true, &viewer.view.centre_x, &viewer.view.centre_y);
        viewer.view.zoom = zoom;
    }
    frame(); // chooses the root the next frames draw from
}

// Whole frames of a still camera.
void still_frames(benchmark::State &state, int32_t host, float zoom, bool links)
{
    look_at(host, zoom, links);
    for (auto _ : state) {
        const auto begin = Clock::now();
        frame();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
}

// 300 frames zooming in on the host with the left button held, links shown
// or hidden: the mean and the slowest frame.
void flight(benchmark::State &state, int32_t host, bool links)
{
    double slowest = 0, total = 0;
    for (auto _ : state) {
        look_at(-1, 540, links);
        float x, y;
        plane_position(viewer.map->node_data[host].address, true, &x, &y);
        viewer.view.centre_x = x;
        viewer.view.centre_y = y;
        const auto begin = Clock::now();
        for (int f = 0; f < 300; ++f) {
            const auto start = Clock::now();
            frame();
            view_update(&viewer.view, 800, 600, 400, 300, true, false);
            slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - start).count());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        total += seconds;
        state.SetIterationTime(seconds / 300);
    }
    state.counters["slowest_ms"] = slowest * 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    open_once();
    const int64_t hosts = scale_hosts();
    const std::string n = std::to_string(hosts);
    const char *valued = std::getenv("ZINTROVA_SCALE_VALUES");
    values_wanted = valued && std::strcmp(valued, "1") == 0;
    static Loaded scale = load_map("scale-" + n, "sample --hosts " + n + " --links " + n + " --seed 1 2>/dev/null", "",
                                   std::getenv("ZINTROVA_SCALE_MAP"));
    values_wanted = false;
    static Loaded empty = load_map("", "", "", "/nonexistent/web.dat");
    // The pathological maps: a host whose name is 20 MB of line breaks, one
    // whose name is a 1 MB line, and 5,000,000 links between two hosts.
    static Loaded breaks = load_map("name-of-breaks", "build 2>/dev/null",
                                    "{ printf '10.0.0.1 '; yes '\\x0a' | head -n 20000000 | tr -d '\\n'; } | ");
    static Loaded wide = load_map("name-of-a-megabyte", "build 2>/dev/null",
                                  "{ printf '0.0.0.1 '; head -c 1000000 /dev/zero | tr '\\0' W; } | ");
    static Loaded parallel = load_map("parallel-links", "build 2>/dev/null",
                                      "{ printf 'hosts\\n10.0.0.1\\n10.0.0.2\\nlinks\\n'; yes '0 1' | head -n 5000000; } | ");
    static Loaded crowd = load_map("one-address-1000000", "build 2>/dev/null", "yes 10.1.2.3 | head -n 1000000 | ");
    use(scale);
    const int32_t root = typical_root(), busiest = typical_root(true);

    benchmark::RegisterBenchmark("load_and_prepare", [](benchmark::State &state) {
        for (auto _ : state)
            state.SetIterationTime(scale.load_seconds);
        state.counters["prepare_seconds"] = scale.prepare_seconds;
        state.counters["hosts"] = double(scale.hosts);
        state.counters["links"] = double(scale.links);
        state.counters["resident_beyond_names_per_host_and_link"] =
            scale.resident_beyond_names / double(std::max<int64_t>(scale.hosts, 1));
    })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    const struct {
        const char *name;
        float zoom;
        bool links, centred, busiest;
    } scenes[] = {
        {"start", 540, false, false, false},
        {"mid_zoom_slash16", 153600, false, true, false},
        {"deep_zoom_circles", 1 << 21, false, true, false},
        {"links_typical_root", 540, true, true, false},
        {"links_busiest_root", 540, true, true, true},
    };
    benchmark::RegisterBenchmark("frame/empty_map_start", [](benchmark::State &state) {
        use(empty);
        still_frames(state, -1, 540, false);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
    for (const auto &s : scenes) {
        const auto scene = s;
        benchmark::RegisterBenchmark((std::string("frame/") + scene.name).c_str(), [=](benchmark::State &state) {
            use(scale);
            still_frames(state, !scene.centred ? -1 : scene.busiest ? busiest : root, scene.zoom, scene.links);
        })->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
    }
    benchmark::RegisterBenchmark("frame/one_address_1000000_hosts_zoomed_in", [](benchmark::State &state) {
        use(crowd);
        still_frames(state, 0, 1 << 22, false);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("frame/selected_name_of_20MB_line_breaks", [](benchmark::State &state) {
        use(breaks);
        still_frames(state, 0, 540, false);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("frame/1MB_name_from_far_left", [](benchmark::State &state) {
        use(wide);
        look_at(-1, 540, false);
        // The plane's middle, a billion pixels right of the host, on its row.
        float x, y;
        plane_position(viewer.map->node_data[0].address, false, &x, &y);
        viewer.view.centre_y = y;
        viewer.view.zoom = 1e9f;
        still_frames(state, -2, 0, false);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
    // The typical root's frame with links, its parts apart: the walk (a
    // root's first link pass less its drawing), the drawing alone and the
    // present, on the link pass's threads (ZINTROVA_THREADS, 1 for one).
    benchmark::RegisterBenchmark("links_typical_root_parts", [=](benchmark::State &state) {
        use(scale);
        look_at(root, 540, true);
        double walk = 0, draw = 0, present = 0;
        const bool keep_layer = link_pass_state.keep_layer;
        link_pass_state.keep_layer = false; // a root's first pass draws
        for (auto _ : state) {
            viewer.selected_node = root;
            link_pass_state.keep_walk = false;
            label_pass(); // puts everything back: the next link pass walks anew
            link_pass_state.keep_walk = true;
            const auto begin = Clock::now();
            link_pass();
            const auto walked = Clock::now();
            link_pass_draw();
            const auto drawn = Clock::now();
            present_and_clear(0);
            const auto presented = Clock::now();
            const double first = std::chrono::duration<double>(walked - begin).count();
            const double alone = std::chrono::duration<double>(drawn - walked).count();
            walk += first - alone;
            draw += alone;
            present += std::chrono::duration<double>(presented - drawn).count();
            state.SetIterationTime(first + std::chrono::duration<double>(presented - drawn).count());
        }
        link_pass_state.keep_layer = keep_layer;
        const double runs = double(state.iterations());
        state.counters["walk_ms"] = walk / runs * 1e3;
        state.counters["draw_ms"] = draw / runs * 1e3;
        state.counters["present_ms"] = present / runs * 1e3;
        state.counters["threads"] = double(link_pass_state.draw_threads);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
    benchmark::RegisterBenchmark("frame/5000000_parallel_links_shown", [](benchmark::State &state) {
        use(parallel);
        still_frames(state, 0, 540, true);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
    for (const bool links : {true, false})
        benchmark::RegisterBenchmark(links ? "flight_zooming_in_links_shown" : "flight_zooming_in_links_hidden",
                                     [=](benchmark::State &state) {
                                         use(scale);
                                         flight(state, root, links);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
