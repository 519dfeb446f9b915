// zintrova-map's values files: each command that keeps values writes one
// beside its map that host_values_read takes back against that map; bad
// value lines are refused with their line; check refuses a values file that
// does not fit its map in one line.
#include "mapdata/host_values.h"
#include "mapdata/mapdata.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <pcap/pcap.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::string_literals;

// The values of `values_file` read against `map_file` (both in `dir`);
// fails the calling test where host_values_read refuses them.
std::vector<double> values_of(const std::string &dir, const std::string &map_file = "web.dat",
                              const std::string &values_file = "web.dat.values")
{
    // The map is loaded because host_values_read takes the bytes against it; both the map and the
    // array it hands back are released here, so the caller gets a plain vector.
    MapGraph *map = map_load((dir + "/" + map_file).c_str());
    const std::string bytes = read_file(dir + "/" + values_file);
    double *values = nullptr;
    // The array comes back through the last argument. It starts as null, so a refusal that sets
    // nothing can be told from a result.
    const std::string fault =
        host_values_read(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), *map, &values);
    // EXPECT rather than ASSERT: this function returns a vector, and a fatal assertion can be used
    // only in a function returning void.
    EXPECT_EQ(fault, "") << values_file;
    const size_t hosts = size_t(map->nodes.count);
    // With no array the range is null to null, which gives an empty vector, so after a refusal the
    // caller's comparison fails instead of reading through a null pointer.
    std::vector<double> kept(values, values + (values ? hosts : 0));
    std::free(values);
    map_free(map);
    return kept;
}

// The addresses of the map in dir/web.dat, as dump prints them.
std::string hosts_of(const std::string &dir)
{
    const std::string dump = run_program(dir, ZINTROVA_MAP_TOOL, "dump").out;
    // The second search starts at the newline before "hosts", not after the heading, so an empty
    // list is found too: in "\nhosts\nlinks\n" the newline at 6 ends one heading and starts the
    // next.
    const size_t from = dump.find("\nhosts\n"), to = dump.find("\nlinks\n", from);
    return from == std::string::npos || to == std::string::npos ? dump : dump.substr(from + 7, to + 1 - from - 7);
}

// Builds a map from each input, then compares the hosts dumped and the values read back, place by
// place: value i belongs to host i.
TEST(MapValues, BuildKeepsEachLinesValueForItsHost)
{
    // `hosts` is the text hosts_of should cut from the dump, and `values` follows the same order.
    // Without --merge a repeated address is two hosts with a value each; with it, 5 + 1 + 0.25
    // gives the one value 6.25. The two 1e308 values add up past a double's range, yet they belong
    // to different hosts, so the build must still succeed.
    const struct {
        const char *args, *input, *hosts;
        std::vector<double> values;
    } cases[] = {
        {"build --values", "10.0.0.1 5\n10.0.0.2\t2.5 # two\n10.0.0.1 -1e-3\n", "10.0.0.1\n10.0.0.2\n10.0.0.1\n",
         {5, 2.5, -1e-3}},
        // A repeated address keeps its first host, which sums its values.
        {"build --values --merge", "10.0.0.1 5\n10.0.0.2 2.5\n10.0.0.1 1\n10.0.0.1 0.25\n", "10.0.0.1\n10.0.0.2\n",
         {6.25, 2.5}},
        // A line skipped gives no host and no value.
        {"build --values --merge --skip-bad", "10.0.0.1 1\n10.0.0.3 lots\nbad\n10.0.0.1 2\n10.0.0.2 -0.5\n",
         "10.0.0.1\n10.0.0.2\n", {3, -0.5}},
        {"build --values", "10.0.0.1 1e308\n10.0.0.2 1e308\n", "10.0.0.1\n10.0.0.2\n", {1e308, 1e308}},
        {"build --column ip --value-column Count", "IP,count\n10.0.0.1,3\n\"10.0.0.2\",\" 4.5 \"\n",
         "10.0.0.1\n10.0.0.2\n", {3, 4.5}},
        {"build --column ip --name-column host --value-column n --merge",
         "n,ip,host\n1,10.0.0.1,gw\n2,10.0.0.2,db\n4,10.0.0.1,again\n", "10.0.0.1 gw\n10.0.0.2 db\n", {5, 2}},
        {"build --column ip --value-column v --skip-bad", "ip,v\n10.0.0.1,1\n10.0.0.2,\n10.0.0.3\n10.0.0.4,x\n",
         "10.0.0.1\n", {1}},
        // The value column may name the hosts too.
        {"build --column ip --name-column v --value-column v", "ip,v\n10.0.0.1,7\n", "10.0.0.1 7\n", {7}},
    };
    for (const auto &c : cases) {
        // A new directory for each case, so a map or values file left by the case before cannot
        // stand in for one that was not written.
        const std::string dir = make_temp_dir();
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, c.args, c.input);
        ASSERT_EQ(run.exit_code, 0) << c.args << ": " << run.err;
        EXPECT_EQ(hosts_of(dir), c.hosts) << c.args;
        // Doubles are compared exactly: a value such as -1e-3 must be read from text to the same
        // double the compiler makes of it, and come through the file unchanged.
        EXPECT_EQ(values_of(dir), c.values) << c.args;
        const ProgramRun check = run_program(dir, ZINTROVA_MAP_TOOL, "check");
        EXPECT_EQ(check.exit_code, 0) << c.args << check.out;
        // The values file is not named on this command line; check has to find it beside the map
        // by its name.
        EXPECT_NE(check.out.find("\nweb.dat.values: sound: "), std::string::npos) << check.out;
    }
}

