// zintrova-map, run as a program: the bytes it writes, what it prints, and how
// it refuses bad input.
#include "mapdata/mapdata.h"

#include "tests/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

using namespace std::string_literals;

// Drives zintrova-map as a separate process and judges it by its exit status, its two output
// streams and the bytes it leaves on disk. A test makes a temporary folder, writes inputs there,
// runs commands with that folder as the working directory, then reads the results back. Later
// steps lean on earlier ones, because a command given no file name uses web.dat in the folder: a
// bare "dump" or "check" reads what a "build", "traceroute" or "sample" before it wrote. Status 1
// stands for input or output that failed and 2 for a command line that is wrong. Tests that need a
// pipeline, a redirection or a memory limit go through the shell with std::system instead.
ProgramRun run_tool(const std::string &dir, const std::string &args, const std::string &input = "")
{
    return run_program(dir, ZINTROVA_MAP_TOOL, args, input);
}

// The byte layout the tests expect: node count, link count, the nodes, then the links as pairs of
// node indices. The two counts take 8 of the 28 bytes, which leaves 20 for two nodes and one link.
const std::string example = Bytes().i32(2).i32(1).node(10, 0, 0, 1, "a").node(10, 0, 0, 2, "b").link(0, 1).s;

TEST(MapTool, BuildWritesTheExampleBytesFromEachFormOfText)
{
    // Pins the helper that builds the expected bytes, so a change in it stops the test here rather
    // than showing up as a tool failure in the cases below.
    ASSERT_EQ(example.size(), 28u);
    // The hosts text is also standard input.
    const struct {
        const char *hosts;
        const char *links; // null: no second input
        const char *args;
    } cases[] = {
        {"hosts\n10.0.0.1 a\n10.0.0.2 b\nlinks\n0 1\n", nullptr, "build -o out.dat"},
        {"# two hosts\n\n10.0.0.1 a\r\n  10.0.0.2\t b \nlinks\n# by name\na b\n", nullptr, "build -o out.dat hosts.txt"},
        {"10.0.0.1 a\n10.0.0.2 b\nlinks\n10.0.0.1 10.0.0.2", nullptr, "build hosts.txt -o out.dat"},
        {"10.0.0.1 a\n10.0.0.2 b\n", "0 1\n", "build -o out.dat hosts.txt links.txt"},
        {"hosts\n10.0.0.1 a\n10.0.0.2 b\n", "links\n0 b\n", "build -o out.dat - links.txt"},
    };
    // The cases differ in where the hosts come from: no file operand and "-" both mean standard
    // input, while the others name hosts.txt, with the operand before or after -o. They also cover
    // a missing "hosts" line, comments, blank lines, CRLF, stray blanks and a last line without a
    // line end, and all must give the same 28 bytes.
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/hosts.txt", c.hosts);
        if (c.links)
            write_file(dir + "/links.txt", c.links);
        // The hosts text goes in on standard input in every case, though a case that names
        // hosts.txt has no need of it.
        const ProgramRun run = run_tool(dir, c.args, c.hosts);
        EXPECT_EQ(run.exit_code, 0) << c.hosts << run.err;
        EXPECT_EQ(read_file(dir + "/out.dat"), example) << c.hosts;
        // hosts.txt is written even for cases that read standard input, so it belongs to the
        // expected listing each time. The sets are compared whole, so one extra entry fails the
        // case.
        std::set<std::string> expected{"hosts.txt", "out.dat"};
        if (c.links)
            expected.insert("links.txt");
        EXPECT_EQ(files_in(dir), expected) << "a temporary file was left behind";
    }
    const std::string dir = make_temp_dir();
    EXPECT_EQ(run_tool(dir, "build", "10.0.0.1 a\n10.0.0.2 b\nlinks\n0 1\n").exit_code, 0);
    EXPECT_EQ(read_file(dir + "/web.dat"), example) << "the default output";
}

