// Maps from the output of traceroute (-n or not), mtr --report and mtr --raw.
// Each answering address is one host; each answering hop is linked to the
// answering hop before it in the same trace, so hops that stayed silent are
// passed over. The tracing host itself is never printed, so it is not a host.
#include "tools/map/map_tool.h"

#include <algorithm>
#include <map>

namespace {

struct Responder {
    uint32_t address;
    std::string name; // empty when only the address was printed
};

struct Hop {
    int64_t number;
    std::vector<Responder> responders;
    std::string unaddressed; // a name the hop answered with and no address
};

struct TraceMap {
    MapMaker maker;
    std::vector<bool> named; // by host: named by the trace, not by its address
};

} // namespace

static int32_t host_for(TraceMap *traces, const Responder &responder)
{
    bool added;
    const int32_t i = map_maker_host(&traces->maker, responder.address, &added);
    Host &host = traces->maker.map.hosts[size_t(i)];
    if (added) {
        host.name = responder.name.empty() ? format_address(responder.address) : responder.name;
        traces->named.push_back(!responder.name.empty());
    } else if (!traces->named[size_t(i)] && !responder.name.empty()) {
        // A trace that printed the name tells more than one run with -n.
        host.name = responder.name;
        traces->named[size_t(i)] = true;
    }
    return i;
}

static void add_trace(TraceMap *traces, const std::vector<Hop> &hops)
{
    std::vector<int32_t> previous, current;
    for (const Hop &hop : hops) {
        current.clear();
        for (const Responder &responder : hop.responders) {
            const int32_t i = host_for(traces, responder);
            if (std::find(current.begin(), current.end(), i) == current.end())
                current.push_back(i);
        }
        if (current.empty())
            continue;
        for (int32_t a : previous)
            for (int32_t b : current)
                map_maker_link(&traces->maker, a, b);
        previous = current;
    }
}

// "(ADDRESS)", as traceroute and mtr print it, or "[ADDRESS]", as tracert does.
static bool parenthesised_address(std::string_view word, uint32_t *address)
{
    return word.size() > 2 &&
           ((word.front() == '(' && word.back() == ')') || (word.front() == '[' && word.back() == ']')) &&
           parse_address(word.substr(1, word.size() - 2), address);
}

