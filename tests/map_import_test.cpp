// zintrova-map's importers of other tools' output: each fixture of the shapes
// the tool writes becomes the map it holds, and bad input is one line, a
// failure, and no file.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

const char masscan_list[] = "#masscan\n"
                            "open tcp 80 192.0.2.1 1700000000\n"
                            "open tcp 443 192.0.2.1 1700000000\n"
                            "banner tcp 80 192.0.2.1 1700000001 http Server: test\r\n"
                            "open udp 53 198.51.100.7 1700000002\n"
                            "# end\n";
const char masscan_json[] =
    "[\n"
    "{   \"ip\": \"192.0.2.5\",   \"timestamp\": \"1700000000\", \"ports\": [ {\"port\": 80, \"proto\": \"tcp\", "
    "\"status\": \"open\", \"reason\": \"syn-ack\", \"ttl\": 64} ] },\n"
    "{   \"ip\": \"192.0.2.6\",   \"timestamp\": \"1700000000\", \"ports\": [ {\"port\": 22, \"proto\": \"tcp\", "
    "\"status\": \"open\"}, {\"port\": 23, \"proto\": \"tcp\", \"status\": \"open\"} ] },\n"
    "{   \"ip\": \"192.0.2.5\",   \"timestamp\": \"1700000001\", \"ports\": [ {\"port\": 8080, \"proto\": \"tcp\", "
    "\"status\": \"open\"} ] },\n"
    "{finished: 1}\n"
    "]\n";

TEST(MapImport, MasscanListAndJsonGiveTheirHosts)
{
    const struct {
        const char *input, *dump, *summary;
    } cases[] = {
        {masscan_list, "# web.dat: 2 hosts, 0 links\nhosts\n192.0.2.1\n198.51.100.7\nlinks\n",
         "zintrova-map: masscan: 2 hosts, 0 links; 3 open ports and 1 banners counted, not kept as hosts\n"},
        {masscan_json, "# web.dat: 2 hosts, 0 links\nhosts\n192.0.2.5\n192.0.2.6\nlinks\n",
         "zintrova-map: masscan: 2 hosts, 0 links; 4 open ports and 0 banners counted, not kept as hosts\n"},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/scan.txt", c.input);
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "masscan scan.txt");
        EXPECT_EQ(run.exit_code, 0) << c.input;
        EXPECT_EQ(run.err, c.summary);
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "check").exit_code, 0);
        EXPECT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "dump").out, c.dump);
        // The same from standard input.
        const std::string other = make_temp_dir();
        EXPECT_EQ(run_program(other, ZINTROVA_MAP_TOOL, "masscan", c.input).exit_code, 0);
        EXPECT_EQ(read_file(other + "/web.dat"), read_file(dir + "/web.dat"));
    }
}

TEST(MapImport, BadScansAreOneLineAndWriteNothing)
{
    const struct {
        const char *command;
        std::string input, message;
        int status;
    } cases[] = {
        {"masscan", "hello\n", "zintrova-map: standard input:1: not a line of masscan's -oL or -oJ output\n", 1},
        {"masscan", "open tcp 80 192.0.2.1 1\nopen tcp 99999999 192.0.2.2 1\n",
         "zintrova-map: standard input:2: not a line of masscan's -oL or -oJ output\n", 1},
        {"masscan", "{ \"ip\": \"192.0.2.300\", \"ports\": [] },\n",
         "zintrova-map: standard input:1: not a line of masscan's -oL or -oJ output\n", 1},
        {"masscan", "open tcp 80 192.0.2.1 1\n\0\n"s,
         "zintrova-map: standard input:2: not a line of masscan's -oL or -oJ output\n", 1},
        {"masscan", "#masscan\n# end\n", "zintrova-map: masscan: no host in standard input\n", 1},
        {"masscan missing.txt", "", "zintrova-map: cannot open missing.txt: No such file or directory\n", 1},
        {"masscan - -", "", "zintrova-map: masscan: standard input can be read only once\n", 2},
    };
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/web.dat", "old");
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, c.command, c.input);
        EXPECT_EQ(run.exit_code, c.status) << c.input;
        EXPECT_EQ(run.err, c.message) << c.input;
        EXPECT_EQ(read_file(dir + "/web.dat"), "old") << c.input;
    }
}

} // namespace