TEST(MapTool, LinkEndsAreIndicesAddressesOrNamesTakingTheFirstMatch)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/hosts.txt", "1.1.1.1 twin\n"
                                   "2.2.2.2 twin\n"
                                   "1.1.1.1 other\n"
                                   "3.3.3.3 1\n"
                                   "4.4.4.4 two words\n"
                                   "5.5.5.5 back\\\\slash\n"
                                   "links\n"
                                   "twin other\n"
                                   "1.1.1.1 2.2.2.2\n"
                                   "3 \\x31\n"
                                   "two\\x20words 0\n"
                                   "back\\\\slash 4\n"
                                   "4 4\n");
    ASSERT_EQ(run_tool(dir, "build hosts.txt").exit_code, 0);
    const Loaded m = load_map(dir + "/web.dat");
    ASSERT_EQ(m.nodes.size(), 6u);
    EXPECT_EQ(m.nodes[5].second, "back\\slash");
    EXPECT_EQ(m.links, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {0, 1}, {3, 3}, {4, 0}, {5, 4}, {4, 4}}));
}

TEST(MapTool, DumpThenBuildGivesTheSameBytes)
{
    // Holds what a text form could easily lose: an empty name, names that look like a comment or a
    // section line, blanks at the ends, control and non-ASCII bytes, and a literal backslash-x41
    // that must not turn into "A". Nodes 2 and 3 are identical, so link 2-3 survives only if the
    // dump tells them apart by index. The repeated link and the pair 10-0 and 0-10 must keep their
    // number, order and direction.
    const std::string odd = Bytes()
                                .i32(11)
                                .i32(5)
                                .node(1, 2, 3, 4, "")
                                .node(5, 6, 7, 8, "name with spaces")
                                .node(9, 9, 9, 9, " lead and trail ")
                                .node(9, 9, 9, 9, " lead and trail ")
                                .node(0, 0, 0, 0, std::string("line\nnext\x02\x7f") + "\x80\xff\xc3\xa9")
                                .node(255, 255, 255, 255, "back\\slash\\x41")
                                .node(10, 0, 0, 1, "tab\there\r")
                                .node(10, 0, 0, 2, "#not a comment")
                                .node(10, 0, 0, 3, "links")
                                .node(10, 0, 0, 4, "hosts")
                                .node(10, 0, 0, 5, " ")
                                .link(1, 1)
                                .link(2, 3)
                                .link(2, 3)
                                .link(10, 0)
                                .link(0, 10)
                                .s;
    const std::string dir = make_temp_dir();
    ASSERT_EQ(run_tool(dir, "sample --hosts 700 -o sample.dat").exit_code, 0);
    // Besides the odd map, the round trip is run on eight zero bytes, which is a map with both
    // counts 0, and on a generated map of 700 hosts.
    for (const std::string &bytes : {odd, std::string(8, '\0'), read_file(dir + "/sample.dat")}) {
        write_file(dir + "/in.dat", bytes);
        const ProgramRun dump = run_tool(dir, "dump in.dat");
        ASSERT_EQ(dump.exit_code, 0) << dump.err;
        EXPECT_EQ(dump.err, "");
        // A byte of 0x80 or more fails this whether char is signed or not: as a negative value it
        // is below 0x20, as a positive one it is above 0x7E.
        for (char c : dump.out)
            ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "the text is printable ASCII";
        write_file(dir + "/dump.txt", dump.out);
        ASSERT_EQ(run_tool(dir, "build -o again.dat dump.txt").exit_code, 0);
        EXPECT_EQ(read_file(dir + "/again.dat"), bytes);
    }
}

