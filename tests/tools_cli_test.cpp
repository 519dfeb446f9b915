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

// Runs the command-line tools as child processes and compares exit status, both output streams and
// the names of the files left in the working folder with what is expected. A command is one string
// whose first word names a tool: that word is looked up in a table of the built tools and the rest
// is passed on as shell words. Cases for a tool absent from the table are skipped, so callers look
// the name up before they run it. Two of the tests take their cases from README.md itself, so its
// section titles, table layout and indented examples are input to this code. The tests work in
// fresh temporary folders, so a stray file shows up in a listing.
struct Tool {
    const char *name, *path;
};

// The paths come from the build as macros. The number of entries counts too: the test of the
// README's table expects a row there for every tool listed here.
const Tool tools[] = {
    {"zintrova-map", ZINTROVA_MAP_TOOL},
    {"zintrova-shot", ZINTROVA_SHOT},
#ifdef ZINTROVA_FONT_TOOL
    {"zintrova-font", ZINTROVA_FONT_TOOL},
#endif
};

// Null means the tool was not built. run_tool makes a std::string of the result, which must not be
// done with null, so a command whose tool may be absent has to be checked first.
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
    // With no space, find gives npos and substr takes the whole string: "zintrova-map" runs
    // without arguments, while "zintrova-map dump x" splits into "zintrova-map" and "dump x". The
    // second part is still shell text, so a quoted empty word like '' in a case reaches the tool
    // as an empty argument.
    const size_t space = command.find(' ');
    const std::string name = command.substr(0, space);
    return run_program(dir, tool_path(name), space == std::string::npos ? "" : command.substr(space + 1));
}