// Without values asked for, no values file: build's other forms write the
// map alone, as they always did.
TEST(MapValues, NoValuesAskedForWritesTheMapAlone)
{
    for (const char *args : {"build", "build --column ip", "build --column ip --name-column n"}) {
        const std::string dir = make_temp_dir();
        // The forms with --column read a table with a header line, the plain form a list of
        // addresses, so the input is chosen by the arguments.
        const char *input = std::strstr(args, "column") ? "ip,n\n10.0.0.1,a\n" : "10.0.0.1 a\n";
        ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, args, input).exit_code, 0) << args;
        // Comparing the full set of names also catches a temporary file left behind, not just a
        // values file.
        EXPECT_EQ(files_in(dir), std::set<std::string>{"web.dat"}) << args;
    }
}

// Each bad line or command line is one line, and neither the map nor a
// values file is written.
TEST(MapValues, BadValueLinesAreRefusedWithTheirLine)
{
    // A row is the arguments, the input, the whole of standard error and the exit status. Rows
    // that leave the status out take Refusal's default; 2 marks a command line refused. The one
    // row with status 0 skips its bad line: adding the second 1e308 would overflow, so that line
    // is dropped whole and the sum stays 1e+308.
    const Refusal cases[] = {
        {"build --values", "10.0.0.1 1\n10.0.0.2 inf\n", "zintrova-map: standard input:2: the value is not a number\n"},
        {"build --values", "10.0.0.1 1e309\n", "zintrova-map: standard input:1: the value is not a number\n"},
        {"build --values", "10.0.0.1 0x10\n", "zintrova-map: standard input:1: the value is not a number\n"},
        {"build --values", "10.0.0.1 1,5\n", "zintrova-map: standard input:1: the value is not a number\n"},
        {"build --values --merge", "10.0.0.1 1e308\n10.0.0.2 1\n10.0.0.1 1e308\n",
         "zintrova-map: standard input:3: the values of this address sum past a double's range\n"},
        {"build --values --merge --skip-bad", "10.0.0.1 1e308\n10.0.0.1 1e308\n",
         "zintrova-map: build: 1 host, 0 links; values sum to 1e+308; 0 repeated addresses merged; 1 line "
         "skipped, the first at line 2: the values of this address sum past a double's range\n", 0},
        {"build --column ip --value-column v", "ip,v\n10.0.0.1\n",
         "zintrova-map: standard input:2: the line has no field in the value column\n"},
        {"build --column ip --value-column v", "ip,v\n10.0.0.1,\n",
         "zintrova-map: standard input:2: the value column's field is empty\n"},
        {"build --column ip --value-column v", "ip,v\n10.0.0.1,\"  \"\n",
         "zintrova-map: standard input:2: the value column's field is empty\n"},
        {"build --column ip --value-column v", "ip,v\n10.0.0.1,lots\n",
         "zintrova-map: standard input:2: the value column's field is not a number\n"},
        {"build --column ip --value-column v", "ip,v\n10.0.0.1,nan\n",
         "zintrova-map: standard input:2: the value column's field is not a number\n"},
        {"build --column ip --value-column v", "ip,v\n10.0.0.1,\"1,5\"\n",
         "zintrova-map: standard input:2: the value column's field is not a number\n"},
        {"build --column ip --value-column v", "ip,name\n10.0.0.1,x\n",
         "zintrova-map: standard input:1: the header names no column 'v'; its columns: 'ip', 'name'\n"},
        {"build --value-column v", "10.0.0.1\n", "zintrova-map: build: --value-column needs --column\n", 2},
        {"build --values-out v.values", "10.0.0.1\n",
         "zintrova-map: build: --values-out goes with --values or --value-column\n", 2},
        {"build --column ip --values-out v.values", "ip\n10.0.0.1\n",
         "zintrova-map: build: --values-out goes with --values or --value-column\n", 2},
        {"build --values --values-out web.dat", "10.0.0.1 1\n",
         "zintrova-map: build: --values-out names the map file itself\n", 2},
        {"pcap --values frames", "", "zintrova-map: pcap: --values takes packets or bytes, not 'frames'\n", 2},
        {"pcap --values-out v.values", "", "zintrova-map: pcap: --values-out goes with --values\n", 2},
        {"nmap --values services", "", "zintrova-map: nmap: --values takes ports, not 'services'\n", 2},
        {"nmap --values-out v.values", "", "zintrova-map: nmap: --values-out goes with --values\n", 2},
        {"masscan --values banners", "", "zintrova-map: masscan: --values takes ports, not 'banners'\n", 2},
        {"masscan --values-out v.values", "", "zintrova-map: masscan: --values-out goes with --values\n", 2},
    };
    for (const Refusal &c : cases) {
        const std::string dir = make_temp_dir();
        // The text is a marker, not a map. A build that opened the map for writing before it found
        // the bad input would lose it.
        write_file(dir + "/web.dat", "old");
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, c.args, c.input);
        EXPECT_EQ(run.exit_code, c.status) << c.args << " " << c.input;
        EXPECT_EQ(run.err, c.message) << c.args << " " << c.input;
        // The row with status 0 does write a new map and values, so the old contents are expected
        // just where the run was refused.
        if (c.status != 0) {
            EXPECT_EQ(read_file(dir + "/web.dat"), "old") << c.args;
            EXPECT_EQ(files_in(dir), std::set<std::string>{"web.dat"}) << c.args;
        }
    }
}

