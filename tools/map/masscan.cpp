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
        map_maker_host(&scan->maker, address);
        scan->open_ports += int64_t(count_of(line, "\"port\""));
        return true;
    }
    // The words after the fifth are a banner's text, never split.
    std::string_view words[5];
    if (split_first_words(line, words, 5) < 5 ||
        (words[0] != "open" && words[0] != "closed" && words[0] != "banner") || !all_digits(words[2]) ||
        words[2].size() > 5 || !parse_address(words[3], &address))
        return false;
    map_maker_host(&scan->maker, address);
    if (words[0] == "open")
        ++scan->open_ports;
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
    if (!save_map(options.output.empty() ? "web.dat" : options.output, scan.maker.map))
        return 1;
    tool_report("masscan: %s, 0 links; %s and %s counted, not kept as hosts",
                tool_count(int64_t(scan.maker.map.hosts.size()), "host", "hosts").c_str(),
                tool_count(scan.open_ports, "open port", "open ports").c_str(),
                tool_count(scan.banners, "banner", "banners").c_str());
    return 0;
}