// Paths relative to `dir`, folders and their contents included. A set compares equal whatever
// order the directory is read in; it holds names only, so a changed file of the same name makes no
// difference.
std::set<std::string> listing(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

// Every command of every tool, as its help and version are asked for.
const char *const every_command[] = {
    "zintrova-map",           "zintrova-map build", "zintrova-map traceroute",     "zintrova-map masscan",
    "zintrova-map pcap",      "zintrova-map nmap",  "zintrova-map sample-capture", "zintrova-map sample",
    "zintrova-map dump",      "zintrova-map check", "zintrova-shot",               "zintrova-font",
    "zintrova-font build",    "zintrova-font sheet",
};

// Takes a whole command line, not just a name: only the part before the first space is looked up.
bool tool_built(const std::string &command) { return tool_path(command.substr(0, command.find(' '))) != nullptr; }

// Each help gives the statuses once: 0 for done, 1 and 2 beside what they
// mean, wrong usage being 2 in every tool.
TEST(ToolsCli, EveryToolAndCommandAnswersHelpListingTheExitStatuses)
{
    const std::string dir = make_temp_dir();
    // Copying each entry into a std::string is what lets " --help" be appended with + below.
    for (const std::string command : every_command) {
        if (!tool_built(command))
            continue;
        const ProgramRun result = run_tool(dir, command + " --help");
        EXPECT_EQ(result.exit_code, 0) << command;
        // rfind with position 0 can match only at the very start, so this is a "starts with" test;
        // the same idiom is used throughout.
        EXPECT_EQ(result.out.rfind("usage: ", 0), 0u) << command << ": " << result.out;
        EXPECT_EQ(result.err, "") << command;
        const size_t statuses = result.out.find("\n\nExit status: 0 "); // a paragraph of its own
        // Must stop the test here: substr below would throw if given npos.
        ASSERT_NE(statuses, std::string::npos) << command << ": " << result.out;
        // The match begins with two line breaks, so "Exit" stands at statuses + 2. Searching from
        // statuses + 3 steps just past that E and finds only a second mention.
        EXPECT_EQ(result.out.find("Exit status:", statuses + 3), std::string::npos) << command << ": " << result.out;
        // Cut down to the status paragraph and what follows, so that a ", 1 " earlier in the help
        // cannot satisfy the next check.
        const std::string tail = result.out.substr(statuses);
        EXPECT_NE(tail.find(", 1 "), std::string::npos) << command << ": " << tail;
        EXPECT_NE(tail.find(", 2 wrong usage."), std::string::npos) << command << ": " << tail;
        EXPECT_EQ(help_line_too_wide(result.out), "") << command;
    }
    EXPECT_TRUE(listing(dir).empty());
}

// --version answers wherever --help does, before any work: a command given
// its options too writes nothing.
TEST(ToolsCli, EveryToolAndCommandAnswersVersion)
{
    const std::string dir = make_temp_dir();
    // A real input for the build command below: without it, a missing output file would not show
    // that --version came before the work.
    write_file(dir + "/hosts.txt", "10.0.0.1 a\n");
    const std::set<std::string> before = listing(dir);
    std::vector<std::string> commands;
    for (const std::string command : every_command)
        commands.push_back(command + " --version");
    // The option stands last, in the middle and ahead of -o, since its place among the other words
    // must not matter.
    for (const char *more : {"zintrova-map build -o out.dat hosts.txt --version", "zintrova-map sample --version --hosts 5",
                             "zintrova-font sheet --version -o out.png", "zintrova-shot -o out.png --version"})
        commands.push_back(more);
    // Filled by the first command that runs; every later one, of whichever tool, must print the
    // same.
    std::string version;
    for (const std::string &command : commands) {
        if (!tool_built(command))
            continue;
        const std::string name = command.substr(0, command.find(' '));
        const ProgramRun result = run_tool(dir, command);
        EXPECT_EQ(result.exit_code, 0) << command;
        EXPECT_EQ(result.err, "") << command;
        // Guards the substr below, which relies on the name and one space being there.
        ASSERT_EQ(result.out.rfind(name + " ", 0), 0u) << command << ": " << result.out;
        const std::string number = result.out.substr(name.size() + 1);
        // Only digits, dots and line breaks may follow the name, so any further words in the
        // answer fail.
        EXPECT_EQ(number.find_first_not_of("0123456789.\n"), std::string::npos) << command << ": " << result.out;
        if (version.empty())
            version = number;
        EXPECT_EQ(number, version) << command << ": every tool is of one release";
        EXPECT_EQ(listing(dir), before) << command;
    }
    // After "--" it is a file's name, and with a value joined it is no option.
    const ProgramRun operand = run_tool(dir, "zintrova-map dump -- --version");
    // Status 1 rather than 2: the command line was accepted and the file could not be opened.
    EXPECT_EQ(operand.exit_code, 1);
    EXPECT_EQ(operand.err.rfind("zintrova-map: cannot open --version", 0), 0u) << operand.err;
    for (const char *command : {"zintrova-map build --version=1", "zintrova-map --version=1"})
        EXPECT_EQ(run_tool(dir, command).exit_code, 2) << command;
}

// The rows of the README's table: command, message, status, between backticks.
struct Row {
    std::string command, message;
    int status;
};

// Reads only the lines between the section's "## " heading and the next one. A "### " heading does
// not end the section, because its third character is not a space.
std::vector<Row> readme_rows()
{
    std::istringstream readme(read_file(std::string(ZINTROVA_SOURCE_DIR) + "/README.md"));
    std::vector<Row> rows;
    bool in_section = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0)
            in_section = line == "## When something is wrong";
        // The table's heading and its line of dashes do not begin with a backquoted cell, so they
        // drop out here along with ordinary text.
        if (!in_section || line.rfind("| `", 0) != 0)
            continue;
        // | `command` | `message` | status |
        const size_t c0 = 3, c1 = line.find("` | `", c0), m0 = c1 + 5, m1 = line.find("` | ", m0);
        // The offsets are the lengths of the separators: 3 for the opening, 5 between command and
        // message, 4 before the status. For "| `t x` | `bad` | 2 |", c1 is 6, m0 is 11 and m1 is
        // 14, so the status is read from 18. If c1 is npos, m0 wraps round to 4, which is harmless
        // as the row is dropped here.
        if (c1 == std::string::npos || m1 == std::string::npos)
            continue;
        // A | inside a cell is written \| so that the table keeps its columns.
        std::string message = line.substr(m0, m1 - m0);
        // Erasing the backslash moves the bar to `at`, so the search goes on from at + 1, just
        // after it.
        for (size_t at = message.find("\\|"); at != std::string::npos; at = message.find("\\|", at + 1))
            message.erase(at, 1);
        // stoi stops at the space after the number, and throws if the cell does not start with
        // one.
        rows.push_back(Row{line.substr(c0, c1 - c0), message, std::stoi(line.substr(m1 + 4))});
    }
    return rows;
}

