// Every kind of damage the two file formats allow, in one table each: what
// the viewer loads from the file, and that it refuses the file named by
// --map or --font with the reason; for maps, what `zintrova-map check` says
// of it and what `dump` prints, from the file and from a pipe alike; for
// fonts, what font_check says and the sheet `zintrova-font` draws of it.
#include "mapdata/mapdata.h"
#include "tests/support.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}

// The map's two counts, then raw bytes.
Bytes counts(int64_t nodes, int64_t links) { return Bytes().i32(nodes).i32(links); }

// "1 host", "2 hosts".
std::string count(size_t n, const std::string &noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// What a tool says of web.dat, said of /dev/stdin.
std::string renamed(std::string text)
{
    for (size_t at = text.find("web.dat"); at != std::string::npos; at = text.find("web.dat", at + 10))
        text.replace(at, 7, "/dev/stdin");
    return text;
}

using Links = std::vector<std::pair<int32_t, int32_t>>;

struct DamagedMap {
    std::string damage;
    std::string file;
    size_t nodes;
    Links links;            // every link the loader keeps, in order
    const char *first_name; // of node 0, if any
    int check_status;
    std::string check_says;     // a part of what check prints, from the start of a line after "web.dat: "
    const char *dump = nullptr; // all dump prints, where given
};

// The two-host example cut at every length: a name that meets the end of the
// file ends there, so a node whose address is whole is kept; a cut address or
// link makes nothing. Each row holds from its length up to the next row's.
std::vector<DamagedMap> example_cut_short()
{
    const std::string example = counts(2, 1).node(10, 0, 0, 1, "a").node(10, 0, 0, 2, "b").link(0, 1).s;
    const struct {
        size_t from, nodes;
        const char *check_says;
    } spans[] = {
        {0, 0, "offset 0: the file ends inside the node count"},
        {4, 0, "offset 4: the file ends inside the link count"},
        {8, 0, "node 0 at offset 8: the file ends before the record (the node count says 2; the file holds 0)"},
        {9, 0, "node 0 at offset 8: the file ends inside the address"},
        {12, 1, "node 0 at offset 8: its name runs to the end of the file with no 0 byte (the node count says 2; the "
                "viewer keeps it, named by the bytes to the end, 1 in all)"},
        {14, 1, "node 1 at offset 14: the file ends before the record (the node count says 2; the file holds 1)"},
        {15, 1, "node 1 at offset 14: the file ends inside the address"},
        {18, 2, "node 1 at offset 14: its name runs to the end of the file with no 0 byte (the node count says 2; the "
                "viewer keeps it, named by the bytes to the end, 2 in all)"},
        {20, 2, "link 0 at offset 20: the file ends before the record (the link count says 1; the file holds 0)"},
        {21, 2, "link 0 at offset 20: the file ends inside end_a"},
        {24, 2, "link 0 at offset 20: the file ends inside end_b"},
        {28, 2, "sound: 2 hosts, 1 link"},
    };
    std::vector<DamagedMap> rows;
    for (size_t s = 0; s < std::size(spans); ++s) {
        const size_t to = s + 1 < std::size(spans) ? spans[s + 1].from : example.size() + 1;
        for (size_t length = spans[s].from; length < to; ++length)
            rows.push_back({"cut to " + std::to_string(length) + " bytes", example.substr(0, length), spans[s].nodes,
                            length == example.size() ? Links{{0, 1}} : Links{},
                            length >= 13 ? "a" : "", length == example.size() ? 0 : 1, spans[s].check_says,
                            length == 25 ? "# web.dat: 2 hosts, 0 links\nhosts\n10.0.0.1 a\n10.0.0.2 b\nlinks\n" : nullptr});
    }
    return rows;
}

TEST(DamagedFiles, MapsLoadWhatIsWholeAndCheckSaysWhatIsWrong)
{
    const std::string two = Bytes().node(10, 0, 0, 1, "a").node(10, 0, 0, 2, "b").s;
    std::string twelve_bad_links = counts(2, 12).raw(two).s;
    for (int i = 0; i < 12; ++i)
        twelve_bad_links = Bytes().raw(twelve_bad_links).link(0, 5).s;
    std::vector<DamagedMap> cases = {
        {"0 bytes", "", 0, {}, nullptr, 1,
         "offset 0: the file ends inside the node count (it is 0 bytes long; the two counts take 8)"},
        {"1 byte", bytes({1}), 0, {}, nullptr, 1, "offset 0: the file ends inside the node count"},
        {"4 bytes", Bytes().i32(1).s, 0, {}, nullptr, 1, "offset 4: the file ends inside the link count"},
        {"6 bytes", Bytes().i32(1).raw(bytes({1, 0})).s, 0, {}, nullptr, 1,
         "offset 4: the file ends inside the link count (it is 6 bytes long"},
        {"7 bytes", Bytes().i32(1).raw(bytes({1, 0, 0})).s, 0, {}, nullptr, 1, "offset 4: the file ends inside the link count"},
        {"node count beyond the file", counts(5, 0).raw(two).s, 2, {}, "a", 1, "node 2 at offset 20: the file ends before the record (the node count says 5; the file holds 2)"},
        {"link count beyond the file", counts(2, 3).raw(two).link(0, 1).s, 2, {{0, 1}}, "a", 1,
         "link 1 at offset 28: the file ends before the record (the link count says 3; the file holds 1)"},
        {"a second link cut inside end_a", counts(2, 2).raw(two).link(0, 1).raw(bytes({1, 0, 0})).s, 2, {{0, 1}}, "a",
         1, "link 1 at offset 28: the file ends inside end_a (the link count says 2; the file holds 1)"},
        {"a second link cut inside end_b", counts(2, 2).raw(two).link(0, 1).raw(bytes({1, 0, 0, 0})).s, 2, {{0, 1}},
         "a", 1, "link 1 at offset 28: the file ends inside end_b"},
        {"negative counts", counts(-1, -7).raw(two).s, 0, {}, nullptr, 1, "offset 8: 12 bytes after the last count"},
        {"a negative node count, then a link", counts(-1, 1).link(0, 0).s, 0, {}, nullptr, 1,
         "link 0 at offset 8: end_a 0 and end_b 0 are outside the nodes (there are none)"},
        {"a negative link count, then a link", counts(1, -5).node(1, 1, 1, 1, "x").link(0, 0).s, 1, {}, "x", 1,
         "offset 14: 8 bytes after the last node"},
        {"counts near 2^31", counts(0x7FFFFFFF, 0x7FFFFFFE).node(10, 0, 0, 1, "a").s, 1, {}, "a", 1,
         "node 1 at offset 14: the file ends before the record (the node count says 2147483647; the file holds 1)"},
        {"both counts 2^31 - 1", counts(INT32_MAX, INT32_MAX).node(1, 0, 0, 0, "only").s, 1, {}, "only", 1,
         "node 1 at offset 17: the file ends before the record"},
        {"a link count of 2^31 - 1", counts(1, INT32_MAX).node(1, 0, 0, 0, "x").link(0, 0).link(0, 0).raw("\1\0").s, 1,
         {{0, 0}, {0, 0}}, "x", 1,
         "link 2 at offset 30: the file ends inside end_a (the link count says 2147483647; the file holds 2)"},
        {"a node cut inside its address", counts(1, 0).raw(bytes({10, 0})).s, 0, {}, nullptr, 1, "node 0 at offset 8: the file ends inside the address"},
        {"a name running to the end", counts(1, 0).raw(bytes({10, 0, 0, 1}) + "abc").s, 1, {}, "abc", 1,
         "node 0 at offset 8: its name runs to the end of the file with no 0 byte"},
        {"a link cut inside an end", counts(1, 1).node(10, 0, 0, 1, "a").i32(0).raw(bytes({0, 0})).s, 1, {}, "a", 1,
         "link 0 at offset 14: the file ends inside end_b"},
        {"a link end out of range, then a sound link",
         counts(2, 2).node(10, 0, 0, 1, "a").node(10, 0, 0, 2, "").link(0, 5).link(1, 0).s, 2, {{1, 0}}, "a", 1,
         "link 0 at offset 19: end_b 5 is outside 0 .. 1",
         "# web.dat: 2 hosts, 1 link\nhosts\n10.0.0.1 a\n10.0.0.2\nlinks\n1 0\n"},
        {"a negative link end", counts(2, 1).raw(two).link(-1, 0).s, 2, {}, "a", 1,
         "link 0 at offset 20: end_a -1 is outside 0 .. 1"},
        {"links with an end outside the nodes among good ones",
         counts(2, 6).raw(two).link(0, 2).link(-1, 0).link(1, 0).link(INT32_MIN, INT32_MAX).link(0, -2147483647).link(1, 1).s,
         2, {{1, 0}, {1, 1}}, "a", 1,
         "link 3 at offset 44: end_a -2147483648 and end_b 2147483647 are outside 0 .. 1\n"
         "web.dat: link 4 at offset 52: end_b -2147483647 is outside 0 .. 1\n"
         "web.dat: damaged"},
        // Only the first ten bad links are listed, the rest counted.
        {"twelve bad links", twelve_bad_links, 2, {}, "a", 1,
         "link 9 at offset 92: end_b 5 is outside 0 .. 1\n"
         "web.dat: 2 more links have an end outside 0 .. 1\n"
         "web.dat: damaged"},
        {"bytes after the last node", counts(1, 0).node(10, 0, 0, 1, "a").raw("zz").s, 1, {}, "a", 1,
         "offset 14: 2 bytes after the last node"},
        {"bytes after the last link", counts(2, 1).raw(two).link(0, 1).raw("xyz").s, 2, {{0, 1}}, "a", 1,
         "offset 28: 3 bytes after the last link, which the viewer never reads"},
        {"a byte after the counts", counts(0, 0).raw("x").s, 0, {}, nullptr, 1, "offset 8: 1 byte after the last count"},
        {"one host, linked to itself", counts(1, 1).node(1, 2, 3, 4, "x").link(0, 0).s, 1, {{0, 0}}, "x", 0,
         "sound: 1 host, 1 link", "# web.dat: 1 host, 1 link\nhosts\n1.2.3.4 x\nlinks\n0 0\n"},
    };
    // Eleven bad links: ten listed, one counted.
    std::string eleven_bad_links = counts(2, 11).raw(two).s;
    for (int i = 0; i < 11; ++i)
        eleven_bad_links = Bytes().raw(eleven_bad_links).link(7, 0).s;
    cases.push_back({"eleven bad links", eleven_bad_links, 2, {}, "a", 1,
                     "link 9 at offset 92: end_a 7 is outside 0 .. 1\nweb.dat: 1 more link has an end outside 0 .. 1\n"
                     "web.dat: damaged"});
    for (DamagedMap &row : example_cut_short())
        cases.push_back(std::move(row));
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir(), path = dir + "/web.dat";
        write_file(path, c.file);
        const Loaded m = load_map(path);
        EXPECT_EQ(m.nodes.size(), c.nodes) << c.damage;
        EXPECT_EQ(m.links, c.links) << c.damage;
        if (c.first_name && !m.nodes.empty()) {
            EXPECT_EQ(m.nodes[0].second, c.first_name) << c.damage;
        }

        // Check prints only lines about web.dat, a damaged file's last saying so.
        const ProgramRun check = run_program(dir, ZINTROVA_MAP_TOOL, "check web.dat");
        EXPECT_EQ(check.exit_code, c.check_status) << c.damage;
        const std::string said = "\n" + check.out + check.err;
        EXPECT_NE(said.find("\nweb.dat: " + c.check_says), std::string::npos) << c.damage << ": " << said;
        std::istringstream lines(check.out + check.err);
        std::string line, last;
        while (std::getline(lines, line)) {
            EXPECT_EQ(line.rfind("web.dat: ", 0), 0u) << c.damage << ": " << line;
            last = line;
        }
        EXPECT_EQ(last.rfind("web.dat: damaged", 0) == 0, c.check_status == 1) << c.damage << ": " << last;

        // Dump prints what the loader keeps, and fails where check does.
        const ProgramRun dump = run_program(dir, ZINTROVA_MAP_TOOL, "dump web.dat");
        EXPECT_EQ(dump.exit_code, c.check_status) << c.damage;
        const std::string header = "# web.dat: " + count(c.nodes, "host") + ", " + count(c.links.size(), "link") + "\n";
        EXPECT_EQ(dump.out.rfind(header, 0), 0u) << c.damage << ": " << dump.out;
        if (c.dump) {
            EXPECT_EQ(dump.out, c.dump) << c.damage;
        }
        if (c.check_status == 1) {
            EXPECT_NE(dump.err.find("web.dat is damaged"), std::string::npos) << c.damage << ": " << dump.err;
            EXPECT_NE(dump.err.find("zintrova-map check web.dat"), std::string::npos) << c.damage << ": " << dump.err;
        }

        // From a pipe, each reads the file once and says the same.
        for (const ProgramRun *from_file : {&check, &dump}) {
            const std::string command = from_file == &check ? "check" : "dump";
            const ProgramRun piped =
                run_command(dir, "cat web.dat | '" ZINTROVA_MAP_TOOL "' " + command + " /dev/stdin");
            EXPECT_EQ(piped.exit_code, from_file->exit_code) << c.damage << ": " << command;
            EXPECT_EQ(piped.out, renamed(from_file->out)) << c.damage << ": " << command;
            EXPECT_EQ(piped.err, renamed(from_file->err)) << c.damage << ": " << command;
        }

        // Named to the viewer, a damaged map is refused with check's first
        // line, before any window: nothing is drawn.
        const ViewerRun viewer = run_viewer(dir, "capture 1 frame.png\nkeydown 1 Q\n", "--map web.dat");
        std::vector<std::string> faults;
        std::istringstream said_lines(check.out);
        for (std::string said_line; std::getline(said_lines, said_line);)
            faults.push_back(said_line.substr(std::strlen("web.dat: ")));
        if (c.check_status == 0) {
            EXPECT_EQ(viewer.exit_code, 0) << c.damage << ": " << viewer.output;
            EXPECT_EQ(viewer.output, "") << c.damage;
        } else {
            ASSERT_GE(faults.size(), 2u) << c.damage;
            EXPECT_EQ(viewer.exit_code, 1) << c.damage;
            EXPECT_EQ(viewer.output, "zintrova: map 'web.dat' is damaged: " + faults[0] +
                                         (faults.size() > 2 ? " (zintrova-map check lists every fault)" : "") + "\n")
                << c.damage;
        }
        EXPECT_EQ(file_exists(dir + "/frame.png"), c.check_status == 0) << c.damage;
    }
}

