// zintrova-map: makes, prints and checks the viewer's map files.
#include "tools/map/map_tool.h"

#include <cstdio>
#include <cstring>
#include <utility>

static const char overview[] = R"help(usage: zintrova-map COMMAND [OPTIONS] [FILES]

Makes, prints and checks Zintrova map files (web.dat).

  build       write a map file from a text list of hosts and links
  traceroute  write a map file from traceroute or mtr output
  masscan     write a map file of the hosts a masscan scan found
  pcap        write a map file of who talked to whom in a packet capture
  nmap        write a map file of the hosts an nmap scan found up
  sample      write a made-up network of any size
  sample-capture  write a made-up packet capture of a small office
  dump        print a map file as text that build reads back
  check       say whether a map file is sound, and what is wrong if not

zintrova-map COMMAND --help describes each; zintrova-map --version prints
the version. Output files are replaced only once they are complete.
)help";

// Ends the overview and every command's help that does not give its own
// (check's 0 means sound), so that the statuses are worded alike.
static const char exit_statuses[] = R"help(
Exit status: 0 done, 1 failed (bad input, a damaged map, a file that cannot
be read or written), 2 wrong usage.
)help";

static const char build_help[] = R"help(usage: zintrova-map build [-o OUT] [HOSTS [LINKS]]
       zintrova-map build --values | --column NAME [list options] [-o OUT]
                          [--values-out FILE] [LIST]

Writes the map file OUT (default web.dat) from text: HOSTS, or standard
input when HOSTS is missing or -, then LINKS if given, which holds links
only. OUT is left as it was when the input has a fault.

The text is read by lines. Space, tab and carriage return are whitespace,
dropped at both ends of a line. Blank lines and lines starting with # are
ignored. The lines are:

  hosts             optional, before the first host
  ADDRESS [NAME]    a host; hosts are numbered 0, 1, 2, ... in this order
  links             ends the hosts; LINKS may start with it too
  END END           a link between two hosts

ADDRESS is dotted decimal, first octet first: four numbers 0..255 of one
to three digits. NAME is the rest of the line after the whitespace that
follows the address; without it the name is empty, so a plain list of
addresses is a valid input. A name holds any bytes but 0; in the text, \\
stands for a backslash and \xNN (two hex digits, not 00) for any byte, so
a name can hold line breaks, control bytes and spaces at its ends. Any
other backslash is an error.

Each END is one of:
  digits only       a host index (0 is the first host)
  a dotted address  the first host with that address
  anything else     the first host with that name, escapes applied: a name
                    with whitespace is written with \x20 or \x09, and \x31
                    names the host called "1"

A link to a host that does not exist, or any malformed line, is an error
naming the input and line.

Lists with values, as heat-map tools read them, read a line at a time:
  --values          every line is ADDRESS VALUE (spaces or a tab between; a
                    # that starts a word starts a comment, on a line of its
                    own or after the value): a host with an empty name and
                    its value, a finite decimal number, kept in the values
                    file (below); the closing line gives the sum of all
                    values, with room for any sum (1e308 twice is 2e+308)
  --column NAME     a CSV file whose first line, its header, names the
                    address column NAME, in any case (IP, ip); fields are
                    separated by commas and may be quoted ("a, b",
                    "say ""hi"""), within one line
  --name-column N   with --column: the column that names the hosts
  --value-column V  with --column: the column of each host's value, read as
                    --values reads one; a line whose field there is missing,
                    empty or no number is a bad line; the values are kept
  --merge           a repeated address keeps the first host, its index and
                    its name; its value is the sum of its lines' values, in
                    line order as doubles (a line that takes it past a
                    double's range, about 1.8e308, is a bad line)
  --skip-bad        a line that cannot be read is counted and passed over
                    instead of ending the build; the closing line says how
                    many and why the first was
--merge and --skip-bad go with --values or --column; a line skipped gives
no host and no value. A UTF-8 byte-order mark at the start of a list is
passed over. A list that gives no host at all (every line skipped, or a
header alone) is refused and writes nothing.
)help"
    R"help(
Values file: with --values or --value-column, build writes OUT.values (OUT
with ".values" appended: web.dat.values) beside the map, or FILE with
--values-out FILE: a 24-byte header ("ZNTRVAL1", the host count, 0, a
digest of the map's addresses in host order), then one IEEE 754 binary64
a host, little-endian, in host order. The viewer's --values reads it, and
zintrova-map check checks it against its map. Where OUT is no file to put
one beside (/dev/stdout, another descriptor, a device or FIFO), name the
values file with --values-out; without it the build is refused (status
2). The values file is written first, then the map, each whole or not at
all: where the map cannot be written, the new values file is left beside
the old map, whose hosts its digest does not fit unless they are the same
(check says so); where the values cannot be written, nothing is.
)help";

