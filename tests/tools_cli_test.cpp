// The tools at their command lines: every one answers --help, and the
// README's table of bad inputs holds, message for message, with nothing left
// behind.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Tool {
    const char *name, *path;
};

const Tool tools[] = {
    {"zintrova-map", ZINTROVA_MAP_TOOL},
    {"zintrova-shot", ZINTROVA_SHOT},
#ifdef ZINTROVA_FONT_TOOL
    {"zintrova-font", ZINTROVA_FONT_TOOL},
#endif
};

const char *tool_path(const std::string &name)
{
    for (const Tool &tool : tools)
        if (name == tool.name)
            return tool.path;
    return nullptr;
}

// Runs `command` (the tool's name first, then words) in `dir`.
ProgramRun run_tool(const std::string &dir, const std::string &command)
{
    const size_t space = command.find(' ');
    const std::string name = command.substr(0, space);
    return run_program(dir, tool_path(name), space == std::string::npos ? "" : command.substr(space + 1));
}

std::set<std::string> listing(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

TEST(ToolsCli, EveryToolAndCommandAnswersHelp)
{
    const std::string dir = make_temp_dir();
    const char *commands[] = {"zintrova-map --help",          "zintrova-map build --help", "zintrova-map traceroute --help",
                              "zintrova-map sample --help",   "zintrova-map dump --help",  "zintrova-map check --help",
                              "zintrova-shot --help",         "zintrova-font --help",      "zintrova-font build --help",
                              "zintrova-font sheet --help"};
    for (const char *command : commands) {
        if (!tool_path(std::string(command).substr(0, std::string(command).find(' '))))
            continue;
        const ProgramRun result = run_tool(dir, command);
        EXPECT_EQ(result.exit_code, 0) << command;
        EXPECT_EQ(result.out.rfind("usage: ", 0), 0u) << command << ": " << result.out;
        EXPECT_EQ(result.err, "") << command;
    }
    EXPECT_TRUE(listing(dir).empty());
}

// The rows of the README's table: command, message, status, between backticks.
struct Row {
    std::string command, message;
    int status;
};

std::vector<Row> readme_rows()
{
    std::istringstream readme(read_file(std::string(ZINTROVA_SOURCE_DIR) + "/README.md"));
    std::vector<Row> rows;
    bool in_section = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0)
            in_section = line == "## When something is wrong";
        if (!in_section || line.rfind("| `", 0) != 0)
            continue;
        // | `command` | `message` | status |
        const size_t c0 = 3, c1 = line.find("` | `", c0), m0 = c1 + 5, m1 = line.find("` | ", m0);
        if (c1 == std::string::npos || m1 == std::string::npos)
            continue;
        rows.push_back(Row{line.substr(c0, c1 - c0), line.substr(m0, m1 - m0), std::stoi(line.substr(m1 + 4))});
    }
    return rows;
}

TEST(ToolsCli, TheReadmesTableOfBadInputsHolds)
{
    const std::string dir = make_temp_dir();
    for (const char *name : {"web.dat", "font.dat"})
        fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / name, fs::path(dir) / name);
    write_file(dir + "/hosts.txt", "10.0.0.1 a\n");
    write_file(dir + "/malformed.txt", "10.0.0.1 a\nlinks\na\n");
    write_file(dir + "/badaddr.txt", "10.0.0.1 a\n10.0.0.300 b\n");
    write_file(dir + "/unknown.txt", "10.0.0.1 a\n10.0.0.2 b\nlinks\na c\n");
    write_file(dir + "/notafont.ttf", "garbage\n");
    fs::create_directory(dir + "/folder");
    const std::set<std::string> before = listing(dir);

    const std::vector<Row> rows = readme_rows();
    ASSERT_GE(rows.size(), 20u) << "the README's table was not found";
    std::set<std::string> tools_seen;
    for (const Row &row : rows) {
        const std::string name = row.command.substr(0, row.command.find(' '));
        if (!tool_path(name))
            continue; // zintrova-font is not built without FreeType
        tools_seen.insert(name);
        const ProgramRun result = run_tool(dir, row.command);
        EXPECT_EQ(result.exit_code, row.status) << row.command;
        EXPECT_EQ(result.err, row.message + "\n") << row.command;
        EXPECT_EQ(listing(dir), before) << row.command << " left a file behind";
    }
    EXPECT_EQ(tools_seen.size(), std::size(tools));
}