// A map that cannot be read is a failure, as a damaged one is (status 1);
// only a wrong command line is status 2. Named to the viewer, it is refused
// in the same words the README's table gives zintrova-shot.
TEST(DamagedFiles, AMapThatCannotBeReadIsAFailureNotUsage)
{
    const std::string dir = make_temp_dir();
    std::filesystem::create_directory(dir + "/folder");
    write_file(dir + "/web.dat", std::string(8, '\0'));
    const struct {
        const char *args;
        int status;
        const char *message;
    } cases[] = {
        {"check missing.dat", 1, "zintrova-map: cannot open missing.dat: No such file or directory\n"},
        {"dump missing.dat", 1, "zintrova-map: cannot open missing.dat: No such file or directory\n"},
        {"check folder", 1, "zintrova-map: cannot read folder: Is a directory\n"},
        {"dump folder", 1, "zintrova-map: cannot read folder: Is a directory\n"},
        {"check web.dat web.dat", 2, "zintrova-map: check: one map file at most (see zintrova-map check --help)\n"},
        {"dump web.dat web.dat", 2, "zintrova-map: dump: one map file at most (see zintrova-map dump --help)\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, c.args);
        EXPECT_EQ(run.exit_code, c.status) << c.args;
        EXPECT_EQ(run.err, c.message) << c.args;
    }
    const ViewerRun viewer = run_viewer(dir, "keydown 1 Q\n", "--map folder");
    EXPECT_EQ(viewer.exit_code, 1);
    EXPECT_EQ(viewer.output, "zintrova: cannot read map 'folder': it is a folder\n");
}

#ifdef ZINTROVA_FONT_TOOL
using Points = std::vector<std::pair<int, int>>;

struct Sheet {
    int height = 0; // 0 where the row has no sheet to compare
    Points whites;  // every white pixel of the sheet
};

// Colour classes of a sheet pixel.
bool white(uint32_t p) { return (p >> 16) >= 240 && (p >> 8 & 0xFF) >= 240 && (p & 0xFF) >= 240; }
bool red(uint32_t p) { return (p >> 16) > (p >> 8 & 0xFF) + 60; }

// The sheet of the font at path shows slot 0 as the viewer reads it, and every
// later slot past the damage as the blank glyph.
void expect_sheet(const std::string &damage, const std::string &path, size_t file_size, const Sheet &sheet)
{
    const std::string dir = make_temp_dir(), png = dir + "/sheet.png";
    const ProgramRun run = run_program(dir, ZINTROVA_FONT_TOOL, "sheet -o " + png + " " + path);
    ASSERT_EQ(run.exit_code, 0) << damage << ": " << run.out << run.err;
    Image image;
    ASSERT_TRUE(read_png(png, &image)) << damage;
    EXPECT_EQ(image.width, 449) << damage;
    EXPECT_EQ(image.height, sheet.height) << damage;
    Points whites;
    int reds = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (white(image.pixel(x, y)))
                whites.push_back({x, y});
            reds += red(image.pixel(x, y));
        }
    EXPECT_EQ(whites, sheet.whites) << damage;
    // Slot 0's box starts at (2, 8), past the grid line, the cell's margin and its label.
    if (file_size < 2) {
        EXPECT_TRUE(red(image.pixel(2, 8))) << damage << ": slot 0 is the blank glyph";
    } else {
        // The clear codes, given or missing, all show the glyph's box.
        for (int y = 8; y < 10; ++y)
            for (int x = 2; x < 5; ++x)
                if (!white(image.pixel(x, y))) {
                    EXPECT_EQ(image.pixel(x, y), image.pixel(4, 8)) << damage << " at " << x << "," << y;
                }
    }
    EXPECT_GE(reds, 511) << damage << ": a blank glyph in every later slot";
    std::filesystem::remove_all(dir);
}
#else
struct Sheet {
    int height = 0;
    std::vector<std::pair<int, int>> whites;
};
#endif