// OUT that is no file to put a values file beside: values need
// --values-out, and with it the map goes through the descriptor as before.
TEST(MapValues, AMapToStandardOutputTakesItsValuesFileByName)
{
    const std::string dir = make_temp_dir();
    write_file(dir + "/list.txt", "10.0.0.1 1\n10.0.0.2 2\n");
    // Three names for the same descriptor, so that the refusal cannot hang on the spelling of one
    // path.
    for (const char *out : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        const ProgramRun refused = run_program(dir, ZINTROVA_MAP_TOOL, "build --values list.txt -o "s + out);
        EXPECT_EQ(refused.exit_code, 2) << out;
        EXPECT_EQ(refused.err, "zintrova-map: build: "s + out +
                                   " is not a file to put the values file beside: name one with --values-out FILE\n");
        // Nothing may have gone to standard output before the refusal, or a program reading the
        // pipe would get part of a map.
        EXPECT_EQ(refused.out, "") << out;
    }
    // Through a pipe, as a shell passes a map on.
    const ProgramRun piped = run_command(
        dir, "'"s + ZINTROVA_MAP_TOOL + "' build --values list.txt -o /dev/stdout --values-out v.values | cat > piped.dat");
    // The status of a shell pipeline is by default that of its last command, here cat; that the
    // build itself worked shows in the comparisons of bytes below.
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    // The same list written to an ordinary file is the pattern: map and values must be the same
    // bytes whichever way the map went out.
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "build --values list.txt").exit_code, 0);
    EXPECT_EQ(read_file(dir + "/piped.dat"), read_file(dir + "/web.dat"));
    EXPECT_EQ(read_file(dir + "/v.values"), read_file(dir + "/web.dat.values"));
    EXPECT_EQ(values_of(dir, "piped.dat", "v.values"), (std::vector<double>{1, 2}));
    // A FIFO is no file to put one beside either.
    ASSERT_EQ(run_command(dir, "mkfifo fifo").exit_code, 0);
    // Nobody reads this FIFO, and a plain open for writing would wait for a reader, so the refusal
    // has to come before the output is opened.
    const ProgramRun fifo = run_program(dir, ZINTROVA_MAP_TOOL, "build --values list.txt -o fifo");
    EXPECT_EQ(fifo.exit_code, 2);
    EXPECT_EQ(fifo.err,
              "zintrova-map: build: fifo is not a file to put the values file beside: name one with --values-out FILE\n");
}

