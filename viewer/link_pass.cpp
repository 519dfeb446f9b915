// The link pass: hop distances from the root by a walk over each host's
// links, and the links they reach drawn in list order from the last (or, the
// same frame, from the first, each pixel written by the first line to reach it).
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include "draw/draw.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

// What one draw_line writes, as far as line_extent tells it from the ends:
// nothing, one pixel (its column and row), or a line from these exact ends.
// The colour is part of it. Equal keys mean equal writes.
struct DrawKey {
    uint32_t colour_kind; // colour, with the kind in bits 24 and up
    uint32_t words[4];
    uint32_t generation; // of the table: an entry of an older one is empty
};
enum : uint32_t { draw_nothing = 0, draw_pixel = 1u << 24, draw_line_kind = 2u << 24 };
// Batches of fewer lines are drawn on the frame's thread: sharing them out
// would cost more than it saves.
constexpr uint32_t line_shared_least = 64;
// A line waiting to be drawn by bands, with the rows it may write
// (line_row_span), so that a band passes over it without cutting it.
struct LineDraw {
    float e[4];
    Colour colour;
    int32_t top, bottom;
};
// The ascending draw set's links whose keys are worked out at a time, on
// the threads: their ends and keys wait in LinkPassState::key_ends and
// key_draws.
constexpr uint32_t link_key_batch = 65536;
// The slots of the table of draws already met.
constexpr uint32_t draw_key_slots = 1u << 16;

// Bits of the draw set: one a link, and one a word of those.
static size_t draw_word_count(int32_t links) { return (size_t(links) + 63) / 64; }
static size_t draw_summary_count(int32_t links) { return (draw_word_count(links) + 63) / 64; }

LinkPassState link_pass_state;

// The coverage mask's words for the frame buffer as it is now.
static size_t coverage_words_for_frame()
{
    const FrameBuffer &fb = frame_buffer;
    if (fb.width <= 0 || fb.height <= 0)
        return 0;
    return size_t((fb.width + 63) / 64) * size_t(fb.height);
}

// Room in the coverage mask for `words`, all of it clear: the frame's size
// is fixed for a run, so this comes once, and again only in tests and
// benchmarks that change it.
static void coverage_make_room(LinkPassState *state, size_t words)
{
    std::free(state->coverage);
    state->coverage = static_cast<uint64_t *>(heap_alloc_zeroed(words, sizeof(uint64_t)));
    state->coverage_room = words;
    state->coverage_used = 0;
}

// Room for the weights of a frame of `height` rows, made with the rest when
// the map is prepared and again only for a taller frame.
static void row_weights_room(LinkPassState *state, int32_t height)
{
    const size_t room = size_t(max_int(height, 0)) + 1;
    if (state->row_weights && room <= state->row_weight_room)
        return;
    std::free(state->row_weights);
    state->row_weights = static_cast<double *>(heap_alloc(room * sizeof(double)));
    state->row_weight_room = room;
}

// Room for the layer of the frame as it is now.
static void link_layer_room(LinkPassState *state)
{
    const FrameBuffer &fb = frame_buffer;
    if (fb.width <= 0 || fb.height <= 0)
        return;
    const size_t bytes = size_t(fb.width) * size_t(max_int(fb.bytes_per_pixel, 1)) * size_t(fb.height);
    if (state->layer && bytes <= state->layer_room)
        return;
    std::free(state->layer);
    state->layer = static_cast<uint8_t *>(heap_alloc(bytes));
    state->layer_room = bytes;
    state->layer_kept = false;
}

