// masscan: a map of the hosts a masscan scan found, from its -oL list or its
// -oJ JSON output, read a line at a time; with --values ports, each host's
// open ports.
#include "tools/map/map_tool.h"

namespace {

struct Scan {
    MapMaker maker;
    int64_t open_ports, banners;
    // --values ports: each host's open ports, a port counted once however
    // often it is listed (masscan repeats one it probes again).
    bool counts_ports;
    FlatTable ports_seen; // address, protocol and port
    std::vector<std::string> protocols; // a protocol's number in ports_seen's keys
    std::vector<double> ports;
};

// The key of a port of a host: the address, the protocol's number (its place
// in scan->protocols) and the port (at most five digits, so 17 bits).
uint64_t port_key(Scan *scan, uint32_t address, std::string_view protocol, uint32_t port)
{
    size_t number = 0;
    while (number < scan->protocols.size() && scan->protocols[number] != protocol)
        ++number;
    if (number == scan->protocols.size())
        scan->protocols.emplace_back(protocol);
    return uint64_t(address) << 32 | uint64_t(number & 0x7FFF) << 17 | port;
}

// An open port of a host, counted where it is new.
void count_port(Scan *scan, int32_t host, uint32_t address, std::string_view protocol, uint32_t port)
{
    if (!scan->counts_ports)
        return;
    bool added;
    flat_table_find_or_add(&scan->ports_seen, port_key(scan, address, protocol, port), 0, &added);
    if (scan->ports.size() < scan->maker.map.hosts.size())
        scan->ports.resize(scan->maker.map.hosts.size());
    if (added)
        scan->ports[size_t(host)] += 1;
}

// Where the value of "key" starts in a JSON object written on one line
// (past the colon and any space), or npos where the key or its colon is
// missing.
size_t json_value_at(std::string_view line, std::string_view key)
{
    const std::string quoted = "\"" + std::string(key) + "\"";
    size_t at = line.find(quoted);
    if (at == std::string_view::npos)
        return at;
    at = line.find_first_not_of(" \t", at + quoted.size());
    if (at == std::string_view::npos || line[at] != ':')
        return std::string_view::npos;
    return line.find_first_not_of(" \t", at + 1);
}

// The digits of "key": N in a JSON object written on one line.
bool json_number(std::string_view line, std::string_view key, uint32_t *value)
{
    const size_t at = json_value_at(line, key);
    const size_t end = at == std::string_view::npos ? at : line.find_first_not_of("0123456789", at);
    const std::string_view digits = at == std::string_view::npos ? std::string_view() : line.substr(at, end - at);
    if (digits.empty() || digits.size() > 5)
        return false;
    *value = uint32_t(std::stoul(std::string(digits)));
    return true;
}

// The text of "key": "TEXT" in a JSON object written on one line.
bool json_string(std::string_view line, std::string_view key, std::string_view *value)
{
    const size_t at = json_value_at(line, key);
    if (at == std::string_view::npos || line[at] != '"')
        return false;
    const size_t end = line.find('"', at + 1);
    if (end == std::string_view::npos)
        return false;
    *value = line.substr(at + 1, end - at - 1);
    return true;
}

size_t count_of(std::string_view line, std::string_view what)
{
    size_t count = 0;
    for (size_t at = line.find(what); at != std::string_view::npos; at = line.find(what, at + what.size()))
        ++count;
    return count;
}

// The open ports of an -oJ object of `host`: each {"port": P, "proto": X,
// "status": "open", ...} of its "ports", up to the next "port" key.
void count_json_ports(Scan *scan, int32_t host, uint32_t address, std::string_view line)
{
    const std::string_view key = "\"port\"";
    for (size_t at = line.find(key); at != std::string_view::npos;) {
        const size_t next = line.find(key, at + key.size());
        const std::string_view entry = line.substr(at, next == std::string_view::npos ? next : next - at);
        uint32_t port;
        std::string_view status, protocol;
        if (json_number(entry, "port", &port) && json_string(entry, "status", &status) && status == "open")
            count_port(scan, host, address, json_string(entry, "proto", &protocol) ? protocol : "", port);
        at = next;
    }
}

// One line of either form; false for a line that is neither.
bool read_line(Scan *scan, std::string_view line)
{
    if (line.find('\0') != std::string_view::npos)
        return false;
    line = trim(line);
    // -oL: comments, "open|closed PROTO PORT ADDRESS TIME", "banner PROTO PORT ADDRESS TIME SERVICE TEXT".
    // -oJ: "[", "]", "{finished: 1}", and one object a host: { "ip": "A", ..., "ports": [ {"port": P, ...} ] },
    // where masscan 1.3 ends the object with "}" and puts the "," that
    // separates it from the next on a line of its own.
    if (line.empty() || line[0] == '#' || line == "[" || line == "]" || line == "," ||
        line.substr(0, 9) == "{finished")
        return true;
    uint32_t address;
    if (line[0] == '{') {
        std::string_view ip;
        if (!json_string(line, "ip", &ip) || !parse_address(ip, &address))
            return false;
        const int32_t host = map_maker_host(&scan->maker, address);
        scan->open_ports += int64_t(count_of(line, "\"port\""));
        if (scan->counts_ports)
            count_json_ports(scan, host, address, line);
        return true;
    }
    // The words after the fifth are a banner's text, never split.
    std::string_view words[5];
    if (split_first_words(line, words, 5) < 5 ||
        (words[0] != "open" && words[0] != "closed" && words[0] != "banner") || !all_digits(words[2]) ||
        words[2].size() > 5 || !parse_address(words[3], &address))
        return false;
    const int32_t host = map_maker_host(&scan->maker, address);
    if (words[0] == "open") {
        ++scan->open_ports;
        count_port(scan, host, address, words[1], uint32_t(std::stoul(std::string(words[2]))));
    }
    if (words[0] == "banner")
        ++scan->banners;
    return true;
}

// Every line of `input` into the scan; false at a line of neither form, with
// the line to say in *message (left empty where the line reader has said why).
bool read_scan(Scan *scan, LineInput *input, Progress *progress, int64_t *lines, std::string *message)
{
    std::string_view line;
    while (line_input_next(input, &line)) {
        if (progress)
            progress_tick(progress, ++*lines);
        if (!read_line(scan, line)) {
            *message = tool_printf("%s:%lld: not a line of masscan's -oL or -oJ output", input->name.c_str(),
                                   static_cast<long long>(input->line));
            return false;
        }
    }
    return !input->failed;
}

} // namespace

