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

} // namespace