void link_pass_prepare()
{
    LinkPassState &state = link_pass_state;
    const int32_t nodes = viewer.map->nodes.count, links = viewer.map->links.count;
    viewer.node_hops = static_cast<uint8_t *>(heap_alloc(size_t(nodes)));
    viewer.link_hops = static_cast<uint8_t *>(heap_alloc(size_t(links)));
    std::memset(viewer.node_hops, 255, size_t(nodes));
    std::memset(viewer.link_hops, 255, size_t(links));
    state.hop_root = -1;
    // A walk adds each host at most once and each run of parallel links at
    // most once (a run holds at least one link no other run reached before),
    // so one item a host and one a link never runs out.
    state.reached_nodes = IndexList{static_cast<int32_t *>(heap_alloc(size_t(nodes) * sizeof(int32_t))), 0, nodes};
    state.reached_runs = static_cast<uint32_t *>(heap_alloc(size_t(links) * sizeof(uint32_t)));
    state.reached_single_count = state.reached_run_count = 0;
    state.reached_hosts_with_runs = 0;
    state.draw_bits = static_cast<uint64_t *>(heap_alloc_zeroed(draw_word_count(links) + 1, sizeof(uint64_t)));
    state.draw_words = static_cast<uint64_t *>(heap_alloc_zeroed(draw_summary_count(links) + 1, sizeof(uint64_t)));
    state.draw_skip = static_cast<uint64_t *>(heap_alloc_zeroed(draw_word_count(links) + 1, sizeof(uint64_t)));
    state.draw_keys = static_cast<DrawKey *>(heap_alloc_zeroed(draw_key_slots, sizeof(DrawKey)));
    state.draw_generation = 0;
    state.draw_threads = frame_workers_wanted();
    state.line_room = uint32_t(std::clamp(links, 1, int32_t(link_line_room)));
    state.lines = static_cast<LineDraw *>(heap_alloc(state.line_room * sizeof(LineDraw)));
    const size_t key_batch = size_t(std::clamp(links, 1, int32_t(link_key_batch)));
    state.key_links = static_cast<int32_t *>(heap_alloc(key_batch * sizeof(int32_t)));
    state.key_ends = static_cast<float(*)[4]>(heap_alloc(key_batch * sizeof(float[4])));
    state.key_draws = static_cast<DrawKey *>(heap_alloc(key_batch * sizeof(DrawKey)));
    state.key_slots = static_cast<uint32_t *>(heap_alloc(key_batch * sizeof(uint32_t)));
    state.key_seen = static_cast<uint8_t *>(heap_alloc(key_batch));
    row_weights_room(&state, frame_buffer.height);
    link_layer_room(&state);

    // Each host's links, counted, then placed, then each host's put in the
    // walk's order, which holds every entry's place whatever order they were
    // placed in. Two a link fit 32 unsigned bits: the count is below 2^31.
    const MapLink *link = viewer.map->link_data;
    uint32_t *start = static_cast<uint32_t *>(heap_alloc_zeroed(size_t(nodes) + 1, sizeof(uint32_t)));
    HostLink *placed = static_cast<HostLink *>(heap_alloc(size_t(links) * 2 * sizeof(HostLink)));
    // On a large map each step goes on several threads over shares of the
    // links (their counts and places then taken atomically) or of the hosts.
    const uint32_t workers = prepare_workers(links);
    const auto take = [workers](uint32_t *cursor) {
        return workers == 1 ? (*cursor)++ : std::atomic_ref<uint32_t>(*cursor).fetch_add(1, std::memory_order_relaxed);
    };
    prepare_on_threads(workers, links, [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            take(&start[link[i].end_a + 1]);
            take(&start[link[i].end_b + 1]);
        }
    });
    for (int32_t i = 0; i < nodes; ++i)
        start[i + 1] += start[i];
    prepare_on_threads(workers, links, [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            placed[take(&start[link[i].end_a])] = HostLink{int32_t(i), uint32_t(link[i].end_b)};
            placed[take(&start[link[i].end_b])] = HostLink{int32_t(i), uint32_t(link[i].end_a) | host_link_end_b};
        }
    });
    // Placing moved each host's start to the next host's: move them back.
    for (int32_t i = nodes; i > 0; --i)
        start[i] = start[i - 1];
    start[0] = 0;
    // Parallel links together: by the other host, its end_a side first, then
    // by index, so each run's first link is its lowest.
    const auto key = [](const HostLink &l) {
        return uint64_t((l.other & host_link_host) << 1 | l.other >> 31) << 32 | uint32_t(l.link);
    };
    // The sorts' shares hold equal numbers of entries: each sorts the hosts
    // whose entries start in its share.
    prepare_on_threads(workers, start[nodes], [&](int64_t from, int64_t to) {
        const auto host_at = [&](int64_t entry) {
            return int32_t(std::lower_bound(start, start + nodes, uint32_t(entry)) - start);
        };
        for (int32_t i = host_at(from), end = host_at(to); i < end; ++i)
            if (start[i + 1] - start[i] > 1)
                std::sort(placed + start[i], placed + start[i + 1],
                          [&](const HostLink &p, const HostLink &q) { return key(p) < key(q); });
    });
    state.link_start = start;
    state.node_links = placed;
}

void link_pass_start_threads()
{
    // Too few links ever to share a batch out: no thread waits for them.
    if (viewer.map->links.count >= int32_t(line_shared_least))
        frame_workers_start(link_pass_state.draw_threads);
}

void link_pass_release()
{
    LinkPassState &state = link_pass_state;
    for (void *block : {static_cast<void *>(viewer.node_hops), static_cast<void *>(viewer.link_hops),
                        static_cast<void *>(state.link_start), static_cast<void *>(state.node_links),
                        static_cast<void *>(state.reached_nodes.items), static_cast<void *>(state.reached_runs),
                        static_cast<void *>(state.draw_bits), static_cast<void *>(state.draw_words),
                        static_cast<void *>(state.draw_skip), static_cast<void *>(state.draw_keys),
                        static_cast<void *>(state.coverage), static_cast<void *>(state.lines),
                        static_cast<void *>(state.key_links), static_cast<void *>(state.key_ends),
                        static_cast<void *>(state.key_draws), static_cast<void *>(state.key_slots),
                        static_cast<void *>(state.key_seen),
                        static_cast<void *>(state.row_weights), static_cast<void *>(state.layer)})
        std::free(block);
    viewer.node_hops = viewer.link_hops = nullptr;
    state = LinkPassState{};
}

// The end of the run from `begin` whose entries' other field, under `mask`,
// equals that of list[begin], within a host's list ending at `end`: galloping,
// then halving, so a run of n costs about 2 log n reads.
static uint32_t link_run_end(const HostLink *list, uint32_t begin, uint32_t end, uint32_t mask)
{
    const uint32_t want = list[begin].other & mask;
    const auto same = [&](uint64_t k) { return (list[k].other & mask) == want; };
    uint64_t good = begin, step = 1;
    while (good + step < end && same(good + step)) {
        good += step;
        step *= 2;
    }
    uint64_t bad = std::min<uint64_t>(good + step, end);
    while (bad - good > 1) {
        const uint64_t middle = good + (bad - good) / 2;
        (same(middle) ? good : bad) = middle;
    }
    return uint32_t(bad);
}