// The values file is written first: where it cannot be, nothing is; where
// the map cannot be after it, the new values file stays beside the old map,
// and check refuses it there.
TEST(MapValues, AFailedWriteLeavesNoValuesThatSeemToFitTheOldMap)
{
    // The old map holds one host and so do both builds below, but at another address. Counts alone
    // would therefore let the new values pass for the old map's.
    const std::string dir = make_temp_dir();
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "build", "10.9.9.9\n").exit_code, 0);
    const std::string old_map = read_file(dir + "/web.dat");
    // The directory "no" does not exist, so the values file cannot be created. It goes first, so
    // the run stops before the map is touched.
    const ProgramRun no_values = run_program(dir, ZINTROVA_MAP_TOOL, "build --values --values-out no/v.values",
                                             "10.0.0.1 1\n");
    EXPECT_EQ(no_values.exit_code, 1);
    EXPECT_EQ(no_values.err, "zintrova-map: cannot write no/v.values: No such file or directory\n");
    EXPECT_EQ(read_file(dir + "/web.dat"), old_map);
    EXPECT_EQ(files_in(dir), std::set<std::string>{"web.dat"});

    // The other way round: the values path can be written and the map's cannot, so v.values is
    // already in place when the run fails.
    const ProgramRun no_map =
        run_program(dir, ZINTROVA_MAP_TOOL, "build --values -o no/web.dat --values-out v.values", "10.0.0.1 1\n");
    EXPECT_EQ(no_map.exit_code, 1);
    EXPECT_EQ(no_map.err, "zintrova-map: cannot write no/web.dat: No such file or directory\n");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"v.values", "web.dat"}));
    const ProgramRun check = run_program(dir, ZINTROVA_MAP_TOOL, "check --values v.values");
    EXPECT_EQ(check.exit_code, 1);
    // One value for one host fits by count; the refusal comes from comparing the hosts themselves.
    EXPECT_EQ(check.out, "web.dat: sound: 1 host, 0 links\nv.values: it was written for another map: its hosts differ\n");
}

// A capture made here: frames of known original lengths, some captured
// shorter than they were (caplen < len).
struct Frame {
    // What the capture stored, from the Ethernet header on; its size becomes caplen.
    std::vector<uint8_t> bytes;
    uint32_t length; // as it was on the wire
};

// Makes a 34-byte frame: 14 bytes of Ethernet header with type 0x0800, then a 20-byte IPv4 header
// with no payload. The fixed part ends just before the addresses, so `source` and `destination`
// must be 4 bytes each. The header checksum is left zero.
std::vector<uint8_t> ipv4_frame(const std::vector<uint8_t> &source, const std::vector<uint8_t> &destination)
{
    std::vector<uint8_t> frame{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x08, 0x00, 0x45, 0, 0, 20, 0, 1, 0, 0, 64, 6, 0, 0};
    frame.insert(frame.end(), source.begin(), source.end());
    frame.insert(frame.end(), destination.begin(), destination.end());
    return frame;
}

