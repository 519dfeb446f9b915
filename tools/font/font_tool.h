// zintrova-font: makes the viewer's font file from an outline font (build) and
// draws any font file to a PNG for a person to look at (sheet).
//
// A font file is a plain run of up to 512 records for slots 0, 1, 2, ...: byte
// width, byte height, then width × height pixel codes row by row from the top.
// Codes 17..39 are opaque greys 11 × (code - 16); every other code is clear.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum { font_slot_count = 512 };

enum { exit_ok = 0, exit_failed = 1, exit_usage = 2 };

// Each returns the process exit code; argv[0] is the command's own name.
int build_command(int argc, char **argv);
int sheet_command(int argc, char **argv);

// A command's arguments: -o/--output FILE, --size N (build only), -h/--help
// and the operands, in any order; "--" ends the options.
struct CommandLine {
    std::string output;
    std::string size;
    bool size_given = false;
    bool help = false;
    std::vector<std::string> operands;
};

// False, with a message on stderr, for an unknown option or a missing value.
bool parse_command_line(int argc, char **argv, bool accepts_size, CommandLine *line);

void print_usage(FILE *out);

// Prints "zintrova-font: " and the message to stderr.
void report(const std::string &message);

// Writes the bytes to a fresh file beside `path` and renames it over `path`,
// so a reader never meets a half-written file and a failure leaves nothing.
bool replace_file(const std::string &path, const std::vector<uint8_t> &bytes);
