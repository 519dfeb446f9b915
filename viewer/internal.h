// What the passes' own files share inside viewer/.
#pragma once

// The link pass prepares on the preparation's threads.
#include "runtime/threads.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A file named on a command line (a font, a values file), opened once and
// read through that descriptor, so that a pipe serves: its first `most`
// bytes (all of a shorter file). False after one line on stderr,
// "<program>: cannot read <what> '<path>': <reason>" ("it is a folder").
bool viewer_read_file(const char *program, const char *what, const char *path, size_t most, std::string *bytes);

// Called by viewer_map_prepare once the map is loaded: each pass's arrays,
// sized by the map and kept for the run; the releases free them and clear
// the pointers.
void link_pass_prepare();
void link_pass_release();
void node_pass_prepare();
void node_pass_release();
// Starts the threads the link lines are drawn on, once the map is prepared
// and before its first frame (viewer_load), so that no frame starts one.
void link_pass_start_threads();

// Run by label_pass every frame: puts back what the last walk reached and
// roots the next frame's distances at the selected host. While the same host
// stays selected it does nothing, keeping what the walk found, which the next
// walk would find again (see LinkPassState::keep_walk).
void link_distances_reset();

// A per-frame work list, its room allocated once when the map is prepared,
// so that no frame allocates.
struct IndexList {
    int32_t *items;
    int32_t count, capacity;
};

// One of a host's links: the link, and the host at its other end (the same
// host for a link to itself) with host_link_end_b set when this host is the
// link's end_b, so that the link walk need not read the link record.
struct HostLink {
    int32_t link;
    uint32_t other;
};
constexpr uint32_t host_link_end_b = 0x80000000u;
constexpr uint32_t host_link_host = 0x7FFFFFFFu;
// What a line draws, as the link pass tells equal draws apart (its own).
struct DrawKey;

// The link pass's own state besides the hops (which are the viewer's): made
// by link_pass_prepare from the map and kept for the run, freed and cleared
// by link_pass_release, written only by viewer/link_pass.cpp; tests and
// benchmarks may read it, and set keep_walk.
struct LinkPassState {
    // Each host's links, those of host i at node_links[link_start[i] ..
    // link_start[i + 1] - 1] (up to twice the link count, hence unsigned),
    // ordered by the other host, then end_a before end_b, then link index:
    // parallel links lie together, a run the walk takes in one step.
    uint32_t *link_start;
    HostLink *node_links;
    // What the last walk reached, so that the reset touches only that:
    // every host reached, first those that reached runs of more than one entry
    // (in the order walked); the links of the runs of one entry, from the
    // front of reached_runs; and the first place in node_links of each longer
    // run, from its back, in the order found. Room for one item a link.
    IndexList reached_nodes;
    int32_t reached_hosts_with_runs;
    uint32_t *reached_runs;
    uint32_t reached_single_count, reached_run_count;
    // The links the last walk reached that are drawn: a bit a link, and a bit
    // for each of its words that is not zero, so that they are read from the
    // highest down in time that grows with what is drawn.
    uint64_t *draw_bits;
    uint64_t *draw_words;
    // Of those, the ones whose lines another drawn later covers, worked out
    // afresh at each draw; the draws already met, by hash, in a table
    // whose entries are stamped with the draw's generation.
    uint64_t *draw_skip;
    DrawKey *draw_keys;
    uint32_t draw_generation;
    int32_t hop_root = -1; // the host whose hop is 0, or -1
    // The walk's hops and reached set depend on the root and the links
    // alone, and the links are fixed from link_pass_prepare to the release,
    // so while the root stays the reset keeps them and the walk is not run
    // again. Cleared, every reset puts everything back and every link pass
    // with a root walks anew: the plain path, for tests and benchmarks.
    bool keep_walk = true;
    // Lines never blend, and drawn from the last link to the first each pixel
    // ends as the lowest drawn link covering it leaves it. Set, front_to_back
    // draws them from the first instead, each pixel written only while its
    // bit here is clear (see draw_line_uncovered): the same frame. Off by
    // default: on the busiest roots measured it is slower (few covered runs to
    // pass over, a bit to test at every pixel; bench/README.md). A bit a pixel
    // of the frame, (width + 63) / 64 words a row, room for coverage_room
    // words, made at the first such draw and grown only for a larger frame;
    // the first coverage_used words may hold bits of the last draw, cleared
    // before the next.
    uint64_t *coverage;
    size_t coverage_room, coverage_used;
    bool front_to_back = false;
    // The threads the draw set is worked on, besides the frame's own: its
    // links' ends and keys in batches (the draws met before still found in
    // order), and its lines, each thread a band of the frame's rows with
    // every line in the same order: the same frame for any count. 1 does it
    // all on the frame's thread as the links come; link_pass_prepare sets
    // frame_workers_wanted(), tests and benchmarks may change it. The lines
    // wait in `lines` (room for line_room, at most link_line_room, so that a
    // larger set goes in several turns), a batch's links, ends, keys, table
    // slots and whether each was met before in key_links, key_ends,
    // key_draws, key_slots and key_seen (room for link_key_batch).
    uint32_t draw_threads = 1;
    // Draw sets that reached fewer runs of links than this are worked on the
    // frame's thread alone: waking the workers would cost more (measured: a
    // set of 3,321 links, 0.6 ms on the frame's thread, took 1 ms shared out
    // on eight). Tests lower it.
    uint32_t share_from = 8192;
    struct LineDraw *lines;
    uint32_t line_room;
    int32_t *key_links;
    float (*key_ends)[4];
    DrawKey *key_draws;
    uint32_t *key_slots;
    uint8_t *key_seen;
    // How the rows are cut into bands for the lines of a draw: the lines'
    // work a row (room for row_weight_room rows, made with the rest and again
    // for a taller frame), and the bands' first rows.
    double *row_weights;
    size_t row_weight_room;
    int32_t band_starts[512 + 1];
    // The link layer of the last frame whose draw set was large enough to be
    // shared out, drawn on a frame of one colour throughout: what the frame
    // held after the link pass, in `layer` (room for layer_room bytes, made
    // for the frame with the rest and again for a larger one), and what it
    // was drawn for. A frame drawn for the same is that layer again: the
    // lines depend on nothing else (see link_layer_key). Cleared, every frame
    // draws its lines: the plain path, for tests and benchmarks.
    bool keep_layer = true;
    bool layer_kept = false;
    uint8_t *layer;
    size_t layer_room;
    struct LinkLayerKey {
        float centre_x, centre_y, zoom;
        int32_t root, width, height, pitch, bytes_per_pixel, clip_left, clip_top;
        uint8_t fill[4];
    } layer_key;
};
constexpr uint32_t link_line_room = 1u << 20, link_bands_most = 512;
extern LinkPassState link_pass_state;

// Set, annotation_pass looks at every block of every file and keeps those it
// would draw, instead of descending the index: the plain path, for tests.
extern bool annotation_pass_scans;