// The links of two ascending lists of distinct links, list[a .. a_end - 1]
// and list[b .. b_end - 1], get `hop`. Where the lowest and highest span
// exactly as many indices as the lists hold, they are that whole range of the
// link list, one fill; else the span is halved. Duplicates written one after
// another, in one order or both, cost a few fills whatever their number.
static void hops_fill(const HostLink *list, uint32_t a, uint32_t a_end, uint32_t b, uint32_t b_end, uint8_t hop)
{
    uint8_t *const link_hops = viewer.link_hops;
    const uint64_t count = uint64_t(a_end - a) + (b_end - b);
    if (count == 0)
        return;
    const int64_t low = std::min(a < a_end ? list[a].link : INT32_MAX, b < b_end ? list[b].link : INT32_MAX);
    const int64_t high = std::max(a < a_end ? list[a_end - 1].link : -1, b < b_end ? list[b_end - 1].link : -1);
    if (uint64_t(high - low) + 1 == count) {
        if (count == 1)
            link_hops[low] = hop;
        else
            std::memset(link_hops + low, hop, count);
        return;
    }
    if (count <= 16) {
        for (uint32_t k = a; k < a_end; ++k)
            link_hops[list[k].link] = hop;
        for (uint32_t k = b; k < b_end; ++k)
            link_hops[list[k].link] = hop;
        return;
    }
    const int64_t middle = low + (high - low) / 2;
    const auto split = [&](uint32_t from, uint32_t to) {
        return uint32_t(std::partition_point(list + from, list + to, [&](const HostLink &l) { return l.link <= middle; }) -
                        list);
    };
    const uint32_t a_middle = split(a, a_end), b_middle = split(b, b_end);
    hops_fill(list, a, a_middle, b, b_middle, hop);
    hops_fill(list, a_middle, a_end, b_middle, b_end, hop);
}

// Every link between one pair of hosts, list[begin .. end - 1] with those
// from the pair's end_a side first (up to `side`), gets `hop`. A link to
// itself stands on both sides of its run, lowest first on each; the sides of
// two distinct hosts share no link.
static void run_set_hops(const HostLink *list, uint32_t begin, uint32_t side, uint32_t end, uint8_t hop)
{
    const bool to_itself = side < end && list[begin].link == list[side].link;
    hops_fill(list, begin, side, to_itself ? end : side, end, hop);
}

// Every frame, links shown or not: the host selected now roots the next
// frame's distances. Only what the last link pass reached is put back.
//
// With the same root the arrays stay as they are. Left walked, they hold what
// a reset and a walk from that root would write again; left unwalked (links
// hidden, or no walk since the root came), the reset state of that root, which
// the next link pass walks from. Either way the next link pass draws from the
// same hops and draw set as after a reset, and walks at most once a root.
void link_distances_reset()
{
    LinkPassState &state = link_pass_state;
    if (state.keep_walk && viewer.selected_node == state.hop_root)
        return;
    const HostLink *const list = state.node_links;
    const uint32_t *const start = state.link_start;
    const IndexList &hosts = state.reached_nodes;
    // Far apart in a large map, as in the walk: fetched a little ahead.
    enum { ahead = 16 };
    uint32_t *const reached = state.reached_runs;
    for (uint32_t k = 0, singles = state.reached_single_count; k < singles; ++k) {
        if (k + ahead < singles)
            __builtin_prefetch(&viewer.link_hops[reached[k + ahead]], 1);
        viewer.link_hops[reached[k]] = 255;
    }
    // A host's longer runs were reached while it was walked, so they follow
    // one another in the walk's order and lie within its list; the hosts that
    // reached any come first.
    const uint32_t runs = state.reached_run_count, last_place = uint32_t(viewer.map ? viewer.map->links.count : 0) - 1;
    uint32_t run = 0;
    for (int32_t k = 0; k < state.reached_hosts_with_runs; ++k) {
        const int32_t host = hosts.items[k];
        for (; run < runs && reached[last_place - run] < start[host + 1]; ++run) {
            const uint32_t begin = reached[last_place - run], end = link_run_end(list, begin, start[host + 1], host_link_host);
            run_set_hops(list, begin, link_run_end(list, begin, end, ~0u), end, 255);
        }
    }
    for (int32_t k = 0; k < hosts.count; ++k) {
        if (k + ahead < hosts.count)
            __builtin_prefetch(&viewer.node_hops[hosts.items[k + ahead]], 1);
        viewer.node_hops[hosts.items[k]] = 255;
    }
    state.reached_nodes.count = 0;
    state.reached_hosts_with_runs = 0;
    state.reached_single_count = state.reached_run_count = 0;
    // Nothing to clear before the map is prepared.
    const size_t summary_count = state.draw_words ? draw_summary_count(viewer.map->links.count) : 0;
    for (size_t w = 0; w < summary_count; ++w)
        for (uint64_t bits = state.draw_words[w]; bits != 0; bits &= bits - 1)
            state.draw_bits[w * 64 + size_t(std::countr_zero(bits))] = 0;
    std::memset(state.draw_words, 0, summary_count * sizeof(uint64_t));
    if (state.hop_root >= 0)
        viewer.node_hops[state.hop_root] = 255;
    state.hop_root = viewer.selected_node;
    if (viewer.selected_node >= 0)
        viewer.node_hops[viewer.selected_node] = 0;
}

