// What a frame costs on sample maps of 0, 10,000, 100,000 and 1,000,000
// hosts (links three times the hosts), of 10,000,000 hosts and as many links,
// and of the 1,000,000-host map with 5,000,000 links more between two hosts,
// on the headless back end with no pacing: the whole frame and each pass, at
// the start view, at a deep zoom where marks are circles, and with links
// shown from a root of typical degree and from the busiest host, at the
// start zoom and deep. Every figure is also given as its ratio to a
// floor measured in the same run: one streaming read of the arrays the frame
// must read (the nodes; the links where they are shown), then clearing and
// copying the frame buffer. The frame is 800 x 600 unless ZINTROVA_SIZE says
// otherwise, as it does for the viewer. The link drawing alone is timed both
// as the viewer draws (link_draw_only) and from the first link with the
// coverage mask (link_draw_covered).
#include "viewer/node_internal.h"
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include "bench/bench_display.h"

#include "display/display.h"
#include "platform/headless.h"
#include "text/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct MapCase {
    int32_t hosts;
    int64_t links;
    int32_t duplicates; // links more, both ways, between the typical root and a neighbour
};
const MapCase map_cases[] = {{0, 0, 0},
                             {10000, 30000, 0},
                             {100000, 300000, 0},
                             {1000000, 3000000, 0},
                             {10000000, 10000000, 0},
                             {1000000, 3000000, 5000000}};

std::string map_name(const MapCase &m)
{
    std::string name = "hosts:" + std::to_string(m.hosts);
    if (m.links != 3 * int64_t(m.hosts))
        name += "/links:" + std::to_string(m.links);
    if (m.duplicates > 0)
        name += "/duplicates:" + std::to_string(m.duplicates);
    return name;
}

// Each map's viewer state (map, hop arrays), the link pass's own and the
// roots, kept so that maps can be taken in turn without loading them again.
struct Loaded {
    Viewer viewer;
    NodePassState nodes; // the node pass's own, beside the viewer's
    LinkPassState links;
    int32_t typical_root, busiest_root;
};
std::map<std::string, Loaded> loaded;
std::string current_map;
int32_t typical_root = -1, busiest_root = -1;

void open_once()
{
    int32_t width = 800, height = 600;
    const char *size = std::getenv("ZINTROVA_SIZE");
    if (size && *size && !viewer_parse_size(size, &width, &height))
        std::abort();
    bench_open_display(width, height);
}

// A host's links, as the viewer lists them (a link to itself counts twice).
int32_t degree_of(int32_t host) { return int32_t(link_pass_state.link_start[host + 1] - link_pass_state.link_start[host]); }

// The host of median degree among linked hosts, and the busiest.
int32_t root_of(bool busiest)
{
    const int32_t nodes = viewer.map->nodes.count;
    if (nodes == 0)
        return -1;
    std::vector<std::pair<int32_t, int32_t>> linked; // degree, host
    for (int32_t i = 0; i < nodes; ++i)
        if (degree_of(i) > 0)
            linked.push_back({degree_of(i), i});
    if (busiest)
        return std::max_element(linked.begin(), linked.end())->second;
    std::nth_element(linked.begin(), linked.begin() + ptrdiff_t(linked.size() / 2), linked.end());
    return linked[linked.size() / 2].second;
}

void use_map(const MapCase &m)
{
    open_once();
    const std::string name = map_name(m);
    if (name == current_map)
        return;
    if (!current_map.empty())
        loaded[current_map] = Loaded{viewer, node_pass_state, link_pass_state, typical_root, busiest_root};
    current_map = name;
    if (auto found = loaded.find(name); found != loaded.end()) {
        viewer = found->second.viewer;
        node_pass_state = found->second.nodes;
        link_pass_state = found->second.links;
        typical_root = found->second.typical_root;
        busiest_root = found->second.busiest_root;
        return;
    }
    const std::string path = ZINTROVA_BENCH_DIR "/sample-" + std::to_string(m.hosts) + "-" + std::to_string(m.links) + ".dat";
    const std::string command = std::string("'") + ZINTROVA_MAP_TOOL + "' sample --hosts " + std::to_string(m.hosts) +
                                " --links " + std::to_string(m.links) + " --seed 1 -o " + path + " 2>/dev/null";
    if (m.hosts > 0 && std::system(("test -s '" + path + "' || " + command).c_str()) != 0)
        std::abort();
    viewer = Viewer{};
    node_pass_state = NodePassState{};
    link_pass_state = LinkPassState{};
    viewer.map = map_load(m.hosts > 0 ? path.c_str() : "/nonexistent/web.dat");
    viewer.selected_node = -1;
    viewer_map_prepare();
    typical_root = root_of(false);
    if (m.duplicates > 0 && typical_root >= 0) {
        // The typical root's first neighbour, linked to it again and again.
        const LinkPassState &links = link_pass_state;
        const int32_t other = int32_t(links.node_links[links.link_start[typical_root]].other & host_link_host);
        viewer_map_release();
        for (int32_t k = 0; k < m.duplicates; ++k) {
            const MapLink link = k % 2 ? MapLink{other, typical_root} : MapLink{typical_root, other};
            grow_array_add(&viewer.map->links, &link);
        }
        viewer_map_prepare();
    }
    busiest_root = root_of(true);
}