// How each tool words a command line it cannot read, with the status: the
// three tools share one reader of command lines but keep their own wording.
TEST(ToolsCli, CommandLinesThatCannotBeReadAreRefusedInEachToolsWords)
{
    const std::string dir = make_temp_dir();
    const struct {
        const char *command, *message;
    } rows[] = {
        {"zintrova-map build --frobnicate", "zintrova-map: build: unknown option --frobnicate (see zintrova-map build --help)"},
        {"zintrova-map build --frob=1", "zintrova-map: build: unknown option --frob=1 (see zintrova-map build --help)"},
        {"zintrova-map dump -o x.dat", "zintrova-map: dump: unknown option -o (see zintrova-map dump --help)"},
        {"zintrova-map build --help=yes", "zintrova-map: build: unknown option --help=yes (see zintrova-map build --help)"},
        {"zintrova-map sample --hosts", "zintrova-map: sample: option --hosts needs a value"},
        {"zintrova-map sample --hosts=", "zintrova-map: sample: option --hosts needs a value"},
        {"zintrova-map sample --seed ''", "zintrova-map: sample: option --seed needs a value"},
        {"zintrova-map sample --help --bogus", "zintrova-map: sample: unknown option --bogus (see zintrova-map sample --help)"},
        {"zintrova-font build --bold x.ttf", "zintrova-font: unknown option --bold (see --help)"},
        {"zintrova-font build x.ttf --size", "zintrova-font: option --size needs a value"},
        {"zintrova-font build x.ttf --output", "zintrova-font: option --output needs a value"},
        {"zintrova-font build x.ttf --size=", "zintrova-font: --size must be a whole number of pixels from 4 to 96, not ''"},
        {"zintrova-font sheet --size 5", "zintrova-font: unknown option --size (see --help)"},
        {"zintrova-font sheet a.dat -- --help", "zintrova-font: sheet: give at most one font file (see --help)"},
        {"zintrova-shot --bogus", "zintrova-shot: unknown option --bogus (see --help)"},
        {"zintrova-shot -", "zintrova-shot: unknown option - (see --help)"},
        {"zintrova-shot -- --help", "zintrova-shot: unknown option -- (see --help)"},
        {"zintrova-shot stray", "zintrova-shot: unexpected operand stray (see --help)"},
        {"zintrova-shot --zoom", "zintrova-shot: --zoom needs a value (see --help)"},
        {"zintrova-shot --zoom ''", "zintrova-shot: bad value '' for --zoom (see --help)"},
        {"zintrova-shot --links maybe --bogus", "zintrova-shot: bad value 'maybe' for --links (see --help)"},
        {"zintrova-shot --zoom 5 --block-width 3", "zintrova-shot: give one of --zoom and --block-width, once"},
        {"zintrova-shot --zoom 1e31", "zintrova-shot: zoom 1e+31 is outside 1e-30 .. 1e+30"},
    };
    for (const auto &row : rows) {
        const std::string name = std::string(row.command).substr(0, std::string(row.command).find(' '));
        if (!tool_path(name))
            continue;
        const ProgramRun result = run_tool(dir, row.command);
        EXPECT_EQ(result.exit_code, 2) << row.command;
        EXPECT_EQ(result.err, std::string(row.message) + "\n") << row.command;
        EXPECT_EQ(result.out, "") << row.command;
    }
    EXPECT_TRUE(listing(dir).empty());
}

// Every option that takes a value takes it as the next word or after an
// equals sign, alike: the same status, messages and output file.
TEST(ToolsCli, AnOptionsValueMayFollowAnEqualsSign)
{
    const struct {
        const char *spaced, *joined, *output;
    } rows[] = {
        {"zintrova-map sample -o out.dat --hosts 40 --links 70 --seed 3",
         "zintrova-map sample -o=out.dat --hosts=40 --links=70 --seed=3", "out.dat"},
        {"zintrova-map build -o out.dat hosts.txt", "zintrova-map build -o=out.dat hosts.txt", "out.dat"},
        {"zintrova-map traceroute -o out.dat trace.txt", "zintrova-map traceroute -o=out.dat trace.txt", "out.dat"},
        {"zintrova-shot -o out.png --map web.dat --font font.dat --centre 10.0.0.1 --zoom 300000 --links on",
         "zintrova-shot -o=out.png --map=web.dat --font=font.dat --centre=10.0.0.1 --zoom=300000 --links=on", "out.png"},
        {"zintrova-shot -o out.png --centre 10 --block-width 200", "zintrova-shot -o=out.png --centre=10 --block-width=200",
         "out.png"},
        {"zintrova-shot --links maybe", "zintrova-shot --links=maybe", "shot.png"},
        {"zintrova-shot --centre 1,2,3", "zintrova-shot --centre=1,2,3", "shot.png"},
        {"zintrova-font sheet -o out.png font.dat", "zintrova-font sheet --output=out.png font.dat", "out.png"},
        {"zintrova-font sheet --output out.png font.dat", "zintrova-font sheet -o=out.png font.dat", "out.png"},
        {"zintrova-font build --size 3 -o out.dat x.ttf", "zintrova-font build --size=3 -o=out.dat x.ttf", "out.dat"},
    };
    for (const auto &row : rows) {
        const std::string name = std::string(row.spaced).substr(0, std::string(row.spaced).find(' '));
        if (!tool_path(name))
            continue;
        ProgramRun results[2];
        std::string outputs[2];
        for (int form = 0; form < 2; ++form) {
            const std::string dir = make_temp_dir();
            for (const char *file : {"web.dat", "font.dat"})
                fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / file, fs::path(dir) / file);
            write_file(dir + "/hosts.txt", "10.0.0.1 a\n10.0.0.2 b\nlinks\na b\n");
            write_file(dir + "/trace.txt", "traceroute to 10.0.0.9 (10.0.0.9), 30 hops max\n 1  10.0.0.1  1 ms\n"
                                           " 2  10.0.0.9  2 ms\n");
            results[form] = run_tool(dir, form == 0 ? row.spaced : row.joined);
            if (fs::exists(dir + "/" + row.output))
                outputs[form] = read_file(dir + "/" + row.output);
        }
        EXPECT_EQ(results[1].exit_code, results[0].exit_code) << row.joined;
        EXPECT_EQ(results[1].out, results[0].out) << row.joined;
        EXPECT_EQ(results[1].err, results[0].err) << row.joined;
        EXPECT_TRUE(outputs[1] == outputs[0]) << row.joined;
    }
}

// What a tool prints must get out whole: --help into a full device is a
// failure, said in one line.
TEST(ToolsCli, HelpIntoAFullDeviceFails)
{
    const std::string dir = make_temp_dir();
    for (const Tool &tool : tools) {
        const std::string command =
            "cd '" + dir + "' && '" + tool.path + "' --help > /dev/full 2> err.txt";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << tool.name;
        EXPECT_EQ(read_file(dir + "/err.txt"),
                  std::string(tool.name) + ": cannot write standard output: No space left on device\n")
            << tool.name;
    }
}

} // namespace
