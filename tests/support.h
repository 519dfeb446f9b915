// Shared by the tests: running the real viewer headless, reading captures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

// A fresh empty folder under the system's temporary folder, removed when the
// test program exits.
std::string make_temp_dir();

void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);
// The whole of a file; empty if it cannot be read.
std::string read_file(const std::string &path);

// The names of the entries directly in `dir` (no "." or ".."); empty if it
// cannot be read.
std::set<std::string> files_in(const std::string &dir);

// The stored address of a.b.c.d: first octet in the lowest byte, as the map
// file and the viewer keep it.
constexpr uint32_t ip(int a, int b, int c, int d)
{
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

// What map_load makes of a file, copied out so the graph can be freed: each
// node's address and name, each link's two ends, in file order. Also fails
// the calling test if the graph's typed views do not point at its arrays.
struct Loaded {
    std::vector<std::pair<uint32_t, std::string>> nodes;
    std::vector<std::pair<int32_t, int32_t>> links;
};
Loaded load_map(const std::string &path);

// Every registered font removed (the registry may never have been made), so
// the next load_font starts from an empty registry.
void remove_all_fonts();

// Little-endian map file bytes, built record by record.
struct Bytes {
    std::string s;
    Bytes &i32(int64_t v)
    {
        for (int k = 0; k < 4; ++k)
            s.push_back(char(uint64_t(v) >> (8 * k) & 0xFF));
        return *this;
    }
    Bytes &node(uint8_t a, uint8_t b, uint8_t c, uint8_t d, const std::string &name)
    {
        s += {char(a), char(b), char(c), char(d)};
        s += name;
        s.push_back(0);
        return *this;
    }
    Bytes &link(int32_t a, int32_t b) { return i32(a).i32(b); }
    Bytes &raw(const std::string &more)
    {
        s += more;
        return *this;
    }
};

// The bytes of a map too large for the memory limits of the out-of-memory
// tests: `hosts` unnamed hosts at scattered addresses, each linked to the next.
std::string chain_map_bytes(int32_t hosts);

struct ProgramRun {
    int exit_code; // -1 if it did not exit normally
    std::string out, err;
};

// Runs `program` in `dir` with these shell words and this standard input. The
// files that carry input and output are removed again, so `dir` holds only
// what the program left.
ProgramRun run_program(const std::string &dir, const std::string &program, const std::string &args,
                    const std::string &input = "");

// Runs a shell command line in `dir` (sh -c), its standard input empty
// unless the line gives one, and takes what it prints; the files that carry
// the output are removed again.
ProgramRun run_command(const std::string &dir, const std::string &command);

// The first line of a help text that is not plain ASCII or is wider than 79
// columns (a terminal's width, and the manual pages made from it), or "".
std::string help_line_too_wide(const std::string &help);

// A command line a tool refuses: its words, its standard input, the one line
// it says on standard error (whole, line break included) and its status.
struct Refusal {
    const char *args;
    std::string input, message;
    int status = 1;
};
// Runs `program` with each case as run_program does, over a web.dat holding
// "old", each in a fresh folder or, where `dir` is given, all in that one
// (made ready with the files the cases name): fails the calling test unless
// it ends with the case's status, says its message on standard error and
// leaves web.dat as it was.
void expect_refusals(const std::string &program, std::span<const Refusal> cases, const std::string &dir = "");

// Names an instance of a test run for each pixel size: "3Bytes", "4Bytes".
std::string pixel_size_name(const ::testing::TestParamInfo<int> &info);

struct ViewerRun {
    int exit_code;      // -1 if it did not exit normally
    std::string output; // stdout and stderr together
};

// The files a headless script's capture lines name, in the script's order.
std::vector<std::string> script_captures(const std::string &script);

// Runs the viewer on the headless back end in `dir` with this script (written
// to dir/script.txt) and these options (shell words), so captures named
// without a folder land in `dir`.
ViewerRun run_viewer(const std::string &dir, const std::string &script, const std::string &options = "");

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // red first, rows packed
    uint32_t pixel(int x, int y) const; // 0xRRGGBB
};

// False if the file is missing or not an 8-bit RGB PNG.
bool read_png(const std::string &path, Image *image);

// The first differing pixel or the sizes, or "" when the images are equal.
std::string first_difference(const Image &want, const Image &got);

// A frame buffer in memory for drawing tests: rows padded past the pixels,
// every byte set to `fill`, the pixel and blend entries of the primitive
// table selected for the format. Points the process-wide frame_buffer at it.
struct TestFrame {
    std::vector<uint8_t> memory;
    int bytes_per_pixel = 3;

    void open(int bytes_per_pixel, uint8_t fill = 0, int32_t width = 800, int32_t height = 600, int32_t padding = 20);
    uint32_t pixel(int x, int y) const; // 0xRRGGBB
    void set(int x, int y, uint32_t colour);
    // The pixels whose first three bytes are not all `fill`, as (x, y) pairs;
    // any changed padding or fourth byte fails the calling test.
    std::vector<std::pair<int, int>> changed(uint8_t fill = 0) const;
};