enum Scene { start_view, deep_zoom, links_typical, links_busiest, links_typical_deep, links_busiest_deep };
const char *const scene_names[] = {"start",         "deep",          "links_typical",
                                   "links_busiest", "links_typical_deep", "links_busiest_deep"};
bool scene_links(Scene scene) { return scene >= links_typical; }

// Puts the camera and the links flag as the scene has them, and draws one
// frame so that the root is chosen as the viewer would choose it.
void set_scene(Scene scene)
{
    viewer.view = view_start(frame_buffer.height);
    viewer.links_shown = scene_links(scene);
    const int32_t root = scene == links_busiest || scene == links_busiest_deep ? busiest_root : typical_root;
    if (scene != start_view && root >= 0) {
        float x, y;
        plane_position(viewer.map->node_data[root].address, true, &x, &y);
        viewer.view.centre_x = x;
        viewer.view.centre_y = y;
        if (scene == deep_zoom || scene == links_typical_deep || scene == links_busiest_deep)
            viewer.view.zoom = 1 << 21; // cells of 32 pixels
    }
    viewer_passes();
    present_and_clear(0);
}

// The floor for this map: the arrays a frame must read, read once, then the
// frame buffer cleared and copied; the fastest of several runs.
double floor_seconds(bool links)
{
    static std::vector<uint8_t> screen(size_t(frame_buffer.pitch) * size_t(frame_buffer.height));
    double best = 1e9;
    for (int run = 0; run < 20; ++run) {
        const auto begin = Clock::now();
        uint64_t sum = 0;
        const uint64_t *words = reinterpret_cast<const uint64_t *>(viewer.map->node_data);
        for (size_t i = 0, n = size_t(viewer.map->nodes.count) * sizeof(MapNode) / 8; i < n; ++i)
            sum += words[i];
        if (links) {
            words = reinterpret_cast<const uint64_t *>(viewer.map->link_data);
            for (size_t i = 0, n = size_t(viewer.map->links.count) * sizeof(MapLink) / 8; i < n; ++i)
                sum += words[i];
        }
        benchmark::DoNotOptimize(sum);
        std::memset(frame_buffer.pixels, 0, screen.size());
        benchmark::ClobberMemory();
        std::memcpy(screen.data(), frame_buffer.pixels, screen.size());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - begin).count());
    }
    return best;
}

// What one benchmark times: the whole frame, one pass, or the floor.
// The whole frame twice: as the viewer draws it, keeping the walk while the
// root stays, and walking every frame as before that was kept.
enum Stage {
    frame_stage,
    frame_walking_stage,
    link_stage,
    link_draw_stage,
    link_draw_covered_stage,
    outline_stage,
    node_stage,
    label_stage,
    present_stage,
    floor_stage
};
const char *const stage_names[] = {"frame",      "frame_walking", "link_pass", "link_draw_only", "link_draw_covered",
                                  "outline_pass", "node_pass",   "label_pass", "present",        "floor"};

bool draw_every_frame()
{
    const char *every = std::getenv("ZINTROVA_DRAW_EVERY_FRAME");
    return every && std::strcmp(every, "1") == 0;
}

