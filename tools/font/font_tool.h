// zintrova-font: makes the viewer's font file from an outline font (build) and
// draws any font file to a PNG for a person to look at (sheet).
//
// A font file is a plain run of up to 512 records for slots 0, 1, 2, ...: byte
// width, byte height, then width × height pixel codes row by row from the top.
// Codes 17..39 are opaque greys 11 × (code - 16); every other code is clear.
#pragma once

#include "tools/common/tools_common.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum { font_slot_count = 512 };

// A command's arguments: -o/--output FILE, --size N (build only), -h/--help,
// --version and the operands, in any order; "--" ends the options.
struct CommandLine {
    std::string output;
    std::string size;
    bool size_given = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> operands;
};

// False, with a message on stderr, for an unknown option or a missing value;
// argv[0] is the command's own name.
bool parse_command_line(int argc, char **argv, bool accepts_size, CommandLine *line);

// The commands, once main has read their command line and found no --help;
// each returns the process exit status.
int build_command(const CommandLine &line);
int sheet_command(const CommandLine &line);

void print_usage(FILE *out);

// Writes the bytes to `path` through output_write (whole or not at all);
// false, having said why, when it cannot.
bool replace_file(const std::string &path, const std::vector<uint8_t> &bytes);