TEST(MapTool, BadTextIsRefusedNamingTheInputAndLineAndLeavesTheOutputAlone)
{
    const struct {
        const char *hosts;
        const char *links; // null: no second input
        const char *message;
    } cases[] = {
        {"10.0.0.1 a\nlinks\n0 a\n0 b\n", nullptr, "hosts.txt:4: no host is named 'b'"},
        {"10.0.0.1 a\nlinks\n0 9.9.9.9\n", nullptr, "hosts.txt:3: no host has the address 9.9.9.9"},
        {"10.0.0.1 a\n\nlinks\n0 1\n", nullptr, "hosts.txt:4: host index 1 is outside 0 .. 0"},
        {"links\n0 0\n", nullptr, "hosts.txt:2: host index 0 names no host: there are none"},
        {"10.0.0.1 a\n", "# links\n\n0 7\n", "links.txt:3: host index 7 is outside 0 .. 0"},
        {"10.0.0.256 a\n", nullptr, "hosts.txt:1: '10.0.0.256' is not a dotted IPv4 address"},
        {"10.0.0.1\n0 0\n", nullptr, "hosts.txt:2: '0' is not a dotted IPv4 address (links come after a 'links' line)"},
        {"10.0.0.1 a\\q\n", nullptr, "hosts.txt:1: bad escape"},
        {"10.0.0.1 a\\x0\n", nullptr, "hosts.txt:1: bad escape"},
        {"10.0.0.1 a\\x00\n", nullptr, "hosts.txt:1: \\x00 cannot be part of a name"},
        {"10.0.0.1 a\nlinks\n0\n", nullptr, "hosts.txt:3: a link line names two hosts (by index, address or name), not 1"},
        {"10.0.0.1 a\nlinks\n0 0\nhosts\n", nullptr, "hosts.txt:4: 'hosts' may only be the first line of the hosts"},
        {"10.0.0.1 a\nlinks\nlinks\n", nullptr, "hosts.txt:3: a second 'links' line"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/hosts.txt", c.hosts);
        // An output with known content is in place before the run, so a tool that truncated or
        // replaced it before finding the bad line would be caught.
        write_file(dir + "/out.dat", "old");
        std::string args = "build -o out.dat hosts.txt";
        if (c.links) {
            write_file(dir + "/links.txt", c.links);
            args += " links.txt";
        }
        // Taken after the inputs and the old output are written and before the tool runs, so any
        // difference afterwards is the tool's doing.
        const std::set<std::string> before = files_in(dir);
        const ProgramRun run = run_tool(dir, args);
        EXPECT_EQ(run.exit_code, 1) << c.hosts;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(read_file(dir + "/out.dat"), "old") << c.hosts;
        EXPECT_EQ(files_in(dir), before) << c.hosts;
    }
    // A 0 byte cannot be written as itself either.
    const std::string dir = make_temp_dir();
    // The length is given because a string made from the bare literal would end at the 0 byte. The
    // 13 are ten characters, the 0, "b" and the line end.
    const ProgramRun run = run_tool(dir, "build", std::string("10.0.0.1 a\0b\n", 13));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("standard input:1: a name cannot hold a 0 byte"), std::string::npos) << run.err;
    EXPECT_FALSE(file_exists(dir + "/web.dat"));
    // Good input with an output folder that does not exist is also status 1, not a usage error.
    EXPECT_EQ(run_tool(dir, "build -o missing/web.dat", "10.0.0.1\n").exit_code, 1);
}