// The hops that five sweeps of relaxation over the whole list give: each
// host's distance from the root up to 5, and for each link touching a host
// within 4 the distance of its nearer end. A breadth-first walk over each
// host's links finds the same in time proportional to what it reaches; the
// parallel links between two hosts are all reached in the same step (the
// first of their ends to be walked), so each run of them is taken at once.
//
// Drawn, of each run, only its lowest link from each end, in descending
// index order as the sweeps' list order draws them. That leaves the frame as
// drawing every reached link would: two links with the same end_a and the
// same end_b are drawn from the same screen points (positions depend on the
// host alone) in the same colour (the run shares one hop), so draw_line
// writes the same pixels with the same bytes for both. Drawn from the highest
// index down, the lower one comes later: each pixel the higher one wrote is
// written again by it, after every line in between, and plain stores keep
// only the last value. So the higher one's pixels are all overwritten with
// what they would hold anyway, and it can go. Draws of other links keep their
// order relative to each other and to the drawn one.
static void link_walk()
{
    LinkPassState &state = link_pass_state;
    // Kept in locals: a store through a byte pointer may alias any field of
    // viewer or the state, which would be read again after every one.
    uint8_t *const node_hops = viewer.node_hops, *const link_hops = viewer.link_hops;
    const HostLink *const list = state.node_links;
    const uint32_t *const start = state.link_start;
    int32_t *const hosts = state.reached_nodes.items;
    uint32_t *const reached = state.reached_runs;
    uint64_t *const draw_bits = state.draw_bits, *const draw_words = state.draw_words;
    const uint32_t last_place = uint32_t(viewer.map->links.count) - 1;
    int32_t host_count = state.reached_nodes.count, with_runs = state.reached_hosts_with_runs;
    uint32_t singles = state.reached_single_count, longer = state.reached_run_count;
    const auto draw_add = [&](int32_t link) {
        const size_t word = size_t(link) / 64;
        draw_bits[word] |= uint64_t(1) << (link % 64);
        draw_words[word / 64] |= uint64_t(1) << (word % 64);
    };
    hosts[host_count++] = state.hop_root;
    // In a large map every host and link is a read far from the last: those
    // of the hosts and entries a little ahead are fetched early.
    enum { ahead = 8 };
    for (int32_t next = 0; next < host_count; ++next) {
        if (next + 2 * ahead < host_count)
            __builtin_prefetch(&start[hosts[next + 2 * ahead]]);
        if (next + ahead < host_count) {
            __builtin_prefetch(&list[start[hosts[next + ahead]]]);
            __builtin_prefetch(&node_hops[hosts[next + ahead]]);
        }
        const int32_t host = hosts[next];
        const uint8_t hop = node_hops[host];
        if (hop > 4)
            break; // the walk goes in hop order: the rest are at 5
        const uint32_t host_begin = start[host], host_end = start[host + 1], longer_before = longer;
        for (uint32_t k = host_begin; k < host_end && uint64_t(k) < uint64_t(host_begin) + ahead; ++k) {
            __builtin_prefetch(&node_hops[list[k].other & host_link_host]);
            __builtin_prefetch(&link_hops[list[k].link]);
        }
        for (uint32_t begin = host_begin; begin < host_end;) {
            if (uint64_t(begin) + ahead < host_end) {
                __builtin_prefetch(&node_hops[list[begin + ahead].other & host_link_host]);
                __builtin_prefetch(&link_hops[list[begin + ahead].link]);
            }
            const uint32_t end = link_run_end(list, begin, host_end, host_link_host);
            const int32_t other = int32_t(list[begin].other & host_link_host), first = list[begin].link;
            if (node_hops[other] == 255) {
                node_hops[other] = uint8_t(hop + 1);
                hosts[host_count++] = other;
            }
            // First met from its nearer end, as the walk goes in hop order.
            // Runs of one link, most of them, are kept as the link; longer
            // ones by their place, from the other end of the same room.
            if (link_hops[first] == 255) {
                if (end - begin == 1) {
                    link_hops[first] = hop;
                    reached[singles++] = uint32_t(first);
                    draw_add(first);
                } else {
                    const uint32_t side = link_run_end(list, begin, end, ~0u);
                    run_set_hops(list, begin, side, end, hop);
                    reached[last_place - longer++] = begin;
                    draw_add(first);
                    if (side < end)
                        draw_add(list[side].link);
                }
            }
            begin = end;
        }
        // Walked hosts are no longer needed in queue order: those that
        // reached longer runs move to the front, in order, for the reset.
        if (longer != longer_before)
            std::swap(hosts[with_runs++], hosts[next]);
    }
    state.reached_nodes.count = host_count;
    state.reached_hosts_with_runs = with_runs;
    state.reached_single_count = singles;
    state.reached_run_count = longer;
}