static const char traceroute_help[] = R"help(usage: zintrova-map traceroute [-o OUT] [FILE...]

Writes the map file OUT (default web.dat) from the output of traceroute
(with -n or without), mtr --report (with -n or -b, so that addresses are
shown) or mtr --raw, read from the FILEs, or standard input when there are
none or for -. A FILE may hold several traces one after another: a new
trace starts at a "traceroute to" line, at mtr's "Start:" and "HOST:"
lines, where the hop numbers start again, and at each FILE.

Every address that answers is one host, however often it is met, named as
traceroute printed it ("name (address)"), else by its address. Each hop
that answered is linked to the hop before it that answered, so hops that
stayed silent (* * *, ???) are passed over. Where several addresses answer
a hop, which of them passed a probe on is not in the output: the first
address of a hop is linked to the first of the hop before, the second to
the second, and so on, and where one of the two hops has fewer addresses,
the rest are linked to its last. So a hop of one address is linked to
every address of its neighbour, and a hop of N addresses after one of M
makes the larger of N and M links, never N x M. The first hop links to
nothing: the tracing host is not in the output. Two hosts are linked once
however many traces pass between them.

mtr --raw output may hold several runs one after another (a loop over
targets saved into one FILE): a new run starts where the probe numbers of
its "x" lines start again (each run numbers them up from 33000), and where
an "h" line gives an address for a position that the run has given
already (a run gives each once); the hops of a run, in any order, are
linked by position. Windows' tracert listings ("name [address]") are read
too.

A hop that mtr names without an address (its report without -n or -b) makes
no host and is passed over like a silent one; one line on standard error
for each such trace names those hops. Input with no IPv4 hop at all (IPv6
traces, or text that only looks like hops) is refused and writes nothing;
so is a line holding a NUL byte. LF, CRLF and a lone CR all end a line.
)help";

static const char masscan_help[] = R"help(usage: zintrova-map masscan [-o OUT] [--values ports [--values-out FILE]]
                            [FILE...]

Writes the map file OUT (default web.dat) of the hosts in masscan's output,
read from the FILEs, or standard input when there are none or for -: its
list form (-oL: "open tcp 80 192.0.2.1 1700000000" lines, banner lines,
# comments) or its JSON form (-oJ: one object a line holding "ip" and its
"ports", the objects separated by a "," at an object's end, as masscan 1.0
writes them, or on a line of its own, as masscan 1.3 does). Every address
is one host, in the order first met, with an empty name; there are no
links. Open ports and banners are counted in the closing line on standard
error, not kept. A line of neither form, or a NUL byte, is an error naming
the input and line; input with no host at all writes nothing. zmap's
output is a plain list of addresses, which build reads as it is.

--values ports writes the values file OUT.values beside the map (or FILE
with --values-out FILE; see zintrova-map build --help for its format):
each host's open ports, counted once each (by protocol and port) however
often the scan lists them: the "open" lines of -oL, the "ports" entries
with "status": "open" of -oJ. Closed ports and banners count nothing.
)help";

static const char pcap_help[] = R"help(usage: zintrova-map pcap [-o OUT] [--names FILE] [--values packets|bytes
                         [--values-out FILE]] [CAPTURE...]

Writes the map file OUT (default web.dat) of the IPv4 traffic in packet
captures (pcap or pcapng, as tcpdump and Wireshark write them), read through
libpcap from the CAPTUREs, or standard input when there are none or for -.
Every IPv4 address seen as a source or destination is one host, in the order
first seen; every pair of hosts that exchanged packets is one link. Link
types: Ethernet (with VLAN tags), Linux cooked (SLL and SLL2), raw IP and
loopback (its family in either byte order, as the capturing host wrote it).
IPv6 packets, IPv4 inside IPv6 and other protocols are counted in the
closing line on standard error, not kept.

Hosts are named by the capture's DNS answers (A records), else not at all;
--names FILE takes ADDRESS NAME lines first (an /etc/hosts file as it is:
its IPv6 lines and later names are passed over). A capture that is damaged
or cut part way keeps the packets before the damage, and says where it
stopped. A file libpcap cannot read, or captures with no IPv4 packet, is an
error and writes nothing.

--values packets (or bytes) writes the values file OUT.values beside the
map (or FILE with --values-out FILE; see zintrova-map build --help for its
format): for each host, the IPv4 packets it sent or received (or their
bytes: each packet's original length as its record header gives it, the
link-layer header included, however much of it was captured).
)help";

static const char nmap_help[] = R"help(usage: zintrova-map nmap [-o OUT] [--values ports [--values-out FILE]] [FILE]