TEST(MapTool, TracerouteMakesOneHostPerAddressAndLinksAnsweringHops)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/traces.txt",
               "traceroute to 192.0.2.9 (192.0.2.9), 30 hops max, 60 byte packets\n"
               " 1  10.0.0.1  0.512 ms  0.401 ms  0.388 ms\n"
               " 2  * * *\n"
               " 3  198.51.100.1  5.104 ms 198.51.100.2  5.310 ms *\n"
               " 4  192.0.2.9  9.812 ms !H  9.702 ms  9.913 ms\n"
               "traceroute to 192.0.2.77 (192.0.2.77), 30 hops max, 60 byte packets\n"
               " 1  10.0.0.1  0.498 ms  0.421 ms  0.410 ms\n"
               " 2  gw.example.net (203.0.113.5)  3.201 ms  3.118 ms  3.307 ms\n"
               " 3  * * *\n"
               " 4  * * *\n"
               " 5  192.0.2.77  12.013 ms  11.804 ms  12.120 ms\n"
               // No header: the hop numbers starting again begin a trace.
               " 1  10.0.0.1  0.5 ms  0.4 ms  0.4 ms\n"
               " 2  203.0.113.5  3.1 ms  3.3 ms  3.2 ms\n");
    write_file(dir + "/mtr.txt", "Start: 2024-05-01T10:00:00+0000\n"
                                 "HOST: box                 Loss%   Snt   Last   Avg  Best  Wrst StDev\n"
                                 "  1.|-- 10.0.0.1           0.0%    10    0.4   0.5   0.3   0.9   0.1\n"
                                 "  2.|-- ???               100.0    10    0.0   0.0   0.0   0.0   0.0\n"
                                 "  3.|-- 198.51.100.7       0.0%    10    5.0   5.1   4.9   5.6   0.2\n");
    // The third input form, one record a line with hop numbers from 0. Hops 0 and 1 are hosts 0
    // and 4, already linked, so it adds just host 7 and link 4-7.
    write_file(dir + "/raw.txt", "h 0 10.0.0.1\np 0 512\nh 1 203.0.113.5\nd 1 gw.example.net\nh 2 192.0.2.200\n");
    const ProgramRun run = run_tool(dir, "traceroute traces.txt mtr.txt -", read_file(dir + "/raw.txt"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const ProgramRun dump = run_tool(dir, "dump");
    EXPECT_EQ(dump.out, "# web.dat: 8 hosts, 8 links\n"
                        "hosts\n"
                        "10.0.0.1 10.0.0.1\n"
                        "198.51.100.1 198.51.100.1\n"
                        "198.51.100.2 198.51.100.2\n"
                        "192.0.2.9 192.0.2.9\n"
                        "203.0.113.5 gw.example.net\n"
                        "192.0.2.77 192.0.2.77\n"
                        "198.51.100.7 198.51.100.7\n"
                        "192.0.2.200 192.0.2.200\n"
                        "links\n"
                        "0 1\n"
                        "0 2\n"
                        "1 3\n"
                        "2 3\n"
                        "0 4\n"
                        "4 5\n"
                        "0 6\n"
                        "4 7\n");

    // Text with no recognisable trace must fail before the output is created, which the missing
    // other.dat shows.
    const ProgramRun nothing = run_tool(dir, "traceroute -o other.dat", "hello\n");
    EXPECT_EQ(nothing.exit_code, 1);
    EXPECT_NE(nothing.err.find("standard input: no traceroute or mtr output"), std::string::npos) << nothing.err;
    EXPECT_FALSE(file_exists(dir + "/other.dat"));
}

TEST(MapTool, SampleBytesFollowFromTheSeedAlone)
{
    const std::string dir = make_temp_dir();
    // The first two runs differ just in option order and in "--seed 7" against "--seed=7", so
    // their files must match. The third changes the seed alone and must differ.
    ASSERT_EQ(run_tool(dir, "sample --hosts 2000 --seed 7 -o a.dat").exit_code, 0);
    ASSERT_EQ(run_tool(dir, "sample --seed=7 --hosts=2000 -o b.dat").exit_code, 0);
    ASSERT_EQ(run_tool(dir, "sample --hosts 2000 --seed 8 -o c.dat").exit_code, 0);
    EXPECT_EQ(read_file(dir + "/a.dat"), read_file(dir + "/b.dat"));
    EXPECT_NE(read_file(dir + "/a.dat"), read_file(dir + "/c.dat"));
    ASSERT_EQ(run_tool(dir, "sample").exit_code, 0);
    ASSERT_EQ(run_tool(dir, "sample --hosts 4000 --seed 1 -o d.dat").exit_code, 0);
    EXPECT_EQ(read_file(dir + "/web.dat"), read_file(dir + "/d.dat")) << "the defaults";
    // The numbers sit just outside what is accepted: 100000001 is one above a host count that
    // another test here passes, and 18446744073709551616 is 2^64, one more than an unsigned 64-bit
    // seed can hold.
    for (const char *bad : {"--hosts -1", "--hosts 100000001", "--hosts 12x", "--seed 18446744073709551616",
                            "--colour 3", "extra"})
        EXPECT_EQ(run_tool(dir, std::string("sample -o e.dat ") + bad).exit_code, 2) << bad;
    EXPECT_FALSE(file_exists(dir + "/e.dat"));
}

// Hop counts from `start`, -1 where no path leads.
std::vector<int> hops_from(const Loaded &m, int32_t start)
{
    // Links are followed both ways, so each is entered under both of its ends.
    std::vector<std::vector<int32_t>> next(m.nodes.size());
    for (const auto &[a, b] : m.links) {
        next[size_t(a)].push_back(b);
        next[size_t(b)].push_back(a);
    }
    std::vector<int> hops(m.nodes.size(), -1);
    // A breadth-first search: the vector is the queue and i its head, and nodes join in order of
    // distance, so the first count a node gets is its shortest. Links 0-1, 1-2 and 0-2 from node 0
    // give 0, 1, 1. The loop goes by index because push_back may move the storage.
    std::vector<int32_t> queue{start};
    // The start must be a valid index, so a map without nodes cannot be passed in. Setting it to 0
    // also marks it visited, as -1 doubles as "not reached yet".
    hops[size_t(start)] = 0;
    for (size_t i = 0; i < queue.size(); ++i)
        for (int32_t n : next[size_t(queue[i])])
            if (hops[size_t(n)] < 0) {
                hops[size_t(n)] = hops[size_t(queue[i])] + 1;
                queue.push_back(n);
            }
    return hops;
}

TEST(MapTool, SampleIsASoundConnectedRoutedNetworkOfExactlyTheHostsAsked)
{
    for (int hosts : {0, 1, 5, 300, 20000}) {
        const std::string dir = make_temp_dir();
        const std::string size = std::to_string(hosts);
        ASSERT_EQ(run_tool(dir, "sample --hosts " + size).exit_code, 0) << hosts;
        const ProgramRun check = run_tool(dir, "check");
        EXPECT_EQ(check.exit_code, 0) << check.out;
        // rfind with position 0 can match just at the start, so this is a prefix test. The link
        // count after it is left open.
        EXPECT_EQ(check.out.rfind("web.dat: sound: " + size + (hosts == 1 ? " host, " : " hosts, "), 0), 0u) << check.out;
        const Loaded m = load_map(dir + "/web.dat");
        ASSERT_EQ(m.nodes.size(), size_t(hosts));
        if (hosts == 0)
            continue;
        // Starts from a middle node; for one host, 1 / 2 is 0, still a valid index.
        const std::vector<int> hops = hops_from(m, hosts / 2);
        EXPECT_EQ(std::count(hops.begin(), hops.end(), -1), 0) << hosts << ": every host is reachable";
        // The limits below are proportions that mean little for a small map. For 20000 hosts the
        // links must stay under 24000, while connecting them all takes at least 19999.
        if (hosts < 20000)
            continue;
        // A mostly tree-like network where the viewer's shading has all its steps.
        EXPECT_LT(m.links.size(), size_t(hosts) * 6 / 5);
        for (int h = 1; h <= 4; ++h)
            EXPECT_GT(std::count(hops.begin(), hops.end(), h), 0) << h << " hops";
        // The address keeps its first octet in the lowest byte, so 0xFF picks that octet and
        // 0xFFFFFF the first three, the /24. For 20000 hosts fewer than 1000 distinct /24s are
        // allowed, an average of more than 20 hosts in each.
        std::set<uint32_t> first_octets, subnets;
        size_t named = 0;
        for (const auto &[address, name] : m.nodes) {
            first_octets.insert(address & 0xFF);
            subnets.insert(address & 0xFFFFFF);
            named += !name.empty();
        }
        EXPECT_GT(named, size_t(hosts) * 9 / 10);
        EXPECT_LT(subnets.size(), size_t(hosts) / 20) << "hosts come in dense /24s";
        EXPECT_GT(first_octets.size(), 30u) << "with some scattered anywhere";
    }
}

TEST(MapTool, CheckPassesSoundFilesNegativeCountsIncluded)
{
    // A negative count is read as none and still passes as sound, but the summary says so. In the
    // last case the node before the links is read as usual.
    const struct {
        std::string bytes;
        const char *summary;
    } cases[] = {
        {example, "sound: 2 hosts, 1 link\n"},
        {std::string(8, '\0'), "sound: 0 hosts, 0 links\n"},
        {Bytes().i32(-3).i32(0).s, "sound: 0 hosts, 0 links (node count -3 means none)\n"},
        {Bytes().i32(1).i32(-1).node(1, 2, 3, 4, "x").s, "sound: 1 host, 0 links (link count -1 means none)\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/web.dat", c.bytes);
        const ProgramRun run = run_tool(dir, "check");
        EXPECT_EQ(run.exit_code, 0) << c.summary;
        EXPECT_EQ(run.out, std::string("web.dat: ") + c.summary);
    }
    // A fresh folder has no web.dat, so this checks the default name and that a missing file is a
    // failure, not an empty map.
    const ProgramRun missing = run_tool(make_temp_dir(), "check");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("cannot open web.dat"), std::string::npos) << missing.err;
}