// What a frame's link layer is drawn for: the view, the frame's geometry and
// the root (whose walk, over links fixed for the run, gives the same hops
// every time), on a frame of one colour throughout, its pixel in `fill`.
// False where the frame holds more than one colour.
static bool link_layer_key(const LinkPassState &state, LinkPassState::LinkLayerKey *key)
{
    const FrameBuffer &fb = frame_buffer;
    const int32_t bpp = fb.bytes_per_pixel;
    if (fb.width <= 0 || fb.height <= 0 || bpp < 1 || bpp > 4)
        return false;
    const size_t row = size_t(fb.width) * size_t(bpp);
    const uint8_t *const first = fb.pixels;
    // A row of one pixel repeated is equal to itself moved by a pixel.
    if (std::memcmp(first, first + bpp, row - size_t(bpp)) != 0)
        return false;
    for (int32_t y = 1; y < fb.height; ++y)
        if (std::memcmp(first, fb.pixels + ptrdiff_t(y) * fb.pitch, row) != 0)
            return false;
    *key = LinkPassState::LinkLayerKey{};
    key->centre_x = viewer.view.centre_x;
    key->centre_y = viewer.view.centre_y;
    key->zoom = viewer.view.zoom;
    key->root = state.hop_root;
    key->width = fb.width;
    key->height = fb.height;
    key->pitch = fb.pitch;
    key->bytes_per_pixel = bpp;
    key->clip_left = fb.clip_left;
    key->clip_top = fb.clip_top;
    std::memcpy(key->fill, first, size_t(bpp));
    return true;
}

// Copies the frame's rows into the layer (keep) or back (!keep).
static void link_layer_copy(LinkPassState &state, bool keep)
{
    const FrameBuffer &fb = frame_buffer;
    const size_t row = size_t(fb.width) * size_t(fb.bytes_per_pixel);
    for (int32_t y = 0; y < fb.height; ++y) {
        uint8_t *const frame_row = fb.pixels + ptrdiff_t(y) * fb.pitch, *const kept_row = state.layer + size_t(y) * row;
        if (keep)
            std::memcpy(kept_row, frame_row, row);
        else
            std::memcpy(frame_row, kept_row, row);
    }
}

void link_pass()
{
    LinkPassState &state = link_pass_state;
    // Walked at most once between resets, as the sweeps find nothing new
    // when run again (and so at most once while a root stays).
    if (state.hop_root >= 0 && state.reached_nodes.count == 0)
        link_walk();
    // Only a draw set worth sharing out is worth keeping: checking the frame
    // and copying the layer cost about two reads of the frame.
    LinkPassState::LinkLayerKey key;
    if (!state.keep_layer || state.hop_root < 0 ||
        state.reached_single_count + state.reached_run_count < state.share_from || !link_layer_key(state, &key)) {
        link_pass_draw();
        return;
    }
    if (state.layer_kept && std::memcmp(&key, &state.layer_key, sizeof key) == 0) {
        link_layer_copy(state, false);
        return;
    }
    link_pass_draw();
    link_layer_room(&state);
    link_layer_copy(state, true);
    state.layer_key = key;
    state.layer_kept = true;
}

// The screen ends of a link, x0 y0 x1 y1, as the straightforward pass works
// them out from the addresses (a host's are the same for all its links).
// Links drawn near each other in the list mostly share a host: the last few
// hosts' ends are kept.
struct LinkEnds {
    const MapLink *links;
    const MapNode *nodes;
    ViewState view;
    int32_t half_width, half_height;
    struct Kept {
        int32_t node;
        float sx, sy;
    } kept[64];
    LinkEnds(const ViewState &v)
        : links(viewer.map->link_data), nodes(viewer.map->node_data), view(v), half_width(frame_buffer.width / 2),
          half_height(frame_buffer.height / 2)
    {
        for (Kept &k : kept)
            k.node = -1;
    }
    void screen(int32_t node, float *sx, float *sy)
    {
        Kept &k = kept[uint32_t(node) % 64];
        if (k.node != node) {
            float x, y;
            plane_position(nodes[node].address, true, &x, &y);
            k = Kept{node, screen_coordinate(x, view.centre_x, view.zoom, half_width),
                     screen_coordinate(y, view.centre_y, view.zoom, half_height)};
        }
        *sx = k.sx;
        *sy = k.sy;
    }
    void of(int32_t link, float end[4])
    {
        screen(links[link].end_a, &end[0], &end[1]);
        screen(links[link].end_b, &end[2], &end[3]);
    }
};