bool masscan_lines_parse(LineInput *input, Map *map)
{
    Scan scan{};
    int64_t lines = 0;
    std::string message;
    if (!read_scan(&scan, input, nullptr, &lines, &message) || scan.maker.map.hosts.empty())
        return false;
    *map = std::move(scan.maker.map);
    return true;
}

bool masscan_text_parse(const std::string &text, Map *map)
{
    LineInput input;
    line_input_over_text(&input, text, "input");
    return masscan_lines_parse(&input, map);
}

int masscan_command(const Options &options)
{
    std::vector<std::string> inputs;
    if (!command_inputs("masscan", options, &inputs))
        return 2;
    Scan scan{};
    if (!options.values.empty() && options.values != "ports")
        return tool_fail(2, "masscan: --values takes ports, not '%s'", options.values.c_str());
    scan.counts_ports = !options.values.empty();
    if (!scan.counts_ports && !options.values_out.empty())
        return tool_fail(2, "masscan: --values-out goes with --values");
    std::string values_path;
    if (scan.counts_ports && !values_output_path("masscan", options, &values_path))
        return 2;
    Progress progress = progress_start("masscan", "lines read", 0);
    int64_t lines = 0;
    for (const std::string &path : inputs) {
        LineInput input;
        if (!line_input_open(&input, path))
            return 1;
        std::string message;
        const bool read = read_scan(&scan, &input, &progress, &lines, &message);
        line_input_close(&input);
        if (!read) {
            if (!message.empty())
                tool_report("%s", message.c_str());
            return 1;
        }
    }
    progress_end(&progress, lines);
    if (scan.maker.map.hosts.empty()) {
        tool_report("masscan: no host in %s", inputs_name(inputs, "the inputs").c_str());
        return 1;
    }
    const std::string out = options.output.empty() ? "web.dat" : options.output;
    scan.ports.resize(scan.maker.map.hosts.size());
    if (!(scan.counts_ports ? save_map_and_values(out, values_path, scan.maker.map, scan.ports)
                            : save_map(out, scan.maker.map)))
        return 1;
    const std::string kept = scan.counts_ports ? "; open ports a host in " + values_path : std::string();
    tool_report("masscan: %s, 0 links; %s and %s counted, not kept as hosts%s",
                tool_count(int64_t(scan.maker.map.hosts.size()), "host", "hosts").c_str(),
                tool_count(scan.open_ports, "open port", "open ports").c_str(),
                tool_count(scan.banners, "banner", "banners").c_str(), kept.c_str());
    return 0;
}