TEST(MapTool, EveryCommandAnswersHelpAndRefusesUnknownOptions)
{
    const std::string dir = make_temp_dir();
    // The names carry a trailing space so that they can be joined to an option, and the empty one
    // stands for the tool without a command. The usage line must repeat the command, so one
    // command printing another's help fails.
    for (const std::string command : {"", "build ", "traceroute ", "masscan ", "pcap ", "nmap ", "sample-capture ",
                                      "sample ", "dump ", "check "}) {
        const ProgramRun help = run_tool(dir, command + "--help");
        EXPECT_EQ(help.exit_code, 0) << command;
        EXPECT_EQ(help.out.rfind("usage: zintrova-map " + command, 0), 0u) << help.out;
        if (!command.empty()) {
            EXPECT_EQ(run_tool(dir, command + "--frobnicate").exit_code, 2) << command;
        }
    }
    EXPECT_EQ(run_tool(dir, "").exit_code, 2);
    EXPECT_EQ(run_tool(dir, "draw").exit_code, 2);
}

// A progress line counts in words that agree: input that trickles in from a
// pipe shows one after a second, with one line read.
TEST(MapTool, ProgressLinesCountInWordsThatAgree)
{
    const std::string dir = make_temp_dir();
    // The pause is a little over the second after which a progress line is due, while the tool
    // waits on the pipe. ZINTROVA_MAP_TOOL must be a string literal, since it is joined to its
    // neighbours by adjacency.
    const std::string command = "cd '" + dir + "' && (sleep 1.2; echo 10.0.0.1) | '" ZINTROVA_MAP_TOOL
                                "' build -o out.dat 2> err.txt";
    // The shell reports the status of a pipeline's last command, so this is the tool's own status.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string err = read_file(dir + "/err.txt");
    // The line end is part of the pattern: without it the closing line, which goes on with ",
    // done", would match too and hide a missing progress line.
    EXPECT_NE(err.find("build: 1 line read\n"), std::string::npos) << err;
    EXPECT_NE(err.find("build: 1 line read, done\n"), std::string::npos) << err;
}

