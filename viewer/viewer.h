// The map viewer: the address plane, the camera, the frame loop and the
// drawing passes. Sits on top: uses display/, text/, draw/ and mapdata/.
#pragma once

#include "mapdata/annotations.h"
#include "mapdata/mapdata.h"

#include <cstdint>
#include <string>

// The camera. All fields are 32-bit reals; every intermediate carries a
// 64-bit mantissa and each step is stored back rounded.
struct ViewState {
    float centre_x, centre_y; // plane point at the screen centre
    float zoom;               // screen pixels per plane unit
    float zoom_rate;          // factor applied to zoom each frame
    float pan_x, pan_y;       // plane units added to the centre each frame
};

// The views a command line may ask for (zintrova-shot), far outside any
// useful view and well inside what the camera holds: view_update keeps the
// zoom a normal float and the centre and pan finite, and nothing more.
constexpr float view_zoom_min = 1e-30f;
constexpr float view_zoom_max = 1e30f;
constexpr float view_position_max = 1e30f;

// The start view for a screen `height` pixels high: centre (0.5, 0.5), the
// whole plane 0.9 * height pixels wide, at rest.
ViewState view_start(int32_t height);

// Plane position of an address (first octet in the lowest byte): the top-left
// corner of its cell, or its centre when `centred`.
void plane_position(uint32_t address, bool centred, float *x, float *y);

// Screen position of a plane point, for a frame of width by height pixels.
void screen_position(const ViewState &view, int32_t width, int32_t height, float x, float y, float *sx, float *sy);

// The same values as the straightforward forms, faster, for the per-host and
// per-link loops: one screen coordinate (plane coordinate p, the view's centre
// on that axis and zoom, half the frame's size on it), and a host's squared
// distance from the view centre as the node pass stores it.
float screen_coordinate(float p, float centre, float zoom, int32_t half);
float node_distance(float x, float y, float centre_x, float centre_y);

// Once per frame, after the present: buttons change the zoom rate, the rate
// the zoom, the mouse offset from the screen centre pushes the centre.
void view_update(ViewState *view, int32_t width, int32_t height, int32_t mouse_x, int32_t mouse_y, bool left,
                 bool right);

// The label of the block at column ix, row iy of a level (1 .. 4): its octets
// in dotted order, as [12] or [10.0.0.1]; level 0 is [*].
enum { block_label_size = 1000 };
void block_label(int32_t level, int32_t ix, int32_t iy, char label[block_label_size]);

// Where --goto TARGET starts the view: a block of cells (first and last
// column and row) and the plane point to centre on.
struct GotoPlace {
    uint32_t column0, row0, column1, row1;
    float centre_x, centre_y;
};
// The place TARGET names, the first that matches: an address A.B.C.D (its
// /24, centred on the address), a prefix A.B.C.D/LEN (the block; host bits
// dropped), the name of a host of the map (the first, ASCII case ignored:
// as its address), the label of an annotation (annotation_find_label's
// block). False where nothing matches.
bool goto_find(const char *target, const MapGraph &map, const AnnotationSet &annotations, GotoPlace *place);
// The view at rest that shows place on a width x height frame: its block
// fitted with the start view's margin (the whole plane: the start view).
ViewState goto_view(const GotoPlace &place, int32_t width, int32_t height);

// Process-wide state of the frame loop.
struct Viewer {
    ViewState view;
    MapGraph *map;       // "web.dat", loaded at start, freed after the loop
    uint8_t links_shown; // flipped by L, on every frame it is held
    int32_t selected_node; // -1 for none
    // Hop distances from the root of the link pass, 255 for none: one byte a
    // node and one a link (the hop of its nearer end when it was reached).
    // Made by viewer_map_prepare, which also makes each pass's own state
    // (the link pass's in viewer/internal.h).
    uint8_t *node_hops;
    uint8_t *link_hops;
};
extern Viewer viewer;

// The run, in the steps viewer_main takes (a benchmark takes them too):
// start-up opens the display (or ends the process) and loads the files, false
// if the window system has already asked to quit; a frame draws, presents,
// moves the camera and reads input, false once Q or Esc is down or a quit
// message came; the end frees the map.
bool viewer_start(void *instance);
bool viewer_frame();
void viewer_end();

// The title of the viewer's window, for every program that opens its display.
inline constexpr char viewer_window_title[] = "Zintrova (Tremmick 2002)";
// viewer_frame with its drawing passes and its camera step given (the
// viewer's are viewer_passes and view_update), so that a test can fly the
// real frame loop with twins of either.
bool viewer_frame_with(void (*passes)(),
                       void (*update)(ViewState *view, int32_t width, int32_t height, int32_t mouse_x,
                                      int32_t mouse_y, bool left, bool right));

// The files a run shows where they are named on a command line, read by
// viewer_read_named before the display opens: the map, loaded and sound, or
// null where none is named; the font file's bytes, where one is named.
struct ViewerFiles {
    MapGraph *map;
    bool font_named;
    std::string font;
};