static bool is_time(std::string_view word)
{
    if (word.size() > 2 && word.substr(word.size() - 2) == "ms")
        word.remove_suffix(2);
    return !word.empty() && word.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The answers on a traceroute hop line: "ADDRESS", "NAME (ADDRESS)", among
// times, "*" and annotations that say nothing about hosts.
static void read_responders(const std::vector<std::string_view> &words, size_t from, Hop *hop)
{
    for (size_t i = from; i < words.size(); ++i) {
        const std::string_view word = words[i];
        uint32_t address;
        if (i + 1 < words.size() && words[i + 1] == "ms" && is_time(word)) {
            ++i;
        } else if (i + 1 < words.size() && parenthesised_address(words[i + 1], &address)) {
            const bool just_address = word == format_address(address);
            hop->responders.push_back({address, just_address ? std::string() : std::string(word)});
            ++i;
        } else if (parse_address(word, &address) || parenthesised_address(word, &address)) {
            hop->responders.push_back({address, {}});
        }
    }
}

static bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

static bool read_trace_text(TraceMap *traces, const std::string &input, const std::string &text)
{
    std::vector<Hop> hops;
    std::map<int64_t, Hop> raw_hops; // mtr --raw, by position
    bool recognised = false;
    const auto end_trace = [&] {
        // Named without an address (mtr's report without -n or -b): no host
        // for it, and its neighbours linked to each other; said once a trace.
        std::string unaddressed;
        for (const Hop &hop : hops)
            if (hop.responders.empty() && !hop.unaddressed.empty())
                unaddressed += tool_printf("%s%lld (%s)", unaddressed.empty() ? "" : ", ",
                                           static_cast<long long>(hop.number), escape_name(hop.unaddressed).c_str());
        if (!unaddressed.empty())
            tool_report("traceroute: %s: hops named with no address, left out and their neighbours linked: %s "
                        "(mtr gives addresses with -n or -b)",
                        input_name(input).c_str(), unaddressed.c_str());
        add_trace(traces, hops);
        hops.clear();
    };
    const auto hop_numbered = [&](int64_t number) -> Hop * {
        if (!hops.empty() && number <= hops.back().number)
            end_trace();
        hops.push_back({number, {}, {}});
        recognised = true;
        return &hops.back();
    };
    int64_t line_number = 0;
    for (size_t at = 0, next = 0; at < text.size(); at = next) {
        const std::string_view raw_line = std::string_view(text).substr(at, line_length(text, at, &next));
        const std::string_view line = trim(raw_line);
        ++line_number;
        // A NUL would cut a host's name short in the map, whose names end at one.
        if (line.find('\0') != std::string_view::npos) {
            tool_report("%s:%lld: a NUL byte", input_name(input).c_str(),
                        static_cast<long long>(line_number));
            return false;
        }
        const std::vector<std::string_view> words = split_words(line);
        if (words.empty())
            continue;
        const size_t branch = line.find("|--");
        if (starts_with(line, "traceroute to ") || starts_with(line, "HOST:") || starts_with(line, "Start:")) {
            end_trace();
            recognised = true;
        } else if (branch != std::string_view::npos) {
            // mtr --report: "  3.|-- NAME (ADDRESS)  0.0% ...", and "|  `|-- ..."
            // for another path through the same hop.
            const std::string_view number = trim(line.substr(0, branch));
            Hop *hop = nullptr;
            if (number.size() > 1 && number.size() < 11 && number.back() == '.' &&
                all_digits(number.substr(0, number.size() - 1)))
                hop = hop_numbered(std::stoll(std::string(number.substr(0, number.size() - 1))));
            else if (!hops.empty())
                hop = &hops.back();
            std::vector<std::string_view> answer = split_words(line.substr(branch + 3));
            answer.resize(std::min<size_t>(answer.size(), 2));
            if (hop) {
                const size_t before = hop->responders.size();
                read_responders(answer, 0, hop);
                // mtr prints ??? for a hop that gave no answer.
                if (hop->responders.size() == before && !answer.empty() && answer[0] != "???" &&
                    hop->unaddressed.empty())
                    hop->unaddressed = answer[0];
            }
        } else if (words.size() >= 3 && (words[0] == "h" || words[0] == "d") && all_digits(words[1]) &&
                   words[1].size() < 10) {
            // mtr --raw: "h POSITION ADDRESS" and "d POSITION NAME".
            const int64_t position = std::stoll(std::string(words[1]));
            Hop &hop = raw_hops.try_emplace(position, Hop{position, {}, {}}).first->second;
            uint32_t address;
            if (words[0] == "h" && parse_address(words[2], &address)) {
                hop.responders.push_back({address, {}});
            } else if (words[0] == "d" && !hop.responders.empty()) {
                Responder &last = hop.responders.back();
                if (last.name.empty() && words[2] != format_address(last.address))
                    last.name = words[2];
            }
            recognised = true;
        } else if (all_digits(words[0]) && words[0].size() < 10) {
            read_responders(words, 1, hop_numbered(std::stoll(std::string(words[0]))));
        } else if (is_space(raw_line[0]) && !hops.empty()) {
            // Some traceroutes print further answers to a hop on lines of their own.
            read_responders(words, 0, &hops.back());
        }
    }
    end_trace();
    for (auto &[position, hop] : raw_hops)
        hops.push_back(std::move(hop));
    end_trace();
    if (!recognised)
        tool_report("%s: no traceroute or mtr output in it", input_name(input).c_str());
    return recognised;
}

static bool read_trace_input(TraceMap *traces, const std::string &input)
{
    std::string text;
    return read_input(input, true, &text) && read_trace_text(traces, input, text);
}

bool trace_text_parse(const std::string &text, const std::string &name, Map *map)
{
    TraceMap traces;
    const bool ok = read_trace_text(&traces, name, text);
    *map = std::move(traces.maker.map);
    return ok;
}

int traceroute_command(const Options &options)
{
    std::vector<std::string> inputs;
    if (!command_inputs("traceroute", options, &inputs))
        return 2;
    TraceMap traces;
    for (const std::string &input : inputs)
        if (!read_trace_input(&traces, input))
            return 1;
    // Lines that only look like hops (a list starting with numbers, or
    // IPv6 hops alone) must not replace a map with an empty one.
    if (traces.maker.map.hosts.empty()) {
        tool_report("traceroute: no IPv4 hop in %s", inputs_name(inputs, "the inputs").c_str());
        return 1;
    }
    return save_map(options.output.empty() ? "web.dat" : options.output, traces.maker.map) ? 0 : 1;
}
