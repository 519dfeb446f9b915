// Prefix annotations: labelled CIDR blocks read from text files (prefix and
// range lines, the registries' delegated statistics, prefix-to-AS tables),
// each file kept as a nested index that a frame descends to find the blocks
// a view can show. No pixels here: the viewer draws them. Uses only runtime/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One CIDR block: its first address in key order (first octet highest, as
// address_key gives), its prefix length (0 .. 32, host bits zero), its colour
// 0x00RRGGBB, and its label at `label` in its file's label bytes (ended by
// a 0 byte; the blocks a range is split into share one).
struct AnnotationBlock {
    uint32_t first;
    uint32_t colour;
    uint32_t label;
    uint8_t length;
};

// One file's blocks, sorted by (first, length) with lines kept in file order
// among equal blocks: a block's sub-blocks follow it, so the sorted order is
// the depth-first order of the nested grid (outer blocks before inner).
// The blocks are also kept in groups by prefix length (0 .. 8, 9 .. 12,
// 13 .. 16, 17 .. 20, 21 .. 24, 25 .. 32), each its blocks' first address,
// length and index in `blocks`, in order: a view whose smallest visible block
// is a /16 never descends among the /24s, and a descent reads one compact
// array.
enum { annotation_length_groups = 6 };
inline constexpr uint8_t annotation_group_first[annotation_length_groups + 1] = {0, 9, 13, 17, 21, 25, 33};
struct AnnotationKey {
    uint32_t first;
    uint32_t block;
    uint8_t length;
};
struct AnnotationFile {
    std::string name;
    std::vector<AnnotationBlock> blocks;
    std::string labels;
    std::vector<AnnotationKey> groups[annotation_length_groups];
};

// Every file given, in the order given: later files are drawn on top.
struct AnnotationSet {
    std::vector<AnnotationFile> files;
};

// The colour of a label without one of its own: FNV-1a of its bytes picks
// one of 1536 bright hues (one channel 0xFF, one 0x40, the third between).
uint32_t annotation_label_colour(const char *label, size_t length);

// The CIDR blocks of the addresses first .. last (key order, first <= last),
// fewest first-to-last: appended to *blocks as (first, length) with colour
// and label left 0. At most 62 blocks.
void annotation_split_range(uint32_t first, uint32_t last, std::vector<AnnotationBlock> *blocks);

// Reads one file's text from the descriptor to its end (a pipe or FIFO
// works) and appends it to *set as a new file named `name`, sorted. False
// with *error set to one line ("line 12: host bits set in 10.0.0.1/8") where
// a line is bad or the reading fails (the system's reason); *set is then as
// it was. Lines: blank and # comments passed over; PREFIX/LEN or FIRST-LAST,
// an optional #RRGGBB, a label; registry|cc|ipv4|start|count|date|status
// (other types, the version and summary lines passed over); prefix TAB
// length TAB AS (AS sets joined by _ or ,). See README.md.
bool annotation_set_read_fd(AnnotationSet *set, int fd, const char *name, std::string *error);
// The same for text already in memory (tests, fuzzers).
bool annotation_set_read_text(AnnotationSet *set, const char *text, size_t size, const char *name,
                              std::string *error);

// The part of the plane a frame may show, in address cells (the plane is
// 65536 cells a side): a block is visible when its cell rectangle meets
// left < x < right, top < y < bottom and is at least `least` cells on both
// sides. A caller makes it a little larger than the frame so that none it
// would draw is missed.
struct AnnotationWindow {
    double left, right, top, bottom, least;
};

// The cell rectangle of a block: its first cell's column and row, and its
// width and height in cells (powers of two, 1 .. 65536).
void annotation_block_cells(uint32_t first, int32_t length, uint32_t *column, uint32_t *row, uint32_t *width,
                            uint32_t *height);

// The indexes of the file's visible blocks appended to *visible, group by
// group (shorter prefixes first), each group in the file's order: so every
// block comes after the blocks that hold it, and equal blocks in line order.
// Found by descending the nested grid from the whole plane, leaving out
// every part outside the window or under `least` cells, so the cost follows
// what is visible, not the file's size.
void annotation_visible(const AnnotationFile &file, const AnnotationWindow &window, std::vector<uint32_t> *visible);
// The same, in the same order, by looking at every block: the plain twin,
// for tests.
void annotation_visible_scan(const AnnotationFile &file, const AnnotationWindow &window,
                             std::vector<uint32_t> *visible);

// The innermost block holding the address (key order), of the files taken
// last to first (equal lengths: the later file, then the later line): false
// where none holds it.
struct AnnotationFound {
    const AnnotationFile *file;
    const AnnotationBlock *block;
};
bool annotation_innermost(const AnnotationSet &set, uint32_t key, AnnotationFound *found);

// The first block whose label equals `text`, ASCII case ignored: files in
// the order given, each by address (outer blocks first). False where none
// does. For a start view named by a label.
bool annotation_find_label(const AnnotationSet &set, const char *text, AnnotationFound *found);

// "8.8.8.0/24": a block's prefix in dotted form, for the name line.
std::string annotation_block_prefix(const AnnotationBlock &block);