TEST(ToolsCli, TheReadmesTableOfBadInputsHolds)
{
    // One folder serves all rows, which works because each row must leave the listing as it found
    // it.
    const std::string dir = make_temp_dir();
    for (const char *name : {"web.dat", "font.dat"})
        fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / name, fs::path(dir) / name);
    write_file(dir + "/hosts.txt", "10.0.0.1 a\n");
    write_file(dir + "/malformed.txt", "10.0.0.1 a\nlinks\na\n");
    // 300 does not fit in an octet, whose largest value is 255.
    write_file(dir + "/badaddr.txt", "10.0.0.1 a\n10.0.0.300 b\n");
    // The link names c, which is not among the two hosts.
    write_file(dir + "/unknown.txt", "10.0.0.1 a\n10.0.0.2 b\nlinks\na c\n");
    write_file(dir + "/notafont.ttf", "garbage\n");
    fs::create_directory(dir + "/folder");
    // Taken once every input is in place; any file made after this line would count as left
    // behind.
    const std::set<std::string> before = listing(dir);

    const std::vector<Row> rows = readme_rows();
    // Without this floor, a renamed section would give no rows and the loop would pass having
    // checked nothing.
    ASSERT_GE(rows.size(), 20u) << "the README's table was not found";
    std::set<std::string> tools_seen;
    for (const Row &row : rows) {
        const std::string name = row.command.substr(0, row.command.find(' '));
        if (!tool_path(name))
            continue; // zintrova-font is not built without FreeType
        tools_seen.insert(name);
        const ProgramRun result = run_tool(dir, row.command);
        EXPECT_EQ(result.exit_code, row.status) << row.command;
        // The whole of standard error is compared, so a second line or a missing line break fails
        // as well.
        EXPECT_EQ(result.err, row.message + "\n") << row.command;
        EXPECT_EQ(listing(dir), before) << row.command << " left a file behind";
    }
    // Only names found in the table of tools get into the set, so equal sizes mean that each built
    // tool had at least one row.
    EXPECT_EQ(tools_seen.size(), std::size(tools));
}

// A section of the README and the shell commands of its indented examples,
// in order: a command is a line, or a line with a here-document and its
// lines; comments and blank lines are left out.
struct ReadmeSection {
    std::string name;
    std::vector<std::string> commands;
};

// Sections come back in the README's order, not that of `names`, and a name with no heading simply
// yields no entry; the caller has to check the count.
std::vector<ReadmeSection> readme_examples(const std::set<std::string> &names)
{
    std::istringstream readme(read_file(std::string(ZINTROVA_SOURCE_DIR) + "/README.md"));
    std::vector<ReadmeSection> sections;
    bool in_section = false;
    std::string here_end; // the word that ends the here-document being read
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) {
            // "## Your own font" becomes "Your own font" once the three leading characters are
            // cut.
            in_section = names.count(line.substr(3)) > 0;
            if (in_section)
                sections.push_back(ReadmeSection{line.substr(3), {}});
            continue;
        }
        // Only lines indented by four spaces are code. This holds inside a here-document too: a
        // blank line there is kept only if it carries the indent.
        if (!in_section || line.rfind("    ", 0) != 0)
            continue;
        const std::string code = line.substr(4);
        if (!here_end.empty()) {
            // Both back() calls have an element to return: here_end is set only after a command
            // has been pushed to the current section.
            sections.back().commands.back() += "\n" + code;
            if (code == here_end)
                here_end.clear();
            continue;
        }
        if (code.empty() || code[0] == '#')
            continue;
        sections.back().commands.push_back(code);
        // Only a quoted end word is recognised. In "cat > a.txt <<'END'", the word starts 3
        // characters after the match and runs to the next quote, giving END; lines are then joined
        // to this command up to and including the one that reads END.
        const size_t here = code.find("<<'");
        if (here != std::string::npos)
            here_end = code.substr(here + 3, code.find('\'', here + 3) - here - 3);
    }
    return sections;
}

