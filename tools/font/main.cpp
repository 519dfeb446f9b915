// The entry of zintrova-font, and the option parsing and file writing both commands use.
#include "tools/font/font_tool.h"

#include "runtime/runtime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The caller picks the stream: help that was asked for goes to standard output, while a run with
// no command gets the same text on standard error with status 2.
void print_usage(FILE *out)
{
    // The sizes 4, 96 and 10, the grid and the default file names are literals here, repeated from
    // build.cpp and sheet.cpp, so a change there must be made here too.
    std::fputs("usage: zintrova-font build [-o OUT] [--size PIXELS] FONTFILE\n"
               "       zintrova-font sheet [-o OUT.png] [FONT.dat]\n"
               "       zintrova-font --help | --version\n"
               "\n"
               "  build  renders slots 0..511 of the viewer's font from an outline font\n"
               "         (slot n is code point U+n: Latin-1, Latin Extended-A, part of\n"
               "         Latin Extended-B), anti-aliased, every glyph on one baseline\n"
               "         and one height. Control slots (0..31, 127..159) are empty.\n"
               "         PIXELS is the size in pixels per em, 4 to 96 (default 10). OUT\n"
               "         defaults to font.dat. FONTFILE is read once, so it may be a\n"
               "         pipe.\n"
               "  sheet  draws a font file (default font.dat), read as the viewer\n"
               "         reads it, to an RGB PNG (default font-sheet.png): 32 x 16\n"
               "         cells labelled with their slot numbers, each glyph white on\n"
               "         its own box, then sample text. OUT ends in .png or has no\n"
               "         extension.\n"
               "\n"
               "Exit status: 0 done, 1 failed (nothing written; said in one line on\n"
               "standard error), 2 wrong usage.\n",
               out);
}

// Every option of the commands; sheet takes all but --size, the last.
static const ToolOption font_options[] = {{"-o", true}, {"--output", true}, {"--size", true}};
// Both the index of --size and, for sheet, the count of options passed on: a count of 2 ends the
// table before --size. An option added for both commands goes before --size, and this number rises
// with it.
static const int size_option = 2;

bool parse_command_line(int argc, char **argv, bool accepts_size, CommandLine *line)
{
    // Without tool_empty_value_missing an empty value gets through: "-o=" leaves the output empty,
    // which the commands take as their default name, while "--size=" still sets size_given and is
    // refused by build's parse_size.
    ToolArguments arguments =
        tool_arguments_start(argc, argv, font_options, accepts_size ? size_option + 1 : size_option, tool_dash_words);
    ToolCommandLine read;
    const ToolArgument stop = tool_read_command_line(&arguments, &read);
    if (stop.kind == tool_argument_unknown)
        tool_report("unknown option %s (see --help)", stop.text);
    if (stop.kind == tool_argument_no_value)
        tool_report("option %s needs a value", font_options[stop.option].name);
    line->help = read.help;
    line->version = read.version;
    line->operands = std::move(read.operands);
    // Values come in the order typed and overwrite each other, so "-o a --output b" writes b.
    // Indexes 0 and 1 are two spellings of one option, hence the plain else.
    for (const ToolValue &value : read.values) {
        if (value.option == size_option) {
            line->size = value.value;
            line->size_given = true;
        } else {
            line->output = value.value;
        }
    }
    return stop.kind == tool_argument_end;
}

bool replace_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    const std::string_view piece(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (output_write_bytes(path.c_str(), &piece, 1))
        return true;
    // The reason is taken from errno, so no call that could change it may come between the failed
    // write and this line.
    tool_report("cannot write %s: %s", path.c_str(), std::strerror(errno));
    return false;
}

int main(int argc, char **argv)
{
    tool_name = "zintrova-font";
    tool_catch_out_of_memory();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "build" || command == "sheet") {
        CommandLine line;
        // Shifted by one so that the command word sits in argv[0], which the reader passes over:
        // "build a.ttf" arrives with argc 2.
        if (!parse_command_line(argc - 1, argv + 1, command == "build", &line))
            return tool_exit_usage;
        // Tested before the command runs, so "build --help" succeeds without a font file; help
        // wins when --version is given too.
        if (line.help) {
            print_usage(stdout);
            return tool_finish(tool_exit_ok);
        }
        if (line.version)
            return tool_print_version();
        return tool_finish(command == "build" ? build_command(line) : sheet_command(line));
    }
    if (command == "--help" || command == "-h" || command == "help") {
        print_usage(stdout);
        return tool_finish(tool_exit_ok);
    }
    if (command == "--version")
        return tool_print_version();
    // Reached with no argument and with an empty one alike.
    if (command.empty()) {
        print_usage(stderr);
        return tool_exit_usage;
    }
    return tool_fail(tool_exit_usage, "unknown command '%s' (see zintrova-font --help)", command.c_str());
}