// Returns void because ASSERT_NE needs it. The assertion leaves just this function, not the test
// that called it.
void write_capture(const std::string &path, const std::vector<Frame> &frames)
{
    // A handle with no device behind it: libpcap needs one to know the link type and snapshot
    // length for the file header.
    pcap_t *dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t *dumper = pcap_dump_open(dead, path.c_str());
    ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
    for (const Frame &frame : frames) {
        pcap_pkthdr header{};
        // caplen must match the bytes handed over, since pcap_dump writes that many; len is stored
        // beside it and may be larger.
        header.caplen = bpf_u_int32(frame.bytes.size());
        header.len = frame.length;
        // pcap_dump has the signature of a capture callback, so it takes the dumper as a u_char
        // pointer.
        pcap_dump(reinterpret_cast<u_char *>(dumper), &header, frame.bytes.data());
    }
    // Closing the dumper flushes the file, so the capture is complete before the tool reads it.
    pcap_dump_close(dumper);
    pcap_close(dead);
}

TEST(MapValues, PcapCountsPacketsAndBytesAHost)
{
    const std::vector<uint8_t> a{10, 0, 0, 1}, b{10, 0, 0, 2}, c{192, 0, 2, 7};
    std::vector<uint8_t> ipv6{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x86, 0xDD, 0x60};
    // Zeros fill out the 40-byte IPv6 header after the 14 bytes of Ethernet. Its 54 bytes appear
    // in no expected sum, and it adds no host.
    ipv6.resize(14 + 40);
    const std::string dir = make_temp_dir();
    write_capture(dir + "/c.pcap", {{ipv4_frame(a, b), 1514},
                                    {ipv4_frame(a, b), 60},
                                    {ipv4_frame(b, a), 34},
                                    {ipv4_frame(a, c), 100},
                                    {ipv4_frame(c, c), 70}, // to itself: once
                                    {ipv6, 54}});
    const struct {
        const char *args;
        std::vector<double> values;
        const char *kept;
    } cases[] = {
        {"pcap --values packets c.pcap", {4, 3, 2}, "; packets a host in web.dat.values"},
        {"pcap --values bytes c.pcap", {1514 + 60 + 34 + 100, 1514 + 60 + 34, 100 + 70}, "; bytes a host in web.dat.values"},
    };
    for (const auto &k : cases) {
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, k.args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find(k.kept + "\n"s), std::string::npos) << run.err;
        EXPECT_EQ(hosts_of(dir), "10.0.0.1\n10.0.0.2\n192.0.2.7\n");
        EXPECT_EQ(values_of(dir), k.values) << k.args;
    }
    // Without --values, the map alone, as before.
    std::filesystem::remove(dir + "/web.dat.values");
    // The loop left a values file in this directory. It is removed first, or the check below would
    // find that one.
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "pcap c.pcap").exit_code, 0);
    EXPECT_FALSE(file_exists(dir + "/web.dat.values"));
}

TEST(MapValues, NmapCountsEachHostsOpenPortsOnce)
{
    const char xml[] = R"xml(<?xml version="1.0"?>
<nmaprun scanner="nmap">
<host><status state="up"/><address addr="192.0.2.1" addrtype="ipv4"/>
<ports><extraports state="closed" count="996"/>
<port protocol="tcp" portid="22"><state state="open"/><service name="ssh"/></port>
<port protocol="tcp" portid="80"><state state="open"/></port>
<port protocol="udp" portid="80"><state state="open|filtered"/></port>
<port protocol="tcp" portid="81"><state state="closed"/></port>
</ports>
<trace><hop ttl="1" ipaddr="192.0.2.254"/><hop ttl="2" ipaddr="192.0.2.1"/></trace>
</host>
<host><status state="down"/><address addr="192.0.2.2" addrtype="ipv4"/></host>
<host><status state="up"/><address addr="192.0.2.3" addrtype="ipv4"/></host>
<host><status state="up"/><address addr="192.0.2.1" addrtype="ipv4"/>
<ports><port protocol="tcp" portid="80"><state state="open"/></port>
<port protocol="udp" portid="53"><state state="open"/></port></ports></host>
</nmaprun>
)xml";
    const std::string dir = make_temp_dir();
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "nmap --values ports", xml);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("; open ports a host in web.dat.values\n"), std::string::npos) << run.err;
    EXPECT_EQ(hosts_of(dir), "192.0.2.1\n192.0.2.254\n192.0.2.3\n");
    EXPECT_EQ(values_of(dir), (std::vector<double>{3, 0, 0}));
}