// A command as these tests name it: without its trailing comment.
std::string without_comment(const std::string &command)
{
    // Two spaces before the # are required, so a # inside a word is left alone. With three spaces
    // the match takes the last two and one remains, hence the trimming below.
    const size_t comment = command.find("  #");
    std::string text = command.substr(0, comment);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The README's examples for making a map or a font run as written, each
// section in an empty folder of its own with the built tools on PATH, and
// make the files they name with -o. What needs a network, root or a real
// scanner, or the files only those make, is listed here: a new example is
// either run or listed.
TEST(ToolsCli, TheReadmesExamplesRunAsWrittenInAnEmptyFolder)
{
    // Compared as whole strings once the trailing comment is off, so an entry must match the
    // README character for character.
    const std::set<std::string> not_run = {
        "traceroute -n example.net > trace.txt",
        "zintrova-map traceroute -o web.dat trace.txt",
        "sudo tcpdump -i eth0 -w capture.pcap",
        "zintrova-map pcap -o web.dat --names /etc/hosts capture.pcap",
        "nmap -oX scan.xml --traceroute 192.0.2.0/24",
        "zintrova-map nmap -o web.dat scan.xml",
        "zintrova-map nmap --values ports -o web.dat scan.xml",
        "masscan 192.0.2.0/24 -p80,443 -oL scan.txt",
        "zintrova-map masscan -o web.dat scan.txt",
        "zmap -p 80 -o hits.txt 192.0.2.0/24",
        "zintrova-map build -o web.dat hits.txt",
        "mtr -n --report example.net > trace.txt",
    };
    // Every folder is followed by a colon, so the old PATH can be appended directly. Coming first,
    // the built tools win over installed ones of the same name.
    std::string path;
    for (const Tool &tool : tools)
        path += fs::path(tool.path).parent_path().string() + ":";
    const std::vector<ReadmeSection> sections =
        readme_examples({"Your own map", "From your own data", "Your own font"});
    ASSERT_EQ(sections.size(), 3u) << "a section was renamed";
    std::set<std::string> listed_seen;
    int ran = 0;
    for (const ReadmeSection &section : sections) {
        // The examples of a section share `dir`, so a later one can use what an earlier one made.
        // The script and the captured output go to `side`, which keeps `dir` free of files the
        // examples did not make.
        const std::string dir = make_temp_dir(), side = make_temp_dir();
        for (const std::string &command : section.commands) {
            const std::string name = command.substr(0, command.find(' '));
            // Checked before the tool lookup, so that every listed example is recorded as seen
            // even if its tool was not built.
            if (not_run.count(without_comment(command))) {
                listed_seen.insert(without_comment(command));
                continue;
            }
            // zintrova-font is not built without FreeType, nor can it build
            // from a font that is not installed.
            if (name.rfind("zintrova-", 0) == 0 && !tool_path(name))
                continue;
            // The path runs from after the space to the next space. If it is the last word, the
            // second find gives npos and the resulting huge length is cut off at the end of the
            // string.
            const size_t font = command.find(" /usr/share/fonts/");
            if (font != std::string::npos && !fs::exists(command.substr(font + 1, command.find(' ', font + 1) - font - 1)))
                continue;
            // Going through a script file spares the example another layer of quoting: its own
            // quotes and here-documents reach bash unchanged.
            write_file(side + "/example.sh", command + "\n");
            // The folders are in single quotes, so they must not contain one themselves; the old
            // PATH is in double quotes so that the shell expands it.
            const std::string shell = "cd '" + dir + "' && PATH='" + path + "'\"$PATH\" bash '" + side +
                                      "/example.sh' > '" + side + "/out.txt' 2> '" + side + "/err.txt'";
            // The result is a wait status, not an exit status, which is why it is taken apart with
            // WIFEXITED and WEXITSTATUS.
            const int status = std::system(shell.c_str());
            ++ran;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << section.name << ": " << command << "\n" << read_file(side + "/err.txt");
            // `last` trails one word behind: in "zintrova-map build -o web.dat hosts.txt" the
            // check happens when `word` is web.dat. A value joined to the option is not looked at.
            std::istringstream words(command);
            for (std::string word, last; words >> word; last = word) {
                if (last == "-o") {
                    EXPECT_TRUE(fs::exists(dir + "/" + word)) << section.name << ": " << command;
                }
            }
        }
    }
    // Guards against examples that are no longer recognised. The number has to be reached even
    // where the font examples are skipped.
    EXPECT_GE(ran, 11);
    // Keeps the list from going stale: an entry whose example was reworded or removed fails here.
    for (const std::string &command : not_run)
        EXPECT_TRUE(listed_seen.count(command)) << "not in the README any more: " << command;
}

// How each tool words a command line it cannot read, with the status: the
// three tools share one reader of command lines but keep their own wording.
TEST(ToolsCli, CommandLinesThatCannotBeReadAreRefusedInEachToolsWords)
{
    // Left empty on purpose for these cases: files such as x.ttf do not exist, so the expected
    // messages also show that the options are judged before any file is opened.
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
        // Every row is wrong usage, so the status is the same 2 for all and has no column of its
        // own.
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
    // Some rows are refused in both forms, which compares the messages rather than a file. The
    // font sheet rows also swap -o with --output, so the short and long names must agree too.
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
            // A folder for each form, so the second run cannot be credited with the first one's
            // output. File names are given relative to it, which keeps the differing folder names
            // out of the messages.
            const std::string dir = make_temp_dir();
            for (const char *file : {"web.dat", "font.dat"})
                fs::copy_file(fs::path(ZINTROVA_DATA_DIR) / file, fs::path(dir) / file);
            write_file(dir + "/hosts.txt", "10.0.0.1 a\n10.0.0.2 b\nlinks\na b\n");
            write_file(dir + "/trace.txt", "traceroute to 10.0.0.9 (10.0.0.9), 30 hops max\n 1  10.0.0.1  1 ms\n"
                                           " 2  10.0.0.9  2 ms\n");
            results[form] = run_tool(dir, form == 0 ? row.spaced : row.joined);
            // A missing file leaves the string empty. Two missing files therefore count as equal,
            // as a refused row needs, while one missing beside one with content does not.
            if (fs::exists(dir + "/" + row.output))
                outputs[form] = read_file(dir + "/" + row.output);
        }
        // The form with a space is the yardstick; neither form is held to a fixed status here.
        EXPECT_EQ(results[1].exit_code, results[0].exit_code) << row.joined;
        EXPECT_EQ(results[1].out, results[0].out) << row.joined;
        EXPECT_EQ(results[1].err, results[0].err) << row.joined;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
        EXPECT_TRUE(outputs[1] == outputs[0]) << row.joined;
    }
}

// What a tool prints must get out whole: --help into a full device is a
// failure, said in one line.
TEST(ToolsCli, HelpAndVersionIntoAFullDeviceFail)
{
    const std::string dir = make_temp_dir();
    for (const Tool &tool : tools)
        for (const char *option : {"--help", "--version"}) {
            // On Linux every write to /dev/full fails for lack of space. Output this short may sit
            // in a buffer until it is flushed, so a tool passes only if it notices a failure at
            // that point too.
            const std::string command =
                "cd '" + dir + "' && '" + tool.path + "' " + option + " > /dev/full 2> err.txt";
            const int status = std::system(command.c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << tool.name << " " << option;
            // The wording after the colon is the system's own text for the error, so this expects
            // messages in English.
            EXPECT_EQ(read_file(dir + "/err.txt"),
                      std::string(tool.name) + ": cannot write standard output: No space left on device\n")
                << tool.name << " " << option;
        }
}

} // namespace