// Calls visit(link) for each link of the draw set that keep(link) takes, from
// the lowest up or from the highest down. Their records and ends are far
// apart in a large map: fetched a batch ahead, so that the reads overlap.
template <bool downwards, bool fetch = true, typename Keep, typename Visit>
static void draw_set_each(int32_t link_count, Keep keep, Visit visit)
{
    LinkPassState &state = link_pass_state;
    const uint64_t *const bits = state.draw_bits, *const words = state.draw_words;
    const MapLink *const links = viewer.map->link_data;
    const MapNode *const nodes = viewer.map->node_data;
    const size_t summary_count = draw_summary_count(link_count);
    const auto next = [](uint64_t *v) {
        const int at = downwards ? 63 - std::countl_zero(*v) : std::countr_zero(*v);
        *v &= ~(uint64_t(1) << at);
        return size_t(at);
    };
    enum { batch = 64 };
    int32_t pending[batch];
    int count = 0;
    const auto flush = [&] {
        if (fetch) {
            for (int k = 0; k < count; ++k)
                __builtin_prefetch(&links[pending[k]]);
            for (int k = 0; k < count; ++k) {
                __builtin_prefetch(&nodes[links[pending[k]].end_a]);
                __builtin_prefetch(&nodes[links[pending[k]].end_b]);
            }
        }
        for (int k = 0; k < count; ++k)
            visit(pending[k]);
        count = 0;
    };
    for (size_t n = 0; n < summary_count; ++n) {
        const size_t w = downwards ? summary_count - 1 - n : n;
        for (uint64_t word_bits = words[w]; word_bits != 0;) {
            const size_t word = w * 64 + next(&word_bits);
            for (uint64_t link_bits = bits[word]; link_bits != 0;) {
                const int32_t i = int32_t(word * 64 + next(&link_bits));
                if (!keep(i))
                    continue;
                pending[count++] = i;
                if (count == batch)
                    flush();
            }
        }
    }
    flush();
}

static DrawKey draw_key(const float e[4], Colour colour)
{
    switch (line_extent(e[0], e[1], e[2], e[3])) {
    case line_extent_nothing: return DrawKey{draw_nothing, {0, 0, 0, 0}, 0};
    case line_extent_pixel:
        return DrawKey{draw_pixel | colour, {uint32_t(trunc_to_int(e[0])), uint32_t(trunc_to_int(e[1])), 0, 0}, 0};
    case line_extent_line: break;
    }
    return DrawKey{draw_line_kind | colour,
                   {std::bit_cast<uint32_t>(e[0]), std::bit_cast<uint32_t>(e[1]), std::bit_cast<uint32_t>(e[2]),
                    std::bit_cast<uint32_t>(e[3])},
                   0};
}

// Lines shared out by bands, drawn from the last of the list to the first.
struct LineBands {
    LineDraw *lines;
    uint32_t count, shares;
    const int32_t *starts; // of the bands: rows starts[i] .. starts[i + 1] - 1
};
// Bands a thread: lines gather where the root is, so many more bands than
// threads even out the work; a band costs a look at each line of the list.
constexpr uint32_t band_split = 1;
constexpr double line_band_cost = 100;

// Share `index` of the list: each line's rows.
static void span_share(void *context, uint32_t index)
{
    const LineBands &b = *static_cast<const LineBands *>(context);
    for (uint64_t k = uint64_t(b.count) * index / b.shares, end = uint64_t(b.count) * (index + 1) / b.shares; k < end;
         ++k) {
        LineDraw &l = b.lines[k];
        line_row_span(l.e[0], l.e[1], l.e[2], l.e[3], &l.top, &l.bottom);
    }
}

// Band `index` of the frame's rows: every line that may write there, in order.
static void draw_band(void *context, uint32_t index)
{
    const LineBands &b = *static_cast<const LineBands *>(context);
    const int32_t from = b.starts[index], to = b.starts[index + 1];
    if (from >= to)
        return;
    for (uint32_t k = b.count; k-- > 0;) {
        const LineDraw &l = b.lines[k];
        if (l.bottom >= from && l.top < to)
            draw_line_band(l.e[0], l.e[1], l.e[2], l.e[3], l.colour, from, to);
    }
}

// Cuts the frame's rows into `shares` bands of about equal work: each line's
// pixels (a y-major line's one a row, an x-major line's columns over its
// rows) spread over the rows it may write, summed row by row. Any cut gives
// the same frame; this one only evens out the threads' work.
static void band_starts(LinkPassState &state, const LineDraw *lines, uint32_t count, uint32_t shares)
{
    const FrameBuffer &fb = frame_buffer;
    const int32_t top = fb.clip_top, rows = fb.height - top;
    row_weights_room(&state, fb.height);
    double *const weight = state.row_weights;
    std::fill(weight, weight + rows + 1, 0.0);
    const double widest = double(fb.width);
    // A band costs each line it meets its cut and a skip to the band, about
    // line_band_cost pixels' worth: spread over the rows of a band.
    const double band_overhead = line_band_cost * shares / std::max(rows, 1);
    for (uint32_t k = 0; k < count; ++k) {
        const LineDraw &l = lines[k];
        const int32_t from = max_int(l.top, top), to = min_int(l.bottom, fb.height - 1);
        if (from > to)
            continue;
        const double dx = std::fabs(double(l.e[2]) - double(l.e[0])), dy = std::fabs(double(l.e[3]) - double(l.e[1]));
        const double per_row = (dy >= dx ? 1.0 : dy > 0 ? std::min(dx / dy, widest) : widest) + band_overhead;
        weight[from - top] += per_row;
        weight[to - top + 1] -= per_row;
    }
    double running = 0, total = 0;
    for (int32_t r = 0; r < rows; ++r) {
        running += weight[r];
        weight[r] = running;
        total += running;
    }
    // Band i starts at the first row where the work before it reaches i /
    // shares of the whole.
    int32_t *const starts = state.band_starts;
    starts[0] = top;
    double before = 0;
    uint32_t band = 1;
    for (int32_t r = 0; r < rows && band < shares; ++r) {
        before += weight[r];
        while (band < shares && before >= total * band / shares)
            starts[band++] = top + r + 1;
    }
    while (band <= shares)
        starts[band++] = fb.height;
}