void frame_cost(benchmark::State &state, MapCase map_case, Scene scene, Stage stage)
{
    use_map(map_case);
    set_scene(scene);
    const double floor = floor_seconds(viewer.links_shown);
    const int32_t root = viewer.selected_node;
    double total = 0;
    for (auto _ : state) {
        // The state a frame starts from: distances reset with the root, as
        // in the first frame of a root (and, to draw them alone, the links
        // found).
        const bool draw_alone = stage == link_draw_stage || stage == link_draw_covered_stage;
        if (stage == link_stage || draw_alone) {
            viewer.selected_node = root;
            link_pass_state.keep_walk = false;
            label_pass();
            link_pass_state.keep_walk = true;
            if (draw_alone)
                link_pass();
        }
        link_pass_state.keep_walk = stage != frame_walking_stage;
        // Only the whole frame keeps its link layer, as the viewer does
        // (ZINTROVA_DRAW_EVERY_FRAME=1: not even there); the passes alone
        // draw every time.
        link_pass_state.keep_layer = stage == frame_stage && !draw_every_frame();
        // The label pass of a frame puts back what its link pass reached.
        if (stage == label_stage && viewer.links_shown) {
            viewer.selected_node = root;
            label_pass();
            link_pass();
        }
        const auto begin = Clock::now();
        switch (stage) {
        case frame_stage:
        case frame_walking_stage:
            viewer_passes();
            present_and_clear(0);
            break;
        case link_stage: link_pass(); break;
        case link_draw_stage: link_pass_draw(); break;
        case link_draw_covered_stage:
            link_pass_state.front_to_back = true;
            link_pass_draw();
            link_pass_state.front_to_back = false;
            break;
        case outline_stage: outline_pass(); break;
        case node_stage: node_pass(); break;
        case label_stage: label_pass(); break;
        case present_stage: present_and_clear(0); break;
        case floor_stage: break;
        }
        benchmark::ClobberMemory();
        const double seconds =
            stage == floor_stage ? floor : std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    link_pass_state.keep_walk = true;
    link_pass_state.keep_layer = true;
    state.counters["x_floor"] = total / double(state.iterations()) / floor;
    state.counters["root_degree"] = root >= 0 ? degree_of(root) : 0;
    if (viewer.links_shown && (stage == link_stage || stage == link_draw_stage || stage == frame_stage ||
                               stage == frame_walking_stage)) {
        // What a fresh link pass from the root reaches.
        viewer.selected_node = root;
        label_pass();
        link_pass();
        int64_t reached = 0, drawn = 0;
        for (int32_t i = 0; i < viewer.map->links.count; ++i)
            reached += viewer.link_hops[i] != 255;
        int64_t lines = 0;
        for (int32_t i = 0; i < viewer.map->links.count; i += 64) {
            drawn += std::popcount(link_pass_state.draw_bits[i / 64]);
            lines += std::popcount(link_pass_state.draw_bits[i / 64] & ~link_pass_state.draw_skip[i / 64]);
        }
        // Reached; left once parallel links are one; drawn once those whose
        // lines others cover are gone.
        state.counters["links_reached"] = double(reached);
        state.counters["links_distinct"] = double(drawn);
        state.counters["lines_drawn"] = double(lines);
    }
}

void register_all()
{
    for (const MapCase &m : map_cases)
        for (const Scene scene :
             {start_view, deep_zoom, links_typical, links_busiest, links_typical_deep, links_busiest_deep}) {
            if ((m.hosts == 0 && scene != start_view) || (m.duplicates > 0 && !scene_links(scene)))
                continue;
            for (const Stage stage : {floor_stage, frame_stage, frame_walking_stage, link_stage, link_draw_stage,
                                      link_draw_covered_stage, outline_stage, node_stage, label_stage, present_stage}) {
                if ((stage == link_stage || stage == link_draw_stage || stage == link_draw_covered_stage ||
                     stage == frame_walking_stage) &&
                    !scene_links(scene))
                    continue;
                const std::string name =
                    std::string(stage_names[stage]) + "/" + map_name(m) + "/" + scene_names[scene];
                benchmark::RegisterBenchmark(name.c_str(), frame_cost, m, scene, stage)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.2)
                    // This kind of machine is noisy: with repetitions, the
                    // fastest run is the figure to read.
                    ->ComputeStatistics("min", [](const std::vector<double> &v) {
                        return *std::min_element(v.begin(), v.end());
                    });
            }
        }
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
