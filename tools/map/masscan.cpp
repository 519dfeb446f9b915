// masscan: a map of the hosts a masscan scan found, from its -oL list or its
// -oJ JSON output, read a line at a time.
#include "tools/map/map_tool.h"


namespace {

struct Scan {
    MapMaker maker;
    int64_t open_ports, banners;
};

// The text of "key": "TEXT" in a JSON object written on one line.
bool json_string(std::string_view line, std::string_view key, std::string_view *value)
{
    const std::string quoted = "\"" + std::string(key) + "\"";
    size_t at = line.find(quoted);
    if (at == std::string_view::npos)
        return false;
    at = line.find_first_not_of(" \t", at + quoted.size());
    if (at == std::string_view::npos || line[at] != ':')
        return false;
    at = line.find_first_not_of(" \t", at + 1);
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

// One line of either form; false for a line that is neither.
bool read_line(Scan *scan, std::string_view line)
{
    line = trim(line);
    // -oL: comments, "open|closed PROTO PORT ADDRESS TIME", "banner PROTO PORT ADDRESS TIME SERVICE TEXT".
    // -oJ: "[", "]", "{finished: 1}", and one object a host: { "ip": "A", ..., "ports": [ {"port": P, ...} ] },
    if (line.empty() || line[0] == '#' || line == "[" || line == "]" || line.substr(0, 9) == "{finished")
        return true;
    uint32_t address;
    if (line[0] == '{') {
        std::string_view ip;
        if (!json_string(line, "ip", &ip) || !parse_address(ip, &address))
            return false;
        map_maker_host(&scan->maker, address);
        scan->open_ports += int64_t(count_of(line, "\"port\""));
        return true;
    }
    const std::vector<std::string_view> words = split_words(line);
    if (words.size() < 5 || (words[0] != "open" && words[0] != "closed" && words[0] != "banner") ||
        !all_digits(words[2]) || words[2].size() > 5 || !parse_address(words[3], &address))
        return false;
    map_maker_host(&scan->maker, address);
    if (words[0] == "open")
        ++scan->open_ports;
    if (words[0] == "banner")
        ++scan->banners;
    return true;
}

} // namespace

bool masscan_text_parse(const std::string &text, Map *map)
{
    Scan scan{};
    for (size_t at = 0, next = 0; at < text.size(); at = next)
        if (!read_line(&scan, std::string_view(text).substr(at, line_length(text, at, &next))))
            return false;
    *map = std::move(scan.maker.map);
    return true;
}

int masscan_command(const Options &options)
{
    std::vector<std::string> inputs;
    if (!command_inputs("masscan", options, &inputs))
        return 2;
    Scan scan{};
    Progress progress = progress_start("masscan", "lines read", 0);
    int64_t lines = 0;
    for (const std::string &path : inputs) {
        LineInput input;
        if (!line_input_open(&input, path))
            return 1;
        std::string_view line;
        while (line_input_next(&input, &line)) {
            progress_tick(&progress, ++lines);
            if (line.find('\0') != std::string_view::npos || !read_line(&scan, line)) {
                tool_report("%s:%lld: not a line of masscan's -oL or -oJ output", input.name.c_str(),
                            static_cast<long long>(input.line));
                line_input_close(&input);
                return 1;
            }
        }
        line_input_close(&input);
        if (input.failed)
            return 1;
    }
    progress_end(&progress, lines);
    if (scan.maker.map.hosts.empty()) {
        tool_report("masscan: no host in %s", inputs_name(inputs, "the inputs").c_str());
        return 1;
    }
    if (!save_map(options.output.empty() ? "web.dat" : options.output, scan.maker.map))
        return 1;
    tool_report("masscan: %zu hosts, 0 links; %lld open ports and %lld banners counted, not kept as hosts",
                scan.maker.map.hosts.size(), static_cast<long long>(scan.open_ports), static_cast<long long>(scan.banners));
    return 0;
}