Writes the map file OUT (default web.dat) from nmap's XML output (-oX),
read from FILE, or standard input when there is none or for -, by a
streaming XML parser. Every host that is up with an IPv4 address is one
host, named by its first hostname (else not at all), in the order of the
scan. With nmap's --traceroute, each hop is a host too (named as nmap names
it, where it does), consecutive hops are linked, and the last hop to the
target. Hosts that are down, or have no IPv4 address, are counted in the
closing line on standard error, not kept. XML that is not well formed is an
error naming its line, and so is a scan with no host up; neither writes
anything. So is a single token longer than 16 MiB (a tag with its
attributes, a comment, a declaration), named with the line it starts on:
nmap writes none nearly so long (its longest attributes, a script's output
or the command line, run to some hundred KB).

--values ports writes the values file OUT.values beside the map (or FILE
with --values-out FILE; see zintrova-map build --help for its format):
each host's ports with state "open", each protocol and port counted once
where the scan lists a host more than once; hops that are no scanned
host have 0.
)help";

static const char sample_capture_help[] = R"help(usage: zintrova-map sample-capture [-o OUT]

Writes OUT (default capture.pcap), a made-up packet capture (pcap,
Ethernet) of a small office, for trying zintrova-map pcap: 24 hosts in
192.168.1.0/24 asking a resolver at 192.168.1.53 for the names of eight
servers and talking to them, some on a VLAN, with ARP and IPv6 packets
beside. Always the same bytes; no real network's traffic.
)help";

static const char sample_help[] = R"help(usage: zintrova-map sample [-o OUT] [--hosts N] [--links L] [--seed S]

Writes the map file OUT (default web.dat) of a made-up network of exactly N
hosts, routers included (default 4000, at most 100000000): a few dozen
providers holding /8 to /16 blocks, core routers meshed within each
provider and peering across, edge routers under the cores, dense customer
/24s (homes, companies, university departments, hosting) behind their own
router, and a few hosts scattered anywhere. Hosts are named as their
reverse DNS might read (core1.ams.northwind.example.net,
web02.physics.uni-alden.example.edu); some homes and scattered hosts have
no name. The network has about as many links as hosts; with --links L,
links between hosts close in the address list (a host and one of the 64
before or after it) are added until there are L (at most 1000000000),
for maps as dense as a survey's. The same N, L and seed S (default 1)
give the same bytes everywhere.
)help";

static const char dump_help[] = R"help(usage: zintrova-map dump [FILE]

Prints the map file FILE (default web.dat) as the text build reads (see
zintrova-map build --help): a "hosts" line, the hosts, a "links" line, the
links by host index. Names are printed in ASCII: other bytes, backslashes
and spaces at a name's ends are escaped. Building the text gives FILE back
byte for byte, unless a count in FILE is negative (which means none) or
bytes follow its last link.

FILE is opened once and read through to its end, so a pipe (/dev/stdin,
a FIFO, <(...)) serves as a file does. A damaged file is printed as the
viewer loads it, and the command fails; zintrova-map check says what is
wrong. A values file beside FILE is not printed (zintrova-map check checks
it).

Exit status: 0 printed, 1 FILE is damaged or cannot be read (or the output
cannot be written), 2 wrong usage.
)help";

static const char check_help[] = R"help(usage: zintrova-map check [--values VALUES] [FILE]

Reads the map file FILE (default web.dat) byte by byte. A sound file gets
one line, "FILE: sound: N hosts, L links", and status 0. A damaged one
gets a line for each fault, naming the record, its byte offset and the
reason, and status 1. The faults are:
  - a file shorter than the 8 bytes of the two counts;
  - a count of more records than the file holds: the file ends before or
    inside a record, or a name runs to the end with no 0 byte;
  - a link end outside 0 .. N-1;
  - bytes after the last record.
A negative count is sound and means none. FILE is opened once and read
through to its end, so a pipe (/dev/stdin, a FIFO, <(...)) serves as a
file does; the viewer and zintrova-shot refuse a damaged file named to
them with the first of these lines.

The values file FILE.values, where there is one, or VALUES where named, is
checked against the map as it is read: a sound one gets the line
"VALUES: sound: N values for FILE"; one that does not fit the map (another
host count, hosts of another map, a file cut short, a value that is no
finite number) gets one line saying so, and status 1. Beside a damaged
map it is not checked. dump prints no values.

Exit status: 0 sound, 1 damaged, a values file that does not fit, or a
file that cannot be read, 2 wrong usage.
)help";