// What check, dump and --help print must get out whole: a full device as
// standard output is a failure, said in one line.
TEST(MapTool, PrintingToAFullDeviceFails)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/web.dat", example);
    // Opening /dev/full succeeds and writes to it fail with "no space left", so the error can
    // surface as late as the final flush. Exit status 0 would mean that failure went unnoticed.
    const struct {
        const char *args, *message;
    } cases[] = {
        {"check web.dat", "zintrova-map: cannot write standard output: No space left on device\n"},
        {"dump web.dat", "zintrova-map: dump: cannot write the output\n"},
        {"check --help", "zintrova-map: cannot write standard output: No space left on device\n"},
    };
    for (const auto &c : cases) {
        const std::string command = "cd '" + dir + "' && '" ZINTROVA_MAP_TOOL "' " + c.args + " > /dev/full 2> err.txt";
        // std::system returns a wait status, not an exit code, so it is unpacked below; a tool
        // killed by a signal fails the check as well.
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.args;
        EXPECT_EQ(read_file(dir + "/err.txt"), c.message) << c.args;
    }
}

// Out of memory, with too little address space for what is asked: one line,
// status 1, and nothing left in the folder, for a command that fills a file
// and one that reads a line longer than the memory left.
TEST(MapTool, OutOfMemoryIsOneLineAndNoFile)
{
#if defined(__SANITIZE_ADDRESS__)
    // The skip returns from the test, so none of the commands below run in such a build.
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    const std::string dir = make_temp_dir();
    const struct {
        const char *feed, *args;
    } cases[] = {
        {"", "sample --hosts 100000000 -o big.dat"},
        {"head -c 400000000 /dev/zero | tr '\\0' a | ", "build -o big.dat"},
    };
    // ulimit -v counts in KiB, so 250000 is 256,000,000 bytes, less than the 400,000,000 that the
    // second case sends as one line without an end. The parentheses start a subshell, which keeps
    // the limit off the test program and later cases.
    for (const auto &c : cases) {
        const std::string command = "cd '" + dir + "' && (ulimit -v 250000; " + c.feed + "'" ZINTROVA_MAP_TOOL "' " +
                                    c.args + " > out.txt 2> err.txt)";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.args;
        EXPECT_EQ(read_file(dir + "/err.txt"), "zintrova-map: out of memory\n") << c.args;
        EXPECT_EQ(read_file(dir + "/out.txt"), "") << c.args;
        std::filesystem::remove(dir + "/big.dat");
        std::filesystem::remove(dir + "/out.txt");
        std::filesystem::remove(dir + "/err.txt");
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << c.args << " left a file";
    }
}

