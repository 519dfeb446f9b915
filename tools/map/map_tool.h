// zintrova-map: the records and helpers its commands share.
#pragma once

#include "mapdata/mapdata.h"
#include "tools/common/tools_common.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <cstdio>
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

// Open addressing with linear probes, keys below 2^64 - 1: for the look-ups
// an importer makes per packet or record, where a hash map's node would be
// allocated each time. Empty (no room yet) when value-made.
struct FlatTable {
    std::vector<uint64_t> keys; // key + 1; 0 is an empty slot
    std::vector<int32_t> values;
    size_t count = 0;
    int shift = 64;
};
// The value of `key`, after storing `value` for it where it is new; *added
// says which.
int32_t flat_table_find_or_add(FlatTable *table, uint64_t key, int32_t value, bool *added);

// map_maker.cpp: a map made from what was seen: each address one host (named
// empty), in the order first met, and each pair of distinct hosts linked once.
struct MapMaker {
    Map map;
    FlatTable hosts_by_address, pairs;
};
// The host of `address`, made where it is new (*added, where given, says so).
int32_t map_maker_host(MapMaker *maker, uint32_t address, bool *added = nullptr);
// Links a and b unless they are one host or are linked already.
void map_maker_link(MapMaker *maker, int32_t a, int32_t b);

// A map being made straight into file form: the host records as the file
// holds them, in blocks that are written one after another (sample and
// build, whose names live nowhere else).
struct MapRecords {
    int64_t hosts;
    std::vector<std::string> host_bytes;
    std::vector<MapLink> links;
};

// Options and operands of one command line; values left empty when not given.
struct Options {
    bool help = false;
    std::string output;
    std::string hosts;
    std::string links;
    std::string seed;
    // build's list forms: flags are "on" when given.
    // --values: "on" for build (a flag), the values file for check,
    // packets or bytes for pcap, ports for nmap and masscan.
    std::string values, column, name_column, value_column, merge, skip_bad;
    std::string values_out; // where the values file goes instead of OUT.values
    std::string names; // pcap's hosts file
    std::vector<std::string> operands;
};

// The one map file a command reads: its only operand, else web.dat. False,
// having said so, when there are more (status 2).
bool map_file_operand(const char *command, const Options &options, std::string *path);
// The inputs a command reads: its operands, or standard input ("-") where
// there are none; false, having said so, where "-" comes more than once
// (status 2).
bool command_inputs(const char *command, const Options &options, std::vector<std::string> *inputs);

// text.cpp, traceroute.cpp: the map that text of `build` (hosts, then links)
// or traceroute and mtr output gives, read from memory, with messages naming
// `name` ("-" is standard input); false where build or traceroute would
// refuse it. For the fuzz targets.
bool map_text_parse(const std::string &text, const std::string &name, Map *map);
bool trace_text_parse(const std::string &text, const std::string &name, Map *map);
// traceroute.cpp: the same from the lines of a LineInput (declared below),
// read to its end, as the command reads a file; messages name the input.
struct LineInput;
bool trace_lines_parse(LineInput *input, Map *map);
// masscan.cpp: the same for masscan's -oL or -oJ output, quietly; and from
// the lines of a LineInput (declared below), read to its end.
bool masscan_text_parse(const std::string &text, Map *map);
struct LineInput;
bool masscan_lines_parse(LineInput *input, Map *map);

// input_output.cpp: how messages name an input: its path, or "standard
// input" for "-"; and a command's inputs: the one's name, or `several` for
// more than one.
std::string input_name(const std::string &path);
std::string inputs_name(const std::vector<std::string> &inputs, const char *several);
// Where a LineInput's bytes come from when not from a descriptor: puts up to
// `size` bytes at `bytes` and gives how many, 0 only at the end, or -1 with
// errno set on a read error. It may give fewer than asked at any time, as a
// pipe does.
using LineRead = int64_t (*)(void *source, char *bytes, size_t size);
// Text read a line at a time, in memory that grows with the longest line,
// not with the input, and in time linear in the input: LF, CRLF and a lone
// CR end a line. Made by line_input_open (a file, or standard input for "-";
// says why and gives false when it cannot be opened) or one of the
// line_input_over_ calls. line_input_next gives false at the end, and on a
// read error, having said so (then *failed is set); the line it gives lasts
// until the next call. line_input_close closes what line_input_open opened.
struct LineInput {
    int fd;           // read from where `read` is null; -1 when none
    bool owns_fd;     // opened here, so closed by line_input_close
    LineRead read;    // with `source`, instead of the descriptor
    void *source;
    std::string name; // in messages: the path, or "standard input"
    int64_t line;     // number of the line last given, from 1
    std::string buffer;
    size_t filled;       // bytes of buffer read so far
    size_t at;           // where the next line starts
    size_t scanned;      // bytes from `at` known to hold no line end
    size_t lf, lf_limit; // the first LF from where the last search began; npos: none before lf_limit
    size_t block;        // the least room asked of each read: 64 KB, less to test
    bool end, failed;
};
bool line_input_open(LineInput *input, const std::string &path);
// A descriptor the caller opened and closes, read from where it stands.
void line_input_over_descriptor(LineInput *input, int fd, const std::string &name);
// Bytes from `read`, called with `source`.
void line_input_over_reader(LineInput *input, LineRead read, void *source, const std::string &name);
// Text in memory, copied in.
void line_input_over_text(LineInput *input, std::string_view text, const std::string &name);
bool line_input_next(LineInput *input, std::string_view *line);
void line_input_close(LineInput *input);
// Writes the file through output_write (whole or not at all, devices and
// FIFOs written through, links followed); false, having said why, when not.
bool write_output(const std::string &path, const std::string &bytes);
// The same for a file made of pieces, written one after another.
bool write_output(const std::string &path, const std::vector<std::string_view> &pieces);
// map_file.cpp: writes the map file, failing, saying why, when a count does not fit the file's 32-bit counts.
bool save_map(const std::string &path, const Map &map);
// Appends a host record.
void map_records_add_host(MapRecords *map, uint32_t address, std::string_view name);
// save_map for a map made as records.
bool save_map_records(const std::string &path, const MapRecords &map);