// Reads the map and font files named (null where one is not), each opened
// once and read only through that descriptor, so that a FIFO, /dev/stdin or
// a process substitution serves as a file does. False, after one line on
// stderr starting with `program` ("zintrova"), where a file cannot be read
// ("cannot read map 'F': it is a folder", or the system's reason) or is
// damaged ("map 'F' is damaged: " and the first fault zintrova-map check
// finds, or font_check's reason); nothing is kept then.
bool viewer_read_named(const char *program, const char *map_file, const char *font_file, ViewerFiles *files);

// The loading half of viewer_start, shared with zintrova-shot: once the
// display is open, takes the files read (files->map becomes null) or, where
// none is named, loads the font from font_file (blank glyphs when it cannot
// be opened) and the map from web.dat in the working folder (empty when
// missing or unreadable, the records held whole when damaged: either way one
// line on stderr says so); sets the start view with links hidden and no host
// selected, and prepares the map. viewer_end frees the map.
void viewer_load(ViewerFiles *files, const char *font_file);
// The font file to load where none is named: font.dat in the working
// folder, or the installed font where there is no font.dat (the viewer and
// zintrova-shot alike).
const char *viewer_font_file();
// From here on, running out of memory (in heap_alloc, in operator new, or
// for a thread's stack) ends the process with one line, "<program>: out of
// memory", and status 1, as any exception nothing catches does with its own
// line; the temporary file of a write under way is removed first. Called
// first by viewer_main ("zintrova") and by zintrova-shot.
void viewer_catch_failures(const char *program);
// A frame size as "WxH", from 320x240 to 16384x16384; false, leaving both as
// they are, for anything else. The viewer's --size and zintrova-shot's.
bool viewer_parse_size(const char *text, int32_t *width, int32_t *height);
// The size of the frame viewer_start opens, as --size gives it: "WxH" or
// "desktop"; false, after a line on stderr, for anything else.
bool viewer_set_size(const char *text);

// The drawing passes of a frame, in their order, into frame_buffer; what the
// frame loop draws before each present, and what a snapshot tool draws.
void viewer_passes();

// Once viewer.map is loaded: allocates the hop arrays, filled with 255, and
// works out what the passes derive from the map (each host's links, the
// host index). The arrays are sized by the map and kept for the run.
void viewer_map_prepare();
// Frees what viewer_map_prepare made and clears the pointers (the viewer
// itself leaves them to the end of the process; tests and tools free them).
void viewer_map_release();

// The drawing passes, in frame order. Each draws into frame_buffer.
void link_pass();    // while links are shown: links within four hops of the root
void outline_pass(); // the blocks around the view centre
void node_pass();    // every host; chooses selected_node
void label_pass();   // resets the link distances with the selected host as the
                     // next root, names the selected host, draws the help line

// The drawing half of link_pass: the links its walk reached since the last
// reset, again (for benchmarks: finding them is the other half).
void link_pass_draw();

// The values layer (--values FILE): a value a host, read before the display
// opens and taken over by the node pass's preparation, which frees them and
// clears the pointer; from then on dots and circles take the colours of
// their hosts' sums and the legend is drawn. The range, where given
// (--value-range), sets the scale's ends instead of the map's smallest
// positive and largest value.
struct ViewerValues {
    double *values; // values[host], host order (heap_alloc'd); null: no layer
    bool range_given;
    double range_min, range_max;
};
extern ViewerValues viewer_values;

// Reads the values file at path (opened once, read through that descriptor)
// and checks it against map; true with viewer_values.values set, else false
// after one line on stderr starting with `program`: "cannot read values 'F':
// <reason>" or "values 'F' do not fit the map: <fault>".
bool viewer_read_values(const char *program, const char *path, const MapGraph &map);
// "MIN:MAX", two finite reals with 0 < MIN < MAX; false for anything else.
bool viewer_parse_value_range(const char *text, double *min, double *max);

// Last in the frame, with values: the colour map's bar and its two end
// values at the bottom right, above the help line; nothing without values.
void value_legend_pass();

// Prefix annotations (--annotate FILE, more than one allowed): the files read
// so far, later ones drawn on top; empty unless a command line named one.
extern AnnotationSet viewer_annotations;
// Reads one file into viewer_annotations, before the display opens. False,
// after one line on stderr ("zintrova: annotations 'F' line 12: host bits
// set in 10.0.0.1/8 ..." or "... cannot be read: <reason>"), where it
// cannot be read or holds a bad line; the set is then as it was.
bool viewer_read_annotations(const char *program, const char *path);
// The part of the plane a view of a width x height frame may show, in
// cells, a little larger than the frame, with blocks under 3 pixels a side
// left out: what annotation_pass asks the index for.
AnnotationWindow annotation_window(const ViewState &view, int32_t width, int32_t height);
// First in the frame: each annotated block at least 3 pixels a side blended
// at a quarter in its colour; where its label fits, its outline and label
// inside its top-left corner. Nothing without annotations.
void annotation_pass();
// Last in the frame: the innermost annotated block holding the view centre,
// "8.8.8.0/24 AS15169", at the top left. Nothing without annotations.
void annotation_name_pass();