// Draws lines[count - 1] down to lines[0], on the frame's thread alone
// where they are too few to be worth sharing.
static void lines_draw(LinkPassState &state, LineDraw *lines, uint32_t count)
{
    if (count < line_shared_least || state.draw_threads <= 1) {
        for (uint32_t k = count; k-- > 0;)
            draw_line(lines[k].e[0], lines[k].e[1], lines[k].e[2], lines[k].e[3], lines[k].colour);
        return;
    }
    LineBands spans{lines, count, state.draw_threads * 4, nullptr};
    frame_workers_run(state.draw_threads, spans.shares, span_share, &spans);
    const uint32_t shares = std::min(state.draw_threads * band_split, link_bands_most);
    band_starts(state, lines, count, shares);
    LineBands bands{lines, count, shares, state.band_starts};
    frame_workers_run(state.draw_threads, bands.shares, draw_band, &bands);
}

// A draw's slot in the table of draws met: a hash of all it draws.
static uint32_t draw_key_slot(const DrawKey &key)
{
    uint64_t hash = key.colour_kind;
    for (uint32_t w : key.words)
        hash = (hash ^ w) * 0x9E3779B97F4A7C15u;
    return uint32_t(hash >> 40) & (draw_key_slots - 1);
}

// A batch of the ascending draw set: each link's ends, key and slot (or its
// ends alone, without keys), shared out.
struct KeyBatch {
    const int32_t *links;
    uint32_t count, shares;
    float (*ends)[4];
    DrawKey *keys;
    uint32_t *slots;
};
static Colour link_colour(int32_t link) { return Colour(255 / (viewer.link_hops[link] + 2)) * 0x102; }

// The draws met before, told for a batch as met_before tells them one by
// one (against the draw just before, then the table), shared out by the
// table's slots: each share takes the keys of its slots in order, so every
// slot sees the same keys in the same order as one pass would.
struct MetBatch {
    const DrawKey *keys;
    const uint32_t *slots;
    uint32_t count, shares;
    DrawKey *table;
    uint32_t now;
    DrawKey before; // the key before the batch's first
    uint8_t *seen;  // out: 1 where met before
};