// values.cpp: the values file beside a map (mapdata/host_values.h), one
// value a host. Where a command's values go: --values-out FILE, else OUT
// (default web.dat) with ".values" appended. False, having said why (status
// 2), where --values-out is missing and OUT is no file to put one beside (a
// descriptor such as /dev/stdout, a device, a FIFO), or where it names OUT.
bool values_output_path(const char *command, const Options &options, std::string *path);
// Writes the values file (header, then `values`, one a host of `map`, in
// host order) and then the map, each whole or not at all; false, having said
// why, where either fails. Where the map fails, the new values file is left
// and the old map kept: the values' digest ties them to the hosts of the
// map that was not written, so check and the viewer refuse them beside
// another list of hosts.
bool save_map_and_values(const std::string &map_path, const std::string &values_path, const Map &map,
                         const std::vector<double> &values);
// The same for a map made as records (declared below).
struct MapRecords;
bool save_map_records_and_values(const std::string &map_path, const std::string &values_path,
                                 const MapRecords &map, const std::vector<double> &values);

// address.cpp: an address of all four octets, as tool_parse_octets reads them.
bool parse_address(std::string_view text, uint32_t *address);
std::string format_address(uint32_t address);

// words.cpp: a name as the map text writes it: printable ASCII, with "\\" for a
// backslash and "\xNN" for other bytes and for a space at either end.
std::string escape_name(std::string_view name);
// The reverse; null on success, else what is wrong.
const char *unescape_name(std::string_view text, std::string *name);

bool is_space(char c);
// The line of text that starts at `at`: its length, and in *next where the
// line after it starts. LF, CRLF and a lone CR each end a line.
size_t line_length(const std::string &text, size_t at, size_t *next);
std::string_view trim(std::string_view text);
std::vector<std::string_view> split_words(std::string_view text);
// The first words of `text`, up to `most`, into words[]; how many. A line
// of a million words costs no more than its bytes.
size_t split_first_words(std::string_view text, std::string_view *words, size_t most);
bool all_digits(std::string_view text);

// text.cpp (build, dump), traceroute.cpp, sample.cpp, check.cpp: the
// commands, given their command line; each returns the exit status (0
// done, 1 failed, 2 wrong usage).
int build_command(const Options &options);
int dump_command(const Options &options);
int traceroute_command(const Options &options);
int masscan_command(const Options &options);
// nmap.cpp: nmap's XML output.
int nmap_command(const Options &options);
// sample_capture.cpp: a made-up capture of a small office.
int sample_capture_command(const Options &options);
// The same from memory, quietly, fed to the parser as the command feeds it
// but in blocks of `block` bytes and with tokens (a tag, a comment, ...) up
// to `longest` bytes (the command's where 0); false for XML that is not well
// formed or holds a longer token. For the fuzz target, which holds the map
// alike for any block.
bool nmap_text_parse(const std::string &text, size_t block, size_t longest, Map *map);
// pcap.cpp: a packet capture.
int pcap_command(const Options &options);
// The map of a capture in memory, quietly; false where libpcap cannot read it. For the fuzz target.
bool pcap_capture_parse(const uint8_t *data, size_t size, Map *map);
// The same from `file`, read as the command reads standard input; closes it.
bool pcap_file_parse(std::FILE *file, Map *map);
// lists.cpp: build with --values, --column, --merge or --skip-bad.
int build_list_command(const Options &options);
// The same from memory, or from the lines of a LineInput read to its end,
// quietly; false where build would refuse it. For the fuzz target.
// With `values`, the value of each host too (where the options give values).
bool list_text_parse(const std::string &text, const Options &options, Map *map,
                     std::vector<double> *values = nullptr);
bool list_lines_parse(LineInput *input, const Options &options, Map *map, std::vector<double> *values = nullptr);
int sample_command(const Options &options);
int check_command(const Options &options);

