// Prefix annotations: the lines each kind of file holds and the blocks they
// give, the lines refused and why, the range split and the nested index
// against their plain twins, the quarter-blend fill against its plain twin
// in both formats, and the layer in the real programs' frames.
#include "mapdata/address_geometry.h"
#include "mapdata/annotations.h"
#include "viewer/internal.h"
#include "viewer/viewer.h"

#include "draw/draw.h"
#include "tests/support.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 32-bit draws from a seeded generator.
struct Random {
    // The standard fixes the sequence mt19937 gives for a seed, so a round that fails in one run
    // fails the same way in the next. Adding or reordering draws in a test shifts every later
    // value of that test.
    std::mt19937 engine;
    explicit Random(unsigned seed) : engine(seed) {}
    // The cast is needed because the engine's result type may be wider than 32 bits, though its
    // values are not.
    uint32_t operator()() { return uint32_t(engine()); }
};

// A file's blocks as "prefix label #colour", in sorted order.
std::vector<std::string> blocks_of(const AnnotationFile &file)
{
    // The order is the file's own: nothing is sorted here, so a comparison with an expected list
    // also checks how the reader ordered the blocks.
    std::vector<std::string> out;
    for (const AnnotationBlock &b : file.blocks) {
        char colour[16];
        // The digits have the same form as colour_text gives, so expected strings can be put
        // together from either a written colour or a computed one. A block holds its label as an
        // offset into the file's labels, read from there up to the terminating zero.
        std::snprintf(colour, sizeof colour, " #%06X", b.colour);
        out.push_back(annotation_block_prefix(b) + " " + (file.labels.data() + b.label) + colour);
    }
    return out;
}

// The expected colour of a line that names none. It comes from the same function the layer offers,
// so the cases check that the right label text was coloured, not which colour a label ought to
// have.
std::string colour_text(const char *label)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", annotation_label_colour(label, std::strlen(label)));
    return text;
}

TEST(Annotations, EachKindOfLineGivesItsBlocksAndLabels)
{
    // The colour is taken from the whole label as built: for delegated statistics that is country,
    // registry and status together, for a prefix-to-AS line the AS text with its prefix "AS" and
    // any joined origins.
    const std::string us = colour_text("US arin allocated"), as = colour_text("AS15169"),
                      set = colour_text("AS15169_36040"), comma = colour_text("AS64500,64501"),
                      web = colour_text("web farm");
    const struct {
        const char *text;
        std::vector<std::string> blocks;
    } cases[] = {
        {"10.0.0.0/8 #FF8000 Private ten\n", {"10.0.0.0/8 Private ten #FF8000"}},
        {"  192.168.1.0/24\t#00ff00   home  net  \r\n", {"192.168.1.0/24 home  net #00FF00"}},
        {"0.0.0.0/0 everything", {"0.0.0.0/0 everything " + colour_text("everything")}},
        {"1.2.3.4/32 one host", {"1.2.3.4/32 one host " + colour_text("one host")}},
        {"10.0.0.0-10.0.2.255 web farm",
         {"10.0.0.0/23 web farm " + web, "10.0.2.0/24 web farm " + web}},
        {"0.0.0.0-255.255.255.255 #010203 all", {"0.0.0.0/0 all #010203"}},
        {"# a comment\n\n   \n\t# another\n", {}},
        {"\xEF\xBB\xBF" "10.0.0.0/8 #FF8000 marked\r\n", {"10.0.0.0/8 marked #FF8000"}},
        // Delegated statistics: the version and summary lines, other types
        // passed over; a count of no power of two split.
        {"2|arin|20240101|3|19700101|20240101|-0500\n"
         "arin|*|ipv4|*|2|summary\n"
         "arin|US|asn|15169|1|20000330|assigned\n"
         "arin|US|ipv6|2001:4860::|32|20050314|allocated\n"
         "arin|US|ipv4|8.0.0.0|16777216|19921201|allocated\n"
         "arin|US|ipv4|9.0.0.0|768|19921201|allocated|abc-123\n",
         {"8.0.0.0/8 US arin allocated " + us, "9.0.0.0/23 US arin allocated " + us,
          "9.0.2.0/24 US arin allocated " + us}},
        {"arin||ipv4|9.0.0.0|256||available",
         {"9.0.0.0/24 arin available " + colour_text("arin available")}},
        // Prefix-to-AS tables, with sets of origins.
        {"8.8.8.0\t24\t15169\n8.8.4.0\t24\t15169_36040\n1.0.0.0\t8\t64500,64501\n",
         {"1.0.0.0/8 AS64500,64501 " + comma, "8.8.4.0/24 AS15169_36040 " + set, "8.8.8.0/24 AS15169 " + as}},
    };
    for (const auto &c : cases) {
        AnnotationSet annotations;
        std::string error;
        // An assertion that ends the test, as files[0] below would not exist after a failed read.
        ASSERT_TRUE(annotation_set_read_text(&annotations, c.text, std::strlen(c.text), "f", &error))
            << c.text << ": " << error;
        // One text gives one file even when it holds nothing but comments and blank lines; that
        // case expects a file with no blocks, not a missing file.
        ASSERT_EQ(annotations.files.size(), 1u);
        EXPECT_EQ(blocks_of(annotations.files[0]), c.blocks) << c.text;
    }
}

