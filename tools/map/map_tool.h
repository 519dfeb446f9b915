// zintrova-map: the records and helpers its commands share.
#pragma once

#include "mapdata/mapdata.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A host as the file stores it: the first octet in the lowest byte.
struct Host {
    uint32_t address;
    std::string name;
};

// A map being made, written in this order.
struct Map {
    std::vector<Host> hosts;
    std::vector<MapLink> links;
};

// Options and operands of one command line; values left empty when not given.
struct Options {
    bool help = false;
    std::string output;
    std::string hosts;
    std::string links;
    std::string seed;
    std::vector<std::string> operands;
};

// Reads argv[1 ..] of `command`, which takes the options named in `taken`
// ("-o", "--hosts", "--links", "--seed"; each with a value). Says what is wrong on stderr.
bool parse_options(const char *command, int argc, char **argv, std::vector<std::string_view> taken, Options *options);

// "zintrova-map: " and the message on stderr.
[[gnu::format(printf, 1, 2)]] void report_error(const char *format, ...);
[[gnu::format(printf, 1, 2)]] std::string text_printf(const char *format, ...);

// The whole of a file, or of standard input for "-" when dash_is_stdin.
bool read_input(const std::string &path, bool dash_is_stdin, std::string *bytes);
// Writes a temporary file beside the target and renames it into place, so a
// failed run leaves the old file as it was, or none.
bool write_output(const std::string &path, const std::string &bytes);
// Fails, saying why, when a count does not fit the file's 32-bit counts.
bool save_map(const std::string &path, const Map &map);

// Four dotted decimal numbers 0 .. 255 of one to three digits.
bool parse_address(std::string_view text, uint32_t *address);
std::string format_address(uint32_t address);
uint32_t address_of(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// A name as the map text writes it: printable ASCII, with "\\" for a
// backslash and "\xNN" for other bytes and for a space at either end.
std::string escape_name(std::string_view name);
// The reverse; null on success, else what is wrong.
const char *unescape_name(std::string_view text, std::string *name);

bool is_space(char c);
std::string_view trim(std::string_view text);
std::vector<std::string_view> split_words(std::string_view text);
bool all_digits(std::string_view text);

// Progress lines on stderr, only once a task has run for a second.
struct Progress {
    const char *task;
    const char *unit;
    int64_t total; // 0 when not known
    int64_t next_look;
    std::chrono::steady_clock::time_point next_line;
    bool shown;
};
Progress progress_start(const char *task, const char *unit, int64_t total);
void progress_tick(Progress *progress, int64_t done);
void progress_end(const Progress *progress, int64_t done);

// The commands, given their command line; each returns the exit status (0
// done, 1 failed, 2 wrong usage).
int build_command(const Options &options);
int dump_command(const Options &options);
int traceroute_command(const Options &options);
int sample_command(const Options &options);
int check_command(const Options &options);

// Walks the bytes of a map file as the loader reads them; `faults` gets one
// line per fault, with offset, record and reason.
struct CheckResult {
    std::vector<std::string> faults;
    int32_t hosts;
    int32_t links;
    std::string notes;
};
CheckResult check_map_bytes(std::string_view bytes);