TEST(MapValues, MasscanCountsEachHostsOpenPortsOnceInBothForms)
{
    const char list[] = "#masscan\n"
                        "open tcp 80 192.0.2.1 1700000000\n"
                        "open tcp 80 192.0.2.1 1700000005\n"
                        "open udp 80 192.0.2.1 1700000001\n"
                        "closed tcp 22 192.0.2.1 1700000001\n"
                        "banner tcp 80 192.0.2.1 1700000002 http Server: x\n"
                        "closed tcp 23 198.51.100.9 1700000003\n"
                        "open tcp 443 192.0.2.5 1700000004\n";
    const char json[] =
        "[\n"
        "{ \"ip\": \"192.0.2.1\", \"ports\": [ {\"port\": 80, \"proto\": \"tcp\", \"status\": \"open\"} ] },\n"
        "{ \"ip\": \"198.51.100.9\", \"ports\": [ {\"port\": 23, \"proto\": \"tcp\", \"status\": \"closed\"} ] }\n"
        ",\n"
        "{ \"ip\": \"192.0.2.1\", \"ports\": [ {\"port\": 80, \"proto\": \"tcp\", \"status\": \"open\"}, "
        "{\"port\": 8080, \"proto\": \"tcp\", \"status\": \"open\"}, {\"port\": 80, \"proto\": \"udp\", "
        "\"status\": \"open\"} ] },\n"
        "{ \"ip\": \"192.0.2.5\", \"ports\": [ {\"port\": 443, \"proto\": \"tcp\", \"service\": {\"name\": "
        "\"https\", \"banner\": \"x\"}}, {\"port\": 443, \"proto\": \"tcp\", \"status\": \"open\"} ] },\n"
        "{finished: 1}\n"
        "]\n";
    const struct {
        const char *input;
        std::vector<double> values;
    } cases[] = {{list, {2, 0, 1}}, {json, {3, 0, 1}}};
    for (const auto &c : cases) {
        const std::string dir = make_temp_dir();
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "masscan --values ports", c.input);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find("not kept as hosts; open ports a host in web.dat.values\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(hosts_of(dir), "192.0.2.1\n198.51.100.9\n192.0.2.5\n");
        EXPECT_EQ(values_of(dir), c.values) << c.input;
    }
}

// A values file of `hosts` values for a map of those addresses (as the
// map's digest gives them), with `values` put in at the start.
std::string values_file(const std::vector<uint32_t> &addresses, const std::vector<double> &values)
{
    // The digest is made in three steps, start, add and end, and the end step takes the number of
    // addresses as well. The addresses must be in the map's host order for the file to fit.
    const uint64_t digest = host_values_digest_end(
        host_values_digest_add(host_values_digest_start, addresses.data(), addresses.size()), addresses.size());
    std::string bytes = host_values_header(uint32_t(addresses.size()), digest);
    for (size_t i = 0; i < addresses.size(); ++i) {
        // Hosts past the end of `values` get 0, so a caller lists values just up to the one it
        // cares about.
        const double value = i < values.size() ? values[i] : 0;
        uint64_t bits;
        // Copying the bits keeps an infinity or a NaN exactly as it is, which the refusal tests
        // depend on.
        std::memcpy(&bits, &value, sizeof bits);
        // Low byte first, whatever the machine's own order: 1.0 has the bits 0x3FF0000000000000
        // and is written as six zero bytes, then F0, then 3F.
        for (int k = 0; k < 8; ++k)
            bytes.push_back(char(bits >> (8 * k) & 0xFF));
    }
    return bytes;
}