TEST(Annotations, BadLinesAreRefusedWithTheirLineAndReason)
{
    const struct {
        const char *text, *error;
    } cases[] = {
        {"# fine\n10.0.0.1/8 x\n", "line 2: host bits set in 10.0.0.1/8 (the block is 10.0.0.0/8)"},
        {"10.0.0.0/33 x", "line 1: bad prefix length '33' (0 to 32)"},
        {"10.0.0.0/ x", "line 1: bad prefix length '' (0 to 32)"},
        {"10.0.0/8 x", "line 1: bad address '10.0.0'"},
        {"10.0.0.256/32 x", "line 1: bad address '10.0.0.256'"},
        {"10.0.0.0/8", "line 1: no label after 10.0.0.0/8"},
        {"10.0.0.0/8 #FF80 x", "line 1: bad colour '#FF80' (#RRGGBB)"},
        {"10.0.0.0/8 #GG8000 x", "line 1: bad colour '#GG8000' (#RRGGBB)"},
        {"10.0.0.0/8 #FF8000", "line 1: no label after 10.0.0.0/8"},
        {"10.0.0.9-10.0.0.1 x", "line 1: the range 10.0.0.9-10.0.0.1 ends before it starts"},
        {"10.0.0.1-10.0.0 x", "line 1: bad address '10.0.0'"},
        {"hello world", "line 1: 'hello' starts no prefix (A.B.C.D/LEN), range (FIRST-LAST), delegated-statistics "
                        "record (registry|cc|ipv4|...) or prefix-to-AS line (prefix TAB length TAB AS)"},
        {"10.0.0.0 8 15169", "line 1: '10.0.0.0' starts no prefix (A.B.C.D/LEN), range (FIRST-LAST), "
                             "delegated-statistics record (registry|cc|ipv4|...) or prefix-to-AS line (prefix TAB "
                             "length TAB AS)"},
        {"10.0.0.0/8 a\x02 b", "line 1: control byte 0x02 at column 13"},
        {"arin|US", "line 1: a delegated-statistics line has at least 6 fields parted by |, this one 2"},
        {"arin|US|ipv4|8.0.0.0|256|19921201", "line 1: an ipv4 record needs 7 fields "
                                              "(registry|cc|ipv4|start|count|date|status), this one has 6"},
        {"arin|US|ipv4|8.0.0|256|19921201|allocated", "line 1: bad start address '8.0.0'"},
        {"arin|US|ipv4|8.0.0.0|0|19921201|allocated", "line 1: bad address count '0' (1 to 4294967296)"},
        {"arin|US|ipv4|8.0.0.0|x|19921201|allocated", "line 1: bad address count 'x' (1 to 4294967296)"},
        {"arin|US|ipv4|255.255.255.0|257|19921201|allocated",
         "line 1: 257 addresses from 255.255.255.0 run past 255.255.255.255"},
        {"8.8.8.0\t24", "line 1: a prefix-to-AS line is prefix TAB length TAB AS, this one has 2 fields"},
        {"8.8.8.0\t24\t15169\t1", "line 1: a prefix-to-AS line is prefix TAB length TAB AS, this one has 4 fields"},
        {"8.8.8.1\t24\t15169", "line 1: host bits set in 8.8.8.1/24 (the block is 8.8.8.0/24)"},
        {"8.8.8.0\t33\t15169", "line 1: bad prefix length '33' (0 to 32)"},
        {"8.8.8.0\t24\tAS15169", "line 1: bad AS 'AS15169' (a number, or numbers joined by _ or ,)"},
        {"8.8.8.0\t24\t15169__1", "line 1: bad AS '15169__1' (a number, or numbers joined by _ or ,)"},
        {"8.8.8.0\t24\t4294967296", "line 1: bad AS '4294967296' (a number, or numbers joined by _ or ,)"},
    };
    for (const auto &c : cases) {
        // A fresh set for each case, so that the check for no files below shows that a refused
        // text leaves nothing behind, not even the good lines before the bad one.
        AnnotationSet annotations;
        std::string error;
        EXPECT_FALSE(annotation_set_read_text(&annotations, c.text, std::strlen(c.text), "f", &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(annotations.files.empty());
    }
    // A line longer than any label needs, whole or cut by a block's end.
    const std::string long_line = "10.0.0.0/8 " + std::string(5000, 'x') + "\n";
    // The line is 5011 bytes before its newline, well over the limit of 4096 that the message
    // names.
    AnnotationSet annotations;
    std::string error;
    EXPECT_FALSE(annotation_set_read_text(&annotations, long_line.data(), long_line.size(), "f", &error));
    EXPECT_EQ(error, "line 1: longer than 4096 bytes");
}

// The fewest CIDR blocks of a range: the plain twin takes each block of the
// binary tree that lies inside the range and whose parent does not.
void plain_split(uint64_t prefix, int length, uint64_t first, uint64_t last, std::vector<AnnotationBlock> *out)
{
    // The arithmetic is 64-bit because the root block spans 2^32 addresses, a count that 32 bits
    // cannot hold. For the root, end comes to 4294967295.
    const uint64_t end = prefix + (uint64_t(1) << (32 - length)) - 1;
    // Block and range share no address, so nothing below this node can count.
    if (end < first || prefix > last)
        return;
    // The first block found wholly inside on the way down is the largest one there: had its parent
    // been inside, the descent would have stopped at the parent. The two zeros fill members the
    // comparison does not look at.
    if (prefix >= first && end <= last) {
        out->push_back(AnnotationBlock{uint32_t(prefix), 0, 0, uint8_t(length)});
        return;
    }
    plain_split(prefix, length + 1, first, last, out);
    plain_split(prefix + (uint64_t(1) << (31 - length)), length + 1, first, last, out);
}

TEST(Annotations, RangesSplitAsThePlainTwinSplitsThem)
{
    Random random(1);
    for (int round = 0; round < 20000; ++round) {
        uint32_t a = random(), b = random();
        // Two free draws mostly lie far apart, so every third round takes a range of at most 4096
        // addresses instead. The sum may wrap past the top of the address space; the swap below
        // puts such a pair in order again.
        if (round % 3 == 0)
            b = a + (random() & 0xFFF);
        // The full address space, which both sides must give as one /0. It is the case where a
        // 32-bit count of addresses would wrap to zero.
        if (round == 0)
            a = 0, b = 0xFFFFFFFF;
        if (a > b)
            std::swap(a, b);
        std::vector<AnnotationBlock> fast, plain;
        annotation_split_range(a, b, &fast);
        plain_split(0, 0, a, b, &plain);
        // Ends the test on unequal counts, because the loop below indexes both lists by the length
        // of one.
        ASSERT_EQ(fast.size(), plain.size()) << a << " " << b;
        for (size_t i = 0; i < fast.size(); ++i) {
            EXPECT_EQ(fast[i].first, plain[i].first);
            EXPECT_EQ(fast[i].length, plain[i].length);
        }
    }
}

TEST(Annotations, BlockCellsFollowTheNestedGrid)
{
    // A /24 is 256 addresses in a square of 16 by 16 cells. Each bit added to the prefix halves
    // one side: from /16 the height goes first, so /17 is 16 by 8 and /20 a single row of 16, and
    // only then the width, so /21 is 8 by 1. The /0 comes to 65536 cells a side.
    const struct {
        const char *prefix;
        uint32_t width, height; // in /24 columns and rows, each 16 address cells
    } cases[] = {{"0.0.0.0/0", 256 * 16, 256 * 16}, {"10.0.0.0/8", 256, 256}, {"10.0.0.0/16", 16, 16},
                 {"10.0.0.0/17", 16, 8}, {"10.0.0.0/20", 16, 1}, {"10.0.0.0/21", 8, 1}, {"10.0.0.0/24", 1, 1}};
    for (const auto &c : cases) {
        AnnotationSet annotations;
        std::string error, text = std::string(c.prefix) + " x";
        ASSERT_TRUE(annotation_set_read_text(&annotations, text.data(), text.size(), "f", &error)) << error;
        const AnnotationBlock &b = annotations.files[0].blocks[0];
        uint32_t column, row, width, height;
        annotation_block_cells(b.first, b.length, &column, &row, &width, &height);
        EXPECT_EQ(width, c.width * 16) << c.prefix;
        EXPECT_EQ(height, c.height * 16) << c.prefix;
        // The rectangle's corner must be the cell of the block's first address. Blocks hold
        // addresses as keys, so they go through key_address before the geometry functions see
        // them.
        EXPECT_EQ(column, address_column(key_address(b.first))) << c.prefix;
        EXPECT_EQ(row, address_row(key_address(b.first))) << c.prefix;
        // Every address of the block lies in the rectangle, its last one
        // in the bottom-right cell.
        const uint32_t last = b.first | (b.length == 0 ? ~0u : ~(~0u << (32 - b.length)));
        EXPECT_EQ(address_column(key_address(last)), column + width - 1) << c.prefix;
        EXPECT_EQ(address_row(key_address(last)), row + height - 1) << c.prefix;
    }
}

// A random table shaped as routing tables are (mostly /24, nested shorter
// prefixes, duplicates) and random windows, from the whole plane to a few
// cells: the descent finds exactly the blocks a scan finds, in its order.
TEST(Annotations, TheIndexFindsWhatAScanFinds)
{
    Random random(2);
    // Counts the matches over all windows, so that the check at the end can tell real agreement
    // from two empty lists being equal each time.
    size_t found = 0;
    for (int table = 0; table < 20; ++table) {
        std::string text;
        const int lengths[] = {8, 12, 16, 19, 20, 21, 22, 23, 24, 24, 24, 24, 28, 32};
        // Only the top four bits are drawn. Odd tables put all their prefixes in this sixteenth of
        // the address space, which nests and repeats them more densely; even tables spread over
        // the whole of it.
        const uint32_t base = random() & 0xF0000000u;
        for (int line = 0; line < 3000; ++line) {
            const int length = lengths[random() % std::size(lengths)];
            uint32_t first = (table % 2 ? base | (random() & 0x0FFFFFFF) : random());
            // Clears the host bits; the reader refuses a prefix that has any set.
            first &= length == 0 ? 0 : ~0u << (32 - length);
            char row[64];
            // The line's number stands in the AS column, so equal prefixes still get labels of
            // their own.
            std::snprintf(row, sizeof row, "%u.%u.%u.%u\t%d\t%d\n", first >> 24, first >> 16 & 255, first >> 8 & 255,
                          first & 255, length, line);
            text += row;
        }
        AnnotationSet annotations;
        std::string error;
        ASSERT_TRUE(annotation_set_read_text(&annotations, text.data(), text.size(), "f", &error)) << error;
        const AnnotationFile &file = annotations.files[0];
        for (int view = 0; view < 200; ++view) {
            // A width from 1 cell to nearly twice the plane's 65536: a power of two from 2^0 to
            // 2^16, times 1.00 to 1.99.
            const double size = std::ldexp(1.0, int(random() % 17)) * (1 + (random() % 100) / 100.0);
            // From -2000 to 67999, so windows hang over each edge of the plane or miss it
            // altogether.
            const double x = double(random() % 70000) - 2000, y = double(random() % 70000) - 2000;
            // Three quarters as high as wide. The last member runs from the full width down to a
            // four-hundredth of it.
            const AnnotationWindow window{x, x + size, y, y + size * 0.75, size / double(1 + random() % 400)};
            std::vector<uint32_t> fast, plain;
            annotation_visible(file, window, &fast);
            annotation_visible_scan(file, window, &plain);
            ASSERT_EQ(fast, plain) << table << " " << view;
            found += fast.size();
        }
    }
    EXPECT_GT(found, 10000u);
}

// The whole layer, descending the index, against the same pass looking at
// every block: byte for byte the same frames, on random tables (several
// files, nested blocks, labels) and random views from the whole plane down
// to single addresses, in both formats.
TEST(Annotations, ThePassDrawsWhatAScanOfEveryBlockDraws)
{
    Random random(4);
    for (const int bpp : {3, 4}) {
        TestFrame frame;
        frame.open(bpp, 0, 320, 240, 8);
        remove_all_fonts();
        load_font(ZINTROVA_DATA_DIR "/font.dat", "normal");
        for (int table = 0; table < 6; ++table) {
            // The passes read this global set, and each read below adds a file to it, so it has to
            // be emptied or tables would pile up.
            viewer_annotations = AnnotationSet{};
            const uint32_t base = random() & 0xFF000000u;
            for (int file = 0; file < 2; ++file) {
                std::string text;
                // Every eighth line draws a length from 0 to 32, the others from 12 to 32. Odd
                // lines stay inside the /8 of the base, where the views look, while even lines may
                // fall outside it.
                for (int line = 0; line < 600; ++line) {
                    // Few short prefixes: each fills most of a frame.
                    const int length = int(line % 8 ? 12 + random() % 21 : random() % 33);
                    uint32_t first = base | (random() & (line % 2 ? 0x00FFFFFFu : ~0u));
                    // Length 0 is a real case here and is taken apart, since shifting a 32-bit
                    // value by 32 is undefined.
                    first &= length == 0 ? 0 : ~0u << (32 - length);
                    char row[96];
                    // Every third line names its own colour; the rest take the one of their label,
                    // so both ways are drawn.
                    std::snprintf(row, sizeof row, "%u.%u.%u.%u/%d %sblock %d\n", first >> 24, first >> 16 & 255,
                                  first >> 8 & 255, first & 255, length, line % 3 ? "" : "#80FF40 ", line);
                    text += row;
                }
                std::string error;
                ASSERT_TRUE(annotation_set_read_text(&viewer_annotations, text.data(), text.size(), "f", &error));
            }
            for (int view = 0; view < 20; ++view) {
                float x, y;
                // Each view is placed on an address within the base's /8, so that even the deepest
                // ones look at a part of the plane the table covers.
                plane_position(key_address(base | (random() & 0x00FFFFFF)), false, &x, &y);
                // The zoom is 300 to 599 doubled up to 25 times.
                viewer.view = ViewState{x, y, std::ldexp(float(300 + random() % 300), int(random() % 26)), 1, 0, 0};
                std::vector<uint8_t> drawn[2];
                for (const bool scans : {false, true}) {
                    // Both runs have to start from the same black frame: the fills blend with what
                    // is already there, so a second run over the first one's output would differ
                    // even if both drew alike.
                    std::fill(frame.memory.begin(), frame.memory.end(), uint8_t(0));
                    annotation_pass_scans = scans;
                    annotation_pass();
                    annotation_name_pass();
                    drawn[scans] = frame.memory;
                }
                // Put back before the assertion, which leaves the function when it fails and would
                // otherwise leave later tests scanning.
                annotation_pass_scans = false;
                ASSERT_EQ(drawn[0], drawn[1]) << table << " " << view << " zoom " << viewer.view.zoom;
            }
        }
    }
    viewer_annotations = AnnotationSet{};
}

TEST(Annotations, TheInnermostBlockAndTheFirstLabel)
{
    AnnotationSet annotations;
    std::string error;
    const std::string first = "8.0.0.0/8 eight\n8.8.0.0/16 Google wide\n8.8.8.0/24 first line\n8.8.8.0/24 later line\n";
    const std::string second = "8.8.8.0\t24\t15169\n8.8.0.0\t20\t15169\n";
    ASSERT_TRUE(annotation_set_read_text(&annotations, first.data(), first.size(), "a", &error)) << error;
    ASSERT_TRUE(annotation_set_read_text(&annotations, second.data(), second.size(), "b", &error)) << error;
    const struct {
        uint32_t address;
        const char *found; // "" for none
    } cases[] = {{0x08080808, "8.8.8.0/24 AS15169"},
                 {0x08080908, "8.8.0.0/20 AS15169"},
                 {0x08082008, "8.8.0.0/16 Google wide"},
                 {0x08090000, "8.0.0.0/8 eight"},
                 {0x09000000, ""}};
    for (const auto &c : cases) {
        AnnotationFound found;
        const bool any = annotation_innermost(annotations, c.address, &found);
        EXPECT_EQ(any ? annotation_block_prefix(*found.block) + " " + (found.file->labels.data() + found.block->label)
                      : "",
                  c.found);
    }
    // Within a file, of equal blocks the later line is the innermost.
    annotations.files.pop_back();
    // A new result, as one found before the second file was dropped could point into it.
    AnnotationFound found;
    ASSERT_TRUE(annotation_innermost(annotations, 0x08080801, &found));
    EXPECT_STREQ(found.file->labels.data() + found.block->label, "later line");
    // The search ignores case but wants the whole label: "GOOGLE wide" finds "Google wide", while
    // "Google" alone finds nothing.
    ASSERT_TRUE(annotation_find_label(annotations, "GOOGLE wide", &found));
    EXPECT_EQ(annotation_block_prefix(*found.block), "8.8.0.0/16");
    EXPECT_FALSE(annotation_find_label(annotations, "Google", &found));
}

// The fill against the pixel-by-pixel form through get_pixel and put_pixel,
// on random frames and rectangles, some far outside or huge; every padding
// byte and fourth byte as it was.
class BlendFill : public ::testing::TestWithParam<int> {};

TEST_P(BlendFill, EqualsItsPlainTwin)
{
    Random random(3);
    const int bpp = GetParam();
    const auto fill_plain = [](int32_t x, int32_t y, int32_t w, int32_t h, Colour colour) {
        // Only the frame's rows and columns: a huge rectangle is cut first.
        const int64_t row_end = std::min(int64_t(y) + h, int64_t(frame_buffer.height));
        // The sums are 64-bit because a rectangle's position plus its size can pass the 32-bit
        // range, as 2000000000 + 2000000000 does below. A negative or zero size puts the end at or
        // before the start, and the loops do not run.
        const int64_t column_end = std::min(int64_t(x) + w, int64_t(frame_buffer.width));
        for (int64_t row = std::max(int64_t(y), int64_t(0)); row < row_end; ++row)
            for (int64_t column = std::max(int64_t(x), int64_t(0)); column < column_end; ++column) {
                const Colour p = primitives.get_pixel(int32_t(column), int32_t(row));
                Colour out = 0;
                // Each channel becomes three quarters of the old value and a quarter of the new,
                // rounded down: 100 under 200 gives (300 + 200) >> 2 = 125. The sum is at most
                // 1020, so a result fits its 8 bits and cannot spill into the next channel.
                for (int shift = 0; shift < 24; shift += 8)
                    out |= ((3 * (p >> shift & 255) + (colour >> shift & 255)) >> 2) << shift;
                primitives.put_pixel(int32_t(column), int32_t(row), out);
            }
    };
    for (int round = 0; round < 300; ++round) {
        TestFrame fast, plain;
        const int32_t width = 320 + int32_t(random() % 200), height = 240 + int32_t(random() % 100);
        fast.open(bpp, 0, width, height, int32_t(random() % 9));
        // Random bytes everywhere, padding and fourth bytes included, so that a stray write is
        // very likely to change something.
        for (uint8_t &byte : fast.memory)
            byte = uint8_t(random());
        // Only the memory is copied; this second frame is not opened, so the global frame buffer
        // keeps describing the first.
        plain.memory = fast.memory;
        int32_t x = int32_t(random() % 800) - 200, y = int32_t(random() % 600) - 150;
        // Sizes start at -5, so empty and negative rectangles come up as well. Every third round
        // takes tiny ones, from -2 to 17 a side, where the edges make up most of the work.
        int32_t w = int32_t(random() % 700) - 5, h = int32_t(random() % 500) - 5;
        if (round % 3 == 2)
            w = int32_t(random() % 20) - 2, h = int32_t(random() % 20) - 2;
        // The right edge lands at 100000000, so the rectangle covers the full width of the frame
        // from far off to the left.
        if (round % 10 == 0)
            x = -2000000000, w = 2100000000;
        // The bottom edge would be 4000000000, past the 32-bit range. The rectangle lies wholly
        // below the frame, so nothing may be drawn; an end that wrapped round would show.
        if (round % 10 == 1)
            y = 2000000000, h = 2000000000;
        const Colour colour = random();
        // The fill gets all 32 bits of the colour and the twin only the low 24, so the top byte
        // must have no effect on the result.
        primitives.blend_fill_rect(x, y, w, h, colour);
        // Points the frame buffer at the copy, with size and pitch unchanged, so get_pixel and
        // put_pixel now work there. The fast fill must have run before this.
        frame_buffer.pixels = plain.memory.data();
        fill_plain(x, y, w, h, colour & 0xFFFFFF);
        ASSERT_EQ(fast.memory, plain.memory) << round << ": " << x << "," << y << " " << w << "x" << h;
    }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, BlendFill, ::testing::Values(3, 4), pixel_size_name);

// The real programs: the annotated golden flight in every layout, the same
// frame from zintrova-shot, and bad files refused in one line.
const fs::path golden = ZINTROVA_GOLDEN_DIR;

// The paths are in single quotes because the text becomes part of a shell command. The option is
// given twice, once for each file, and the order of the two is the order of the files.
std::string annotate_options()
{
    return "--annotate '" + (golden / "annotations.txt").string() + "' --annotate '" +
           (golden / "annotations-top.txt").string() + "'";
}

std::string golden_map_dir()
{
    const std::string dir = make_temp_dir();
    const std::string build = std::string("'") + ZINTROVA_MAP_TOOL + "' build -o '" + dir + "/web.dat' '" +
                              (golden / "map.txt").string() + "'";
    // An expectation rather than an assertion, since an assertion's bare return does not compile
    // in a function that gives back a value.
    EXPECT_EQ(std::system(build.c_str()), 0);
    fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / "font.dat", dir + "/font.dat");
    return dir;
}

TEST(AnnotationFrames, TheFlightEqualsItsAcceptedFramesInEveryLayout)
{
    // Set to a value beginning with 1, the variable makes the run write the accepted frames
    // instead of comparing with them.
    const bool accept = std::getenv("ZINTROVA_ACCEPT_GOLDEN") && *std::getenv("ZINTROVA_ACCEPT_GOLDEN") == '1';
    const std::string map_dir = golden_map_dir();
    const std::string script = read_file((golden / "annotate.txt").string());
    const std::vector<std::string> frames = script_captures(script);
    // Guards the loops below: with no capture names found in the script they would compare nothing
    // and pass.
    ASSERT_EQ(frames.size(), 3u);
    const struct {
        const char *name, *set_up;
    } variants[] = {{"plain", ""},
                    {"four_byte_pixels", "fault mode24\n"},
                    {"wide_pitch", "pitch 2432\n"},
                    {"four_byte_pixels_wide_pitch", "fault mode24\npitch 3232\n"}};
    // All four layouts are held to the same accepted images, so neither pixel size nor pitch may
    // change what is seen. Each gets its own directory, as the captures have the same names every
    // time.
    for (const auto &variant : variants) {
        SCOPED_TRACE(variant.name);
        const std::string dir = make_temp_dir();
        fs::copy_file(map_dir + "/web.dat", dir + "/web.dat");
        fs::copy_file(map_dir + "/font.dat", dir + "/font.dat");
        const ViewerRun run = run_viewer(dir, variant.set_up + script, annotate_options());
        ASSERT_EQ(run.exit_code, 0) << run.output;
        for (const std::string &name : frames) {
            Image want, got;
            ASSERT_TRUE(read_png(dir + "/" + name, &got)) << name;
            // Only the plain layout writes accepted frames. It comes first in the table, so in an
            // accepting run the other layouts are already compared with the new images.
            if (accept && !*variant.set_up) {
                fs::copy_file(dir + "/" + name, golden / name, fs::copy_options::overwrite_existing);
                continue;
            }
            ASSERT_TRUE(read_png((golden / name).string(), &want)) << name;
            EXPECT_EQ(first_difference(want, got), "") << name << " (see tests/golden/README.md)";
        }
    }
    // The same files drawn by zintrova-shot at the start view, and without
    // them the frame of no annotations.
    Image start, shot, bare;
    ASSERT_TRUE(read_png((golden / "annotate-start.png").string(), &start));
    // The program runs inside the map directory, where web.dat and font.dat lie. The steps are
    // joined by &&, so a failure of any one gives the nonzero status checked below.
    const std::string shot_run =
        "cd '" + map_dir + "' && '" + ZINTROVA_SHOT + "' -o shot.png " + annotate_options() + " && '" + ZINTROVA_SHOT +
        "' -o bare.png";
    ASSERT_EQ(std::system(shot_run.c_str()), 0);
    ASSERT_TRUE(read_png(map_dir + "/shot.png", &shot));
    ASSERT_TRUE(read_png(map_dir + "/bare.png", &bare));
    EXPECT_EQ(first_difference(start, shot), "");
    // Without this, the equality above could also hold if the annotations were never drawn at the
    // start view.
    EXPECT_NE(first_difference(start, bare), "");
}

// What the accepted frames are meant to show: blended fills (no pixel of
// a plain annotation colour over black at the start), the top-left name.
TEST(AnnotationFrames, TheAcceptedFramesShowFillsUnderTheMap)
{
    Image start, deep;
    ASSERT_TRUE(read_png((golden / "annotate-start.png").string(), &start));
    ASSERT_TRUE(read_png((golden / "annotate-deep.png").string(), &deep));
    // 10.0.0.0/8 in its label's colour at a quarter over black: one cell
    // of the /8 grid, 33 pixels a side at the start view.
    const Colour ten = annotation_label_colour("Private ten", 11);
    // Over black the blend (3 * 0 + c) >> 2 is just c >> 2, worked out for each channel.
    const Colour quarter = (ten >> 16 & 255) >> 2 << 16 | (ten >> 8 & 255) >> 2 << 8 | (ten & 255) >> 2;
    int tinted = 0;
    for (int y = 0; y < start.height; ++y)
        for (int x = 0; x < start.width; ++x)
            tinted += start.pixel(x, y) == quarter;
    // The cell has 33 * 33 = 1089 pixels and more than 900 must have the exact colour, which
    // leaves some room for what is drawn over the fill.
    EXPECT_GT(tinted, 30 * 30);
    // Deep in 136.0.0.0/16 most of the frame is blended over black.
    int dark = 0;
    for (int y = 0; y < deep.height; ++y)
        for (int x = 0; x < deep.width; ++x)
            dark += deep.pixel(x, y) == 0;
    EXPECT_LT(dark, deep.width * deep.height / 2);
}

TEST(AnnotationFrames, BadFilesAreRefusedInOneLine)
{
    const std::string dir = golden_map_dir();
    // The bad line is the third, after a comment and a good line, so the number in the message
    // shows that every line is counted.
    write_file(dir + "/bad.txt", "# fine\n10.0.0.0/8 ten\n10.0.0.1/8 x\n");
    fs::create_directory(dir + "/folder");
    const struct {
        const char *args, *message;
    } cases[] = {
        {"--annotate bad.txt", "annotations 'bad.txt' line 3: host bits set in 10.0.0.1/8 (the block is 10.0.0.0/8)"},
        {"--annotate missing.txt", "annotations 'missing.txt' cannot be read: No such file or directory"},
        {"--annotate folder", "annotations 'folder' cannot be read: Is a directory"},
    };
    for (const auto &c : cases) {
        // Both programs must refuse a file with the same words, differing only in the name at the
        // front.
        for (const bool viewer : {true, false}) {
            const std::string program = viewer ? ZINTROVA_BIN : ZINTROVA_SHOT;
            const std::string name = viewer ? "zintrova" : "zintrova-shot";
            const ProgramRun run = run_command(
                dir, viewer ? "ZINTROVA_PLATFORM=headless '" + program + "' " + c.args
                            : "'" + program + "' -o out.png " + c.args);
            EXPECT_EQ(run.exit_code, 1) << name << " " << c.args;
            // The whole error output is compared, so a second line or a usage text after the
            // message would fail as well.
            EXPECT_EQ(run.err, name + ": " + c.message + "\n") << name << " " << c.args;
            // The screenshot program must stop before it writes the image it was asked for. The
            // viewer is given no output name, so for it the check holds by itself.
            EXPECT_FALSE(file_exists(dir + "/out.png"));
        }
    }
    // A pipe serves as a file does.
    const ProgramRun piped =
        run_command(dir, "printf '10.0.0.0/8 ten\\n' | '" + std::string(ZINTROVA_SHOT) +
                             "' -o pipe.png --annotate /dev/stdin");
    // A pipe has no size to ask for and cannot be rewound, so this passes only if the reader
    // simply reads to the end of the input.
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_TRUE(file_exists(dir + "/pipe.png"));
}

} // namespace
