// What the command-line tools share: reading a command line, reporting an
// error, progress lines for long work and reading dotted octets. Uses
// nothing of the viewer's.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The exit statuses every tool documents in its --help.
enum { tool_exit_ok = 0, tool_exit_failed = 1, tool_exit_usage = 2 };

// The program name that starts every message, "zintrova-map": set by main
// before anything is reported; a string literal, never freed.
extern const char *tool_name;

// From here on, running out of memory anywhere ends the tool with one line,
// "<tool_name>: out of memory", and status 1, leaving no temporary file.
// Called by main once tool_name is set.
void tool_catch_out_of_memory();

// One line on stderr: tool_name, ": ", the message, a line break.
[[gnu::format(printf, 1, 2)]] void tool_report(const char *format, ...);
// tool_report, then `status`, for `return tool_fail(tool_exit_usage, ...)`.
[[gnu::format(printf, 2, 3)]] int tool_fail(int status, const char *format, ...);

// The status a tool ends with once what it printed is out: `status`, or 1
// (having said why) when a tool that succeeded could not get all of it to
// standard output, as on a full disk. main returns through it.
int tool_finish(int status);

// "--version": prints "<tool_name> VERSION" on standard output, and gives the
// status to end with (tool_finish's, so a full device is a failure).
int tool_print_version();

// A count and its noun that agree: "1 host", "2 hosts", "0 hosts". `one` and
// `many` are the two forms ("host", "hosts").
std::string tool_count(int64_t count, const char *one, const char *many);

// Whether `path` may be given a PNG picture: it ends in ".png" (any case) or
// has no extension in its last component. False for "view.jpg", so that no
// PNG is written under another image's name.
bool tool_png_name(const std::string &path);

// Dotted decimal octets, first octet first: one to four numbers 0 .. 255 of
// one to three digits each (leading zeros allowed: "010" is 10), one "."
// between each two, nothing else (no sign, space or empty octet). Sets the
// address, first octet in the lowest byte and those not given 0, and the
// count of octets; false, setting nothing, for any other text.
bool tool_parse_octets(std::string_view text, uint32_t *address, int *octets);

// printf into a new string.
[[gnu::format(printf, 1, 2)]] std::string tool_printf(const char *format, ...);

// An option a tool takes, as typed ("-o", "--map"); one that takes a value
// takes the next argument whole, or what follows an "=" in the same one.
struct ToolOption {
    const char *name;
    bool takes_value;
};

// How a tool reads the words that are no plain option, as flags for
// tool_arguments_start.
enum {
    tool_dash_words = 1,          // "-" is an operand and "--" ends the options, else both are unknown options
    tool_empty_value_missing = 2, // an empty value ("-o=", "-o ''") counts as none given
};

// A command line being read, one argument a call; made by
// tool_arguments_start. Points into argv and the option table, which the
// caller keeps alive while reading.
struct ToolArguments {
    int argc;
    char **argv;
    const ToolOption *options;
    int option_count;
    int rules; // tool_dash_words, tool_empty_value_missing
    int next;  // index into argv
    bool options_ended;
};

enum ToolArgumentKind {
    tool_argument_end,      // none left
    tool_argument_operand,  // text: a word that is no option
    tool_argument_help,     // -h or --help
    tool_argument_option,   // option, and value for one that takes it
    tool_argument_unknown,  // text: a word starting with "-" that is no option of the table
    tool_argument_no_value, // option: one that takes a value was given none
};

struct ToolArgument {
    ToolArgumentKind kind;
    int option;        // index into the table, or -1
    const char *text;  // the argument as typed; null at the end
    std::string value; // empty for a flag; may be empty without tool_empty_value_missing
};

// Reads argv[1 ..] (argv[0], the program or command word, is passed over)
// against `options`, by `rules`.
ToolArguments tool_arguments_start(int argc, char **argv, const ToolOption *options, int option_count, int rules);
// The next argument; after the end, the end again. Reports nothing: each tool
// words its own refusals.
ToolArgument tool_next_argument(ToolArguments *arguments);

// A command line read whole, for tools whose --help does not end the reading.
// "--version" is taken wherever --help is, unless the table has an option of
// that name.
struct ToolValue {
    int option; // index into the table
    std::string value;
};
struct ToolCommandLine {
    bool help = false;
    bool version = false;
    std::vector<std::string> operands;
    std::vector<ToolValue> values; // in the order given, so that the last of the same option wins
};
// Reads the rest of `arguments` into `line`: the end, or the unknown option
// or option with no value that stopped the reading, for the caller to report.
ToolArgument tool_read_command_line(ToolArguments *arguments, ToolCommandLine *line);

// Progress lines on stderr ("zintrova-map: TASK: DONE of TOTAL UNIT"), only
// once a task has run for a second, and then at most one a second.
struct Progress {
    const char *task; // a string literal
    const char *unit; // a string literal, its first word a plural noun in s ("lines read"), singular for 1
    int64_t total; // 0 when not known
    int64_t next_look;
    std::chrono::steady_clock::time_point next_line;
    bool shown;
};
Progress progress_start(const char *task, const char *unit, int64_t total);
// Called once per record done, cheaply: the clock is read every 16384 ticks.
void progress_tick(Progress *progress, int64_t done);
// The closing line, where any line was shown.
void progress_end(const Progress *progress, int64_t done);