TEST(MapValues, CheckRefusesAValuesFileThatDoesNotFitItsMapInOneLine)
{
    const std::string dir = make_temp_dir();
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "build --values", "10.0.0.1 1\n10.0.0.2 2\n10.0.0.3 3\n").exit_code, 0);
    // The same three addresses in reverse order. Values are matched to hosts by place, so a file
    // for this order must be refused for the other though count and addresses agree.
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "build --values -o other.dat", "10.0.0.3 1\n10.0.0.2 2\n10.0.0.1 3\n")
                  .exit_code,
              0);
    const std::string good = read_file(dir + "/web.dat.values");
    const double infinity = std::numeric_limits<double>::infinity();
    // In the order web.dat was built, so files made from these pass the count and host comparisons
    // and fail on their values alone.
    const std::vector<uint32_t> ours{ip(10, 0, 0, 1), ip(10, 0, 0, 2), ip(10, 0, 0, 3)};
    std::string flagged = good;
    // Byte 12 lies in the header's flags; setting it leaves the rest of a good file as it was.
    flagged[12] = 1;
    // Three values are 24 bytes: cutting 3 leaves 21, a value broken in the middle, and cutting 8
    // leaves 16, one value short. Ten bytes are less than a header and get the same line as an
    // empty file. The header takes 24 bytes, so value 1 is at 24 + 8 = 32 and value 2 at 40.
    const struct {
        std::string bytes, line;
    } cases[] = {
        {good, "web.dat.values: sound: 3 values for web.dat"},
        {read_file(dir + "/other.dat.values"), "web.dat.values: it was written for another map: its hosts differ"},
        {good.substr(0, good.size() - 3), "web.dat.values: its header says 3 values and it holds 21 bytes of them"},
        {good.substr(0, good.size() - 8), "web.dat.values: its header says 3 values and it holds 16 bytes of them"},
        {good.substr(0, 10), "web.dat.values: it is not a values file (it does not start with ZNTRVAL1)"},
        {"", "web.dat.values: it is not a values file (it does not start with ZNTRVAL1)"},
        {flagged, "web.dat.values: its header holds flags this version does not know"},
        {values_file({ip(10, 0, 0, 1), ip(10, 0, 0, 2)}, {}), "web.dat.values: it holds 2 values for a map of 3 hosts"},
        {values_file(ours, {1, infinity}), "web.dat.values: value 1 at offset 32 is not a finite number"},
        {values_file(ours, {1, 2, std::numeric_limits<double>::quiet_NaN()}),
         "web.dat.values: value 2 at offset 40 is not a finite number"},
    };
    for (const auto &c : cases) {
        write_file(dir + "/web.dat.values", c.bytes);
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "check");
        // The expected status is read from the expected line, so a row cannot give one that
        // disagrees with its text.
        EXPECT_EQ(run.exit_code, c.line.find(": sound:") != std::string::npos ? 0 : 1) << c.line;
        // The map's own line comes first and stays "sound" even where its values are refused.
        EXPECT_EQ(run.out, "web.dat: sound: 3 hosts, 0 links\n" + c.line + "\n");
        // Named, and through a pipe, read once, the same.
        const ProgramRun named = run_program(dir, ZINTROVA_MAP_TOOL, "check --values web.dat.values web.dat");
        EXPECT_EQ(named.out, run.out);
        const ProgramRun piped = run_command(
            dir, "cat web.dat.values | '"s + ZINTROVA_MAP_TOOL + "' check --values /dev/stdin web.dat");
        // "web.dat.values" is 14 characters; cutting them leaves the rest of the line, which must
        // be the same after the name /dev/stdin.
        EXPECT_EQ(piped.out, "web.dat: sound: 3 hosts, 0 links\n/dev/stdin" + c.line.substr(14) + "\n");
    }
    // Named for another map, and missing.
    const ProgramRun other = run_program(dir, ZINTROVA_MAP_TOOL, "check --values web.dat.values other.dat");
    // web.dat.values still holds the loop's last case, with a NaN in it, yet the line speaks of
    // the hosts: the comparison with the map comes before the values are judged.
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_EQ(other.out, "other.dat: sound: 3 hosts, 0 links\nweb.dat.values: it was written for another map: its hosts "
                         "differ\n");
    const ProgramRun missing = run_program(dir, ZINTROVA_MAP_TOOL, "check --values none.values");
    EXPECT_EQ(missing.exit_code, 1);
    // A file that cannot be opened is reported on standard error, unlike the findings about a
    // file's contents, which go to standard output.
    EXPECT_EQ(missing.err, "zintrova-map: cannot open none.values: No such file or directory\n");
    // Beside a damaged map, not checked.
    write_file(dir + "/web.dat", "\x03");
    const ProgramRun damaged = run_program(dir, ZINTROVA_MAP_TOOL, "check");
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_NE(damaged.out.find("\nweb.dat.values: not checked: its map is damaged\n"), std::string::npos)
        << damaged.out;
}

