// pcap: a map of who talked to whom in a packet capture (pcap or pcapng,
// through libpcap): every IPv4 source or destination a host, in the order
// first seen; every pair that exchanged packets one link; names from the
// capture's DNS answers, or from a hosts file; with --values, the packets
// or bytes each host sent or received.
#include "tools/map/map_tool.h"

#include <pcap/pcap.h>

#include <unordered_map>

namespace {

enum CaptureValues { count_nothing, count_packets, count_bytes };

struct Capture {
    MapMaker maker;
    uint64_t last_pair = ~uint64_t(0); // packets of one exchange come in runs
    int32_t last_source, last_destination; // the hosts of last_pair
    CaptureValues counted;
    uint32_t packet_length;  // the packet's original length, as its record header says
    std::vector<uint64_t> sums; // a host's packets or bytes, where counted
    std::unordered_map<uint32_t, std::string> dns_names; // first A answer for each address
    int64_t packets, ipv4, not_ip, ipv6, ipv4_in_ipv6, short_packets, other_links;
};

uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
// An IPv4 address in network order, stored as the map holds it.
uint32_t address_at(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A DNS name at `at` of a message, compression pointers followed (at most
// 64 of them, so a loop ends); false for a name that runs out of the message.
bool dns_name(const uint8_t *message, size_t size, size_t at, std::string *name, size_t *after)
{
    name->clear();
    size_t end = 0;
    for (int jumps = 0; jumps < 64;) {
        if (at >= size)
            return false;
        const uint8_t length = message[at];
        if (length == 0) {
            *after = end ? end : at + 1;
            return true;
        }
        if ((length & 0xC0) == 0xC0) {
            if (at + 1 >= size)
                return false;
            if (!end)
                end = at + 2;
            at = size_t(length & 0x3F) << 8 | message[at + 1];
            ++jumps;
            continue;
        }
        if ((length & 0xC0) != 0 || at + 1 + length > size || name->size() + length + 1 > 255)
            return false;
        if (!name->empty())
            *name += '.';
        name->append(reinterpret_cast<const char *>(message + at + 1), length);
        at += 1 + length;
    }
    return false;
}

// The A records of a DNS response: each address named by its record's name.
void read_dns(Capture *capture, const uint8_t *message, size_t size)
{
    if (size < 12 || !(message[2] & 0x80))
        return;
    const uint32_t questions = be16(message + 4), answers = be16(message + 6);
    size_t at = 12;
    std::string name;
    for (uint32_t i = 0; i < questions; ++i) {
        if (!dns_name(message, size, at, &name, &at) || at + 4 > size)
            return;
        at += 4;
    }
    for (uint32_t i = 0; i < answers; ++i) {
        if (!dns_name(message, size, at, &name, &at) || at + 10 > size)
            return;
        const uint32_t type = be16(message + at), klass = be16(message + at + 2), length = be16(message + at + 8);
        at += 10;
        if (at + length > size)
            return;
        if (type == 1 && klass == 1 && length == 4 && name.find('\0') == std::string::npos) {
            capture->dns_names.emplace(address_at(message + at), name);
        }
        at += length;
    }
}

void read_ipv4(Capture *capture, const uint8_t *p, size_t size)
{
    if (size < 20 || (p[0] >> 4) != 4 || size_t(p[0] & 15) * 4 < 20 || size_t(p[0] & 15) * 4 > size) {
        ++capture->short_packets;
        return;
    }
    ++capture->ipv4;
    const uint32_t source = address_at(p + 12), destination = address_at(p + 16);
    const uint64_t pair = uint64_t(source) << 32 | destination;
    if (pair != capture->last_pair) {
        capture->last_pair = pair;
        capture->last_source = map_maker_host(&capture->maker, source);
        capture->last_destination = map_maker_host(&capture->maker, destination);
        map_maker_link(&capture->maker, capture->last_source, capture->last_destination);
    }
    if (capture->counted != count_nothing) {
        // Whole numbers, so that a sum is exact however the packets fall.
        const uint64_t amount = capture->counted == count_packets ? 1 : capture->packet_length;
        capture->sums.resize(capture->maker.map.hosts.size());
        capture->sums[size_t(capture->last_source)] += amount;
        if (capture->last_destination != capture->last_source)
            capture->sums[size_t(capture->last_destination)] += amount;
    }
    // DNS answers: UDP from port 53, not a later fragment.
    const size_t header = size_t(p[0] & 15) * 4;
    const bool first_fragment = (be16(p + 6) & 0x1FFF) == 0;
    if (p[9] == 17 && first_fragment && size >= header + 8 && be16(p + header) == 53)
        read_dns(capture, p + header + 8, size - header - 8);
}

// What follows a link layer: by its EtherType.
void read_ethertype(Capture *capture, uint32_t type, const uint8_t *p, size_t size)
{
    // VLAN tags (802.1Q, 802.1ad, and the old QinQ type), one or more.
    while ((type == 0x8100 || type == 0x88A8 || type == 0x9100) && size >= 4) {
        type = be16(p + 2);
        p += 4;
        size -= 4;
    }
    if (type == 0x0800) {
        read_ipv4(capture, p, size);
    } else if (type == 0x86DD) {
        // IPv4 inside IPv6 (next header 4) is left out, and counted apart.
        if (size >= 40 && p[6] == 4)
            ++capture->ipv4_in_ipv6;
        else
            ++capture->ipv6;
    } else {
        ++capture->not_ip;
    }
}

void read_packet(Capture *capture, int link_type, const uint8_t *p, size_t size)
{
    ++capture->packets;
    switch (link_type) {
    case DLT_EN10MB:
        if (size < 14)
            break;
        read_ethertype(capture, be16(p + 12), p + 14, size - 14);
        return;
    case DLT_LINUX_SLL:
        if (size < 16)
            break;
        read_ethertype(capture, be16(p + 14), p + 16, size - 16);
        return;
    case DLT_LINUX_SLL2:
        if (size < 20)
            break;
        read_ethertype(capture, be16(p), p + 20, size - 20);
        return;
    case DLT_RAW:
    case DLT_IPV4:
    case 101: // LINKTYPE_RAW, where a capture keeps the file's number
        if (size >= 1 && (p[0] >> 4) == 6) {
            read_ethertype(capture, 0x86DD, p, size);
            return;
        }
        read_ipv4(capture, p, size);
        return;
    case DLT_NULL:
    case DLT_LOOP: {
        if (size < 4)
            break;
        // The family: in the capturing host's byte order for NULL (AF_INET
        // is 00 00 00 02 from a big-endian BSD, 02 00 00 00 from a PC, and
        // the file does not say which), in network order for LOOP; both
        // orders are read for either. AF_INET6 is 10, 24, 28 or 30, by system.
        const uint32_t big = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | be16(p + 2);
        const uint32_t little = __builtin_bswap32(big);
        const auto ipv6 = [](uint32_t family) { return family == 10 || family == 24 || family == 28 || family == 30; };
        if (big == 2 || little == 2)
            read_ipv4(capture, p + 4, size - 4);
        else if (ipv6(big) || ipv6(little))
            read_ethertype(capture, 0x86DD, p + 4, size - 4);
        else
            ++capture->not_ip;
        return;
    }
    default:
        ++capture->other_links;
        return;
    }
    ++capture->short_packets;
}

// ADDRESS NAME lines, as /etc/hosts has them (more names after the first,
// # comments, and IPv6 lines, which are passed over).
bool read_names(const std::string &path, std::unordered_map<uint32_t, std::string> *names)
{
    LineInput input;
    if (!line_input_open(&input, path))
        return false;
    std::string_view line;
    while (line_input_next(&input, &line)) {
        const size_t hash = line.find('#');
        const std::vector<std::string_view> words = split_words(trim(line.substr(0, hash)));
        uint32_t address;
        if (words.empty())
            continue;
        if (line.find('\0') != std::string_view::npos || words.size() < 2 ||
            (!parse_address(words[0], &address) && words[0].find(':') == std::string_view::npos)) {
            tool_report("%s:%lld: a names line is ADDRESS NAME", input.name.c_str(), static_cast<long long>(input.line));
            line_input_close(&input);
            return false;
        }
        if (words[0].find(':') == std::string_view::npos)
            names->emplace(address, std::string(words[1]));
    }
    line_input_close(&input);
    return !input.failed;
}

} // namespace

// Every packet of an open capture; libpcap's last answer (PCAP_ERROR where
// the capture is damaged or cut, PCAP_ERROR_BREAK at its end).
static int read_packets(Capture *capture, pcap_t *pcap, Progress *progress)
{
    const int link_type = pcap_datalink(pcap);
    pcap_pkthdr *header;
    const u_char *data;
    int got;
    while ((got = pcap_next_ex(pcap, &header, &data)) == 1) {
        capture->packet_length = header->len;
        read_packet(capture, link_type, data, header->caplen);
        if (progress)
            progress_tick(progress, capture->packets);
    }
    return got;
}

// Names from the names file first, else from the DNS answers; how many of
// each, in *from_file and *from_dns.
static void name_hosts(Capture *capture, const std::unordered_map<uint32_t, std::string> &names, int64_t *from_file,
                       int64_t *from_dns)
{
    for (Host &host : capture->maker.map.hosts) {
        if (const auto found = names.find(host.address); found != names.end()) {
            host.name = found->second;
            ++*from_file;
        } else if (const auto answered = capture->dns_names.find(host.address); answered != capture->dns_names.end()) {
            host.name = answered->second;
            ++*from_dns;
        }
    }
}

// Reads one capture into `capture`; false, having said why, when it cannot be
// opened. A capture damaged or cut part way keeps what came before, said.
static bool read_capture(Capture *capture, const std::string &path, const std::string &name, Progress *progress)
{
    char error[PCAP_ERRBUF_SIZE] = "";
    pcap_t *pcap = path == "-" ? pcap_fopen_offline(stdin, error) : pcap_open_offline(path.c_str(), error);
    if (!pcap) {
        tool_report("pcap: %s is not a capture libpcap reads: %s", name.c_str(), error);
        return false;
    }
    const int64_t before = capture->packets;
    if (read_packets(capture, pcap, progress) == PCAP_ERROR)
        tool_report("pcap: %s stops after packet %lld: %s; what came before is kept", name.c_str(),
                    static_cast<long long>(capture->packets - before), pcap_geterr(pcap));
    pcap_close(pcap);
    return true;
}

bool pcap_capture_parse(const uint8_t *data, size_t size, Map *map)
{
    std::FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    return file && pcap_file_parse(file, map);
}

bool pcap_file_parse(std::FILE *file, Map *map)
{
    char error[PCAP_ERRBUF_SIZE] = "";
    pcap_t *pcap = pcap_fopen_offline(file, error);
    if (!pcap) {
        std::fclose(file);
        return false;
    }
    Capture capture{};
    read_packets(&capture, pcap, nullptr);
    pcap_close(pcap); // closes the file too
    int64_t from_file = 0, from_dns = 0;
    name_hosts(&capture, {}, &from_file, &from_dns);
    *map = std::move(capture.maker.map);
    return true;
}

int pcap_command(const Options &options)
{
    std::vector<std::string> inputs;
    if (!command_inputs("pcap", options, &inputs))
        return 2;
    Capture capture{};
    if (options.values == "packets")
        capture.counted = count_packets;
    else if (options.values == "bytes")
        capture.counted = count_bytes;
    else if (!options.values.empty())
        return tool_fail(2, "pcap: --values takes packets or bytes, not '%s'", options.values.c_str());
    if (capture.counted == count_nothing && !options.values_out.empty())
        return tool_fail(2, "pcap: --values-out goes with --values");
    std::string values_path;
    if (capture.counted != count_nothing && !values_output_path("pcap", options, &values_path))
        return 2;
    std::unordered_map<uint32_t, std::string> names;
    if (!options.names.empty() && !read_names(options.names, &names))
        return 1;
    Progress progress = progress_start("pcap", "packets", 0);
    for (const std::string &path : inputs)
        if (!read_capture(&capture, path, input_name(path), &progress))
            return 1;
    progress_end(&progress, capture.packets);
    if (capture.maker.map.hosts.empty())
        return tool_fail(1, "pcap: no IPv4 packet in %s", inputs_name(inputs, "the captures").c_str());
    int64_t from_file = 0, from_dns = 0;
    name_hosts(&capture, names, &from_file, &from_dns);
    const std::string out = options.output.empty() ? "web.dat" : options.output;
    if (capture.counted == count_nothing) {
        if (!save_map(out, capture.maker.map))
            return 1;
    } else {
        capture.sums.resize(capture.maker.map.hosts.size());
        const std::vector<double> values(capture.sums.begin(), capture.sums.end());
        if (!save_map_and_values(out, values_path, capture.maker.map, values))
            return 1;
    }
    const std::string kept = capture.counted == count_nothing ? std::string()
                             : (capture.counted == count_packets ? "; packets a host in " : "; bytes a host in ") +
                                   values_path;
    tool_report("pcap: %s, %s from %s (%lld IPv4); names: %lld from DNS answers, %lld from "
                "%s; left out: %lld IPv6, %lld IPv4 inside IPv6, %lld not IP, %lld too short, %lld of other link "
                "types%s",
                tool_count(int64_t(capture.maker.map.hosts.size()), "host", "hosts").c_str(),
                tool_count(int64_t(capture.maker.map.links.size()), "link", "links").c_str(),
                tool_count(capture.packets, "packet", "packets").c_str(),
                static_cast<long long>(capture.ipv4), static_cast<long long>(from_dns),
                static_cast<long long>(from_file), options.names.empty() ? "no names file" : options.names.c_str(),
                static_cast<long long>(capture.ipv6), static_cast<long long>(capture.ipv4_in_ipv6),
                static_cast<long long>(capture.not_ip), static_cast<long long>(capture.short_packets),
                static_cast<long long>(capture.other_links), kept.c_str());
    return 0;
}