TEST(MapTool, TheShippedWebDatIsWhatItsRecipeMakes)
{
    // The recipe is read from the data folder's README, so the two cannot drift.
    std::istringstream readme(read_file(std::string(ZINTROVA_DATA_DIR) + "/README.md"));
    std::string line, args;
    // Takes the first README line that holds the command and keeps everything from "sample" to the
    // line's end, so the recipe must fit on one line with nothing after it.
    while (args.empty() && std::getline(readme, line)) {
        const size_t at = line.find("zintrova-map sample ");
        if (at != std::string::npos)
            args = line.substr(at + std::string("zintrova-map ").size());
    }
    ASSERT_FALSE(args.empty()) << "no recipe in data/README.md";
    std::istringstream words(args);
    std::string word, command;
    bool output_next = false;
    // Rebuilds the command with the word after -o swapped for made.dat: "sample --seed 5 -o
    // web.dat" becomes " sample --seed 5 -o made.dat". The flag is set after the word is used, so
    // it acts on the next one.
    while (words >> word) {
        command += " " + (output_next ? std::string("made.dat") : word);
        output_next = word == "-o";
    }
    // A recipe without a separate "-o" word would leave its output under some other name, so the
    // test stops here with the recipe shown.
    ASSERT_NE(command.find(" -o made.dat"), std::string::npos) << args;
    const std::string dir = make_temp_dir();
    ASSERT_EQ(run_tool(dir, command).exit_code, 0) << command;
    const std::string shipped = read_file(std::string(ZINTROVA_DATA_DIR) + "/web.dat");
    // The shipped map has to stay under 1 MiB. The comparison after it is a plain true or false,
    // so a mismatch does not print both files.
    EXPECT_LT(shipped.size(), size_t(1) << 20);
    EXPECT_TRUE(read_file(dir + "/made.dat") == shipped) << "data/web.dat differs from:" << command;
}

} // namespace