// Writes `bytes` to the standard input of `command`, run in `dir`, in
// pieces of odd sizes, one write each, so that the reads cut values anywhere.
int run_with_pieces(const std::string &dir, const std::string &command, const std::string &bytes)
{
    // The command may exit at a bad value before it has read everything. The next write would then
    // kill the test program with SIGPIPE; ignored, it makes fwrite fall short instead. The setting
    // stays for the rest of the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The directory goes into the shell command between single quotes, so its path must not
    // contain one.
    FILE *pipe = popen(("cd '" + dir + "' && " + command).c_str(), "w");
    if (!pipe)
        return -1;
    // Must come before the first write. With stdio's buffer in between, the small pieces would be
    // joined and the cuts lost.
    std::setvbuf(pipe, nullptr, _IONBF, 0);
    // The first pieces end at bytes 1, 4, 9, 16, 27 and 40, so the 24-byte header is cut several
    // times and its end falls inside a piece. The sizes are then used again from the start.
    const size_t sizes[] = {1, 3, 5, 7, 11, 13, 4093, 70001};
    for (size_t at = 0, turn = 0; at < bytes.size(); ++turn) {
        const size_t n = std::min(sizes[turn % std::size(sizes)], bytes.size() - at);
        // A short write means the reader has gone, which is expected after a refusal; the exit
        // status is still collected below.
        if (std::fwrite(bytes.data() + at, 1, n, pipe) != n)
            break;
        at += n;
    }
    // pclose waits for the command. An end by signal gives -1, which cannot be taken for one of
    // the tool's own statuses.
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A values file far longer than check's block, its one bad value anywhere,
// found at its index whether the file is read whole or from a pipe in cut
// pieces.
TEST(MapValues, CheckStreamsABigValuesFile)
{
    const std::string dir = make_temp_dir();
    ASSERT_EQ(run_program(dir, ZINTROVA_MAP_TOOL, "sample --hosts 300000").exit_code, 0);
    // The map is loaded just for its addresses, which values_file needs to make a matching digest;
    // they are copied out, so the map can be freed before they are used.
    MapGraph *map = map_load((dir + "/web.dat").c_str());
    std::vector<uint32_t> addresses;
    for (int32_t i = 0; i < map->nodes.count; ++i)
        addresses.push_back(map->node_data[i].address);
    map_free(map);
    const std::string good = values_file(addresses, {});
    // The first and last values, one in between, and two neighbours at the 1 MiB mark: value
    // 131068 is at 24 + 8 * 131068 = 1048568 and ends exactly there, and value 131069 starts at
    // 1048576.
    for (const size_t bad : {size_t(0), size_t(131068), size_t(131069), size_t(212345), addresses.size() - 1}) {
        // A new copy each round, so the file holds one bad value and the index reported can be no
        // other.
        std::string bytes = good;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::memcpy(bytes.data() + host_values_header_size + 8 * bad, &nan, 8);
        write_file(dir + "/web.dat.values", bytes);
        const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "check");
        EXPECT_EQ(run.exit_code, 1);
        const std::string line = "value " + std::to_string(bad) + " at offset " +
                                 std::to_string(host_values_header_size + 8 * bad) + " is not a finite number\n";
        EXPECT_NE(run.out.find("\nweb.dat.values: " + line), std::string::npos) << run.out;
        // popen gives the test just the command's input, so its output goes to a file in `dir`. No
        // map is named, and check takes web.dat there.
        EXPECT_EQ(run_with_pieces(dir, "'"s + ZINTROVA_MAP_TOOL + "' check --values /dev/stdin > piped.txt", bytes), 1);
        EXPECT_NE(read_file(dir + "/piped.txt").find("\n/dev/stdin: " + line), std::string::npos);
    }
    // The last round left a NaN in the final value; the good file is put back to show that the
    // same length and hosts pass when the values are finite.
    write_file(dir + "/web.dat.values", good);
    const ProgramRun run = run_program(dir, ZINTROVA_MAP_TOOL, "check");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("\nweb.dat.values: sound: 300000 values for web.dat\n"), std::string::npos) << run.out;
}

} // namespace