// The options each command takes, and where each goes; a flag, which takes
// no value, is set to "on".
const ToolOption output_options[] = {{"-o", true}};
std::string Options::*const output_fields[] = {&Options::output};
const ToolOption sample_options[] = {{"-o", true}, {"--hosts", true}, {"--links", true}, {"--seed", true}};
std::string Options::*const sample_fields[] = {&Options::output, &Options::hosts, &Options::links, &Options::seed};
const ToolOption pcap_options[] = {{"-o", true}, {"--names", true}, {"--values", true}, {"--values-out", true}};
std::string Options::*const pcap_fields[] = {&Options::output, &Options::names, &Options::values,
                                             &Options::values_out};
const ToolOption scan_options[] = {{"-o", true}, {"--values", true}, {"--values-out", true}};
std::string Options::*const scan_fields[] = {&Options::output, &Options::values, &Options::values_out};
const ToolOption build_options[] = {{"-o", true},           {"--values", false},     {"--column", true},
                                    {"--name-column", true}, {"--value-column", true}, {"--merge", false},
                                    {"--skip-bad", false},   {"--values-out", true}};
std::string Options::*const build_fields[] = {&Options::output,     &Options::values,       &Options::column,
                                              &Options::name_column, &Options::value_column, &Options::merge,
                                              &Options::skip_bad,    &Options::values_out};
const ToolOption check_options[] = {{"--values", true}};
std::string Options::*const check_fields[] = {&Options::values};

// A command's options with the field each goes to, of one length.
struct OptionSet {
    const ToolOption *options;
    int count;
    std::string Options::*const *fields;
};
template <size_t N>
constexpr OptionSet option_set(const ToolOption (&options)[N], std::string Options::*const (&fields)[N])
{
    return {options, int(N), fields};
}
const OptionSet no_options = {nullptr, 0, nullptr};

struct Command {
    const char *name;
    const char *help;
    OptionSet options;
    int (*run)(const Options &);
};

// Says what is wrong on stderr and gives false for an unknown option or a
// missing or empty value; *version is set where --version was given.
static bool parse_options(const Command &command, int argc, char **argv, Options *options, bool *version)
{
    const OptionSet &set = command.options;
    ToolArguments arguments =
        tool_arguments_start(argc, argv, set.options, set.count, tool_dash_words | tool_empty_value_missing);
    ToolCommandLine line;
    const ToolArgument stop = tool_read_command_line(&arguments, &line);
    if (stop.kind == tool_argument_unknown)
        tool_report("%s: unknown option %s (see zintrova-map %s --help)", command.name, stop.text, command.name);
    if (stop.kind == tool_argument_no_value)
        tool_report("%s: option %s needs a value", command.name, set.options[stop.option].name);
    options->help = line.help;
    *version = line.version;
    options->operands = std::move(line.operands);
    for (const ToolValue &value : line.values)
        options->*set.fields[value.option] = set.options[value.option].takes_value ? value.value : "on";
    return stop.kind == tool_argument_end;
}

int main(int argc, char **argv)
{
    tool_name = "zintrova-map";
    tool_catch_out_of_memory();
    const Command commands[] = {
        {"build", build_help, option_set(build_options, build_fields), build_command},
        {"traceroute", traceroute_help, option_set(output_options, output_fields), traceroute_command},
        {"masscan", masscan_help, option_set(scan_options, scan_fields), masscan_command},
        {"pcap", pcap_help, option_set(pcap_options, pcap_fields), pcap_command},
        {"nmap", nmap_help, option_set(scan_options, scan_fields), nmap_command},
        {"sample-capture", sample_capture_help, option_set(output_options, output_fields), sample_capture_command},
        {"sample", sample_help, option_set(sample_options, sample_fields), sample_command},
        {"dump", dump_help, no_options, dump_command},
        {"check", check_help, option_set(check_options, check_fields), check_command},
    };
    if (argc < 2) {
        std::fputs(overview, stderr);
        std::fputs(exit_statuses, stderr);
        return tool_exit_usage;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        std::fputs(overview, stdout);
        std::fputs(exit_statuses, stdout);
        return tool_finish(tool_exit_ok);
    }
    if (!std::strcmp(argv[1], "--version"))
        return tool_print_version();
    for (const Command &command : commands) {
        if (std::strcmp(argv[1], command.name))
            continue;
        Options options;
        bool version = false;
        if (!parse_options(command, argc - 1, argv + 1, &options, &version))
            return tool_exit_usage;
        if (options.help) {
            std::fputs(command.help, stdout);
            if (!std::strstr(command.help, "Exit status:"))
                std::fputs(exit_statuses, stdout);
            return tool_finish(tool_exit_ok);
        }
        if (version)
            return tool_print_version();
        return tool_finish(command.run(options));
    }
    return tool_fail(tool_exit_usage, "unknown command '%s' (see zintrova-map --help)", argv[1]);
}