TEST(DamagedFiles, FontsKeepWhatIsThereAndBlankTheRest)
{
    TestFrame frame;
    frame.open(3);
    const std::string glyph = bytes({2, 1, 0x27, 0x11}); // 2 x 1: white, dark grey
    // 3 x 2 with codes 39 0 40 / 255 39 16, only the two 39s opaque.
    const std::string record = bytes({3, 2, 0x27, 0x00, 0x28, 0xFF, 0x27, 0x10});
    std::string six_hundred, taller_513th;
    for (int i = 0; i < 600; ++i)
        six_hundred += glyph;
    for (int i = 0; i < 512; ++i)
        taller_513th += bytes({1, 2, 0x11, 0x12});
    taller_513th += bytes({9, 9}) + std::string(81, '\x27');
    const uint8_t key[3] = {0x56, 0x34, 0x12};
    const struct {
        const char *damage;
        std::string file;
        int w0, h0;     // slot 0, 1 x 1 for the blank glyph
        int pixel0;     // slot 0's first byte, or -1 where it has no pixels
        int blank_from; // the first slot that is blank, 512 for none
        int height;     // of the font: its tallest glyph
        bool slot0_cut; // slot 0's second pixel is the transparent key
        Sheet sheet;    // what zintrova-font sheet draws of it
        const char *reason; // what font_check says, "" for a sound font
    } cases[] = {
        {"0 bytes", "", 1, 1, 0, 0, 1, false, {174, {}}, ""},
        {"1 byte", bytes({5}), 1, 1, 0, 0, 1, false, {174, {}}, "glyph 0 at offset 0: the file ends after its width"},
        {"4 bytes", glyph, 2, 1, 253, 1, 1, false, {}, ""},
        {"7 bytes", glyph + bytes({3, 1, 0x20}), 2, 1, 253, 2, 1, false, {},
         "glyph 1 at offset 4: the file ends inside its pixels (3 x 1 takes 3 bytes; the file holds 1)"},
        {"cut after a width", glyph + bytes({5}), 2, 1, 253, 1, 1, false, {},
         "glyph 1 at offset 4: the file ends after its width"},
        {"a 1 x 1 glyph, then cut after a width", bytes({1, 1, 0x11, 7}), 1, 1, 11, 1, 1, false, {},
         "glyph 1 at offset 3: the file ends after its width"},
        {"a 3 x 2 glyph, then cut after a width", record + bytes({7}), 3, 2, 253, 1, 2, false, {193, {{2, 8}, {3, 9}}},
         "glyph 1 at offset 8: the file ends after its width"},
        {"cut inside the pixels", bytes({2, 1, 0x27}), 2, 1, 253, 1, 1, true, {},
         "glyph 0 at offset 0: the file ends inside its pixels (2 x 1 takes 2 bytes; the file holds 1)"},
        {"cut inside the pixels of a 3 x 2 glyph", record.substr(0, 5), 3, 2, 253, 1, 2, true, {193, {{2, 8}}},
         "glyph 0 at offset 0: the file ends inside its pixels (3 x 2 takes 6 bytes; the file holds 3)"},
        {"a width of 0", bytes({0, 9}) + glyph, 0, 9, -1, 2, 9, false, {}, ""},
        {"a height of 0", bytes({9, 0}) + glyph, 9, 0, -1, 2, 1, false, {}, ""},
        {"more than 512 records", six_hundred, 2, 1, 253, 512, 1, false, {},
         "offset 2048: bytes after the 512th glyph, which the viewer never reads"},
        {"a taller 513th record, never read", taller_513th, 1, 2, 11, 512, 2, false, {},
         "offset 2048: bytes after the 512th glyph, which the viewer never reads"},
    };
    for (const auto &c : cases) {
        remove_all_fonts();
        const std::string dir = make_temp_dir(), path = dir + "/font.dat";
        write_file(path, c.file);
        EXPECT_EQ(font_check(reinterpret_cast<const uint8_t *>(c.file.data()), c.file.size()), c.reason) << c.damage;
        // Named to the viewer, a damaged font is refused with that reason.
        write_file(dir + "/web.dat", std::string(8, '\0'));
        const ViewerRun viewer = run_viewer(dir, "keydown 1 Q\n", "--font font.dat");
        EXPECT_EQ(viewer.exit_code, *c.reason ? 1 : 0) << c.damage;
        EXPECT_EQ(viewer.output, *c.reason ? std::string("zintrova: font 'font.dat' is damaged: ") + c.reason + "\n" : "")
            << c.damage;
        load_font(path.c_str(), "normal");
        const Font *font = text_state.current_font;
        ASSERT_NE(font, nullptr) << c.damage;
        EXPECT_EQ(font->glyphs[0]->width, c.w0) << c.damage;
        EXPECT_EQ(font->glyphs[0]->height, c.h0) << c.damage;
        if (c.pixel0 >= 0) {
            EXPECT_EQ(font->glyphs[0]->pixels[0], c.pixel0) << c.damage;
        }
        EXPECT_EQ(text_state.font_height, c.height) << c.damage;
        for (int slot = 0; slot < font_glyph_count; ++slot) {
            const Glyph *g = font->glyphs[slot];
            const bool blank = g->width == 1 && g->height == 1 && g->pixels[0] == 0 && g->pixels[1] == 0 &&
                               g->pixels[2] == 128;
            ASSERT_EQ(blank, slot >= c.blank_from) << c.damage << " slot " << slot;
        }
        if (c.slot0_cut) {
            EXPECT_EQ(std::memcmp(font->glyphs[0]->pixels + 3, key, 3), 0) << c.damage;
        }
#ifdef ZINTROVA_FONT_TOOL
        if (c.sheet.height) {
            expect_sheet(c.damage, path, c.file.size(), c.sheet);
        }
#endif
    }
    remove_all_fonts();
}

} // namespace