static bool same_draw(const DrawKey &a, const DrawKey &b)
{
    return a.colour_kind == b.colour_kind && std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

static void met_share(void *context, uint32_t index)
{
    const MetBatch &b = *static_cast<const MetBatch *>(context);
    for (uint32_t k = 0; k < b.count; ++k) {
        if (b.slots[k] % b.shares != index)
            continue;
        const DrawKey &key = b.keys[k];
        bool seen = key.colour_kind == draw_nothing || same_draw(key, k > 0 ? b.keys[k - 1] : b.before);
        if (!seen) {
            DrawKey &slot = b.table[b.slots[k]];
            seen = slot.generation == b.now && same_draw(slot, key);
            slot = key;
            slot.generation = b.now;
        }
        b.seen[k] = seen;
    }
}

static void key_share(void *context, uint32_t index)
{
    const KeyBatch &b = *static_cast<const KeyBatch *>(context);
    LinkEnds ends(viewer.view);
    for (uint64_t k = uint64_t(b.count) * index / b.shares, end = uint64_t(b.count) * (index + 1) / b.shares; k < end;
         ++k) {
        ends.of(b.links[k], b.ends[k]);
        if (!b.keys)
            continue;
        b.keys[k] = draw_key(b.ends[k], link_colour(b.links[k]));
        b.slots[k] = draw_key_slot(b.keys[k]);
    }
}

// Drawn from the highest link down, a link whose draw writes exactly what a
// lower link of the set writes leaves no trace, for the reason parallel links
// need only one: so does one that writes nothing. Found from the lowest up in
// a table that remembers the latest draw of each hash, which may forget some
// (they are then drawn, as always) but never takes one draw for another.
// Drawn from the first with the coverage mask, the same draws are left out
// in the one pass from the lowest up that draws the rest.
void link_pass_draw()
{
    LinkPassState &state = link_pass_state;
    const int32_t link_count = viewer.map->links.count;
    LinkEnds ends(viewer.view);
    uint64_t *const skip = state.draw_skip;
    DrawKey *const table = state.draw_keys;
    const uint32_t generation = ++state.draw_generation;
    if (generation == 0) {
        // Wrapped: an entry stamped long ago must not look fresh.
        std::memset(table, 0, draw_key_slots * sizeof(DrawKey));
        state.draw_generation = 1;
    }
    const uint32_t now = state.draw_generation;
    DrawKey last{draw_nothing, {0, 0, 0, 0}, 0};
    // Whether a lower link of the set, or none at all, makes this draw.
    const auto met_before = [&](DrawKey key) {
        key.generation = now;
        // The same draw as the last is common enough to be tried first.
        bool seen = key.colour_kind == draw_nothing || std::memcmp(&key, &last, sizeof key) == 0;
        last = key;
        if (!seen) {
            DrawKey &slot = table[draw_key_slot(key)];
            seen = slot.generation == now && same_draw(slot, key);
            slot = key;
        }
        return seen;
    };
    // Whether a link of the set is drawn: not one whose draw a lower link makes.
    const auto drawn = [&](int32_t i) { return (skip[size_t(i) / 64] >> (i % 64) & 1) == 0; };
    // Cleared as the set is read, before any of its bits is set.
    size_t last_word = SIZE_MAX;
    const auto clear_skip = [&](int32_t i) {
        const size_t word = size_t(i) / 64;
        if (word != last_word) {
            skip[word] = 0;
            last_word = word;
        }
        return true;
    };
    if (state.front_to_back) {
        // One pass from the lowest up: a draw met before writes only pixels
        // its first maker covered already, so it is left out (and marked as
        // in the plain path).
        const size_t used = coverage_words_for_frame();
        if (used > state.coverage_room)
            coverage_make_room(&state, used);
        if (state.coverage_used > 0)
            std::memset(state.coverage, 0, state.coverage_used * sizeof(uint64_t));
        state.coverage_used = 0;
        const LineCoverage coverage{state.coverage, (frame_buffer.width + 63) / 64};
        bool drew = false;
        draw_set_each<false>(link_count, clear_skip, [&](int32_t i) {
            float e[4];
            ends.of(i, e);
            const Colour colour = link_colour(i);
            if (met_before(draw_key(e, colour))) {
                skip[size_t(i) / 64] |= uint64_t(1) << (i % 64);
                return;
            }
            draw_line_uncovered(e[0], e[1], e[2], e[3], colour, coverage);
            drew = true;
        });
        if (drew)
            state.coverage_used = used;
        return;
    }
    // Each run of parallel links reached holds one link at least: a set of
    // fewer is not worth sharing out (waking the workers costs more).
    if (state.draw_threads > 1 && state.reached_single_count + state.reached_run_count >= state.share_from) {
        // Shared out: the ends and keys of the ascending draw set a batch at
        // a time on the threads, then the draws met before (by the table's
        // slots, see met_share), marked here; the lines left are kept in
        // order and drawn by bands from the last.
        const uint32_t threads = state.draw_threads;
        uint32_t waiting = 0, kept = 0;
        bool all_kept = true;
        DrawKey before{draw_nothing, {0, 0, 0, 0}, 0};
        const auto settle = [&] {
            const bool few = waiting < line_shared_least;
            KeyBatch batch{state.key_links, waiting, few ? 1 : threads * 4, state.key_ends, state.key_draws,
                           state.key_slots};
            frame_workers_run(few ? 1 : threads, batch.shares, key_share, &batch);
            MetBatch met{state.key_draws, state.key_slots, waiting, few ? 1 : threads, table, now, before,
                         state.key_seen};
            frame_workers_run(few ? 1 : threads, met.shares, met_share, &met);
            for (uint32_t k = 0; k < waiting; ++k) {
                const int32_t i = state.key_links[k];
                if (state.key_seen[k]) {
                    skip[size_t(i) / 64] |= uint64_t(1) << (i % 64);
                } else if (kept < state.line_room) {
                    LineDraw &l = state.lines[kept++];
                    std::memcpy(l.e, state.key_ends[k], sizeof l.e);
                    l.colour = link_colour(i);
                } else {
                    all_kept = false;
                }
            }
            if (waiting > 0)
                before = state.key_draws[waiting - 1];
            waiting = 0;
        };
        draw_set_each<false, false>(link_count, clear_skip, [&](int32_t i) {
            state.key_links[waiting++] = i;
            if (waiting == link_key_batch)
                settle();
        });
        settle();
        if (all_kept) {
            lines_draw(state, state.lines, kept);
            return;
        }
        // More lines than the room: from the highest down again, a batch at
        // a time, their ends worked out on the threads, each batch placed
        // from its end towards its start so that drawing from the last goes
        // from the highest.
        const uint32_t room = std::min(link_key_batch, state.line_room);
        uint32_t gathered = 0;
        const auto draw_gathered = [&] {
            KeyBatch batch{state.key_links, gathered, threads * 4, state.key_ends, nullptr, nullptr};
            frame_workers_run(threads, batch.shares, key_share, &batch);
            for (uint32_t k = 0; k < gathered; ++k) {
                LineDraw &l = state.lines[gathered - 1 - k];
                std::memcpy(l.e, state.key_ends[k], sizeof l.e);
                l.colour = link_colour(state.key_links[k]);
            }
            lines_draw(state, state.lines, gathered);
            gathered = 0;
        };
        draw_set_each<true, false>(link_count, drawn, [&](int32_t i) {
            state.key_links[gathered++] = i;
            if (gathered == room)
                draw_gathered();
        });
        draw_gathered();
        return;
    }
    draw_set_each<false>(link_count, clear_skip, [&](int32_t i) {
        float e[4];
        ends.of(i, e);
        if (met_before(draw_key(e, link_colour(i))))
            skip[size_t(i) / 64] |= uint64_t(1) << (i % 64);
    });
    draw_set_each<true>(link_count, drawn, [&](int32_t i) {
        float e[4];
        ends.of(i, e);
        draw_line(e[0], e[1], e[2], e[3], link_colour(i));
    });
}
